#pragma once
// Players on libmpv: narration audio (MpvAudioPlayer, the platform's MediaPlayer) and lesson video
// (MpvVideoView, drawn through mpv's render API into a widget).
//
// Every instance runs under the same locked-down options: no user configuration, no scripts, no
// stream-resolver hooks (ytdl), no playlists that point elsewhere, only web protocols (http and
// https, also inside the demuxer), no key bindings or on-screen controls of mpv's own, and a null
// audio output where the machine has none. Lesson content decides the addresses, so nothing it
// names may load code or reach local files. The one exception is a packaged video (one the build
// drew into the program's own data/assets/video, packaged_video.h): its instance reads that one
// file and no network.
#include "platform/services/media_player.h"
#include "services/mpv_libraries.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <initializer_list>

class QLabel;
class QSlider;
class QToolButton;

namespace quirn::host {

// Whether a media address may be played: absolute http or https with a host.
bool isPlayableMediaUrl(const QString& url);

class MpvSession : public QObject {
    Q_OBJECT
public:
    enum class Output { audio, video };
    // `localFile`: the instance may read local files (and nothing from the network) instead of
    // the web; only for a packaged video.
    MpvSession(const MpvApi& api, Output output, QObject* parent = nullptr, bool localFile = false);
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
// its size (fitted on black), and says "Video unavailable" when the video cannot play (also for an
// address other than http, https or a packaged video). A click on the picture pauses and resumes
// it. Along its foot runs the player's bar: play or pause, the position and length ("0:04 / 0:12"),
// a seek bar, and the volume with its mute button.
class MpvVideoView final : public QWidget {
    Q_OBJECT
public:
    MpvVideoView(const MpvApi& api, const QUrl& url, QWidget* parent = nullptr);
    ~MpvVideoView() override;

    bool failed() const { return failed_; }
    bool paused() const;
    void setPaused(bool paused);
    // Seconds since the start and in all (0 until mpv says).
    double position() const { return position_; }
    double duration() const { return duration_; }
    // Moves to `seconds` from the start.
    void seek(double seconds);
    // 0 to 100.
    int volume() const { return volume_; }
    void setVolume(int volume);
    bool muted() const { return muted_; }
    void setMuted(bool muted);
    // The last frame drawn (empty before the first).
    const QImage& frame() const { return frame_; }
    int framesDrawn() const { return framesDrawn_; }
    const MpvSession& session() const { return session_; }
    // The bar and its parts.
    QWidget* controls() const { return bar_; }
    QToolButton* playButton() const { return play_; }
    QSlider* seekBar() const { return seek_; }
    QLabel* timeLabel() const { return time_; }
    QSlider* volumeBar() const { return volumeBar_; }
    QToolButton* muteButton() const { return mute_; }
    // "m:ss", or "h:mm:ss" from an hour.
    static QString clockText(double seconds);

    static constexpr int kBarHeight = 40;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void buildControls();
    void syncControls();
    void renderFrame();
    void handle(const mpv_event& event);

    MpvSession session_;
    mpv_render_context* render_ = nullptr;
    QImage frame_;
    int framesDrawn_ = 0;
    bool failed_ = false;
    double position_ = 0, duration_ = 0;
    int volume_ = 100;
    bool muted_ = false;
    bool pausedNow_ = false;
    bool dragging_ = false;

    QWidget* bar_ = nullptr;
    QToolButton* play_ = nullptr;
    QSlider* seek_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* mute_ = nullptr;
    QSlider* volumeBar_ = nullptr;
};

} // namespace quirn::host
