/*
 * Runs a camera from opening to finished photo as coroutines tied to one widget. The constructor
 * starts bootstrap, which lists the cameras, picks one and hands it to initCamera; that fills
 * camera_, warp_ and mirrored_. The shutter path takes a photo, straightens it, warps it when a
 * crop is set, and waits for the review's answer before close passes the bytes to done_. The busy
 * flags keep each action from overlapping itself, and sync carries state to the controls.
 * Coroutines that use members after a wait hold a QPointer, because their frame can outlive the
 * page.
 */
#include "capture/camera_capture_page.h"

#include "bridge/api/photo_vector_api.h"
#include "capture/camera_calibration_page.h"
#include "capture/capture_review_page.h"
#include "capture/glass_controls.h"
#include "capture/models/photo_orientation.h"
#include "log/log.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "ui/desk_components.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>

namespace quirn {

namespace {

// The key is built from the camera's name, so each camera keeps its own mirror setting and
// switching between two does not carry it over.
QString mirrorKey(const QString& name) {
    return prefs::kCameraMirror.keyFor(name);
}

constexpr int kTopShade = 130;
constexpr int kBottomShade = 190;

} // namespace

// The controls are built before sync, which dereferences them all, and bootstrap comes last
// because a QCoro task runs at once up to its first real wait. Dropping the returned task does not
// stop it; the coroutine carries on by itself.
CameraCapturePage::CameraCapturePage(CameraService& cameras, PreferenceStore* prefs, QWidget* window, Done done)
    : FullScreenPage(window), service_(cameras), prefs_(prefs), done_(std::move(done)) {
    const PalettePtr palette = MockPalette::darkBase();
    title_ = new Eyebrow(QStringLiteral("Scan a page"), palette, this);
    label_ = new QLabel(this);
    label_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255,255,255,38); border-radius: 12px;"
                                         " padding: 4px 12px; font-size: 12px; }"));
    hint_ = new QLabel(QStringLiteral("Frame the page inside the guide"), this);
    hint_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 13px; }").arg(palette->muted.name()));
    back_ = new GlassCircle(palette, QStringLiteral("\u2190"), this);
    back_->setAccessibleName(QStringLiteral("Back"));
    mirror_ = new GlassCircle(palette, QStringLiteral("\u21c4"), this);
    mirror_->setAccessibleName(QStringLiteral("Mirror"));
    switch_ = new GlassCircle(palette, QStringLiteral("\u27f3"), this);
    switch_->setAccessibleName(QStringLiteral("Switch camera"));
    calibrate_ = new GlassCircle(palette, QStringLiteral("\u2b1a"), this);
    calibrate_->setAccessibleName(QStringLiteral("Calibrate"));
    shutter_ = new Shutter(palette, this);
    connect(back_, &QAbstractButton::clicked, this, [this] { close(); });
    connect(mirror_, &QAbstractButton::clicked, this, [this] { auto running = toggleMirror(); });
    connect(switch_, &QAbstractButton::clicked, this, [this] {
        if (!switching_) auto running = switchCamera();
    });
    connect(calibrate_, &QAbstractButton::clicked, this, [this] {
        if (!calibrating_) auto running = onCalibrate();
    });
    connect(shutter_, &QAbstractButton::clicked, this, [this] { auto running = onShutter(); });
    sync();
    show();
    setFocus();
    auto starting = bootstrap();
}

// After close has run, done_ is already empty, so the exchange here finds nothing to call and the
// caller is answered once.
CameraCapturePage::~CameraCapturePage() {
    closed_ = true;
    if (camera_) camera_->release();
    // A page that goes without closing (its window went first) answers none, so whoever waits
    // for it is not left waiting for ever.
    if (Done done = std::exchange(done_, {})) done(std::nullopt);
}

// A remembered name that is no longer in the list falls through to the lens rule. With A (front)
// and B (back), remembering "A" gives 0, while remembering an absent "C" gives 1. The result is a
// position in this list, which is why the name is stored and not the index.
std::optional<int> CameraCapturePage::chooseCamera(const std::vector<CameraDescription>& cameras,
                                                   const std::optional<QString>& remembered) {
    if (cameras.empty()) return std::nullopt;
    if (remembered) {
        for (std::size_t i = 0; i < cameras.size(); ++i)
            if (cameras[i].name == *remembered) return int(i);
    }
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].lens == LensDirection::back) return int(i);
    return 0;
}

// Ends the page once; later calls return at the flag. Deletion is deferred because this can run
// inside the page's own button click, key event or coroutine. The callback is moved out of done_
// and called last, when the page is already hidden and the focus handed back, so whatever it does
// meets a page that has finished closing.
void CameraCapturePage::close(std::optional<QByteArray> result) {
    if (closed_) return;
    closed_ = true;
    // The camera goes at once; nothing waits for it.
    if (camera_) camera_->release();
    // An open review answers none from its destructor. That wakes the waiting onShutter, which
    // then finds the page closed or gone and returns without touching it.
    if (review_) review_->deleteLater();
    if (calibrationPage_) calibrationPage_->deleteLater();
    hide();
    restoreFocus();
    deleteLater();
    if (Done done = std::exchange(done_, {})) done(std::move(result));
}

QCoro::Task<void> CameraCapturePage::bootstrap() {
    // Becomes null when the page is deleted during a wait. It has to be tested before closed_,
    // since reading closed_ through a dead page would be invalid.
    QPointer<CameraCapturePage> self(this);
    try {
        auto listing = service_.availableCameras();
        std::vector<CameraDescription> cameras = co_await listing;
        if (!self || closed_) co_return;
        if (cameras.empty()) {
            errorText_ = QStringLiteral("No cameras available");
            sync();
            co_return;
        }
        const std::optional<QString> remembered =
            prefs_ ? prefs::read(*prefs_, prefs::kCameraCaptureIndex) : std::optional<QString>();
        cameras_ = std::move(cameras);
        // The dereference relies on the empty list having returned above: chooseCamera gives no
        // value for an empty list alone.
        index_ = *chooseCamera(cameras_, remembered);
        sync();
        auto opening = initCamera(cameras_[std::size_t(index_)]);
        co_await opening;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("camera bootstrap failed: ") + quirn::errorText(e));
        if (self && !closed_) {
            errorText_ = QStringLiteral("Camera init failed");
            sync();
        }
    }
}

// Opens a camera and swaps it in when it is ready. The description is taken by value, so it stays
// valid in the coroutine frame across the waits. A failure before the swap leaves the previous
// camera_ in place; the error text is recorded, but paintEvent shows it just when no camera is
// ready.
QCoro::Task<void> CameraCapturePage::initCamera(CameraDescription description) {
    QPointer<CameraCapturePage> self(this);
    try {
        // Held locally until it is initialised, so the preview and shutter keep using the old
        // camera in the meantime and a failed opening never reaches camera_.
        std::unique_ptr<CameraHandle> fresh = service_.createCamera(description, ResolutionPreset::high);
        auto initialising = fresh->initialize();
        co_await initialising;
        try {
            auto locking = fresh->lockCaptureOrientationPortraitUp();
            co_await locking;
        } catch (const std::exception&) {
            // A refused orientation lock changes nothing we rely on.
        }
        if (!self || closed_) {
            fresh->release();
            co_return;
        }
        // The new handle is in place before the old one is released, so camera_ is not null at any
        // point of a switch.
        std::unique_ptr<CameraHandle> old = std::exchange(camera_, std::move(fresh));
        if (old) old->release();
        // The listener holds the QPointer and not a bare this, so a frame that arrives after the
        // page is gone does nothing.
        camera_->setFrameListener([self] {
            if (self) self->update();
        });
        // Crop and mirror belong to the camera by name. Both are replaced even when nothing is
        // stored, otherwise the last camera's crop would be applied to this one's photos.
        const std::optional<CameraWarp> warp =
            prefs_ ? CameraWarpStore(*prefs_).load(description.name) : std::optional<CameraWarp>();
        const bool mirrored = prefs_ && prefs_->getBool(mirrorKey(description.name)).value_or(false);
        warp_ = warp;
        mirrored_ = mirrored;
        sync();
        if (mirrored) applyMirror(*camera_, true);
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("camera init failed: ") + quirn::errorText(e));
        if (self && !closed_) {
            errorText_ = QStringLiteral("Camera init failed");
            sync();
        }
    }
}

// The two camera errors caught here count as success for the caller, so the preview still flips.
// Another exception travels on: toggleMirror then leaves both the flag and the stored setting as
// they were.
void CameraCapturePage::applyMirror(CameraHandle& camera, bool on) {
    try {
        service_.setMirror(camera.cameraId(), on);
    } catch (const CameraNotImplemented&) {
        // The desktop has no mirror call; the preview is mirrored here all the same.
    } catch (const CameraPlatformError& e) {
        debugPrint(QStringLiteral("setMirror failed: ") + QString::fromUtf8(e.what()));
    }
}

// Nothing is awaited here, so the whole change happens inside the click and no QPointer is needed.
// The setting is stored under the name of the camera at index_.
QCoro::Task<void> CameraCapturePage::toggleMirror() {
    if (!camera_ || cameras_.empty()) co_return;
    const bool on = !mirrored_;
    try {
        applyMirror(*camera_, on);
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("setMirror failed: ") + quirn::errorText(e));
        co_return;
    }
    if (prefs_) prefs_->setBool(mirrorKey(cameras_[std::size_t(index_)].name), on);
    if (!closed_) {
        mirrored_ = on;
        sync();
    }
}

// Steps to the next camera, wrapping at the end: with three cameras, index 2 goes to (2 + 1) % 3 =
// 0. The index moves before the opening starts, so the label already names the camera being opened
// while the switch button shows busy.
QCoro::Task<void> CameraCapturePage::switchCamera() {
    if (switching_ || cameras_.size() < 2) co_return;
    QPointer<CameraCapturePage> self(this);
    switching_ = true;
    index_ = (index_ + 1) % int(cameras_.size());
    sync();
    // A copy in the coroutine frame, since the name is needed again after the wait.
    const CameraDescription next = cameras_[std::size_t(index_)];
    auto opening = initCamera(next);
    co_await opening;
    // Tests for deletion but not for closed_, so a choice made just before closing is still
    // remembered. The flag and the controls are touched further down, and there the page must be
    // open.
    if (!self) co_return;
    // Remembered even when opening failed: initCamera has said so itself.
    if (prefs_) prefs::write(*prefs_, prefs::kCameraCaptureIndex, next.name);
    if (!closed_) {
        switching_ = false;
        sync();
    }
}

// Needs an open camera_, which both callers check first. After its first wait it uses no member,
// so it needs no liveness check of its own; the callers make that check, and they also catch what
// the camera or the straightening throws.
QCoro::Task<QByteArray> CameraCapturePage::takeStraightPhoto() {
    auto taking = camera_->takePicture();
    const QByteArray raw = co_await taking;
    auto straightening = bakeOrientation(raw);
    co_return co_await straightening;
}

// shutterBusy_ stays set from the press until the review is answered, not just while the photo is
// taken. The test here matters for the keyboard, which calls this directly and would otherwise
// start a second photo when a key is held down. After "Use" the flag is not cleared, as the page
// closes.
QCoro::Task<void> CameraCapturePage::onShutter() {
    if (!camera_ || shutterBusy_) co_return;
    QPointer<CameraCapturePage> self(this);
    shutterBusy_ = true;
    sync();
    QByteArray bytes;
    bool warped = false;
    try {
        auto taking = takeStraightPhoto();
        bytes = co_await taking;
        if (!self || closed_) co_return;
        // Without a crop, or with one that changes nothing, the straightened bytes go on as they
        // are and the review is told the photo was not warped.
        if (warp_ && !warp_->isIdentity()) {
            // Decoded for its width and height alone: the crop is scaled to the pixels of this
            // photo, whose size can differ from the preview's. It must be measured after the
            // orientation is baked in, because a quarter turn swaps the two sides.
            QImage probe;
            if (!probe.loadFromData(bytes)) throw std::runtime_error("the photo does not decode");
            const std::array<float, 8> px = warp_->toPixelCorners(probe.width(), probe.height());
            const QList<double> corners(px.begin(), px.end());
            const QByteArray straight = bytes;
            auto warping =
                native::pvWarpJpeg(straight, corners, kWarpWidth, kWarpHeight, quint32(warp_->quarterTurns()));
            bytes = co_await warping;
            warped = true;
        }
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("takePicture failed: ") + quirn::errorText(e));
        if (self && !closed_) {
            // The page stays open after a failed photo, so the shutter has to be freed for another
            // try.
            shutterBusy_ = false;
            sync();
        }
        co_return;
    }
    // The warp was a second wait, so the page may have gone since the check after the photo.
    if (!self || closed_) co_return;
    // Shared between this coroutine and the review's callback, so the answer has somewhere to land
    // whichever of the two is finished first.
    auto pending = std::make_shared<PendingResult<QByteArray>>();
    Log::i(QStringLiteral("Capture"), QStringLiteral("review"),
           nlohmann::ordered_json{{"warped", warped}, {"kb", bytes.size() / 1024}});
    review_ = new CaptureReviewPage(bytes, warped, parentWidget(),
                                    [pending](std::optional<QByteArray> r) { pending->complete(std::move(r)); });
    const std::optional<QByteArray> result = co_await pending->wait();
    if (!self || closed_) co_return;
    review_ = nullptr; // it has closed itself
    // No bytes means another try. The review took the keyboard focus when it opened, and without
    // setFocus the Space and Escape keys would no longer reach this page.
    if (!result) {
        shutterBusy_ = false;
        sync();
        setFocus();
        co_return;
    }
    close(*result);
}

// Photographs the page as the camera sees it, without the current crop, so the calibration page
// can place the corners anywhere in the full picture. It starts from the present crop, or from the
// identity when there is none.
QCoro::Task<void> CameraCapturePage::onCalibrate() {
    if (!camera_ || calibrating_) co_return;
    QPointer<CameraCapturePage> self(this);
    calibrating_ = true;
    sync();
    try {
        auto taking = takeStraightPhoto();
        const QByteArray bytes = co_await taking;
        if (!self || closed_) co_return;
        auto pending = std::make_shared<PendingResult<CameraWarp>>();
        calibrationPage_ = new CameraCalibrationPage(bytes, warp_.value_or(CameraWarp::identity()), parentWidget(),
                                                     [pending](std::optional<CameraWarp> w) { pending->complete(w); });
        const std::optional<CameraWarp> result = co_await pending->wait();
        if (!self || closed_) co_return;
        calibrationPage_ = nullptr; // it has closed itself
        // No result means the calibration was left and the crop stays as it was. An identity
        // result removes the stored entry and empties warp_, which also takes the crop outline off
        // the preview and lets onShutter skip the warp.
        if (result && !cameras_.empty()) {
            const QString name = cameras_[std::size_t(index_)].name;
            if (prefs_) {
                CameraWarpStore store(*prefs_);
                if (result->isIdentity())
                    store.clear(name);
                else
                    store.save(name, *result);
            }
            warp_ = result->isIdentity() ? std::nullopt : result;
        }
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("calibrate failed: ") + quirn::errorText(e));
    }
    // Reached after a result, a cancelled calibration and a failure alike, so the button does not
    // stay busy.
    if (self && !closed_) {
        calibrating_ = false;
        sync();
        setFocus();
    }
}

CaptureReviewPage* CameraCapturePage::review() const {
    return review_.data();
}

CameraCalibrationPage* CameraCapturePage::calibration() const {
    return calibrationPage_.data();
}

// index_ counts from 0 and the label from 1: index 1 of three cameras reads "2/3", a dot and the
// name.
QString CameraCapturePage::cameraLabel() const {
    if (cameras_.empty()) return {};
    return QStringLiteral("%1/%2 \u00b7 %3")
        .arg(index_ + 1)
        .arg(cameras_.size())
        .arg(cameras_[std::size_t(index_)].name);
}

// Has to follow a change to the camera, the flags, the crop or the error text, since the controls
// keep their own copies. It can be called at any time after the constructor has built them. Layout
// comes after the texts and visibility, because place measures the new label.
void CameraCapturePage::sync() {
    const bool ready = cameraReady();
    const bool several = cameras_.size() >= 2;
    mirror_->setVisible(ready);
    mirror_->setActive(mirrored_);
    mirror_->setToolTip(mirrored_ ? QStringLiteral("Disable horizontal mirror (text reads left-to-right)")
                                  : QStringLiteral("Enable horizontal mirror (selfie view)"));
    switch_->setVisible(several);
    switch_->setBusy(switching_);
    switch_->setEnabled(!switching_);
    label_->setVisible(ready && several);
    label_->setText(cameraLabel());
    calibrate_->setVisible(ready);
    calibrate_->setActive(warp_.has_value());
    calibrate_->setBusy(calibrating_);
    calibrate_->setEnabled(!calibrating_);
    calibrate_->setToolTip(warp_ ? QStringLiteral("Adjust crop / rotation") : QStringLiteral("Set crop region"));
    hint_->setVisible(ready);
    shutter_->setBusy(shutterBusy_);
    place();
    update();
}

void CameraCapturePage::place() {
    const int w = width();
    const int h = height();
    back_->move(16, 16);
    const int right = w - 16 - GlassCircle::kSize;
    switch_->move(right, 16);
    // With a single camera the switch button is hidden and the mirror button takes its corner.
    mirror_->move(cameras_.size() >= 2 ? right - 12 - GlassCircle::kSize : right, 16);
    title_->adjustSize();
    title_->move((w - title_->width()) / 2, 28);
    label_->adjustSize();
    // Keeps the centred label clear of the two round buttons on the right, with the same room left
    // free on the other side. Lowering the maximum also shrinks a label that is already wider, so
    // the width read on the next line is the final one.
    label_->setMaximumWidth(std::max(80, w - 2 * (16 + 2 * GlassCircle::kSize + 24)));
    label_->move((w - label_->width()) / 2, title_->y() + title_->height() + 10);
    shutter_->move((w - Shutter::kSize) / 2, h - 40 - Shutter::kSize);
    calibrate_->move(shutter_->x() - 40 - GlassCircle::kSize,
                     shutter_->y() + (Shutter::kSize - GlassCircle::kSize) / 2);
    hint_->adjustSize();
    hint_->move((w - hint_->width()) / 2, shutter_->y() - 16 - hint_->height());
}

void CameraCapturePage::resizeEvent(QResizeEvent*) {
    place();
}

void CameraCapturePage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // At a desk the keyboard is the quickest shutter.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto running = onShutter();
        return;
    }
    FullScreenPage::keyPressEvent(event);
}

// The largest box with the preview's proportions, centred in the page. A 1280 x 720 preview in an
// 800 x 600 page becomes 800 x 450 with its top at (600 - 450) / 2 = 75. Until the size is known
// the whole page stands in, so there is no division by an empty size.
QRectF CameraCapturePage::previewBox() const {
    const QSize preview = camera_ ? camera_->previewSize() : QSize();
    if (preview.isEmpty()) return QRectF(rect());
    QSizeF fit = QSizeF(preview).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
}

void CameraCapturePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    const PalettePtr palette = MockPalette::darkBase();
    const bool ready = cameraReady();
    if (ready) {
        const QImage frame = camera_->previewFrame();
        if (!frame.isNull()) {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QRectF box = previewBox();
            // Flips about the middle of the box, as x becomes 2 * centre - x: in a box from 100 to
            // 700 the centre is 400, and 100 lands on 700. The flip is inside save and restore so
            // that the guide and the text are not reversed.
            if (mirrored_) {
                p.translate(box.center().x() * 2, 0);
                p.scale(-1, 1);
            }
            p.drawImage(box, frame);
            p.restore();
        }
        // The framing guide.
        p.setPen(QPen(withAlpha(palette->accent, 0.9), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(width() * 0.08, height() * 0.18, width() * 0.84, height() * 0.60));
        if (warp_) {
            // The stored crop over the preview, the world outside it darkened.
            const QRectF box = previewBox();
            QPolygonF quad;
            for (const QPointF& c : warp_->corners())
                quad << QPointF(box.left() + c.x() * box.width(), box.top() + c.y() * box.height());
            // Under the odd-even rule the area inside the crop is enclosed twice and stays clear,
            // while the rest of the preview box is enclosed once and is darkened.
            QPainterPath shade;
            shade.setFillRule(Qt::OddEvenFill);
            shade.addRect(box);
            shade.addPolygon(quad);
            shade.closeSubpath();
            p.fillPath(shade, QColor(0, 0, 0, 102));
            // The brush is still empty from the framing guide, so the crop is outlined and not
            // filled.
            p.setPen(QPen(palette->accent, 2));
            p.drawPolygon(quad);
            if (warp_->quarterTurns() != 0) {
                QFont f = font();
                f.setPixelSize(12);
                f.setWeight(QFont::DemiBold);
                p.setFont(f);
                const QString text = QStringLiteral("\u21bb %1\u00b0").arg(warp_->quarterTurns() * 90);
                const QSizeF t = p.fontMetrics().size(0, text);
                // Hangs near the crop's second corner. The extra 10 and 4 pixels are the text's
                // margins, which the adjusted(5, 2, 0, 0) below uses to inset it by half.
                const QRectF tag(quad[1].x() - 50, quad[1].y() + 8, t.width() + 10, t.height() + 4);
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(palette->accent, 0.8));
                p.drawRoundedRect(tag, 4, 4);
                p.setPen(QColor(0xFF3A2708));
                p.drawText(tag.adjusted(5, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
            }
        }
    } else if (errorText_) {
        p.setPen(palette->muted);
        QFont f = font();
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, *errorText_);
    } else {
        // Neither ready nor failed: the cameras are still being listed or opened.
        paintProgressRing(p, QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), palette->accent);
    }
    // Shades at the top and bottom so the controls read over any picture.
    QLinearGradient top(0, 0, 0, kTopShade);
    top.setColorAt(0, QColor(0, 0, 0, 200));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, width(), kTopShade), top);
    // Runs upwards from the bottom edge, so the darkest end lies under the shutter and it fades
    // out towards the picture.
    QLinearGradient bottom(0, height(), 0, height() - kBottomShade);
    bottom.setColorAt(0, QColor(0, 0, 0, 200));
    bottom.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, height() - kBottomShade, width(), kBottomShade), bottom);
}

} // namespace quirn
