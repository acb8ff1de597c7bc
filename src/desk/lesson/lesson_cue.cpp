/*
 * Turns a narrated lesson into a timeline of events and works out what is lit and focused at a
 * given moment. Lengths and word offsets come from the recorded timing of the chosen voice, or
 * else are estimated from word counts. buildTimeline lays the beats end to end and places each cue
 * at its word; stateAt then folds that list, which must be sorted by time. The timeline, the beat
 * starts and the total length need the same voice, or their times drift apart.
 */
#include "desk/lesson/lesson_cue.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quirn::lesson {

namespace {
// About 180 words a minute: four words take 1332 ms, while three give 999 ms and are raised to the
// 1200 ms minimum.
constexpr qint64 kMsPerWord = 333;
constexpr qint64 kShortestBeatMs = 1200;
QString orNull(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}
} // namespace

QString LessonEvent::toString() const {
    return QStringLiteral("LessonEvent(%1, %2, %3, %4, s=%5)")
        .arg(atMs)
        .arg(kind, orNull(anchor), beatId, sentence ? QString::number(*sentence) : QStringLiteral("null"));
}

qint64 secondsToMs(double seconds) {
    return std::llround(seconds * 1000.0);
}

int wordCount(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return 0;
    return int(trimmed.split(space).size());
}

qint64 beatDurationMs(const CadraBeat& beat, const std::optional<QString>& voice) {
    if (const CadraBeatTiming* timing = beat.timingFor(voice); timing && timing->dur > 0)
        return secondsToMs(timing->dur);
    return std::max<qint64>(wordCount(beat.say) * kMsPerWord, kShortestBeatMs);
}

qint64 lessonDurationMs(const CadraLesson& lesson, const std::optional<QString>& voice) {
    qint64 total = 0;
    for (const auto& beat : lesson.beats()) total += beatDurationMs(beat, voice) + beat.wait * 1000;
    return total;
}

qint64 cueOffsetMs(const CadraBeat& beat, qint64 wordIndex, const std::optional<QString>& voice) {
    if (const CadraBeatTiming* timing = beat.timingFor(voice);
        timing && wordIndex >= 0 && wordIndex < qint64(timing->words.size()))
        return secondsToMs(timing->words[size_t(wordIndex)]);
    return std::min(wordIndex * kMsPerWord, beatDurationMs(beat, voice));
}

qint64 cueWordIndex(const CadraBeat& beat, const CadraCue& cue) {
    if (!cue.when || cue.when->isEmpty()) return 0;
    const auto at = beat.say.indexOf(*cue.when);
    // In "Force equals mass" the phrase "mass" has two words before it, so the index is 2. A
    // phrase missing from the text gives 0, which places the cue at the start of the beat.
    if (at <= 0) return 0;
    return wordCount(beat.say.left(at));
}

std::vector<qint64> beatStartsMs(const std::vector<CadraBeat>& beats, const std::optional<QString>& voice) {
    std::vector<qint64> starts;
    qint64 at = 0;
    for (const auto& beat : beats) {
        starts.push_back(at);
        // Waits are in seconds. This sum must match the one in buildTimeline: a 2000 ms beat with
        // a wait of 1 puts the next beat at 3000 ms in both.
        at += beatDurationMs(beat, voice) + beat.wait * 1000;
    }
    return starts;
}

std::vector<LessonEvent> buildTimeline(const CadraLesson& lesson, const std::optional<QString>& voice) {
    std::vector<LessonEvent> events;
    qint64 start = 0;
    for (const auto& beat : lesson.beats()) {
        if (beat.focus && !beat.focus->isEmpty())
            events.push_back({start, QStringLiteral("focus"), beat.focus, beat.beatId, {}});
        for (const auto& cue : beat.cues) {
            if (cue.action != QLatin1String("highlight") && cue.action != QLatin1String("point") &&
                cue.action != QLatin1String("focus") && cue.action != QLatin1String("clear"))
                continue;
            events.push_back({start + cueOffsetMs(beat, cueWordIndex(beat, cue), voice), cue.action, cue.anchor,
                              beat.beatId, cue.sentence});
        }
        start += beatDurationMs(beat, voice) + beat.wait * 1000;
    }
    // Cues may be listed out of word order, hence the sort; it must be stable so that a beat's
    // focus stays ahead of a highlight at the same millisecond, as stateAt would otherwise drop
    // that highlight.
    std::stable_sort(events.begin(), events.end(),
                     [](const LessonEvent& a, const LessonEvent& b) { return a.atMs < b.atMs; });
    return events;
}

bool LessonFold::isHighlighted(const QString& anchor) const {
    return std::find(highlighted.begin(), highlighted.end(), anchor) != highlighted.end();
}

namespace {
enum class EventKind { lights, focus, clear, other };
EventKind kindOf(const LessonEvent& e) {
    if (e.kind == QLatin1String("highlight") || e.kind == QLatin1String("point")) return EventKind::lights;
    if (e.kind == QLatin1String("focus")) return EventKind::focus;
    if (e.kind == QLatin1String("clear")) return EventKind::clear;
    return EventKind::other;
}
} // namespace

// The player asks for the fold on every tick of a long timeline, so rather than replaying every
// event from the start it looks back from the moment: the lit anchors are only those lit since
// the last focus or clear, and the focus is the last one set, which is usually close by.
LessonFold stateAt(const std::vector<LessonEvent>& events, qint64 ms) {
    LessonFold fold;
    // The events that have happened: up to the first one later than the moment.
    std::size_t end = 0;
    while (end < events.size() && events[end].atMs <= ms) ++end;
    if (end == 0) return fold;
    // Taken from the last event, so a beat that yields no event leaves the previous id in place.
    fold.beatId = events[end - 1].beatId;
    std::size_t since = 0; // the first event after the last focus or clear
    bool focusFound = false;
    for (std::size_t i = end; i-- > 0 && (since == 0 || !focusFound);) {
        const LessonEvent& e = events[i];
        const EventKind kind = kindOf(e);
        // A highlight or point moves the focus too, and a clear leaves it. With focus A at 0,
        // highlight B at 500 and clear at 900 ms, the moment 1000 gives focus B and nothing lit.
        if (!focusFound && (kind == EventKind::lights || kind == EventKind::focus) && e.anchor) {
            fold.focus = e.anchor;
            focusFound = true;
        }
        if (since == 0 && (kind == EventKind::focus || kind == EventKind::clear)) since = i + 1;
    }
    for (std::size_t i = since; i < end; ++i) {
        const LessonEvent& e = events[i];
        if (!e.anchor || kindOf(e) != EventKind::lights) continue;
        if (!fold.isHighlighted(*e.anchor)) fold.highlighted.push_back(*e.anchor);
        // Going forward lets a later sentence replace an earlier one for the same anchor; an event
        // without a sentence keeps what was there.
        if (e.sentence) fold.sentences[*e.anchor] = *e.sentence;
    }
    return fold;
}

} // namespace quirn::lesson
