#pragma once
// Small lesson tracks for the timeline, player and surface tests, the small block document the
// surface tests read, fake narration media, and a smoothing stand-in for their pen.
#include "cadra/cadra_lesson_models.h"
#include "desk/lesson/narration_media.h"
#include "ink/ink_types.h"

#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <span>
#include <vector>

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

// Four blocks: a heading and three paragraphs about cells.
inline const char* kCellsLesson = R"({"blocks": [
  {"id": "h1", "type": "header", "data": {"text": "Cells", "level": 1}},
  {"id": "p1", "type": "paragraph", "data": {"text": "Cells are the small units of life. Every plant and animal is made of cells, and each cell has a wall or a membrane around it."}},
  {"id": "p2", "type": "paragraph", "data": {"text": "The nucleus holds the cell's instructions, written in DNA."}},
  {"id": "p3", "type": "paragraph", "data": {"text": "Mitochondria release energy from food."}}
]})";

// Opens at once (or never), seeks at once, and lets the test send reports.
struct FakeMedia : NarrationMedia {
    struct Log {
        QStringList playlist;
        std::vector<int> opens;
        std::vector<qint64> seeks;
        int plays = 0, pauses = 0;
        bool answerOpens = true;
    };
    explicit FakeMedia(Log& log) : log(log) {}
    void open(const QStringList& playlist, int index, std::function<void(bool)> done) override {
        log.playlist = playlist;
        log.opens.push_back(index);
        current = index;
        if (log.answerOpens) done(true);
    }
    void seek(qint64 ms, std::function<void()> done) override {
        log.seeks.push_back(ms);
        done();
    }
    void play() override { ++log.plays; }
    void pause() override { ++log.pauses; }
    int currentIndex() const override { return current; }
    Log& log;
    int current = -1;
};

// The samples as points of one radius.
inline std::vector<SP> plainSmooth(std::span<const RawSample> samples, double, double maxR) {
    std::vector<SP> out;
    for (const auto& s : samples) out.push_back({s.x, s.y, maxR});
    return out;
}

} // namespace quirn::lesson::test
