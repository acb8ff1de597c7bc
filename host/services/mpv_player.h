#pragma once
// Players on libmpv: narration audio (MpvAudioPlayer, the platform's MediaPlayer) and lesson video
// (MpvVideoView, drawn through mpv's render API into a widget).
//
// Every instance runs under the same locked-down options: no user configuration, no scripts, no
// stream-resolver hooks (ytdl), no playlists that point elsewhere, only web protocols (http and
// https, also inside the demuxer), no key bindings or on-screen controls, and a null audio output
// where the machine has none. Lesson content decides the addresses, so nothing it names may load
// code or reach local files.
#include "platform/services/media_player.h"
#include "services/mpv_libraries.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <initializer_list>

namespace quirn::host {

// Whether a media address may be played: absolute http or https with a host.
bool isPlayableMediaUrl(const QString& url);

class MpvSession : public QObject {
    Q_OBJECT
public:
    enum class Output { audio, video };
    MpvSession(const MpvApi& api, Output output, QObject* parent = nullptr);
    ~MpvSession() override;

    // Whether the instance was made and initialised with all of its safety options.
    bool ready() const { return handle_ != nullptr; }
    mpv_handle* handle() const { return handle_; }
    const MpvApi& api() const { return api_; }

    QString property(const char* name) const;
    void setProperty(const char* name, const QString& value);
    void command(std::initializer_list<QByteArray> arguments);

    // Every event, read on the UI thread.
    std::function<void(const mpv_event&)> onEvent;

private:
    void drain();

    const MpvApi& api_;
    mpv_handle* handle_ = nullptr;
};

class MpvAudioPlayer final : public MediaPlayer {
public:
    explicit MpvAudioPlayer(const MpvApi& api);
    ~MpvAudioPlayer() override;
    bool ready() const { return session_.ready(); }
    const MpvSession& session() const { return session_; }

    void open(const QStringList& playlist, int index, std::function<void(bool ok)> done) override;
    void seek(qint64 ms, std::function<void()> done) override;
    void play() override;
    void pause() override;
    int currentIndex() const override { return index_; }

private:
    void handle(const mpv_event& event);

    MpvSession session_;
    int index_ = -1;
    int wanted_ = -1; // the entry the open in progress waits for
    std::function<void(bool)> opening_;
    std::function<void()> seeking_;
};

// A lesson video: plays its address from the start once made, draws each frame mpv renders for
// its size, pauses and resumes on a click, and says "Video unavailable" when the video cannot
// play (also for an address other than http or https).
class MpvVideoView final : public QWidget {
    Q_OBJECT
public:
    MpvVideoView(const MpvApi& api, const QUrl& url, QWidget* parent = nullptr);
    ~MpvVideoView() override;

    bool failed() const { return failed_; }
    bool paused() const;
    // The last frame drawn (empty before the first).
    const QImage& frame() const { return frame_; }
    int framesDrawn() const { return framesDrawn_; }
    const MpvSession& session() const { return session_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void renderFrame();
    void handle(const mpv_event& event);

    MpvSession session_;
    mpv_render_context* render_ = nullptr;
    QImage frame_;
    int framesDrawn_ = 0;
    bool failed_ = false;
};

} // namespace quirn::host
