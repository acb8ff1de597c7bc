#include "services/mpv_player.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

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
    {"demuxer-lavf-o", "protocol_whitelist=[http,https,tcp,tls]"}, // web protocols only, also inside streams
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

} // namespace

bool isPlayableMediaUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// --- one instance ------------------------------------------------------------------------------

MpvSession::MpvSession(const MpvApi& api, Output output, QObject* parent) : QObject(parent), api_(api) {
    if (!api_.create) return;
    mpv_handle* h = api_.create();
    if (!h) return;
    bool locked = true;
    for (const auto& [name, value] : kLockedOptions) locked = locked && api_.setOptionString(h, name, value) >= 0;
    if (output == Output::audio) {
        locked = locked && api_.setOptionString(h, "vid", "no") >= 0 && api_.setOptionString(h, "vo", "null") >= 0;
    } else {
        locked = locked && api_.setOptionString(h, "vo", "libmpv") >= 0 && api_.setOptionString(h, "hwdec", "no") >= 0;
    }
    if (!locked || api_.initialize(h) < 0) {
        api_.terminateDestroy(h);
        return;
    }
    handle_ = h;
    api_.observeProperty(h, 1, "time-pos", MPV_FORMAT_DOUBLE);
    api_.observeProperty(h, 2, "playlist-pos", MPV_FORMAT_INT64);
    api_.observeProperty(h, 3, "pause", MPV_FORMAT_FLAG);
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
    api_.terminateDestroy(handle_);
}

QString MpvSession::property(const char* name) const {
    if (!handle_) return {};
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
    for (const QByteArray& a : arguments) args.push_back(a.constData());
    args.push_back(nullptr);
    api_.commandAsync(handle_, 0, args.data());
}

void MpvSession::drain() {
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
    session_.onEvent = nullptr;
}

void MpvAudioPlayer::open(const QStringList& playlist, int index, std::function<void(bool ok)> done) {
    bool playable = !playlist.isEmpty() && index >= 0 && index < playlist.size() && session_.ready();
    for (const QString& url : playlist) playable = playable && isPlayableMediaUrl(url);
    if (!playable) {
        // Later, as an open that failed would.
        QTimer::singleShot(0, &session_, [done] { done(false); });
        return;
    }
    opening_ = std::move(done);
    seeking_ = nullptr;
    index_ = wanted_ = index;
    // All in order on mpv's side: a new playlist, paused, loading the wanted entry.
    session_.setProperty("pause", QStringLiteral("yes"));
    session_.command({"stop"});
    for (const QString& url : playlist) session_.command({"loadfile", url.toUtf8(), "append"});
    session_.command({"playlist-play-index", QByteArray::number(index)});
}

void MpvAudioPlayer::seek(qint64 ms, std::function<void()> done) {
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
    case MPV_EVENT_FILE_LOADED:
        // The entry asked for (a file of the playlist before may still report in between).
        if (opening_ && session_.property("playlist-pos") == QString::number(wanted_))
            std::exchange(opening_, nullptr)(true);
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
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
            onPosition(qint64(*static_cast<const double*>(p->data) * 1'000'000.0));
        }
        break;
    }
    default:
        break;
    }
}

// --- video -------------------------------------------------------------------------------------

MpvVideoView::MpvVideoView(const MpvApi& api, const QUrl& url, QWidget* parent)
    : QWidget(parent), session_(api, MpvSession::Output::video, this) {
    setObjectName(QStringLiteral("mpvVideo"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    session_.onEvent = [this](const mpv_event& e) { handle(e); };
    if (!session_.ready() || !isPlayableMediaUrl(url.toString())) {
        failed_ = true;
        return;
    }
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (api.renderCreate(&render_, session_.handle(), params) < 0) {
        render_ = nullptr;
        failed_ = true;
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
    session_.command({"loadfile", url.toString().toUtf8(), "replace"});
    session_.setProperty("pause", QStringLiteral("no"));
}

MpvVideoView::~MpvVideoView() {
    session_.onEvent = nullptr;
    if (render_) {
        // The render context goes before the instance, and no update comes once this returns.
        session_.api().renderSetUpdateCallback(render_, nullptr, nullptr);
        session_.api().renderFree(render_);
    }
}

bool MpvVideoView::paused() const {
    return session_.property("pause") == QLatin1String("yes");
}

void MpvVideoView::renderFrame() {
    if (!render_ || !(session_.api().renderUpdate(render_) & MPV_RENDER_UPDATE_FRAME)) return;
    const qreal ratio = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * ratio).toSize().expandedTo(QSize(16, 9));
    if (frame_.size() != size) frame_ = QImage(size, QImage::Format_RGBX8888);
    frame_.setDevicePixelRatio(ratio);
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
    if (event.event_id != MPV_EVENT_END_FILE) return;
    const auto* end = static_cast<const mpv_event_end_file*>(event.data);
    if (end->reason == MPV_END_FILE_REASON_ERROR) {
        failed_ = true;
        update();
    }
}

void MpvVideoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!frame_.isNull() && !failed_) p.drawImage(rect(), frame_);
    if (failed_) {
        p.setPen(QColor(255, 255, 255, 200));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Video unavailable"));
    }
}

void MpvVideoView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || failed_) return QWidget::mouseReleaseEvent(event);
    session_.setProperty("pause", paused() ? QStringLiteral("no") : QStringLiteral("yes"));
}

} // namespace quirn::host
