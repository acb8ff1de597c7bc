/*
 * Builds the rows from small self-painted widgets and standard Qt ones, and carries values both
 * ways between them and the owner. User input goes out through the callback, and the owner's
 * setter brings the accepted value back into the row. Those setters must not be reported as user
 * input, or owner and row would call each other in a loop. The slider guards against this with a
 * flag, the number field listens to textEdited, and the pills and the switch listen to clicked.
 * The choice and switch rows store plain QWidget pointers and cast them back to the private types
 * their constructors created.
 */
#include "experiments/exp_rows.h"

#include "experiments/number_text.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace quirn::experiments {

namespace {

QLabel* styledLabel(const QString& text, const DeskTextStyle& style, QWidget* parent) {
    return deskTextLabel(text, style, {}, false, parent);
}

// A small on/off switch: the track in the accent colour when on, the hairline colour when off.
class ExpSwitch : public QAbstractButton {
public:
    ExpSwitch(PalettePtr palette, QWidget* parent) : QAbstractButton(parent), palette_(std::move(palette)) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the fixed size of 40 by 24 the track is 38 by 18, so its ends are half circles of
        // radius 9.
        const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? palette_->accent : palette_->hairline);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal d = height() - 4;
        // The knob is 20 across and keeps 2 pixels from either side: x is 2 when off and 40 - 20 -
        // 2 = 18 when on.
        const qreal x = isChecked() ? width() - d - 2 : 2;
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, 2, d, d));
    }

private:
    PalettePtr palette_;
};

// One option of a choice row: filled with the accent when selected, the faint fill otherwise.
class ChoicePill : public QAbstractButton {
public:
    ChoicePill(PalettePtr palette, const QString& option, QWidget* parent)
        : QAbstractButton(parent), palette_(std::move(palette)) {
        setText(option);
        // A click must not change the pill by itself. The selection moves only through
        // setSelected, so the pills keep showing what the owner holds even if it turns the choice
        // down.
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(option);
    }
    void setSelected(bool selected) {
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override {
        const DeskTextStyle s = DeskType::small();
        // The width is rounded up so the last letter is not cut, then 12 pixels are left on each
        // side: a text 41.2 wide gives 42 + 24 = 66.
        return {static_cast<int>(std::ceil(deskTextWidth(text(), s))) + 24, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? palette_->accent : palette_->faint);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        DeskTextStyle s = DeskType::small().withColor(selected_ ? QColor(fixed_colors::kOnAccent) : palette_->ink);
        paintDeskText(p, QRectF(rect()), text(), s, Qt::AlignCenter);
    }

private:
    PalettePtr palette_;
    bool selected_ = false;
};

// Lays its children out left to right, wrapping onto further lines.
class FlowBox : public QWidget {
public:
    explicit FlowBox(QWidget* parent) : QWidget(parent) {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height depends on how many lines the items need. Without this flag and
        // hasHeightForWidth the enclosing layout would not ask for the height at its actual width,
        // and wrapped lines could be cut off.
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    // Takes the widget as a child but does not position it; that happens in resizeEvent, once the
    // layout has given the box its size.
    void add(QWidget* w) {
        w->setParent(this);
        items_.push_back(w);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {width() > 0 ? width() : 300, place(width() > 0 ? width() : 300, false)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Measuring and moving share this one walk, so the height promised to the layout matches the
    // lines actually laid out. It returns the total height, and touches the widgets only when
    // `move` is set. Three items of 90 by 28 in a width of 200: the second starts at 96 and ends
    // at 186, the third would end at 282 and so starts a new line at y = 34, and the result is 62.
    int place(int width, bool move) const {
        constexpr int gap = 6;
        int x = 0, y = 0, line = 0;
        for (QWidget* w : items_) {
            const QSize s = w->sizeHint();
            // The test on x keeps an item wider than the whole box on the line it starts, instead
            // of leaving an empty line above it.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + gap;
                line = 0;
            }
            if (move) w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + gap;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    std::vector<QWidget*> items_;
};

} // namespace

// ---- slider ----------------------------------------------------------------------------------

ExpSliderRow::ExpSliderRow(PalettePtr palette, const QString& label, double value, double min, double max,
                           const QString& unit, int decimals, std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), value_(value), min_(min), max_(max), unit_(unit),
      decimals_(decimals), onChanged_(std::move(onChanged)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->addWidget(styledLabel(label, DeskType::body().withSize(14).withColor(palette_->ink), this), 1);
    valueLabel_ = styledLabel(QString(), DeskType::small().withSize(13).withColor(palette_->muted), this);
    line->addWidget(valueLabel_);
    col->addLayout(line);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kSteps);
    slider_->setAccessibleName(label);
    col->addWidget(slider_);
    // Fills the still empty value label and places the thumb. This needs both widgets to exist,
    // and comes before the connection so that building the row reports nothing to the owner.
    setValue(value);
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // QSlider emits valueChanged for setValue calls as well as for drags. Without this check
        // an owner's update would come back to it as a change, rounded to the nearest thumb step.
        if (placing_) return;
        const double v = fromPosition(position);
        // The new value is not stored here. The label and value_ follow only when the owner
        // answers with setValue, which also puts the thumb where the accepted value belongs.
        if (onChanged_) onChanged_(v);
    });
}

// Maps a thumb position linearly onto the range, accepting ends given in either order. For a range
// of 0 to 5, position 2500 gives 0 + 5 * 2500 / 10000 = 1.25.
double ExpSliderRow::fromPosition(int position) const {
    double lo = min_, hi = max_;
    if (lo > hi) std::swap(lo, hi);
    // The ends exactly: the arithmetic between them may round off the last digit.
    if (position <= 0) return lo;
    if (position >= kSteps) return hi;
    return lo + (hi - lo) * position / kSteps;
}

// The inverse of fromPosition, rounded to the nearest step: 1.25 in a range of 0 to 5 gives 2500.
// Values outside the range put the thumb at the nearer end, while value_ and the label keep the
// number as given.
int ExpSliderRow::toPosition(double value) const {
    double lo = min_, hi = max_;
    if (lo > hi) std::swap(lo, hi);
    const double v = clampToRange(value, lo, hi);
    // A range without width has no place to compute and would divide by zero, so the thumb rests
    // at the start.
    if (!(hi > lo)) return 0;
    return static_cast<int>(std::lround((v - lo) / (hi - lo) * kSteps));
}

void ExpSliderRow::setValue(double value) {
    value_ = value;
    valueLabel_->setText(valueText());
    // The slider emits its signal during the setValue call itself, so the flag has to be raised
    // only around that one line.
    placing_ = true;
    slider_->setValue(toPosition(value));
    placing_ = false;
}

QString ExpSliderRow::valueText() const {
    return sliderValueText(value_, decimals_, unit_);
}

int ExpSliderRow::thumbPosition() const {
    return slider_->value();
}

// ---- number field ----------------------------------------------------------------------------

ExpNumberRow::ExpNumberRow(PalettePtr palette, const QString& label, double value, double min, double max,
                           const QString& unit, std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), min_(min), max_(max), onChanged_(std::move(onChanged)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 4, 0, 4);
    line->addWidget(styledLabel(label, DeskType::body().withSize(14).withColor(palette->ink), this), 1);
    field_ = new QLineEdit(formatNumberField(value), this);
    field_->setAlignment(Qt::AlignRight);
    field_->setFixedWidth(96);
    field_->setAccessibleName(label);
    field_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    line->addWidget(field_);
    if (!unit.isEmpty())
        line->addWidget(styledLabel(unit.trimmed(), DeskType::small().withColor(palette->muted), this));
    // Connected to textEdited, not textChanged: only the user's edits arrive here, so the setText
    // calls in this class never count as typing.
    QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Set before submit, because the owner may call setValue from inside the callback, and
        // that call must already find the field marked as being typed in.
        editing_ = true;
        submit(t);
    });
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { submit(field_->text()); });
    // Once the student is done typing the field reads as what the card holds (a number past an
    // end shows as that end).
    QObject::connect(field_, &QLineEdit::editingFinished, this, [this] {
        // From here on setValue may rewrite the text again. A field left unreadable falls back to
        // the last value the owner set. With a range of 0 to 100, a typed 250 was already sent as
        // 100, and now the field shows 100 too.
        editing_ = false;
        const std::optional<double> shown = parseNumberField(field_->text());
        const double held = shown ? clampToRange(*shown, min_, max_) : value_;
        if (!shown || *shown != held) field_->setText(formatNumberField(held));
    });
}

// Sends the clamped number but leaves both the text and value_ alone, so a half-typed number is
// not rewritten under the cursor.
void ExpNumberRow::submit(const QString& text) {
    const std::optional<double> v = parseNumberField(text);
    if (!v) return; // nothing is sent until the text reads as a number
    if (onChanged_) onChanged_(clampToRange(*v, min_, max_));
}

void ExpNumberRow::setValue(double value) {
    // NaN does not equal itself; without the second test an unchanged NaN would look like a new
    // value at each rebuild.
    const bool same = value == value_ || (std::isnan(value) && std::isnan(value_));
    // Stored even when the text is left alone, since the end of editing falls back to this value
    // when the text does not read as a number.
    value_ = value;
    // Mid-typing the text stays the student's: "15" in a field from 10 starts as "1", which must
    // not turn into "10" under the next keystroke.
    if (same || editing_) return;
    const std::optional<double> shown = parseNumberField(field_->text());
    if (shown && *shown == value) return;
    field_->setText(formatNumberField(value));
}

QString ExpNumberRow::text() const {
    return field_->text();
}

// ---- choice ----------------------------------------------------------------------------------

ExpChoiceRow::ExpChoiceRow(PalettePtr palette, const QString& label, const QString& selected,
                           const QStringList& options, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), selected_(selected) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(6);
    col->addWidget(styledLabel(label, DeskType::body().withSize(14).withColor(palette->ink), this));
    auto* flow = new FlowBox(this);
    for (const QString& option : options) {
        auto* pill = new ChoicePill(palette, option, flow);
        pill->setSelected(option == selected);
        // Each pill keeps its own copy of the callback and its option. The click only reports; the
        // highlight waits for setSelected.
        QObject::connect(pill, &QAbstractButton::clicked, this, [onChanged, option] {
            if (onChanged) onChanged(option);
        });
        flow->add(pill);
        pills_.push_back(pill);
    }
    col->addWidget(flow);
}

// Pills are matched by their text. A value that is not among the options leaves all of them
// unselected, and options with equal text light up together.
void ExpChoiceRow::setSelected(const QString& selected) {
    selected_ = selected;
    for (QWidget* w : pills_) {
        auto* pill = static_cast<ChoicePill*>(w);
        pill->setSelected(pill->text() == selected);
    }
}

// Reads the pills themselves rather than selected_, so it tells what is actually displayed.
std::vector<bool> ExpChoiceRow::shownSelection() const {
    std::vector<bool> out;
    for (QWidget* w : pills_) out.push_back(static_cast<ChoicePill*>(w)->selected());
    return out;
}

// ---- switch ----------------------------------------------------------------------------------

ExpSwitchRow::ExpSwitchRow(PalettePtr palette, const QString& label, const QString& subtitle, bool value,
                           std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 4, 0, 4);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(styledLabel(label, DeskType::body().withSize(14).withColor(palette->ink), this));
    subtitle_ = styledLabel(subtitle, DeskType::small().withColor(palette->muted), this);
    subtitle_->setWordWrap(true);
    // A hidden label takes no room in the layout, so a row without a subtitle closes up around its
    // title.
    subtitle_->setVisible(!subtitle.isEmpty());
    text->addWidget(subtitle_);
    line->addLayout(text, 1);
    auto* sw = new ExpSwitch(palette, this);
    sw->setChecked(value);
    sw->setAccessibleName(label);
    switch_ = sw;
    line->addWidget(sw, 0, Qt::AlignVCenter);
    // The signal clicked comes from the user, not from setChecked, so setValue reports nothing.
    // Unlike a pill, the switch has already flipped by now; an owner that refuses the change has
    // to call setValue to flip it back.
    QObject::connect(sw, &QAbstractButton::clicked, this, [onChanged](bool on) {
        if (onChanged) onChanged(on);
    });
}

void ExpSwitchRow::setValue(bool value) {
    static_cast<ExpSwitch*>(switch_)->setChecked(value);
}

void ExpSwitchRow::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

bool ExpSwitchRow::value() const {
    return static_cast<ExpSwitch*>(switch_)->isChecked();
}

// Returns the text only while the label is on screen, so the result is also empty while the row or
// a parent of it is hidden.
QString ExpSwitchRow::subtitle() const {
    return subtitle_->isVisible() ? subtitle_->text() : QString();
}

} // namespace quirn::experiments
