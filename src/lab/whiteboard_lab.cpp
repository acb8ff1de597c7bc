/*
 * Builds the lab panel in which a lesson is captured from a topic, listed, replayed on a board
 * with a time slider, checked and exported. Capturing, saving, listing and deleting go through the
 * app state's lab object, while loading, frames and exports come from a controller that holds the
 * loaded recording. Choosing a recording or moving the slider yields one frame, which is validated
 * once and handed to both the board and the issue list. The long operations are coroutines that
 * share the busy_ flag, and after a wait they check that the widget still exists before touching
 * it again.
 */
#include "lab/whiteboard_lab.h"

#include "lab/app_state_lab.h"
#include "lab/lab_widgets.h"
#include "log/log.h"
#include "state/app_state.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quirn::lab {

using whiteboard::DrawCmds;

namespace {

constexpr QRgb kErrorRed = 0xFFD5573B;
constexpr QRgb kWarningAmber = 0xFFC79A3B;

// An exception_ptr cannot be inspected directly, so it is thrown again and sorted by type here.
// The pointer must not be null; the callers pass std::current_exception() from inside a catch
// block, where it is set.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QLabel* mutedLabel(const PalettePtr& palette, const QString& text, int px, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, palette->muted);
    label->setPalette(p);
    return label;
}

// Starts from mutedLabel and then overrides the weight and the text colour, so a change to the
// muted style's font size handling reaches these labels too.
QLabel* inkLabel(const PalettePtr& palette, const QString& text, int px, bool bold, QWidget* parent) {
    auto* label = mutedLabel(palette, text, px, parent);
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, palette->ink);
    label->setPalette(p);
    return label;
}

// A rounded pill with a small muted label.
class LabChip : public QAbstractButton {
public:
    LabChip(PalettePtr palette, const QString& label, QWidget* parent)
        : QAbstractButton(parent), palette_(std::move(palette)) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setPixelSize(12);
        setFont(f);
    }
    // The text width plus 12 pixels on each side. LabChipFlow uses this size for wrapping as well
    // as for the final geometry.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 24, 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.45);
        // The half-pixel inset centres the one-pixel outline on whole pixels inside the widget, so
        // no edge of it is cut off or blurred.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(palette_->faint);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(palette_->muted);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    PalettePtr palette_;
};

} // namespace

// Lays its children out left to right, wrapping onto further lines.
class LabChipFlow : public QWidget {
public:
    explicit LabChipFlow(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Only records the chip and tells the parent layout that the needed height may have changed.
    // The chip gets its position when resizeEvent runs place() with apply set.
    void add(QWidget* w) {
        w->setParent(this);
        items_.push_back(w);
        updateGeometry();
    }
    const std::vector<QWidget*>& items() const { return items_; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same wrapping that resizeEvent applies, so the height promised to the
    // parent layout matches the lines the chips really take.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    QSize minimumSizeHint() const override { return {100, heightForWidth(std::max(100, width()))}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Walks the items once, tracking the next free x, the top of the current line and its tallest
    // item, and returns the total height. With width 200 and three items of 90 by 28, the first
    // sits at x 0, the second at 96 (96 + 90 fits), and the third would start at 192, so it wraps
    // to y 34 and the result is 62. An empty flow gives 0.
    int place(int width, bool apply) const {
        const int gap = 6;
        int x = 0, y = 0, line = 0;
        for (QWidget* w : items_) {
            const QSize s = w->sizeHint();
            // The test on x keeps an item wider than the whole flow from wrapping off an empty
            // line, which would leave a gap above it. Such an item takes a line of its own and is
            // narrowed to the flow's width below.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + gap;
                line = 0;
            }
            if (apply) w->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + gap;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    std::vector<QWidget*> items_;
};

// The board of the player: paper, the frame, and the validator's findings over it.
class LabBoardView : public QWidget {
public:
    explicit LabBoardView(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(256, 192);
    }
    QSize sizeHint() const override { return {1024, 768}; }

    // Replaces the frame and its issues together, so the outlines belong to the drawing under
    // them. This name hides QWidget::show() for callers holding a LabBoardView, who change
    // visibility with setVisible() or through the parent.
    void show(std::shared_ptr<const DrawCmds> frame, std::vector<ValidationIssue> issues) {
        frame_ = std::move(frame);
        issues_ = std::move(issues);
        update();
    }
    // Paints the commands of one list at a given board size. paintFrameSafely calls it once per
    // command, so a replacement must not expect to see the whole frame in one call.
    FramePainter paintOne = paintLabFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // As wide as the pane when the height allows, else as high as it is: always 4:3, centred.
        const double w = std::min<double>(width(), height() * 1024.0 / 768.0);
        // In a pane of 1000 by 600 the width is limited by the height to 800, the height is 600,
        // and the board starts at x 100.
        const double h = w * 768.0 / 1024.0;
        const QRectF boardRect((width() - w) / 2, (height() - h) / 2, w, h);
        // Set before the translation, because the rectangle is in widget coordinates. It keeps
        // drawings and issue outlines that leave the board off the margins around it.
        p.setClipRect(boardRect);
        p.translate(boardRect.topLeft());
        p.fillRect(QRectF(0, 0, w, h), QColor::fromRgba(kLabPaper));
        if (frame_) paintFrameSafely(p, *frame_, QSizeF(w, h), paintOne);
        // Issue rectangles are in board units, 1024 across. On a board painted 512 pixels wide the
        // scale is 0.5, so a rectangle with left edge 100 is drawn from 50.
        const double scale = w / 1024.0;
        // Drawn after the frame so the outlines lie on top of it. The pen width is not scaled and
        // stays at 1.5 on a board of any size.
        for (const ValidationIssue& issue : issues_) {
            p.setPen(QPen(QColor::fromRgba(issue.severity == IssueSeverity::error ? kErrorRed : kWarningAmber), 1.5));
            p.setBrush(Qt::NoBrush);
            // Both rectangles are optional. An issue that has neither leaves no mark on the board
            // and shows up only in the list below it.
            for (const auto& r : {issue.rect, issue.rect2})
                if (r) p.drawRect(QRectF(r->left * scale, r->top * scale, r->width() * scale, r->height() * scale));
        }
    }

private:
    std::shared_ptr<const DrawCmds> frame_;
    std::vector<ValidationIssue> issues_;
};

// The issues of the frame shown, one line each, with a mark for errors and warnings.
class LabIssuesList : public QWidget {
public:
    LabIssuesList(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {
        setFixedHeight(150);
    }
    // Sets up one of three states: no report leaves the list blank, a report without issues fills
    // clean_, and a report with issues fills lines_. Both are cleared first, so clean_ and lines_
    // never hold text at the same time.
    void show(const std::optional<ValidationReport>& report) {
        lines_.clear();
        clean_.reset();
        if (report) {
            if (report->issues.empty())
                clean_ = QStringLiteral("No issues at this frame (%1 draw cmds).").arg(report->cmdCount);
            for (const ValidationIssue& i : report->issues)
                lines_.push_back(
                    {i.severity, QString::fromLatin1(issueKindName(i.kind)) + QStringLiteral(": ") + i.message});
        }
        update();
    }
    // Returns every line in full, including those that paintEvent shortens or has no room for.
    QStringList texts() const {
        QStringList out;
        if (clean_) out << *clean_;
        for (const auto& l : lines_) out << l.second;
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        const int lineH = 20;
        if (clean_) {
            paintDeskIcon(p, DeskIcon::check, QRectF(4, 4, 14, 14), palette_->secondary);
            p.setPen(palette_->ink);
            p.drawText(QRectF(24, 2, width() - 28, lineH), Qt::AlignVCenter | Qt::AlignLeft, *clean_);
            return;
        }
        int y = 2;
        for (const auto& [severity, text] : lines_) {
            // Stops before a line that would be cut at the bottom. At the fixed height of 150 the
            // rows start at 2, 22 and so on up to 122, so seven fit and later issues are not
            // painted.
            if (y + lineH > height()) break;
            const bool error = severity == IssueSeverity::error;
            paintDeskIcon(p, error ? DeskIcon::error : DeskIcon::warning, QRectF(4, y + 3, 14, 14),
                          QColor::fromRgba(error ? kErrorRed : kWarningAmber));
            p.setPen(palette_->ink);
            p.drawText(QRectF(24, y, width() - 28, lineH), Qt::AlignVCenter | Qt::AlignLeft,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, width() - 28));
            y += lineH;
        }
    }

private:
    PalettePtr palette_;
    std::vector<std::pair<IssueSeverity, QString>> lines_;
    std::optional<QString> clean_;
};

namespace {

// A small round button showing one icon in the muted colour.
class LabIconButton : public QAbstractButton {
public:
    LabIconButton(PalettePtr palette, DeskIcon icon, QWidget* parent)
        : QAbstractButton(parent), palette_(std::move(palette)), icon_(icon) {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette_->faint);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        paintDeskIcon(p, icon_, QRectF(6, 6, 14, 14), palette_->muted);
    }

private:
    PalettePtr palette_;
    DeskIcon icon_;
};

// One row of the recordings list: topic (or id), step count and a delete mark.
class RecordingRow : public QWidget {
public:
    // The tap handler is stored for mouseReleaseEvent, while the delete handler is moved into the
    // signal connection and lives as long as that does.
    RecordingRow(PalettePtr palette, const LessonRecording& rec, bool selected, std::function<void()> onTap,
                 std::function<void()> onDelete, QWidget* parent)
        : QWidget(parent), palette_(std::move(palette)), selected_(selected), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 6, 8);
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        auto* title = inkLabel(palette_, rec.topic.isEmpty() ? rec.id : rec.topic, 13, true, this);
        title->setWordWrap(true);
        // Word wrap alone would let a long topic stretch the row, so the title is capped at two
        // lines of text plus two pixels.
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(title);
        column->addWidget(mutedLabel(palette_, QStringLiteral("%1 steps").arg(rec.steps.size()), 11, this));
        row->addLayout(column, 1);
        auto* close = new LabIconButton(palette_, DeskIcon::close, this);
        close->setObjectName(QStringLiteral("deleteRecording"));
        // The button accepts left clicks itself, so deleting a recording does not also reach the
        // row and select it.
        connect(close, &QAbstractButton::clicked, this, std::move(onDelete));
        row->addWidget(close, 0, Qt::AlignTop);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setBrush(selected_ ? withAlpha(palette_->accent, 0.18) : palette_->faint);
        p.setPen(QPen(selected_ ? palette_->accent : palette_->hairline, selected_ ? 2 : 1));
        p.drawRoundedRect(r, 10, 10);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release and only inside the row, so a press can be called off by dragging away.
        // The handler may rebuild the list and schedule this row for deletion, so nothing here
        // uses the row after the call.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    PalettePtr palette_;
    bool selected_;
    std::function<void()> onTap_;
};

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order is the order of the chips.
const QStringList& whiteboardLabTopics() {
    static const QStringList topics{
        QStringLiteral("Teach me the quadratic formula with a worked example"),
        QStringLiteral("Explain Newton's second law with a free-body diagram"),
        QStringLiteral("Show how photosynthesis works with a labelled diagram"),
        QStringLiteral("Derive the area of a circle"),
        QStringLiteral("Explain the water cycle step by step"),
        QStringLiteral("Walk me through solving a system of two linear equations"),
        QStringLiteral("Explain the Pythagorean theorem with a proof sketch"),
        QStringLiteral("Show the structure of an animal cell with labels"),
        QStringLiteral("Explain supply and demand with a graph"),
        QStringLiteral("Teach me how binary numbers work"),
        QStringLiteral("Explain the phases of the moon"),
        QStringLiteral("Show how to balance a simple chemical equation"),
    };
    return topics;
}

// Cuts to 34 characters and adds an ellipsis, so the first topic reads “Teach me the quadratic
// formula wit…”, while “Derive the area of a circle” is short enough to stay whole. This is for
// display only; a capture must be given the full topic.
QString chipLabel(const QString& topic) {
    return topic.size() > 34 ? topic.left(34) + QStringLiteral("…") : topic;
}

// Milliseconds in, seconds with one decimal out: 12340 becomes 12.3s.
QString secondsLabel(double ms) {
    return QString::number(ms / 1000.0, 'f', 1) + u's';
}

// A paint failure hides everything else, since it is the first thing to know about an export.
// Otherwise load errors and validation results are joined: two load errors and three issues give
// “2 load error(s), 3 issue(s)”, and one load error without issues gives “1 load error(s), clean”.
QString exportSummary(const LabRunResult& result) {
    if (result.paintThrew) return QStringLiteral("PAINT THREW: ") + result.paintError.value_or(QString());
    QStringList parts;
    if (!result.loadErrors.isEmpty()) parts << QStringLiteral("%1 load error(s)").arg(result.loadErrors.size());
    parts << (result.report.issues.empty() ? QStringLiteral("clean")
                                           : QStringLiteral("%1 issue(s)").arg(result.report.issues.size()));
    return parts.join(QStringLiteral(", "));
}

// Hands the painter one command at a time, so a command that throws is logged and the rest of the
// frame is still drawn. The exceptions have to end here, because this runs inside a paint event
// and Qt does not support exceptions passing through its event handling.
void paintFrameSafely(QPainter& painter, const DrawCmds& frame, QSizeF size, const FramePainter& paintOne) {
    for (const whiteboard::DrawCmd& cmd : frame) {
        // Paired with the restore below the handlers, which runs whether or not the command threw,
        // so a pen or transform set for one command does not carry over to the next.
        painter.save();
        try {
            paintOne(painter, DrawCmds{cmd}, size);
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("[Lab] a draw command failed to paint: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            debugPrint(QStringLiteral("[Lab] a draw command failed to paint"));
        }
        painter.restore();
    }
}

WhiteboardLab::WhiteboardLab(PalettePtr palette, AppState& state, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), lab_(AppStateLab::of(state)) {
    setObjectName(QStringLiteral("whiteboardLab"));
    auto* outer = new QVBoxLayout(this);
    // The shell lays the window over the whole sheet; the pane keeps clear of the edges and of
    // the window's drag strip at the top.
    outer->setContentsMargins(28, 36, 28, 28);
    auto* pane = new GlassPane(palette_, 18, QMargins(20, 18, 20, 18), this);
    outer->addWidget(pane);
    auto* content = new QWidget();
    pane->setChild(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Header.
    auto* header = new QHBoxLayout();
    header->addWidget(new Eyebrow(QStringLiteral("Whiteboard Lab"), palette_, content), 1);
    spinner_ = new LabSpinner(palette_->accentDeep, content);
    spinner_->hide();
    header->addWidget(spinner_);
    column->addLayout(header);

    // Capture bar.
    auto* bar = new QHBoxLayout();
    topic_ = new QLineEdit(content);
    topic_->setPlaceholderText(QStringLiteral("Topic to teach (drives Brio live)…"));
    topic_->setMinimumHeight(34);
    // The coroutine starts running at once and goes on after the local task object is gone;
    // dropping a QCoro task does not cancel it. This is why the coroutines guard against the
    // widget having been destroyed. The other handlers here work the same way.
    connect(topic_, &QLineEdit::returnPressed, this, [this] { auto started = startCapture(topic_->text()); });
    bar->addWidget(topic_, 1);
    capture_ = new HighlighterButton(QStringLiteral("Capture"), palette_, content);
    capture_->setOnPressed([this] { auto started = startCapture(topic_->text()); });
    bar->addWidget(capture_);
    finish_ = new HighlighterButton(QStringLiteral("Finish & save"), palette_, content);
    finish_->setOnPressed([this] { auto finishing = finishCapture(); });
    bar->addWidget(finish_);
    reload_ = new GhostButton(QStringLiteral("Reload"), palette_, true, content);
    reload_->setOnTap([this] { auto reloading = refresh(); });
    bar->addWidget(reload_);
    column->addLayout(bar);

    chips_ = new LabChipFlow(content);
    for (const QString& topic : whiteboardLabTopics()) {
        auto* chip = new LabChip(palette_, chipLabel(topic), chips_);
        // Captures the full topic, since the chip's own text may have been shortened by chipLabel.
        connect(chip, &QAbstractButton::clicked, this, [this, topic] {
            // startCapture makes the same checks, but testing here as well keeps a refused click
            // from replacing the text in the topic field.
            if (busy_ || lab_.labRecording()) return;
            topic_->setText(topic);
            auto started = startCapture(topic);
        });
        chips_->add(chip);
    }
    column->addWidget(chips_);
    recordingLine_ = inkLabel(palette_, QString(), 12, false, content);
    column->addWidget(recordingLine_);
    status_label_ = mutedLabel(palette_, QString(), 12, content);
    status_label_->setObjectName(QStringLiteral("labStatus"));
    status_label_->setWordWrap(true);
    status_label_->hide();
    column->addWidget(status_label_);

    // Recordings and player side by side.
    auto* body = new QHBoxLayout();
    body->setSpacing(16);
    auto* left = new QWidget(content);
    left->setFixedWidth(300);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    auto* headingRow = new QHBoxLayout();
    recordingsHeading_ = inkLabel(palette_, QStringLiteral("Recordings (0)"), 14, true, left);
    headingRow->addWidget(recordingsHeading_, 1);
    exportAll_ = new GhostButton(QStringLiteral("Export all"), palette_, true, left);
    exportAll_->setOnTap([this] { auto exporting = exportAll(); });
    headingRow->addWidget(exportAll_);
    leftColumn->addLayout(headingRow);
    auto* scroll = new QScrollArea(left);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    styleDeskScrollArea(scroll, *palette_);
    auto* list = new QWidget();
    list->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 6, 0);
    rows_->setSpacing(6);
    noRecordings_ = mutedLabel(palette_, QStringLiteral("No recordings yet — capture a lesson above."), 12, list);
    noRecordings_->setWordWrap(true);
    // This label is item 0 of the layout and the stretch stays last. rebuildRecordings inserts its
    // rows between the two and relies on that order.
    rows_->addWidget(noRecordings_);
    rows_->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    leftColumn->addWidget(scroll, 1);
    body->addWidget(left);

    player_ = new QWidget(content);
    auto* playerColumn = new QVBoxLayout(player_);
    playerColumn->setContentsMargins(0, 0, 0, 0);
    playerPrompt_ = mutedLabel(palette_, QStringLiteral("Select a recording to replay & validate."), 13, player_);
    playerPrompt_->setAlignment(Qt::AlignCenter);
    playerColumn->addWidget(playerPrompt_, 1);
    playerBody_ = new QWidget(player_);
    auto* pb = new QVBoxLayout(playerBody_);
    pb->setContentsMargins(0, 0, 0, 0);
    board_ = new LabBoardView(playerBody_);
    board_->setObjectName(QStringLiteral("labBoard"));
    pb->addWidget(board_, 1);
    auto* timeRow = new QHBoxLayout();
    positionLabel_ = inkLabel(palette_, secondsLabel(0), 12, false, playerBody_);
    timeRow->addWidget(positionLabel_);
    slider_ = new QSlider(Qt::Horizontal, playerBody_);
    slider_->setFocusPolicy(Qt::StrongFocus);
    // Reacts to the user's moves of the slider. Updates made by rebuildPlayer happen with the
    // slider's signals blocked and so do not come back as a scrub.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (slider_->signalsBlocked() || !selected_) return;
        scrub(value);
    });
    timeRow->addWidget(slider_, 1);
    totalLabel_ = inkLabel(palette_, secondsLabel(0), 12, false, playerBody_);
    timeRow->addWidget(totalLabel_);
    export_ = new GhostButton(QStringLiteral("Export"), palette_, true, playerBody_);
    export_->setOnTap([this] { auto exporting = exportSelected(); });
    timeRow->addWidget(export_);
    pb->addLayout(timeRow);
    issues_ = new LabIssuesList(palette_, playerBody_);
    pb->addWidget(issues_);
    playerColumn->addWidget(playerBody_, 1);
    body->addWidget(player_, 1);
    column->addLayout(body, 1);

    // The state also changes while a lesson is being recorded, which is how the step count in the
    // recording line keeps up.
    connect(&state_, &AppState::changed, this, [this] { syncCaptureBar(); });
    // These calls touch the widgets made above, so they come last. The first refresh follows them,
    // because it starts running right here and rebuilds the list when the recordings arrive.
    syncCaptureBar();
    rebuildRecordings();
    rebuildPlayer();
    auto loading = refresh();
}

WhiteboardLab::~WhiteboardLab() {
    // The recording itself is the state's and runs on.
    controller_->unload();
}

QWidget* WhiteboardLab::board() const {
    return board_;
}

QWidget* WhiteboardLab::recordingRow(int index) const {
    return index >= 0 && index < int(rowWidgets_.size()) ? rowWidgets_[size_t(index)] : nullptr;
}

QList<QWidget*> WhiteboardLab::chips() const {
    return QList<QWidget*>(chips_->items().begin(), chips_->items().end());
}

QString WhiteboardLab::recordingLine() const {
    // isHidden() is true only after an explicit hide, whereas isVisible() also needs the parents
    // to be on screen. The text is therefore reported even when the lab's window has not been
    // shown yet.
    return recordingLine_->isVisible() || !recordingLine_->isHidden() ? recordingLine_->text() : QString();
}

QString WhiteboardLab::playerPrompt() const {
    return playerPrompt_->isHidden() ? QString() : playerPrompt_->text();
}

QStringList WhiteboardLab::issueLines() const {
    return issues_->texts();
}

// Takes effect on the frame already on the board, which is repainted without being fetched or
// validated again.
void WhiteboardLab::setBoardPainter(FramePainter paintOne) {
    board_->paintOne = std::move(paintOne);
    board_->update();
}

// While busy_ is set, selecting, scrubbing, capturing, finishing, deleting and exporting return
// without doing anything. An operation that sets it must clear it on each path that leaves the
// widget alive, or the lab stays locked.
void WhiteboardLab::setBusy(bool busy) {
    busy_ = busy;
    spinner_->setVisible(busy);
}

void WhiteboardLab::setStatus(std::optional<QString> status) {
    // Also on the console, where a person running the lab (or a check driving it) reads it.
    if (status && status != status_) debugPrint(QStringLiteral("[Lab] ") + *status);
    status_ = std::move(status);
    status_label_->setText(status_.value_or(QString()));
    status_label_->setVisible(status_.has_value());
}

// Derives the whole bar from the lab state and keeps nothing of its own, so it can be called at
// any time and any number of times.
void WhiteboardLab::syncCaptureBar() {
    const bool recording = lab_.labRecording();
    finish_->setVisible(recording);
    reload_->setVisible(!recording);
    // A capture started over a running one would throw away its steps.
    capture_->setButtonEnabled(!recording);
    for (QWidget* chip : chips_->items()) chip->setEnabled(!recording);
    if (recording) {
        recordingLine_->setText(
            QStringLiteral("Recording “%1” — %2 step(s) so far").arg(lab_.labTopic).arg(lab_.labSteps.size()));
        recordingLine_->show();
    } else {
        recordingLine_->clear();
        recordingLine_->hide();
    }
}

void WhiteboardLab::rebuildRecordings() {
    // Later, since a row's own tap may be what is running now; out of sight at once.
    for (QWidget* w : rowWidgets_) {
        rows_->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    rowWidgets_.clear();
    recordingsHeading_->setText(QStringLiteral("Recordings (%1)").arg(recordings_.size()));
    exportAll_->setVisible(!recordings_.empty());
    noRecordings_->setVisible(recordings_.empty());
    // Starts after the empty-list label at index 0. Three recordings go in at 1, 2 and 3 and push
    // the stretch to 4.
    int at = 1;
    for (const LessonRecording& rec : recordings_) {
        // Matched by id, because recordings_ is replaced on each refresh while selected_ keeps its
        // own copy.
        const bool selected = selected_ && selected_->id == rec.id;
        // Both handlers capture the recording by value, so they stay valid when recordings_ is
        // replaced while the row still exists.
        auto* row = new RecordingRow(
            palette_, rec, selected, [this, rec] { auto selecting = select(rec); },
            [this, rec] { auto deleting = deleteRecording(rec); }, rows_->parentWidget());
        row->setObjectName(QStringLiteral("recordingRow"));
        rows_->insertWidget(at++, row);
        rowWidgets_.push_back(row);
    }
}

void WhiteboardLab::rebuildPlayer() {
    const bool any = selected_.has_value();
    playerPrompt_->setVisible(!any);
    playerBody_->setVisible(any);
    if (!any) return;
    // Setting the range or value would otherwise emit valueChanged, which leads to scrub() and
    // from there back into this method.
    const QSignalBlocker block(slider_);
    if (total_ > 0) {
        slider_->setEnabled(true);
        slider_->setRange(0, int(std::lround(total_)));
        slider_->setSingleStep(100);
        // A page step is a tenth of the recording but at least 100 ms: 2500 for a length of 25000,
        // and 100 for a length of 400.
        slider_->setPageStep(std::max(100, int(total_ / 10)));
        slider_->setValue(int(std::lround(std::clamp(position_, 0.0, total_))));
    } else {
        slider_->setRange(0, 1);
        slider_->setValue(0);
        slider_->setEnabled(false);
    }
    positionLabel_->setText(secondsLabel(position_));
    totalLabel_->setText(secondsLabel(total_));
}

// The one route by which a frame reaches the screen. The report is made from the stored frame
// first, and then the board and the list receive the same issues, so they cannot disagree.
void WhiteboardLab::showFrame(DrawCmds frame) {
    frame_ = std::move(frame);
    report_ = kWhiteboardValidator.validate(frame_);
    board_->show(std::make_shared<const DrawCmds>(frame_), report_->issues);
    issues_->show(report_);
}

QCoro::Task<void> WhiteboardLab::refresh() {
    // The user may close the lab during the wait. The QPointer turns null when the widget is
    // destroyed, and no member may be touched before it has been tested.
    QPointer<WhiteboardLab> self(this);
    AppStateLab* lab = &lab_;
    auto loading = lab->loadLabRecordings();
    std::vector<LessonRecording> loaded = co_await loading;
    if (!self) co_return;
    // Replaces only the list. The selected recording and the player keep their state, and the
    // rebuild marks the selected row again by its id.
    recordings_ = std::move(loaded);
    rebuildRecordings();
}

// The recording is taken by value so the coroutine owns it across the wait; the row whose handler
// passed it may be deleted before loading ends.
QCoro::Task<void> WhiteboardLab::select(LessonRecording recording) {
    if (busy_) co_return;
    QPointer<WhiteboardLab> self(this);
    // A copy of the shared pointer keeps the controller alive until loading finishes, even if the
    // widget goes first.
    std::shared_ptr<LabController> controller = controller_;
    setBusy(true);
    setStatus(QStringLiteral("Loading %1…").arg(recording.id));
    double d = 0;
    try {
        auto loading = controller->loadRecording(recording);
        d = co_await loading;
    } catch (...) {
        const QString why = errorText(std::current_exception());
        if (!self) co_return;
        setBusy(false);
        setStatus(QStringLiteral("Could not load: ") + why);
        co_return;
    }
    if (!self) co_return;
    // The loaded length is in seconds and the player counts milliseconds. A length of 12.5 gives
    // an end of 12500 and a first frame taken at 13500; a length of 0 falls back to ten seconds,
    // so the slider always has a range.
    const double end = (d > 0 ? d : 10.0) * 1000;
    DrawCmds frame = controller->frameAtMs(end + 1000);
    setBusy(false);
    selected_ = recording;
    position_ = total_ = end;
    showFrame(std::move(frame));
    if (!controller->loadErrors().isEmpty())
        setStatus(QStringLiteral("⚠ %1 snippet(s) failed to compile: %2")
                      .arg(controller->loadErrors().size())
                      .arg(controller->loadErrors().first()));
    else
        setStatus(std::nullopt);
    // Both rebuilds read selected_, and the player also reads position_ and total_, so they follow
    // the assignments above.
    rebuildRecordings();
    rebuildPlayer();
}

// The position is stored before rebuildPlayer writes it back to the slider and the time label.
// Frames come from whatever the controller has loaded, so it must hold the selected recording.
void WhiteboardLab::scrub(double ms) {
    if (!selected_ || busy_) return;
    position_ = ms;
    showFrame(controller_->frameAtMs(ms));
    rebuildPlayer();
}

QCoro::Task<void> WhiteboardLab::startCapture(QString text) {
    const QString topic = text.trimmed();
    // Pressing Return in the topic field gets here even when the Capture button is disabled, so a
    // running recording has to be refused here too.
    if (topic.isEmpty() || busy_ || lab_.labRecording()) co_return;
    QPointer<WhiteboardLab> self(this);
    AppStateLab* lab = &lab_;
    setBusy(true);
    setStatus(QStringLiteral("Connecting to Brio…"));
    auto capturing = lab->captureLesson(topic);
    const bool ok = co_await capturing;
    if (!self) co_return;
    setBusy(false);
    setStatus(ok ? QStringLiteral("Recording — let the lesson draw, then Finish & save.")
                 : QStringLiteral("Brio unavailable — sign in"));
    syncCaptureBar();
}

QCoro::Task<void> WhiteboardLab::finishCapture() {
    if (busy_) co_return;
    QPointer<WhiteboardLab> self(this);
    AppStateLab* lab = &lab_;
    setBusy(true);
    std::optional<LessonRecording> recording;
    try {
        auto finishing = lab->finishLabRecording();
        recording = co_await finishing;
    } catch (...) {
        // The lesson stays recorded in memory; Finish & save can be pressed again.
        const QString why = errorText(std::current_exception());
        // Logged before the check on the widget, so a failed save leaves a trace even if the lab
        // has been closed meanwhile.
        Log::w(QStringLiteral("Lab"), QStringLiteral("saving a recording failed"), why);
        if (!self) co_return;
        setBusy(false);
        setStatus(QStringLiteral("Could not save: ") + why);
        syncCaptureBar();
        co_return;
    }
    if (!self) co_return;
    // The list is reloaded before the recording is selected, so that its stored form can be looked
    // up in recordings_ below.
    auto reloading = refresh();
    co_await reloading;
    if (!self) co_return;
    // Must come before select(), which returns at once while busy_ is set.
    setBusy(false);
    syncCaptureBar();
    if (!recording) {
        setStatus(QStringLiteral("Nothing captured — no whiteboard steps arrived."));
        co_return;
    }
    setStatus(QStringLiteral("Saved %1 (%2 steps).").arg(recording->id).arg(recording->steps.size()));
    // Select the stored form, so a later delete removes the file it came from.
    LessonRecording stored = *recording;
    // If no listed recording has the same id, the copy returned by the save is selected instead.
    for (const LessonRecording& r : recordings_)
        if (r.id == recording->id) stored = r;
    auto selecting = select(stored);
    co_await selecting;
}

QCoro::Task<void> WhiteboardLab::deleteRecording(LessonRecording recording) {
    if (busy_) co_return;
    QPointer<WhiteboardLab> self(this);
    AppStateLab* lab = &lab_;
    auto deleting = lab->deleteLabRecording(recording);
    co_await deleting;
    if (!self) co_return;
    // Only the deletion of the selected recording empties the player, which then shows its prompt
    // again. Deleting another one leaves the replay as it was.
    if (selected_ && selected_->id == recording.id) {
        selected_.reset();
        frame_.clear();
        report_.reset();
        rebuildPlayer();
    }
    auto reloading = refresh();
    co_await reloading;
}

QCoro::Task<void> WhiteboardLab::exportSelected() {
    if (!selected_ || busy_) co_return;
    QPointer<WhiteboardLab> self(this);
    std::shared_ptr<LabController> controller = controller_;
    // The recording and the output folder are copied before the wait, so the export does not
    // depend on the widget or on a selection that changes.
    const LessonRecording recording = *selected_;
    const QString outDir = lab_.labOutDir();
    setBusy(true);
    LabRunResult result;
    try {
        auto exporting = controller->runAndExport(recording, outDir);
        result = co_await exporting;
    } catch (...) {
        const QString why = errorText(std::current_exception());
        Log::w(QStringLiteral("Lab"), QStringLiteral("exporting a recording failed"), why);
        if (!self) co_return;
        setBusy(false);
        setStatus(QStringLiteral("Could not export: ") + why);
        co_return;
    }
    if (!self) co_return;
    setBusy(false);
    // Without a picture path nothing was written that could be named, so the status gives only the
    // result of the rendering.
    if (result.picturePath)
        setStatus(QStringLiteral("Exported → %1  ·  %2").arg(*result.picturePath, exportSummary(result)));
    else
        setStatus(QStringLiteral("Rendered (no disk on this platform). ") + exportSummary(result));
}

QCoro::Task<void> WhiteboardLab::exportAll() {
    if (recordings_.empty() || busy_) co_return;
    QPointer<WhiteboardLab> self(this);
    std::shared_ptr<LabController> controller = controller_;
    // Iterated across waits, so it has to be a copy: a reload in the meantime replaces recordings_
    // and would invalidate the loop.
    const std::vector<LessonRecording> all = recordings_;
    const std::optional<LessonRecording> selected = selected_;
    const QString outDir = lab_.labOutDir();
    setBusy(true);
    setStatus(QStringLiteral("Exporting %1 recordings…").arg(all.size()));
    int withIssues = 0;
    // A recording whose painting fails is reported in its result and the loop goes on, whereas an
    // exception ends the whole batch.
    try {
        for (const LessonRecording& rec : all) {
            auto exporting = controller->runAndExport(rec, outDir);
            const LabRunResult result = co_await exporting;
            // Counts recordings, not problems: one with two load errors and three issues adds one.
            if (result.paintThrew || !result.loadErrors.isEmpty() || !result.report.issues.empty()) ++withIssues;
        }
        // The exports ran other recordings through the same controller. The selected one is loaded
        // again so that the next scrub takes its frames from the recording the player shows.
        if (selected) {
            auto reloading = controller->loadRecording(*selected);
            co_await reloading;
        }
    } catch (...) {
        const QString why = errorText(std::current_exception());
        Log::w(QStringLiteral("Lab"), QStringLiteral("exporting recordings failed"), why);
        if (!self) co_return;
        setBusy(false);
        setStatus(QStringLiteral("Could not export: ") + why);
        co_return;
    }
    if (!self) co_return;
    setBusy(false);
    setStatus(QStringLiteral("Exported %1 to %2 — %3 with issues.").arg(all.size()).arg(outDir).arg(withIssues));
}

} // namespace quirn::lab
