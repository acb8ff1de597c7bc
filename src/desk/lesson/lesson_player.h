#pragma once
// Runs a narrated lesson's clock: the beats' narration audio as one playlist when they carry
// audio, else a stopwatch ticking every 50 ms. Audio that reports no position within 2.5 s of
// starting gives way to the stopwatch from where play was pressed. On audio the clock follows the
// clips alone, so silent beats and pauses between narrated beats are skipped.
//
// Time comes from the injected Clock; the media back end from a factory, called on first play.
#include "cadra/cadra_lesson_models.h"
#include "desk/lesson/lesson_cue.h"
#include "desk/lesson/narration_media.h"
#include "platform/clock.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>

namespace quirn::lesson {

struct LessonPlayback {
    std::vector<QString> highlighted;
    std::map<QString, qint64> sentences;
    std::optional<QString> focus;
    std::optional<QString> beatId;
    qint64 positionMs = 0;
    bool playing = false;
};

using NarrationMediaFactory = std::function<std::unique_ptr<NarrationMedia>()>;

class LessonPlayer : public QObject {
    Q_OBJECT
public:
    LessonPlayer(CadraLesson lesson, std::optional<QString> voice, NarrationMediaFactory media = {},
                 Clock& clock = Clock::instance(), QObject* parent = nullptr);
    ~LessonPlayer() override;

    void play();
    void pause();
    void toggle() { playing_ ? pause() : play(); }
    // Moves to the start of the first beat with that id (none or an unknown id keeps the
    // position), then plays when paused.
    void resumeAtBeat(const std::optional<QString>& beatId);

    LessonPlayback state() const;
    std::optional<CadraBeatCheck> checkForBeat(const QString& beatId) const;
    bool playing() const { return playing_; }
    bool onAudio() const { return audioActive_; }
    qint64 positionMs() const { return positionMs_; }
    qint64 durationMs() const { return durationMs_; }
    const std::vector<LessonEvent>& events() const { return events_; }

signals:
    void changed();

private:
    bool startAudio();
    void stopAudio();
    void startStopwatch();
    void tick();
    void onAudioPosition(qint64 positionUs);
    void onAudioCompleted(bool completed);
    qint64 beatAudioMs(size_t beat) const;
    size_t audioIndexForMs(qint64 ms) const;
    bool onAudioAndPlaying() const { return playing_ && audioActive_; }

    CadraLesson lesson_;
    std::optional<QString> voice_;
    NarrationMediaFactory makeMedia_;
    Clock& clock_;
    std::vector<CadraBeat> beats_;
    std::vector<LessonEvent> events_;
    qint64 durationMs_ = 0;
    std::vector<qint64> beatStartMs_;
    std::vector<size_t> audioBeats_;

    qint64 positionMs_ = 0;
    bool playing_ = false;
    bool audioActive_ = false;
    qint64 stopwatchStart_ = 0; // monotonic time the stopwatch last started
    qint64 stopwatchBase_ = 0;
    std::unique_ptr<TimerHandle> ticker_, watchdog_;
    std::unique_ptr<NarrationMedia> media_;
    // Bumped by every start, pause and fallback: callbacks of an older audio start do nothing.
    quint64 generation_ = 0;
};

} // namespace quirn::lesson
