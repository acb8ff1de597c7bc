#pragma once
// A playback engine on the fake clock: a clip's bytes name its length ("2000" plays two seconds;
// anything else plays 1.5 s),
// "bad" fails to load, and a voice stays valid until its length has passed or it is stopped.
#include "platform/clock.h"
#include "tutor/audio_playback_engine.h"

#include <QtCore/QStringList>

#include <map>
#include <stdexcept>

namespace quirn::test {

class FakePlaybackEngine final : public AudioPlaybackEngine {
public:
    static constexpr qint64 kRealClipMs = 1500; // a real clip (a WAV from the tutor) plays this long
    bool failInit = false;
    QStringList log; // "load tts_…", "play 1", "stop 2", "dispose 1"

    void init() override {
        if (failInit) throw std::runtime_error("no output");
        ready_ = true;
    }
    bool initialised() const override { return ready_; }
    int load(const QByteArray& bytes, const QString& name) override {
        if (bytes == "bad") throw std::runtime_error("cannot decode");
        const int id = next_++;
        bool numeric = false;
        const qint64 length = bytes.toLongLong(&numeric);
        lengths_[id] = numeric ? length : kRealClipMs;
        log << QStringLiteral("load ") + name.section(QLatin1Char('_'), 0, 0);
        return id;
    }
    qint64 lengthMs(int clip) const override { return lengths_.at(clip); }
    int play(int clip) override {
        const int h = next_++;
        ends_[h] = Clock::instance().monotonicMs() + lengths_.at(clip);
        log << QStringLiteral("play %1 at %2").arg(clip).arg(Clock::instance().monotonicMs());
        return h;
    }
    bool valid(int handle) const override {
        const auto it = ends_.find(handle);
        return it != ends_.end() && Clock::instance().monotonicMs() < it->second;
    }
    void stop(int handle) override {
        ends_.erase(handle);
        log << QStringLiteral("stop %1").arg(handle);
    }
    void dispose(int clip) override { log << QStringLiteral("dispose %1").arg(clip); }

private:
    bool ready_ = false;
    int next_ = 1;
    std::map<int, qint64> lengths_;
    std::map<int, qint64> ends_;
};

} // namespace quirn::test
