/*
 * Builds a scrolling page of samples for judging the rendering by eye: ink strokes, multilingual
 * text, whiteboards and formulas. The constructor lays out all the cards at once and then starts
 * load(), which replays two board files and hands them to showBoards(), or shows an error in their
 * place. Formulas that fail to typeset are collected, so that they can be read from code as well
 * as seen. Each board is a widget with a zoom and a pan of its own, while the choice between inked
 * and uniform strokes is kept by the page and passed on to the boards.
 */
#include "lab/render_lab.h"

#include "canvas/stroke_outline.h"
#include "experiments/scale_gesture.h"
#include "lab/lab_widgets.h"
#include "lab/render_lab_samples.h"
#include "log/log.h"
#include "texmath/tex_formula.h"
#include "ui/desk_components.h"
#include "whiteboard/filum_painter.h"
#include "whiteboard/wbc_engine.h"

#include <QtCore/QPointer>
#include <QtGui/QFontDatabase>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn::lab {

namespace {

// Boards are painted on this fixed colour and not on the palette's paper, so they look the same in
// each theme.
constexpr QRgb kRenderBoardPaper = 0xFFF1EBDD;

// Returns the card with its title and subtitle in place; callers append their content to column()
// below them.
LabCard* card(const PalettePtr& palette, const QString& title, const QString& subtitle, QWidget* parent) {
    auto* c = new LabCard(palette, parent, palette->faint);
    c->column()->setSpacing(10);
    c->column()->addWidget(textLabel(title, palette->ink, 15, true, c));
    auto* sub = textLabel(subtitle, palette->muted, 12, false, c);
    sub->setWordWrap(true);
    c->column()->addWidget(sub);
    return c;
}

// Rich text with a line height, the only way a QLabel spaces its lines.
QLabel* spacedText(const QString& text, const QColor& color, int px, int lineHeightPercent, QWidget* parent) {
    auto* label = textLabel(QString(), color, px, false, parent);
    label->setTextFormat(Qt::RichText);
    // The text is escaped because the label reads it as HTML, where a "<" in a sample would begin
    // a tag. It is also filled in last, so that a "%1" in it would not be taken for a placeholder.
    label->setText(
        QStringLiteral("<p style=\"line-height:%1%\">%2</p>").arg(lineHeightPercent).arg(text.toHtmlEscaped()));
    label->setWordWrap(true);
    return label;
}

// Shows one generated stroke under its caption. The generator is kept inside the paint function
// and runs again on each paint with the present size, so the stroke follows the width of the card.
QWidget* inkCase(const PalettePtr& palette, const QString& caption,
                 std::function<std::vector<SP>(double, double)> generator, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(caption, palette->muted, 12, false, box));
    // Copied out as plain colours, since the lambda outlives this call and `palette` is only a
    // reference.
    const QColor ink = palette->ink, centreline = palette->muted;
    auto* drawing = new PaintBox(
        [generator, ink, centreline](QPainter& p, QSizeF size) {
            const std::vector<SP> points = generator(size.width(), size.height());
            if (points.empty()) return;
            // A line needs two points. A single tap has one, so it shows just the filled dot.
            if (points.size() >= 2) {
                QPolygonF line;
                for (const SP& s : points) line << QPointF(s.x, s.y);
                QColor c = centreline;
                c.setAlphaF(0.4);
                p.setPen(QPen(c, 0.6));
                p.setBrush(Qt::NoBrush);
                p.drawPolyline(line);
            }
            p.setPen(Qt::NoPen);
            // The path is the outline of the stroke, not its centreline, so it is filled with no
            // pen; a pen would make the stroke thicker than computed.
            p.setBrush(ink);
            p.drawPath(buildInkStrokePath(points, 1));
        },
        0, box, 0);
    drawing->setObjectName(QStringLiteral("inkCase"));
    // Aspect 0 gives the box no height of its own, so the height is fixed here.
    drawing->setFixedHeight(92);
    column->addWidget(drawing);
    return box;
}

// A typeset formula at the left of its box, vertically centred.
class FormulaView : public QWidget {
public:
    // The sizes are read from formula_, as the parameter has been moved from by then. They are
    // rounded up, and the 8 px leave 4 above and below: a height of 21.3 gives 22 + 8 = 30.
    FormulaView(texmath::TexFormula formula, QWidget* parent) : QWidget(parent), formula_(std::move(formula)) {
        setObjectName(QStringLiteral("formula"));
        setMinimumHeight(int(std::ceil(formula_.height())) + 8);
        setMinimumWidth(int(std::ceil(formula_.width())) + 2);
    }
    // The preferred size is the minimum, so a layout has no reason to cut the formula off.
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The row may be taller than the formula when the source text beside it wraps; the spare
        // height is split evenly.
        formula_.paintAt(p, QPointF(0, (height() - formula_.height()) / 2));
    }

private:
    texmath::TexFormula formula_;
};

} // namespace

// Builds the page from top to bottom, with the cards in the order in which they are shown. Widgets
// that change later are kept in fields, and all of them must exist before load() starts on the
// last line.
RenderLabPage::RenderLabPage(PalettePtr palette, QWidget* parent, QString samplesDir)
    : QWidget(parent), palette_(std::move(palette)) {
    setObjectName(QStringLiteral("renderLab"));
    QPalette bg = this->palette();
    bg.setColor(QPalette::Window, palette_->paper);
    setPalette(bg);
    // A plain child widget does not paint its background by itself, so the palette's colour would
    // not show without this.
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling the content has to fit the width, which makes the long labels
    // wrap.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll, *palette_);
    outer->addWidget(scroll);
    auto* content = new QWidget();
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(20, 64, 20, 48);
    auto* host = new QWidget(content);
    host->setMaximumWidth(640);
    centre->addStretch(1);
    // The large stretch lets the column take nearly all the width until it reaches its maximum;
    // what is left goes to the two sides. With 1000 px inside the margins the column gets 640 and
    // each side 180.
    centre->addWidget(host, 100);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // The scroll area takes ownership of the content here, which was made without a parent.
    scroll->setWidget(content);

    auto* head = new QVBoxLayout();
    head->setSpacing(8);
    head->addWidget(new Eyebrow(QStringLiteral("Render Lab · developer only"), palette_, host));
    head->addWidget(textLabel(QStringLiteral("Ink & multilingual-math validation"), palette_->ink, 24, true, host));
    auto* sub = textLabel(QStringLiteral("Two rendering paths, in isolation: the ink-stroke outline, and Tamil/Hindi "
                                         "text + LaTeX math. No backend — nothing here talks to Brio."),
                          palette_->muted, 13, false, host);
    sub->setWordWrap(true);
    head->addWidget(sub);
    column->addLayout(head);

    // Ink.
    auto* ink = card(palette_, QStringLiteral("Ink strokes — buildInkStrokePath"),
                     QStringLiteral("Filled, tapered outline with simulated pressure (fast → thin). Faint line = raw "
                                    "sample centreline. Pen and pencil ink everywhere use this outline; building "
                                    "with QUIRN_INK=true forces it on every surface."),
                     host);
    // The ink cases pass plain functions, which receive the width and height of the drawing in
    // pixels.
    ink->column()->addWidget(inkCase(palette_, QStringLiteral("Single tap → dot"), &inkDotCase, ink));
    ink->column()->addWidget(
        inkCase(palette_, QStringLiteral("Accelerating stroke → tapers thin as it speeds up"), &inkAccelCase, ink));
    ink->column()->addWidget(inkCase(palette_, QStringLiteral("Smooth curve, even speed"), &inkCurveCase, ink));
    ink->column()->addWidget(
        inkCase(palette_, QStringLiteral("Cursive loop (both ends nib to a point)"), &inkLoopCase, ink));
    column->addWidget(ink);

    // Multilingual text.
    auto* lang = card(palette_, QStringLiteral("Multilingual text"),
                      QStringLiteral("Plain text with the system's shaping and font fallback. These are the "
                                     "well-formed tutor strings from the live session."),
                      host);
    for (const LabelledText& row : multilingualRows()) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        auto* label = textLabel(row.label, palette_->secondary, 12, true, lang);
        // One width for all the language names, so that the texts beside them begin on the same
        // line.
        label->setFixedWidth(52);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(label, 0, Qt::AlignTop);
        auto* text = spacedText(row.text, palette_->ink, 15, 140, lang);
        // load() finds these rows by this name to measure with the font they are shown in.
        text->setObjectName(QStringLiteral("languageRow"));
        line->addWidget(text, 1);
        lang->column()->addLayout(line);
    }
    // The broken sample sits in a tinted card of its own, so that nobody takes it for a failure of
    // the rows above.
    auto* contrast = new LabCard(palette_, lang, withAlpha(palette_->accent, 0.10));
    contrast->column()->addWidget(textLabel(QStringLiteral("Before the fix (matras dropped) — for contrast"),
                                            palette_->muted, 12, false, contrast));
    contrast->column()->addWidget(textLabel(brokenTamilSample(), palette_->ink, 15, false, contrast));
    contrast->column()->addWidget(textLabel(QStringLiteral("Vowel signs & combining marks dropped vs. the correct "
                                                           "Tamil above."),
                                            palette_->muted, 12, false, contrast));
    lang->column()->addWidget(contrast);
    column->addWidget(lang);

    // The whiteboard.
    auto* wb = card(palette_, QStringLiteral("Whiteboard renderer (real board path)"),
                    QStringLiteral("Boards replayed through the exact tutor pipeline (WbcEngine → runtime.wbc → "
                                   "FilumPainter). Latin uses the single-line stroke font; complex-script (Tamil) "
                                   "routes to NativeText (filum #30)."),
                    host);
    // Three widgets share this place: the loading text, the error and the boards. Only the first
    // is visible now, and load() hides it and shows one of the other two.
    spinner_ = textLabel(QStringLiteral("loading boards…"), palette_->muted, 13, false, wb);
    // The field has a wider type than QLabel; the cast holds because textLabel() has just made the
    // widget.
    static_cast<QLabel*>(spinner_)->setAlignment(Qt::AlignCenter);
    spinner_->setFixedHeight(160);
    wb->column()->addWidget(spinner_);
    boardError_ = textLabel(QString(), QColor(0xC6, 0x28, 0x28), 13, false, wb);
    boardError_->setWordWrap(true);
    boardError_->hide();
    wb->column()->addWidget(boardError_);
    boardsArea_ = new QWidget(wb);
    auto* boardsColumn = new QVBoxLayout(boardsArea_);
    boardsColumn->setContentsMargins(0, 0, 0, 0);
    boardsColumn->setSpacing(18);
    auto* switchRow = new QHBoxLayout();
    switchRow->addWidget(
        textLabel(QStringLiteral("Ink strokes (buildInkStrokePath)"), palette_->ink, 13, false, boardsArea_));
    inkSwitch_ = new LabSwitch(palette_, boardsArea_);
    // A click reaches the boards through setInked(), the same way as a call from code, so the
    // switch, the label and the boards stay in step.
    QObject::connect(inkSwitch_, &QAbstractButton::toggled, this, [this](bool on) { setInked(on); });
    switchRow->addWidget(inkSwitch_);
    inkState_ = textLabel(QStringLiteral("uniform strokes"), palette_->muted, 12, false, boardsArea_);
    switchRow->addWidget(inkState_);
    switchRow->addStretch(1);
    boardsColumn->addLayout(switchRow);
    // The switch is inside this area too, so it cannot be clicked before there are boards to
    // change.
    boardsArea_->hide();
    wb->column()->addWidget(boardsArea_);
    column->addWidget(wb);

    // Math.
    auto* math = card(palette_, QStringLiteral("Math — TexFormula typesetting"),
                      QStringLiteral("Native LaTeX, no WebView. The same renderer used in exam options and lesson "
                                     "content."),
                      host);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    for (const QString& tex : renderLabFormulas()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        auto* source = textLabel(tex, palette_->muted, 12, false, math);
        // Replaces the font that textLabel() has set, which is why the pixel size is set once more
        // on `mono`.
        source->setFont(mono);
        source->setWordWrap(true);
        row->addWidget(source, 1);
        // Typeset once, while the page is built; after that FormulaView only paints the result.
        // ok() has to be asked before the formula is moved into the view.
        texmath::TexFormula f = texmath::TexFormula::typeset(tex, 20, palette_->ink);
        if (f.ok()) {
            row->addWidget(new FormulaView(std::move(f), math), 1);
        } else {
            auto* error =
                textLabel(QStringLiteral("render error: ") + f.error(), palette_->accentDeep, 12, false, math);
            error->setWordWrap(true);
            // A failed formula keeps its row, showing the message beside the source, and its label
            // is remembered for formulaErrors().
            formulaErrors_.push_back(error);
            row->addWidget(error, 1);
        }
        math->column()->addLayout(row);
    }
    column->addWidget(math);

    // Tamil with inline TeX.
    auto* mixed = card(palette_, QStringLiteral("Multilingual + math together"),
                       QStringLiteral("The real lesson case: a Tamil sentence with inline LaTeX — the exact bullet the "
                                      "whiteboard mangled."),
                       host);
    mixed->column()->setSpacing(12);
    for (const LabelledText& line : mixedLines()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        auto* prefix = spacedText(line.label, palette_->ink, 15, 150, mixed);
        // spacedText() switches wrapping on. It is undone here so that the sentence and its
        // formula stay together on one line.
        prefix->setWordWrap(false);
        row->addWidget(prefix, 0, Qt::AlignVCenter);
        texmath::TexFormula f = texmath::TexFormula::typeset(line.text, 18, palette_->ink);
        if (f.ok()) {
            row->addWidget(new FormulaView(std::move(f), mixed), 0, Qt::AlignVCenter);
        } else {
            // Here the raw TeX stands in for the formula, as it is part of a sentence.
            // formulaErrors() therefore returns the source for these lines, and a message for
            // those of the card above.
            auto* fallback = textLabel(line.text, palette_->accentDeep, 15, false, mixed);
            formulaErrors_.push_back(fallback);
            row->addWidget(fallback, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        mixed->column()->addLayout(row);
    }
    column->addWidget(mixed);
    column->addStretch(1);

    // An empty argument selects the samples among the whiteboard's own assets; a caller can point
    // to another folder.
    const QString dir =
        samplesDir.isEmpty() ? whiteboard::whiteboardAssetsDir() + QStringLiteral("/wbc/samples") : samplesDir;
    // A QCoro task starts at once, so load() runs up to its first suspension within this
    // constructor and carries on after the local task object is gone.
    auto loading = load(dir);
}

RenderLabPage::~RenderLabPage() = default;

// Reads the texts back from the labels on the page, so the list holds what the page shows.
QStringList RenderLabPage::formulaErrors() const {
    QStringList out;
    for (QLabel* l : formulaErrors_) out << l->text();
    return out;
}

// Replays both boards and then fills the page. An exception from either one drops both, so the
// page shows the full set of boards or the error, not a part of them.
QCoro::Task<void> RenderLabPage::load(QString samplesDir) {
    // The page may be closed while a board is being replayed. Up to the check after the try block
    // only locals and the by-value argument are used.
    QPointer<RenderLabPage> self(this);
    whiteboard::DrawCmds latin, tamil;
    QString error;
    try {
        // One after the other, each on an engine of its own.
        auto first = replayOneStepBoard(samplesDir + QStringLiteral("/stroke_sample.wbk"));
        latin = co_await first;
        auto second = replayOneStepBoard(samplesDir + QStringLiteral("/tamil_board.wbk"));
        tamil = co_await second;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // From here to the end nothing suspends, so this one check is enough.
    if (!self) co_return;
    spinner_->hide();
    if (!error.isEmpty()) {
        Log::w(QStringLiteral("Lab"), QStringLiteral("the render lab's boards did not load"), error);
        loadError_ = error;
        boardError_->setText(QStringLiteral("Board load failed: ") + error);
        boardError_->show();
        co_return;
    }
    // Stored before showBoards() runs, as that reads both without testing whether they are set.
    strokeSample_ = std::move(latin);
    tamilBoard_ = std::move(tamil);
    showBoards();
    // On the console, for a person (or a check) judging the page without looking at every row.
    const QList<QLabel*> rows = findChildren<QLabel*>(QStringLiteral("languageRow"));
    int missing = 0;
    for (const LabelledText& row : multilingualRows())
        missing += shapedGlyphs(row.text, rows.isEmpty() ? font() : rows.front()->font()).missing;
    // Written on success only: a failed load has returned above after its warning.
    debugPrint(QStringLiteral("[RenderLab] ready: %1 boards, %2 formulas, %3 render errors, %4 glyphs missing in the "
                              "script rows")
                   .arg(boards_.size())
                   .arg(renderLabFormulas().size())
                   .arg(formulaErrors_.size())
                   .arg(missing));
}

// Needs both samples loaded, and appends a new set of boards each time it runs, so load() calls it
// once.
void RenderLabPage::showBoards() {
    auto* column = static_cast<QVBoxLayout*>(boardsArea_->layout());
    struct Sample {
        QString caption;
        whiteboard::DrawCmds commands;
    };
    // The commands are copied into the list, so the two stored samples stay intact. The headings
    // in the middle are made in code and need no file.
    const Sample samples[] = {
        {QStringLiteral("Stroke font — Latin h1/h2/p (single-line handwriting glyphs)"), *strokeSample_},
        {QStringLiteral("NativeText — Tamil h1/h2/p in Neythal (complex-script fallback)"), tamilHeadings()},
        {QStringLiteral("NativeText — Tamil paragraph (real lesson board, matras intact)"), *tamilBoard_},
    };
    for (const Sample& s : samples) {
        auto* part = new QWidget(boardsArea_);
        auto* stack = new QVBoxLayout(part);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto* caption = new QHBoxLayout();
        auto* name = textLabel(s.caption, palette_->muted, 12, false, part);
        name->setWordWrap(true);
        caption->addWidget(name, 1);
        caption->addWidget(textLabel(QStringLiteral("scroll / pinch to zoom · double-tap to reset"), palette_->muted,
                                     11, false, part));
        stack->addLayout(caption);
        auto* board = new LabZoomBoard(s.commands, part);
        // Brings a new board into line with a choice made before it existed.
        board->setInked(inked_);
        boards_.push_back(board);
        stack->addWidget(board);
        column->addWidget(part);
    }
    boardsArea_->show();
}

void RenderLabPage::setInked(bool on) {
    inked_ = on;
    // setChecked() emits toggled(), which comes back into this method. By then the switch already
    // has the value, so the inner call skips this line and the chain ends.
    if (inkSwitch_->isChecked() != on) inkSwitch_->setChecked(on);
    inkState_->setText(on ? QStringLiteral("pressure-tapered ink") : QStringLiteral("uniform strokes"));
    for (LabZoomBoard* b : boards_) b->setInked(on);
}

// The page takes wheel and touch for scrolling, so a board has a recognizer of its own. The
// callbacks below change only scale_ and offset_; the commands stay as they were given.
LabZoomBoard::LabZoomBoard(whiteboard::DrawCmds commands, QWidget* parent)
    : QWidget(parent), commands_(whiteboard::makeDrawCmdList(std::move(commands))) {
    setObjectName(QStringLiteral("zoomBoard"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The mouse drags and the wheel zooms; one finger drags, two pinch and pan, a double tap (or
    // click) goes back to the whole board.
    gesture_ = new experiments::ScaleGestureRecognizer(this);
    // Remembered because the gesture reports its scale relative to its start, not to the last
    // update.
    gesture_->onStart = [this] { zoomAtStart_ = scale_; };
    gesture_->onUpdate = [this](const experiments::ScaleUpdate& u) {
        // Dividing by scale_ turns the total into a step for zoomBy(). With a start of 2, a
        // gesture scale of 1.5 and a present scale of 2.5 the step is 1.2, which leads to 2 * 1.5
        // = 3.
        if (u.pointerCount >= 2 && scale_ > 0) zoomBy(zoomAtStart_ * u.scale / scale_, u.focal);
        // Applied for one finger as for two, so a pinch can pan at the same time. It is added
        // after the zoom, which has set the offset anew.
        offset_ += u.focalDelta;
        clampPan();
        update();
    };
    // A power makes equal steps in opposite directions cancel out: a dy of -100 enlarges by about
    // 1.16, and 100 shrinks by the same factor.
    gesture_->onWheel = [this](double dy, QPointF at) { zoomBy(std::pow(1.0015, -dy), at); };
    gesture_->onDoubleTap = [this](QPointF) { reset(); };
}

// The height follows the board's 1024 by 768, so 600 px of width give 450.
int LabZoomBoard::heightForWidth(int w) const {
    return int(std::round(w * 768.0 / 1024.0));
}

QSize LabZoomBoard::sizeHint() const {
    return {600, heightForWidth(600)};
}

void LabZoomBoard::setInked(bool on) {
    inked_ = on;
    update();
}

// Needs no clamping, as scale 1 with no offset lies within both limits.
void LabZoomBoard::reset() {
    scale_ = 1;
    offset_ = {};
    update();
}

void LabZoomBoard::zoomBy(double factor, QPointF about) {
    // The scale stays between the whole board and eight times its size. At a limit `next` equals
    // scale_, and the offset comes out unchanged.
    const double next = std::clamp(scale_ * factor, 1.0, 8.0);
    // Keep the board point under `about` where it is.
    const QPointF board = (about - offset_) / scale_;
    // Must come after `board` is computed, which needs the old scale. From scale 1 and no offset,
    // doubling about (100, 50) gives the offset (-100, -50), and the point stays at 100 * 2 - 100
    // = 100.
    scale_ = next;
    offset_ = about - board * scale_;
    clampPan();
    update();
}

void LabZoomBoard::clampPan() {
    // The content may leave at most 120 px of margin showing at any side.
    constexpr double margin = 120;
    const double w = width(), h = height();
    // In a widget 400 px wide at scale 2 the offset lies between -520 and 120. At -520 the right
    // edge is at 800 - 520 = 280, which leaves 120 px free. std::min keeps the lower bound from
    // passing the upper one, as std::clamp() requires.
    offset_.setX(std::clamp(offset_.x(), std::min(w - w * scale_ - margin, margin), margin));
    offset_.setY(std::clamp(offset_.y(), std::min(h - h * scale_ - margin, margin), margin));
}

void LabZoomBoard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    // Set before the transform, like the paper below, so the rounded frame stays still while the
    // board moves inside it.
    p.setClipPath(clip);
    p.fillRect(rect(), QColor::fromRgba(kRenderBoardPaper));
    // Moving first and scaling second puts a board point b at offset + b * scale, the mapping that
    // zoomBy() inverts. Swapped, the offset would be scaled too.
    p.translate(offset_);
    p.scale(scale_, scale_);
    whiteboard::FilumPainter painter;
    painter.commands = commands_;
    // The same measures that heightForWidth() uses, so the board and the widget have one shape.
    painter.boardWidth = 1024;
    painter.boardHeight = 768;
    painter.inked = inked_;
    // A request for an image is answered with nothing, as this page has no loader for images.
    painter.onNeedImage = [](const QString&) {};
    // The same outline function as in the ink cases above, so both parts of the page can be
    // compared.
    painter.inkOutline = [](std::span<const SP> points) { return buildInkStrokePath(points, 1); };
    painter.paint(p, QSizeF(size()));
}

bool LabZoomBoard::event(QEvent* e) {
    // A touchpad's pinch, where the platform reports one.
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a change since the last event: 0.1 means ten percent larger,
            // a factor of 1.1. Other native gestures go on to QWidget.
            zoomBy(1 + g->value(), g->position());
            return true;
        }
    }
    return QWidget::event(e);
}

} // namespace quirn::lab
