#pragma once
// Small lesson tracks for the timeline and player tests.
#include "cadra/cadra_lesson_models.h"

#include <optional>

namespace quirn::lesson::test {

inline CadraBeat beat(QString id, QString say, qint64 wait = 0, std::vector<CadraCue> cues = {},
                      std::optional<QString> focus = std::nullopt) {
    CadraBeat b;
    b.beatId = std::move(id);
    b.say = std::move(say);
    b.wait = wait;
    b.cues = std::move(cues);
    b.focus = std::move(focus);
    return b;
}

inline CadraBeat withTiming(CadraBeat b, double dur, std::vector<double> words = {},
                            std::optional<QString> url = std::nullopt, QString voice = "v1") {
    CadraBeatTiming t;
    t.dur = dur;
    t.words = std::move(words);
    t.url = std::move(url);
    b.timings.emplace_back(std::move(voice), std::move(t));
    return b;
}

inline CadraCue cue(QString action, std::optional<QString> anchor, std::optional<QString> when = std::nullopt,
                    std::optional<qint64> sentence = std::nullopt) {
    CadraCue c;
    c.action = std::move(action);
    c.anchor = std::move(anchor);
    c.when = std::move(when);
    c.sentence = sentence;
    return c;
}

inline CadraLesson lessonOf(std::vector<CadraBeat> beats) {
    CadraLesson lesson;
    lesson.sections.push_back({std::move(beats)});
    return lesson;
}

} // namespace quirn::lesson::test
