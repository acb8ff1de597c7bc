/*
 * Draws a dark rounded bar that walks the user through a list of texts to write, with a headline,
 * the current prompt, four buttons and a notice line. The caller pushes each state in through
 * setView, which stores the view and its callbacks and restyles the widgets from them. A click
 * only runs the stored callback; the bar never moves the index itself, so the caller has to answer
 * with a new setView. showOutcome replaces the prompt and buttons with a closing text until the
 * next setView.
 */
#include "canvas/canvas_status_views.h"

#include "theme/quirn_theme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {
constexpr QRgb kAmber = 0xFFE2A23B;
constexpr QRgb kLocatorAmber = 0xFFD9911C;

// Style sheet form of a colour with its alpha as 0 to 255, which QColor::name() would drop by
// default.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

// --- EvalPromptBar ---------------------------------------------------------------------------------

EvalPromptBar::EvalPromptBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("evalPromptBar"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 12, 18, 12);
    col->setSpacing(6);
    headline_ = new QLabel(this);
    QFont hf = headline_->font();
    hf.setPixelSize(11);
    hf.setWeight(QFont::DemiBold);
    hf.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    headline_->setFont(hf);
    prompt_ = new QLabel(this);
    QFont pf = prompt_->font();
    pf.setPixelSize(22);
    pf.setWeight(QFont::DemiBold);
    prompt_->setFont(pf);
    prompt_->setWordWrap(true);
    // Three lines plus 4 px of slack; a longer prompt is cut off rather than making the bar
    // taller.
    prompt_->setMaximumHeight(QFontMetrics(pf).lineSpacing() * 3 + 4); // at most 3 lines
    prompt_->setStyleSheet(QStringLiteral("color: white;"));
    notice_ = new QLabel(this);
    notice_->setStyleSheet(QStringLiteral("color: white;"));
    notice_->hide();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    back_ = new QPushButton(QStringLiteral("Back"), this);
    skip_ = new QPushButton(QStringLiteral("Skip"), this);
    next_ = new QPushButton(QStringLiteral("Next"), this);
    finish_ = new QPushButton(QStringLiteral("Finish"), this);
    for (QPushButton* b : {back_, skip_, next_, finish_}) {
        b->setFlat(true);
        // A click leaves keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
    }
    row->addStretch(1);
    // The handlers look up actions_ at click time, so setView can swap the callbacks without
    // reconnecting.
    connect(back_, &QPushButton::clicked, this, [this] {
        if (actions_.back) actions_.back();
    });
    connect(skip_, &QPushButton::clicked, this, [this] {
        if (actions_.skip) actions_.skip();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        if (actions_.next) actions_.next();
    });
    connect(finish_, &QPushButton::clicked, this, [this] {
        // finish returns the path it wrote, empty when there was nothing to write. finishLater is
        // used only when finish is unset, returns nothing and shows no notice here.
        if (actions_.finish) {
            const QString path = actions_.finish();
            showNotice(path.isEmpty() ? QStringLiteral("Nothing captured.")
                                      : QStringLiteral("Capture written to ") + path);
        } else if (actions_.finishLater) {
            actions_.finishLater();
        }
    });
    col->addWidget(headline_);
    col->addWidget(prompt_);
    col->addLayout(row);
    col->addWidget(notice_);
    // Starts with no callbacks, so all four buttons are disabled until the first real setView.
    setView({}, {});
}

// The index counts from 0 and the text from 1: index 0 of 12 with 3 strokes reads "1 of 12" and "3
// strokes". An index at or past the end gives "All 12 written".
QString EvalPromptBar::headline(const EvalPromptView& v) {
    const int n = static_cast<int>(v.expected.size());
    if (v.index < n) return QStringLiteral("WRITE  ·  %1 of %2  ·  %3 strokes").arg(v.index + 1).arg(n).arg(v.strokes);
    return QStringLiteral("All %1 written").arg(n);
}

QString EvalPromptBar::promptText(const EvalPromptView& v) {
    if (v.index >= 0 && v.index < static_cast<int>(v.expected.size())) return v.expected[v.index];
    return QStringLiteral("Finish to write the capture out.");
}

// Disabled wins over primary, so a primary button turns amber only once it can be pressed.
void EvalPromptBar::styleButton(QPushButton* b, bool enabled, bool primary) {
    b->setEnabled(enabled);
    b->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QString fill, text;
    if (!enabled) {
        fill = QStringLiteral("rgba(255,255,255,20)");
        text = QStringLiteral("rgba(255,255,255,90)");
    } else if (primary) {
        fill = QColor::fromRgba(kAmber).name();
        text = QStringLiteral("#2A1C05");
    } else {
        fill = QStringLiteral("rgba(255,255,255,46)");
        text = QStringLiteral("white");
    }
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 14px; padding: 6px 14px;"
                                    " font-weight: 600; }")
                         .arg(fill, text));
}

void EvalPromptBar::setView(const EvalPromptView& view, EvalPromptActions actions) {
    view_ = view;
    actions_ = std::move(actions);
    const PalettePtr pal = QuirnTheme::of(this);
    headline_->setText(headline(view_));
    headline_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(pal->accent)));
    prompt_->setText(promptText(view_));
    prompt_->show();
    finish_->show();
    // False once the index reaches the list size: with 3 prompts, index 2 is the last one to
    // write, and at 3 only Finish stays visible and becomes the primary button.
    const bool current = view_.index < static_cast<int>(view_.expected.size());
    back_->setVisible(current);
    skip_->setVisible(current);
    next_->setVisible(current);
    styleButton(back_, current && view_.index > 0 && actions_.back != nullptr, false);
    styleButton(skip_, current && actions_.skip != nullptr, false);
    // Next needs at least one stroke; Skip is the way past a prompt left blank.
    styleButton(next_, current && view_.strokes > 0 && actions_.next != nullptr, true);
    styleButton(finish_, actions_.finish != nullptr || actions_.finishLater != nullptr, !current);
    // A notice belongs to the view it was shown over, so call showNotice after setView, not
    // before.
    notice_->hide();
}

void EvalPromptBar::showNotice(const QString& text) {
    notice_->setText(text);
    notice_->show();
}

void EvalPromptBar::showOutcome(const QString& text) {
    headline_->setText(QStringLiteral("Evaluation finished"));
    prompt_->hide();
    // setView shows these again, Back, Skip and Next only while a prompt is left.
    for (QPushButton* b : {back_, skip_, next_, finish_}) b->hide();
    showNotice(text);
}

void EvalPromptBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(22, 30, 46, 235));
    // Inset by 6 and 4 px, inside the layout margins of 18 and 12, so the content keeps 12 px at
    // the sides and 8 px above and below within the fill.
    p.drawRoundedRect(QRectF(rect()).adjusted(6, 4, -6, -4), 18, 18);
}

} // namespace quirn
