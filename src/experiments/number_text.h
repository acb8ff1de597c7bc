// Numbers as the experiment rows show and read them.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace quirn::experiments {

// A whole number without a point (3, -2, 0 for -0), otherwise the shortest text that reads back
// as the same double, in exponent form below 1e-6 in magnitude (1e-7).
QString formatNumberField(double x);
// A decimal number after trimming: optional sign, digits with an optional point (".5" and "5."
// count), optional exponent; also Infinity and NaN, optionally signed. Anything else: none.
std::optional<double> parseNumberField(const QString& text);
// `value` held inside the range. A range given the wrong way round (min above max) is read with
// its ends swapped, and a value that is not a number counts as lying above the top.
double clampToRange(double value, double min, double max);
// The slider's value text: fixed notation with `decimals` digits, the unit appended verbatim.
QString sliderValueText(double value, int decimals, const QString& unit);

} // namespace quirn::experiments
