/*
 * Moves one position, in milliseconds, through a lesson's timeline. play() tries the narration
 * audio through startAudio() and otherwise runs the stopwatch. From then on either
 * onAudioPosition() or tick() writes the position and emits changed(), and state() folds the
 * events up to it. audioActive_ says which of the two sources counts, and generation_ makes
 * replies from an abandoned audio start fall away.
 */
#include "desk/lesson/lesson_player.h"

#include "platform/services/media_libraries_service.h"

#include <algorithm>

namespace quirn::lesson {

namespace {
// Borrowed, not owned: the service has to outlive its use here, or be replaced by null first.
MediaLibrariesService* g_backEnd = nullptr;
}

void setNarrationBackEnd(MediaLibrariesService* libraries) {
    g_backEnd = libraries;
}

// Null is a valid answer: startAudio() then reports failure and play() turns to the stopwatch.
std::unique_ptr<NarrationMedia> hostNarrationMedia() {
    return g_backEnd && g_backEnd->available() ? g_backEnd->createAudioPlayer() : nullptr;
}

namespace {
constexpr qint64 kTickMs = 50;
constexpr qint64 kWatchdogMs = 2500;
} // namespace

LessonPlayer::LessonPlayer(CadraLesson lesson, std::optional<QString> voice, NarrationMediaFactory media, Clock& clock,
                           QObject* parent)
    : QObject(parent), lesson_(std::move(lesson)), voice_(std::move(voice)), makeMedia_(std::move(media)),
      clock_(clock) {
    beats_ = lesson_.beats();
    events_ = buildTimeline(lesson_, voice_);
    durationMs_ = lessonDurationMs(lesson_, voice_);
    beatStartMs_ = beatStartsMs(beats_, voice_);
    // Holds indexes into beats_ in ascending order, so playlist entry i belongs to beat
    // audioBeats_[i]. startAudio() dereferences the url of these beats without a check and relies
    // on this filter.
    for (size_t i = 0; i < beats_.size(); ++i)
        if (const CadraBeatTiming* t = beats_[i].timingFor(voice_); t && t->url) audioBeats_.push_back(i);
}

LessonPlayer::~LessonPlayer() {
    // Makes replies still under way from open() or seek() stale, and the handlers are cleared so
    // that the media player can't call into a half-destroyed object.
    ++generation_;
    ticker_.reset();
    watchdog_.reset();
    if (media_) {
        media_->onPosition = nullptr;
        media_->onCompleted = nullptr;
    }
}

void LessonPlayer::play() {
    if (playing_ || durationMs_ == 0) return;
    // Play pressed at the end starts the lesson over.
    if (positionMs_ >= durationMs_) positionMs_ = 0;
    playing_ = true;
    if (!audioBeats_.empty() && startAudio()) {
        watchdog_ = clock_.after(kWatchdogMs, [this] {
            // No position report since play: the audio is not coming, run on the stopwatch.
            if (onAudioAndPlaying()) startStopwatch();
        });
    } else {
        startStopwatch();
    }
    emit changed();
}

qint64 LessonPlayer::beatAudioMs(size_t beat) const {
    const CadraBeatTiming* t = beats_[beat].timingFor(voice_);
    // A beat without a usable duration counts as zero long, so audioIndexForMs() picks it just for
    // positions before its start.
    return t && t->dur > 0 ? secondsToMs(t->dur) : 0;
}

// Picks the first clip that ends after ms. With clips at 0-4000 and 10000-13000, 5000 gives index
// 1, and 20000, past both, gives the last one. audioBeats_ must not be empty, or the final
// subtraction wraps; play() checks that first.
size_t LessonPlayer::audioIndexForMs(qint64 ms) const {
    for (size_t i = 0; i < audioBeats_.size(); ++i) {
        const size_t beat = audioBeats_[i];
        if (ms < beatStartMs_[beat] + beatAudioMs(beat)) return i;
    }
    return audioBeats_.size() - 1;
}

bool LessonPlayer::startAudio() {
    if (!media_) {
        if (!makeMedia_) return false;
        media_ = makeMedia_();
        if (!media_) return false;
        media_->onPosition = [this](qint64 us) { onAudioPosition(us); };
        media_->onCompleted = [this](bool completed) { onAudioCompleted(completed); };
    }
    QStringList playlist;
    for (size_t beat : audioBeats_) playlist << *beats_[beat].timingFor(voice_)->url;
    const size_t clip = audioIndexForMs(positionMs_);
    const size_t beat = audioBeats_[clip];
    // A position in the silence before the clip gives a negative difference, raised to 0: at 5000
    // with a clip starting at 10000, the clip plays from its beginning.
    const qint64 offset = std::clamp<qint64>(positionMs_ - beatStartMs_[beat], 0, beatAudioMs(beat));
    audioActive_ = true;
    const quint64 generation = ++generation_;
    media_->open(playlist, int(clip), [this, generation, offset](bool ok) {
        // A failed open does nothing here. The player still counts as on audio, so the watchdog
        // brings in the stopwatch.
        if (generation != generation_ || !onAudioAndPlaying() || !ok) return;
        // Checked again because a pause may have come while the seek was running.
        const auto start = [this, generation] {
            if (generation == generation_ && onAudioAndPlaying()) media_->play();
        };
        if (offset > 0)
            media_->seek(offset, start);
        else
            start();
    });
    return true;
}

void LessonPlayer::stopAudio() {
    audioActive_ = false;
    watchdog_.reset();
    ++generation_;
    if (media_) media_->pause();
}

// Position is the base plus the monotonic time since the start, not a count of ticks, so late
// ticks cause no drift. Base 4000, started at 10000 and read at 10120 gives 4120.
void LessonPlayer::startStopwatch() {
    stopAudio();
    stopwatchBase_ = positionMs_;
    stopwatchStart_ = clock_.monotonicMs();
    ticker_ = clock_.every(kTickMs, [this] { tick(); });
}

void LessonPlayer::tick() {
    positionMs_ = stopwatchBase_ + (clock_.monotonicMs() - stopwatchStart_);
    if (positionMs_ < durationMs_) {
        emit changed();
        return;
    }
    // pause() emits the last changed(), so this path has no emit of its own.
    positionMs_ = durationMs_;
    pause();
}

void LessonPlayer::pause() {
    if (!playing_) return;
    playing_ = false;
    watchdog_.reset();
    if (audioActive_) {
        ++generation_;
        if (media_) media_->pause();
    } else if (ticker_) {
        // The last tick may be some time old, so the clock is read once more. On audio the last
        // reported position stands.
        positionMs_ = std::min(stopwatchBase_ + (clock_.monotonicMs() - stopwatchStart_), durationMs_);
        ticker_.reset();
    }
    emit changed();
}

void LessonPlayer::resumeAtBeat(const std::optional<QString>& beatId) {
    if (beatId)
        for (size_t i = 0; i < beats_.size(); ++i)
            if (beats_[i].beatId == *beatId) {
                positionMs_ = beatStartMs_[i];
                break;
            }
    if (!playing_) play();
}

void LessonPlayer::onAudioPosition(qint64 positionUs) {
    if (!onAudioAndPlaying()) return;
    // The first report proves that the audio is running.
    watchdog_.reset();
    const int index = media_ ? media_->currentIndex() : 0;
    if (index < 0 || size_t(index) >= audioBeats_.size()) return;
    // The report counts from the start of its clip. Clip 1 of beats {0, 2}, with beat 2 starting
    // at 10000, reported at 1500000 us, gives 11500.
    const qint64 at = std::clamp<qint64>(beatStartMs_[audioBeats_[size_t(index)]] + positionUs / 1000, 0, durationMs_);
    // Played on, the narration only goes forward: near the end of a clip the player's reports
    // jitter (and a clip may run a little past its beat), which must not throw the highlight back
    // and forth between two beats. Every jump the student asks for sets the position itself.
    if (at < positionMs_) return;
    positionMs_ = at;
    emit changed();
}

void LessonPlayer::onAudioCompleted(bool completed) {
    if (!completed || !onAudioAndPlaying()) return;
    const int index = media_ ? media_->currentIndex() : 0;
    if (index < int(audioBeats_.size()) - 1) return; // the playlist goes on to the next clip itself
    // Silent beats after the last clip bring no reports, so the position is taken to the end here.
    // The next play() then starts over.
    positionMs_ = durationMs_;
    pause();
}

LessonPlayback LessonPlayer::state() const {
    const LessonFold fold = stateAt(events_, positionMs_);
    return {fold.highlighted, fold.sentences, fold.focus, fold.beatId, positionMs_, playing_};
}

std::optional<CadraBeatCheck> LessonPlayer::checkForBeat(const QString& beatId) const {
    for (const auto& beat : beats_)
        if (beat.beatId == beatId) return beat.check;
    return std::nullopt;
}

} // namespace quirn::lesson
