#pragma once
// The fixed list of warm-ups and the warm-up of the day: it changes at local midnight and
// alternates between the two from one day to the next.
#include <QtCore/QDate>
#include <QtCore/QString>

#include <array>

namespace quirn {

struct WarmUp {
    const char* id;
    const char* title;
    const char* tagline;
    const char* blurb;
};

inline constexpr std::array<WarmUp, 2> kWarmUps{{
    {"number_slide", "Number slide", "2-minute focus", "A quick puzzle to settle your mind."},
    {"steady_hand", "Steady hand", "90-second warm-up", "Trace the figure — warm up your writing hand."},
}};

// The position in kWarmUps of the warm-up for `localDate` (today's by default).
int warmUpIndexOfTheDay(const QDate& localDate = QDate::currentDate());
const WarmUp& warmUpOfTheDay(const QDate& localDate = QDate::currentDate());

} // namespace quirn
