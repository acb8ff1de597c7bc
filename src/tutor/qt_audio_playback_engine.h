#pragma once
// The tutor's playback engine on Qt Multimedia: each voice is a QAudioSink over the decoded clip.
#include "tutor/audio_clip.h"
#include "tutor/audio_playback_engine.h"

#include <map>
#include <memory>

class QAudioSink;
class QBuffer;

namespace quirn {

class QtAudioPlaybackEngine final : public AudioPlaybackEngine {
public:
    QtAudioPlaybackEngine();
    ~QtAudioPlaybackEngine() override;

    void init() override;
    bool initialised() const override { return initialised_; }
    int load(const QByteArray& bytes, const QString& name) override;
    qint64 lengthMs(int clip) const override;
    int play(int clip) override;
    bool valid(int handle) const override;
    void stop(int handle) override;
    void dispose(int clip) override;

private:
    struct Voice;
    bool initialised_ = false;
    int nextId_ = 1;
    std::map<int, PcmClip> clips_;
    std::map<int, std::unique_ptr<Voice>> voices_;
};

} // namespace quirn
