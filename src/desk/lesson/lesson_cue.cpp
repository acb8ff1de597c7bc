#include "desk/lesson/lesson_cue.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quirn::lesson {

namespace {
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
    if (at <= 0) return 0;
    return wordCount(beat.say.left(at));
}

std::vector<qint64> beatStartsMs(const std::vector<CadraBeat>& beats, const std::optional<QString>& voice) {
    std::vector<qint64> starts;
    qint64 at = 0;
    for (const auto& beat : beats) {
        starts.push_back(at);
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
    std::stable_sort(events.begin(), events.end(),
                     [](const LessonEvent& a, const LessonEvent& b) { return a.atMs < b.atMs; });
    return events;
}

bool LessonFold::isHighlighted(const QString& anchor) const {
    return std::find(highlighted.begin(), highlighted.end(), anchor) != highlighted.end();
}

LessonFold stateAt(const std::vector<LessonEvent>& events, qint64 ms) {
    LessonFold fold;
    for (const auto& e : events) {
        if (e.atMs > ms) break;
        fold.beatId = e.beatId;
        if (e.kind == QLatin1String("highlight") || e.kind == QLatin1String("point")) {
            if (!e.anchor) continue;
            if (!fold.isHighlighted(*e.anchor)) fold.highlighted.push_back(*e.anchor);
            if (e.sentence) fold.sentences[*e.anchor] = *e.sentence;
            fold.focus = e.anchor;
        } else if (e.kind == QLatin1String("focus")) {
            fold.highlighted.clear();
            fold.sentences.clear();
            if (e.anchor) fold.focus = e.anchor;
        } else if (e.kind == QLatin1String("clear")) {
            fold.highlighted.clear();
            fold.sentences.clear();
        }
    }
    return fold;
}

} // namespace quirn::lesson
