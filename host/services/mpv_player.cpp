/*
 * Plays narration and lesson video on libmpv, with one mpv instance to each player. Calls go down
 * as property writes and asynchronous commands; results come back as events, which mpv's wake-up
 * queues onto the UI thread, where the session drains them into the owner's handler. The audio
 * player turns them into callbacks for open, seek, position and completion. The video view keeps
 * copies of mpv's state for its control bar, and has a second path for pictures: mpv announces a
 * frame, it is rendered into an image in memory, and the next paint shows it. An instance that
 * cannot be fully restricted is destroyed, and its owner then reports failure.
 */
#include "services/mpv_player.h"

#include "platform/services/packaged_video.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quirn::host {

namespace {

// Options every instance runs under; an instance where one of them cannot be set is not made.
constexpr const char* kLockedOptions[][2] = {
    {"config", "no"},             // no user configuration files
    {"load-scripts", "no"},       // no user or bundled scripts
    {"ytdl", "no"},               // no stream-resolver hook
    {"load-stats-overlay", "no"}, // nor the built-in script-like helpers
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"access-references", "no"}, // a playlist or reference file may not point elsewhere
    {"load-unsafe-playlists", "no"},
    {"osc", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"terminal", "no"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"loop-file", "no"},
    {"loop-playlist", "no"},
    {"audio-fallback-to-null", "yes"},
    {"pause", "yes"},
};

// Values for the demuxer's own option list. The brackets keep the commas inside one value, where
// mpv would otherwise split the list. tcp and tls are named because http and https run over them.
constexpr char kWebOnly[] = "protocol_whitelist=[http,https,tcp,tls]";
constexpr char kFileOnly[] = "protocol_whitelist=[file]";

enum class Glyph { play, pause, sound, muted };

// The bar's icons, drawn (emoji fonts are not everywhere).
QIcon glyph(Glyph g) {
    // The shapes below are laid out in the coordinates of this 40 by 40 pixmap; the buttons scale
    // the icon down to their own icon size.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    switch (g) {
    case Glyph::play: {
        QPainterPath path;
        path.moveTo(13, 9);
        path.lineTo(31, 20);
        path.lineTo(13, 31);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Glyph::pause:
        p.drawRoundedRect(QRectF(11, 9, 6, 22), 1.5, 1.5);
        p.drawRoundedRect(QRectF(23, 9, 6, 22), 1.5, 1.5);
        break;
    case Glyph::sound:
    // Both states share the filled speaker and differ in what follows it: two waves for sound, a
    // cross for muted.
    case Glyph::muted: {
        QPainterPath speaker;
        speaker.moveTo(7, 16);
        speaker.lineTo(13, 16);
        speaker.lineTo(21, 9);
        speaker.lineTo(21, 31);
        speaker.lineTo(13, 24);
        speaker.lineTo(7, 24);
        speaker.closeSubpath();
        p.drawPath(speaker);
        // The speaker was filled without an outline; the waves and the cross are lines, so pen and
        // brush swap roles here.
        p.setPen(QPen(QColor(255, 255, 255, 235), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        if (g == Glyph::sound) {
            // Qt counts arc angles in sixteenths of a degree from three o'clock, so this runs from
            // -60 to +60 degrees and bulges to the right.
            p.drawArc(QRectF(19, 13, 10, 14), -60 * 16, 120 * 16);
            p.drawArc(QRectF(19, 9, 16, 22), -60 * 16, 120 * 16);
        } else {
            p.drawLine(QPointF(26, 15), QPointF(34, 25));
            p.drawLine(QPointF(34, 15), QPointF(26, 25));
        }
        break;
    }
    }
    return QIcon(pixmap);
}

// A slider that goes where it is pressed, as a seek bar does, and then follows the drag.
class JumpSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // An empty range, as the seek bar has until the duration is known, has nowhere to jump to
        // and is left to QSlider.
        if (event->button() == Qt::LeftButton && maximum() > minimum()) {
            const int span = std::max(1, width());
            // Down comes before the value: sliderPressed is then emitted first, and the view
            // already knows of the drag when valueChanged arrives. On a bar 200 pixels wide with
            // range 0 to 120, a press at x = 50 gives 30.
            setSliderDown(true);
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), int(event->position().x()), span));
            event->accept();
            return;
        }
        QSlider::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // The pointer may leave the bar during a drag; positions beyond either end give the
        // minimum or maximum.
        if (isSliderDown()) {
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), int(event->position().x()),
                                                     std::max(1, width())));
            event->accept();
            return;
        }
        QSlider::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (isSliderDown()) {
            setSliderDown(false); // emits sliderReleased
            event->accept();
            return;
        }
        QSlider::mouseReleaseEvent(event);
    }
};

} // namespace

bool isPlayableMediaUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// --- one instance ------------------------------------------------------------------------------

MpvSession::MpvSession(const MpvApi& api, Output output, QObject* parent, bool localFile) : QObject(parent), api_(api) {
    if (!api_.create) return;
    mpv_handle* h = api_.create();
    if (!h) return;
    bool locked = true;
    // mpv reports a refused option as a negative number. After the first refusal `locked` stays
    // false and the remaining options are not tried. All of this must happen before initialize,
    // since several of these options have no effect later.
    for (const auto& [name, value] : kLockedOptions) locked = locked && api_.setOptionString(h, name, value) >= 0;
    locked = locked && api_.setOptionString(h, "demuxer-lavf-o", localFile ? kFileOnly : kWebOnly) >= 0;
    if (output == Output::audio) {
        // Narration needs no picture, so a video track in the file is not selected and no window
        // can open.
        locked = locked && api_.setOptionString(h, "vid", "no") >= 0 && api_.setOptionString(h, "vo", "null") >= 0;
    } else {
        // The libmpv output hands frames to a render context instead of a window. Decoding stays
        // in software, which suits the in-memory rendering of the video view.
        locked = locked && api_.setOptionString(h, "vo", "libmpv") >= 0 && api_.setOptionString(h, "hwdec", "no") >= 0;
    }
    if (!locked || api_.initialize(h) < 0) {
        api_.terminateDestroy(h);
        return;
    }
    // Set only after a successful initialize, so a non-null handle means a restricted, running
    // instance. The other methods test it and do nothing, or return empty, without one.
    handle_ = h;
    // The numbers are mpv's reply ids; the handlers tell properties apart by name and format. mpv
    // also sends an initial event for each observed property, so the owners learn the starting
    // values without asking.
    api_.observeProperty(h, 1, "time-pos", MPV_FORMAT_DOUBLE);
    api_.observeProperty(h, 2, "playlist-pos", MPV_FORMAT_INT64);
    api_.observeProperty(h, 3, "pause", MPV_FORMAT_FLAG);
    api_.observeProperty(h, 4, "duration", MPV_FORMAT_DOUBLE);
    api_.observeProperty(h, 5, "volume", MPV_FORMAT_DOUBLE);
    api_.observeProperty(h, 6, "mute", MPV_FORMAT_FLAG);
    // Called on one of mpv's threads, or at once under mpv's lock: the events are read later, on the
    // UI thread.
    api_.setWakeupCallback(
        h,
        [](void* self) {
            QMetaObject::invokeMethod(static_cast<MpvSession*>(self), &MpvSession::drain, Qt::QueuedConnection);
        },
        this);
}

MpvSession::~MpvSession() {
    if (!handle_) return;
    // Once this returns mpv calls no more wake-ups, and a drain already queued dies with this object.
    api_.setWakeupCallback(handle_, nullptr, nullptr);
    // Waits for the instance to shut down, so a render context made on it must have been freed
    // before this point.
    api_.terminateDestroy(handle_);
}

QString MpvSession::property(const char* name) const {
    if (!handle_) return {};
    // The string belongs to mpv and must go back through mpv's own free, so it is copied first.
    // Null, as for a property with no value at present, becomes an empty string.
    char* value = api_.getPropertyString(handle_, name);
    if (!value) return {};
    const QString out = QString::fromUtf8(value);
    api_.free(value);
    return out;
}

void MpvSession::setProperty(const char* name, const QString& value) {
    if (handle_) api_.setPropertyString(handle_, name, value.toUtf8().constData());
}

void MpvSession::command(std::initializer_list<QByteArray> arguments) {
    if (!handle_) return;
    std::vector<const char*> args;
    // The pointers borrow from the caller's byte arrays, which live until the call is over; mpv
    // copies the arguments before it returns. The closing null marks the end of the list.
    for (const QByteArray& a : arguments) args.push_back(a.constData());
    args.push_back(nullptr);
    api_.commandAsync(handle_, 0, args.data());
}

void MpvSession::drain() {
    // One wake-up may stand for several events, so the queue is read until it is empty; a timeout
    // of 0 keeps the UI thread from waiting. An event's data holds only until the next waitEvent,
    // so handlers must copy what they want to keep.
    while (handle_) {
        mpv_event* event = api_.waitEvent(handle_, 0);
        if (!event || event->event_id == MPV_EVENT_NONE) return;
        if (onEvent) onEvent(*event);
    }
}

// --- narration ---------------------------------------------------------------------------------

MpvAudioPlayer::MpvAudioPlayer(const MpvApi& api) : session_(api, MpvSession::Output::audio) {
    session_.onEvent = [this](const mpv_event& e) { handle(e); };
}

MpvAudioPlayer::~MpvAudioPlayer() {
    // The handler captures this player, so it is detached before the members it uses are
    // destroyed.
    session_.onEvent = nullptr;
}

void MpvAudioPlayer::open(const QStringList& playlist, int index, std::function<void(bool ok)> done) {
    // One unplayable address refuses the whole list, not just its own entry. With three entries,
    // indexes 0 to 2 are accepted. A refusal leaves the current playlist, index and pending
    // callbacks as they were.
    bool playable = !playlist.isEmpty() && index >= 0 && index < playlist.size() && session_.ready();
    for (const QString& url : playlist) playable = playable && isPlayableMediaUrl(url);
    if (!playable) {
        // Later, as an open that failed would.
        QTimer::singleShot(0, &session_, [done] { done(false); });
        return;
    }
    // A newer open replaces an older one: the callbacks of an open or seek still pending are
    // dropped without being called.
    opening_ = std::move(done);
    seeking_ = nullptr;
    // currentIndex answers with the new entry at once, before mpv reports its own position in the
    // list.
    index_ = wanted_ = index;
    // All in order on mpv's side: a new playlist, paused, loading the wanted entry.
    session_.setProperty("pause", QStringLiteral("yes"));
    session_.command({"stop"});
    // Appending fills the list without starting an entry, so mpv does not begin with the first one
    // when another is wanted.
    for (const QString& url : playlist) session_.command({"loadfile", url.toUtf8(), "append"});
    session_.command({"playlist-play-index", QByteArray::number(index)});
}

void MpvAudioPlayer::seek(qint64 ms, std::function<void()> done) {
    // `done` waits for the next playback restart, which mpv sends when playback resumes after the
    // seek. Milliseconds become seconds with three decimals: 1500 is sent as "1.500".
    seeking_ = std::move(done);
    session_.command({"seek", QByteArray::number(double(ms) / 1000.0, 'f', 3), "absolute"});
}

void MpvAudioPlayer::play() {
    session_.setProperty("pause", QStringLiteral("no"));
}

void MpvAudioPlayer::pause() {
    session_.setProperty("pause", QStringLiteral("yes"));
}

void MpvAudioPlayer::handle(const mpv_event& event) {
    switch (event.event_id) {
    // exchange empties opening_ before the call, so the callback runs once and may itself start
    // another open.
    case MPV_EVENT_FILE_LOADED:
        // The entry asked for (a file of the playlist before may still report in between).
        if (opening_ && session_.property("playlist-pos") == QString::number(wanted_))
            std::exchange(opening_, nullptr)(true);
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        // An error answers a pending open with false; without one it is not reported. The end of
        // an entry calls onCompleted, so a playlist reports each entry that plays out. Other
        // reasons, such as the stop sent by open, are ignored.
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            if (auto done = std::exchange(opening_, nullptr)) done(false);
        } else if (end->reason == MPV_END_FILE_REASON_EOF && onCompleted) {
            onCompleted(true);
        }
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        if (auto done = std::exchange(seeking_, nullptr)) done();
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(event.data);
        if (p->format == MPV_FORMAT_INT64 && qstrcmp(p->name, "playlist-pos") == 0) {
            const auto at = *static_cast<const int64_t*>(p->data);
            if (at >= 0) index_ = int(at); // after the last entry it stays the last one
        } else if (p->format == MPV_FORMAT_DOUBLE && qstrcmp(p->name, "time-pos") == 0 && onPosition) {
            // Positions go out in microseconds, though seek takes milliseconds: 1.5 seconds is
            // reported as 1500000.
            onPosition(qint64(*static_cast<const double*>(p->data) * 1'000'000.0));
        }
        break;
    }
    default:
        break;
    }
}

// --- video -------------------------------------------------------------------------------------

namespace {
// A packaged video's local file, else none (a web address plays from the web).
std::optional<QString> packagedFileOf(const QUrl& url) {
    // The web test comes first, so the packaged lookup is asked only about addresses that are not
    // playable from the web.
    return isPlayableMediaUrl(url.toString()) ? std::nullopt : packagedVideoFile(url);
}
} // namespace

// The protocol whitelist is fixed when the session is made, so the address is classified already
// in the initialiser. The session is both a member and a child of this widget; as a member it is
// destroyed first and leaves the child list, so it is not deleted twice.
MpvVideoView::MpvVideoView(const MpvApi& api, const QUrl& url, QWidget* parent)
    : QWidget(parent), session_(api, MpvSession::Output::video, this, packagedFileOf(url).has_value()) {
    setObjectName(QStringLiteral("mpvVideo"));
    // Qt then skips clearing the background, which obliges paintEvent to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    session_.onEvent = [this](const mpv_event& e) { handle(e); };
    // Comes before the early returns below, because even a failed view uses the bar when it syncs
    // or is resized.
    buildControls();
    const std::optional<QString> local = packagedFileOf(url);
    if (!session_.ready() || (!local && !isPlayableMediaUrl(url.toString()))) {
        failed_ = true;
        syncControls();
        return;
    }
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // The context must exist before a file is loaded, or mpv's libmpv output has nothing to draw
    // to and the video fails to start.
    if (api.renderCreate(&render_, session_.handle(), params) < 0) {
        render_ = nullptr;
        failed_ = true;
        syncControls();
        return;
    }
    // Called on mpv's render thread: the frame is drawn on the UI thread.
    api.renderSetUpdateCallback(
        render_,
        [](void* self) {
            QMetaObject::invokeMethod(static_cast<MpvVideoView*>(self), &MpvVideoView::renderFrame,
                                      Qt::QueuedConnection);
        },
        this);
    session_.command({"loadfile", local ? local->toUtf8() : url.toString().toUtf8(), "replace"});
    // Instances start paused by the locked options; this lets the video run as soon as it has
    // loaded.
    session_.setProperty("pause", QStringLiteral("no"));
    syncControls();
}

MpvVideoView::~MpvVideoView() {
    session_.onEvent = nullptr;
    if (render_) {
        // The render context goes before the instance, and no update comes once this returns.
        session_.api().renderSetUpdateCallback(render_, nullptr, nullptr);
        // Runs in the destructor's body, while session_ still exists; the member's own destructor
        // ends the instance afterwards.
        session_.api().renderFree(render_);
    }
}

QString MpvVideoView::clockText(double seconds) {
    // NaN, infinity and negative values count as 0, and fractions are cut off. 75.9 gives "1:15"
    // and 3725 gives "1:02:05".
    const qint64 s = seconds > 0 && std::isfinite(seconds) ? qint64(seconds) : 0;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void MpvVideoView::buildControls() {
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("videoControls"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setAttribute(Qt::WA_NoMousePropagation); // a click on the bar is not a click on the picture
    bar_->setCursor(Qt::ArrowCursor);
    bar_->setStyleSheet(QStringLiteral(
        "#videoControls{background:rgba(0,0,0,150);}"
        "QToolButton{border:none;background:transparent;padding:0;}"
        "QToolButton:hover{background:rgba(255,255,255,40);border-radius:4px;}"
        "QLabel{color:rgba(255,255,255,225);}"
        "QSlider::groove:horizontal{height:4px;background:rgba(255,255,255,70);border-radius:2px;}"
        "QSlider::sub-page:horizontal{background:#F2A93B;border-radius:2px;}"
        "QSlider::handle:horizontal{width:12px;height:12px;margin:-4px 0;border-radius:6px;background:white;}"));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(6, 4, 10, 4);
    row->setSpacing(8);
    play_ = new QToolButton(bar_);
    play_->setObjectName(QStringLiteral("videoPlay"));
    play_->setIconSize(QSize(24, 24));
    play_->setFixedSize(32, 32);
    play_->setCursor(Qt::PointingHandCursor);
    // Asks mpv for the current state instead of pausedNow_, which may lag behind until the next
    // event.
    connect(play_, &QToolButton::clicked, this, [this] { setPaused(!paused()); });
    row->addWidget(play_);
    time_ = new QLabel(bar_);
    time_->setObjectName(QStringLiteral("videoTime"));
    QFont small = time_->font();
    small.setPixelSize(12);
    time_->setFont(small);
    row->addWidget(time_);
    // The slider works in whole tenths of a second, so 45 stands for 4.5 seconds.
    seek_ = new JumpSlider(Qt::Horizontal, bar_);
    seek_->setObjectName(QStringLiteral("videoSeek"));
    seek_->setAccessibleName(QStringLiteral("Position"));
    seek_->setCursor(Qt::PointingHandCursor);
    seek_->setRange(0, 0);
    // While this is set, syncControls leaves the seek bar and the time label alone; otherwise each
    // position event would pull the handle away from the pointer.
    connect(seek_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    connect(seek_, &QSlider::valueChanged, this, [this](int tenths) {
        // While the student drags, the label follows the bar; mpv moves once it is let go.
        if (dragging_) time_->setText(clockText(tenths / 10.0) + QStringLiteral(" / ") + clockText(duration_));
    });
    connect(seek_, &QSlider::sliderReleased, this, [this] {
        // Cleared before the seek, whose syncControls would otherwise still skip the bar and the
        // label.
        dragging_ = false;
        seek(seek_->value() / 10.0);
    });
    row->addWidget(seek_, 1);
    mute_ = new QToolButton(bar_);
    mute_->setObjectName(QStringLiteral("videoMute"));
    mute_->setIconSize(QSize(22, 22));
    mute_->setFixedSize(30, 30);
    mute_->setCursor(Qt::PointingHandCursor);
    connect(mute_, &QToolButton::clicked, this, [this] { setMuted(!muted_); });
    row->addWidget(mute_);
    volumeBar_ = new JumpSlider(Qt::Horizontal, bar_);
    volumeBar_->setObjectName(QStringLiteral("videoVolume"));
    volumeBar_->setAccessibleName(QStringLiteral("Volume"));
    volumeBar_->setRange(0, 100);
    // Set before the signal is connected, so the starting value is not sent to mpv as a change.
    volumeBar_->setValue(volume_);
    volumeBar_->setFixedWidth(72);
    volumeBar_->setCursor(Qt::PointingHandCursor);
    connect(volumeBar_, &QSlider::valueChanged, this, [this](int v) {
        if (v != volume_) setVolume(v);
    });
    row->addWidget(volumeBar_);
}

void MpvVideoView::syncControls() {
    if (!bar_) return;
    const bool live = !failed_;
    bar_->setVisible(live);
    if (!live) return;
    play_->setIcon(glyph(pausedNow_ ? Glyph::play : Glyph::pause));
    play_->setAccessibleName(pausedNow_ ? QStringLiteral("Play") : QStringLiteral("Pause"));
    play_->setToolTip(play_->accessibleName());
    // Volume 0 shows the muted icon, but the button's name follows the mute flag alone, since that
    // is what a click toggles.
    mute_->setIcon(glyph(muted_ || volume_ == 0 ? Glyph::muted : Glyph::sound));
    mute_->setAccessibleName(muted_ ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    mute_->setToolTip(mute_->accessibleName());
    if (!dragging_) {
        // Signals are blocked because these changes come from mpv, not the student. The range is
        // set before the value, which the slider would otherwise clamp to the old range. A
        // duration of 12.34 seconds gives a range of 0 to 123.
        const QSignalBlocker quiet(seek_);
        seek_->setRange(0, int(std::lround(std::max(0.0, duration_) * 10)));
        seek_->setValue(int(std::lround(position_ * 10)));
        time_->setText(clockText(position_) + QStringLiteral(" / ") + clockText(duration_));
    }
    {
        const QSignalBlocker quiet(volumeBar_);
        volumeBar_->setValue(volume_);
    }
    // Below 320 pixels the volume slider gives its room to the seek bar; the mute button stays.
    // resizeEvent syncs again so that this follows the width.
    volumeBar_->setVisible(width() >= 320);
}

bool MpvVideoView::paused() const {
    return session_.property("pause") == QLatin1String("yes");
}

void MpvVideoView::setPaused(bool paused) {
    if (failed_) return;
    session_.setProperty("pause", paused ? QStringLiteral("yes") : QStringLiteral("no"));
    // Set at once so the button changes with the click; mpv's pause event later confirms it or
    // corrects it.
    pausedNow_ = paused;
    syncControls();
}

void MpvVideoView::seek(double seconds) {
    if (failed_) return;
    // With a known duration of 12, a target of 15 becomes 12 and -1 becomes 0. Until the duration
    // is known there is no upper limit.
    const double to = std::clamp(seconds, 0.0, duration_ > 0 ? duration_ : seconds);
    session_.command({"seek", QByteArray::number(to, 'f', 3), "absolute"});
    // The bar shows the target straight away; later time-pos events replace it with the real
    // position.
    position_ = to;
    syncControls();
}

void MpvVideoView::setVolume(int volume) {
    volume_ = std::clamp(volume, 0, 100);
    session_.setProperty("volume", QString::number(volume_));
    // Raising the volume while muted also unmutes, so moving the slider is heard. Volume 0 leaves
    // the mute flag as it is.
    if (volume_ > 0 && muted_) setMuted(false);
    syncControls();
}

void MpvVideoView::setMuted(bool muted) {
    // volume_ is kept, so unmuting returns to the earlier level.
    muted_ = muted;
    session_.setProperty("mute", muted ? QStringLiteral("yes") : QStringLiteral("no"));
    syncControls();
}

void MpvVideoView::renderFrame() {
    // mpv expects this query after an update callback. Without the frame flag there is no new
    // picture, and the last image stays.
    if (!render_ || !(session_.api().renderUpdate(render_) & MPV_RENDER_UPDATE_FRAME)) return;
    const qreal ratio = devicePixelRatioF();
    // Rendering is in physical pixels: 640 by 360 at ratio 1.5 becomes 960 by 540. The minimum of
    // 16 by 9 keeps the image from being empty when the widget has no size.
    const QSize size = (QSizeF(this->size()) * ratio).toSize().expandedTo(QSize(16, 9));
    // The buffer is reused until the size changes. Its four bytes per pixel, red, green, blue and
    // one unused, match the "rgb0" named below.
    if (frame_.size() != size) frame_ = QImage(size, QImage::Format_RGBX8888);
    frame_.setDevicePixelRatio(ratio);
    // The parameters hold pointers to these locals and to the image's memory, so all of them must
    // stay in place until render returns.
    int pixels[2] = {size.width(), size.height()};
    size_t stride = size_t(frame_.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, pixels},    {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, frame_.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (session_.api().render(render_, params) >= 0) ++framesDrawn_;
    update();
}

void MpvVideoView::handle(const mpv_event& event) {
    if (event.event_id == MPV_EVENT_END_FILE) {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        // Only an error marks the view as failed, which hides the bar and shows the message. After
        // a normal end the last frame stays on screen.
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            failed_ = true;
            syncControls();
            update();
        }
        return;
    }
    if (event.event_id != MPV_EVENT_PROPERTY_CHANGE) return;
    const auto* p = static_cast<const mpv_event_property*>(event.data);
    if (!p->data) return; // not known (yet)
    if (p->format == MPV_FORMAT_DOUBLE) {
        const double v = *static_cast<const double*>(p->data);
        if (qstrcmp(p->name, "time-pos") == 0)
            position_ = std::max(0.0, v);
        else if (qstrcmp(p->name, "duration") == 0)
            duration_ = std::max(0.0, v);
        else if (qstrcmp(p->name, "volume") == 0)
            volume_ = std::clamp(int(std::lround(v)), 0, 100);
        else
            return;
    } else if (p->format == MPV_FORMAT_FLAG) {
        // mpv passes a flag as an int, so it must be read as one, not as a bool.
        const bool on = *static_cast<const int*>(p->data) != 0;
        if (qstrcmp(p->name, "pause") == 0)
            pausedNow_ = on;
        else if (qstrcmp(p->name, "mute") == 0)
            muted_ = on;
        else
            return;
    } else {
        // Also reached for playlist-pos, which every session observes as an integer but this view
        // has no use for.
        return;
    }
    syncControls();
}

void MpvVideoView::resizeEvent(QResizeEvent*) {
    // The bar lies over the foot of the picture: at height 360 it starts at y = 320. It is placed
    // by hand because no layout manages it.
    bar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
    bar_->raise();
    syncControls();
}

void MpvVideoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The image is stretched to the widget, so after a resize the old frame fills the new size
    // until mpv renders another.
    if (!frame_.isNull() && !failed_) p.drawImage(rect(), frame_);
    if (failed_) {
        p.setPen(QColor(255, 255, 255, 200));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Video unavailable"));
    }
}

void MpvVideoView::mouseReleaseEvent(QMouseEvent* event) {
    // Other buttons, and clicks on a failed view, get the default handling. Clicks on the bar do
    // not arrive here, as it does not pass mouse events on.
    if (event->button() != Qt::LeftButton || failed_) return QWidget::mouseReleaseEvent(event);
    setPaused(!paused());
}

} // namespace quirn::host
