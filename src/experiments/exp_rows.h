// The control rows of an experiment card: slider, number field, choice pills and switch.
//
// A row never owns the value it shows. The owner passes the current value in (`setValue`) and
// receives every change through `onChanged`; to show the change it sets the value back. Only the
// number row keeps something of its own: the text being typed, which survives updates that do
// not change its value, so typing in one row is not undone by another row's change.
#pragma once

#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QSlider;

namespace quirn::experiments {

class ExpSliderRow : public QWidget {
public:
    static constexpr int kSteps = 10000; // thumb positions across the range

    ExpSliderRow(PalettePtr palette, const QString& label, double value, double min, double max, const QString& unit,
                 int decimals, std::function<void(double)> onChanged, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    QString valueText() const;
    // The thumb's place, 0 (min) .. kSteps (max).
    int thumbPosition() const;
    QSlider* slider() const { return slider_; }

private:
    double fromPosition(int position) const;
    int toPosition(double value) const;

    PalettePtr palette_;
    QLabel* valueLabel_;
    QSlider* slider_;
    double value_, min_, max_;
    QString unit_;
    int decimals_;
    bool placing_ = false;
    std::function<void(double)> onChanged_;
};

class ExpNumberRow : public QWidget {
public:
    ExpNumberRow(PalettePtr palette, const QString& label, double value, double min, double max, const QString& unit,
                 std::function<void(double)> onChanged, QWidget* parent = nullptr);
    // The owner's rebuild: the text changes only when the value did and the text does not already
    // read as the new value.
    void setValue(double value);
    QString text() const;
    QLineEdit* field() const { return field_; }

private:
    void submit(const QString& text);

    QLineEdit* field_;
    double value_, min_, max_;
    bool editing_ = false; // typed into since the field last finished editing
    std::function<void(double)> onChanged_;
};

class ExpChoiceRow : public QWidget {
public:
    ExpChoiceRow(PalettePtr palette, const QString& label, const QString& selected, const QStringList& options,
                 std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    void setSelected(const QString& selected);
    QString selected() const { return selected_; }
    // The pill of each option, in option order.
    const std::vector<QWidget*>& pills() const { return pills_; }
    // Which pills show as selected, in option order.
    std::vector<bool> shownSelection() const;

private:
    QString selected_;
    std::vector<QWidget*> pills_;
};

class ExpSwitchRow : public QWidget {
public:
    ExpSwitchRow(PalettePtr palette, const QString& label, const QString& subtitle, bool value,
                 std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setValue(bool value);
    void setSubtitle(const QString& subtitle);
    bool value() const;
    QWidget* toggle() const { return switch_; }
    QString subtitle() const;

private:
    QLabel* subtitle_;
    QWidget* switch_;
};

} // namespace quirn::experiments
