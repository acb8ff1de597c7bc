/*
 * Collects one answer from two inputs: text typed into a line edit, and ink from a pad that is
 * turned into text for the same line edit. A change of ink enters at inkChanged(), which keeps the
 * strokes in waiting_ and starts a timer. The timer calls readNow(), which rescales the strokes
 * and starts the coroutine read(), and read() puts its result in the field. Two members guard the
 * wait inside read(): generation_ tells it that the ink has moved on, alive_ that the widget is
 * gone.
 */
#include "desk/coach/written_answer.h"

#include "canvas/scratch_pad.h"
#include "log/log.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_capture.h"
#include "theme/desk_type.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <utility>

namespace quirn {

WrittenAnswer::WrittenAnswer(PalettePtr palette, AppState& state, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state) {
    setObjectName(QStringLiteral("writtenAnswer"));
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("answerField"));
    field_->setPlaceholderText(QStringLiteral("Write your answer"));
    field_->setMinimumWidth(160);
    // Filled and rounded, in the band's colours.
    const MockPalette& pal = *palette_;
    field_->setFont(DeskType::body().font);
    field_->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:10px;"
                                         "padding:8px 12px;}QLineEdit:focus{border-color:%4;}")
                              .arg(pal.faint.name(QColor::HexArgb), pal.ink.name(QColor::HexArgb),
                                   pal.hairline.name(QColor::HexArgb), pal.accent.name(QColor::HexArgb)));
    // textChanged also fires for setText() and clear() from code, so onChanged_ runs when a
    // reading or WrittenAnswer::clear() alters the text, not only on typing.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        if (onChanged_) onChanged_();
    });
    pad_ = new ScratchPad(palette_, state_, QString(), false, {},
                          [this](std::vector<StrokePtr> strokes) { inkChanged(std::move(strokes)); });
    pad_->setObjectName(QStringLiteral("answerPad"));
    pad_->setAccessibleName(QStringLiteral("Write your answer by hand"));
    // The pad is the answer's, not working for the tutor to look at.
    pad_->setContextSender({});
    pad_->setMinimumSize(200, kPadHeight);
    // Beside the field, the pad is as wide as its tools in full ("Write", "Erase", "Clear
    // working") with its 16 px margins.
    int tools = 0;
    // With buttons 60, 60 and 120 wide the sum is 68 + 68 + 128 = 264, and adding 32 for the two
    // margins gives 296. Fewer or shorter buttons fall back to 200.
    for (const QAbstractButton* b : pad_->findChildren<QAbstractButton*>()) tools += b->sizeHint().width() + 8;
    padBesideWidth_ = std::max(200, tools + 32);
    pad_->setMaximumHeight(kPadHeight);
    auto* hint = new QLabel(QStringLiteral("or write it here"), pad_);
    hint->setObjectName(QStringLiteral("answerPadHint"));
    // The label lies on top of the pad, so without this a stroke begun on the words would go to
    // the label and not to the pad.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    const DeskTextStyle style = DeskType::small().withColor(palette_->muted);
    hint->setFont(style.font);
    QPalette look = hint->palette();
    look.setColor(QPalette::WindowText, style.color);
    hint->setPalette(look);
    hint->adjustSize();
    hint->move(16, 12);
    row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(12);
    row_->addWidget(field_, 1, Qt::AlignTop);
    row_->addWidget(pad_, 1);
}

WrittenAnswer::~WrittenAnswer() {
    // A read() that is still suspended is not stopped here. It notices through alive_, which
    // expires with the members.
    timer_.reset();
}

QString WrittenAnswer::text() const {
    return field_->text();
}

void WrittenAnswer::setSmoother(StrokeSmoother smooth) {
    pad_->setSmoother(std::move(smooth));
}

bool WrittenAnswer::reading() const {
    return busy_ || (timer_ && timer_->active());
}

void WrittenAnswer::clear() {
    // The new generation makes a suspended read() drop its result. That read() then returns before
    // it resets busy_, so busy_ has to be reset here.
    ++generation_;
    timer_.reset();
    busy_ = false;
    waiting_.clear();
    pad_->clearWorking();
    field_->clear();
}

void WrittenAnswer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    arrange();
}

int WrittenAnswer::besideFrom() const {
    // With padBesideWidth_ 296 the sum is 200 + 12 + 296 = 508 and wins over 460; with 200 it is
    // 412, so 460 holds.
    return std::max(kBesideWidth, kFieldBesideWidth + row_->spacing() + padBesideWidth_);
}

void WrittenAnswer::arrange() {
    const auto direction = width() >= besideFrom() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    pad_->setMinimumWidth(direction == QBoxLayout::LeftToRight ? padBesideWidth_ : 200);
    if (row_->direction() != direction) row_->setDirection(direction);
}

void WrittenAnswer::inkChanged(std::vector<StrokePtr> strokes) {
    if (QLabel* hint = pad_->findChild<QLabel*>(QStringLiteral("answerPadHint"))) hint->setVisible(strokes.empty());
    ++generation_;
    // Each change restarts the delay: strokes ending at 0 and 500 ms are read once, at about 1200
    // ms. The new list replaces the waiting one and is not added to it.
    timer_.reset();
    busy_ = false;
    waiting_ = std::move(strokes);
    // When the ink is gone nothing is scheduled, and the text already in the field stays.
    if (waiting_.empty()) return;
    QPointer<WrittenAnswer> self(this);
    timer_ = Clock::instance().after(kReadDelayMs, [self] {
        if (self) self->readNow();
    });
}

void WrittenAnswer::readNow() {
    if (waiting_.empty()) return;
    timer_.reset();
    // Taking the strokes out leaves waiting_ empty, so a second call before new ink arrives does
    // nothing.
    std::vector<StrokePtr> strokes = std::exchange(waiting_, {});
    if (pixelsPerUnit_ != 1.0)
        for (StrokePtr& s : strokes) {
            if (!s) continue;
            std::vector<SP> points = s->points();
            // The radius is scaled with the position to keep the proportions of the writing: at
            // 1.5 pixels per unit, x 300 with r 3 becomes x 200 with r 2. The setter keeps the
            // divisor above zero.
            for (SP& p : points) p = {p.x / pixelsPerUnit_, p.y / pixelsPerUnit_, p.r / pixelsPerUnit_};
            s = s->withPoints(std::move(points));
        }
    // A QCoro task starts at once and its coroutine runs on after the Task object is destroyed, so
    // letting it go here does not cancel the reading.
    auto reading = read(std::move(strokes), generation_);
}

QCoro::Task<void> WrittenAnswer::read(std::vector<StrokePtr> strokes, quint64 generation) {
    // This copy lives in the coroutine frame, so it can still be asked after the widget has been
    // destroyed.
    std::weak_ptr<int> alive = alive_;
    busy_ = true;
    QString text;
    try {
        auto reading = reader_ ? reader_(std::move(strokes)) : state_.capture().readInkText(std::move(strokes));
        text = (co_await reading).trimmed();
    } catch (const std::exception& e) {
        if (alive.expired()) co_return;
        // A failure leaves text empty and carries on below: busy_ is reset and onRead_ runs, but
        // the field keeps its text.
        Log::w(QStringLiteral("Coach"), QStringLiteral("written answer not read"), e);
    }
    // alive must be tested first, because generation_ is a member and may not be touched once the
    // widget is gone.
    if (alive.expired() || generation != generation_) co_return;
    busy_ = false;
    Log::i(QStringLiteral("Coach"), QStringLiteral("written answer read"),
           nlohmann::ordered_json{{"characters", text.size()}});
    // setText() runs onChanged_ before it returns, so a listener hears of the new text before
    // onRead_ tells it that the reading is over.
    if (!text.isEmpty()) field_->setText(text);
    if (onRead_) onRead_();
}

} // namespace quirn
