/*
 * A page that takes pen strokes, reads them with a recogniser and a vision model, and offers a
 * continuation as faint text and ink. Lifting the pen starts a timer, recognition follows, its
 * result starts a second timer, and that one asks for a completion and then for strokes of it;
 * accepting those feeds them back into recognition. The work runs in coroutines on the page's own
 * state, so after a wait each checks a QPointer before touching the page, and predictions also
 * compare a generation stamp. refresh() brings banner, card and pills up to date, while
 * bumpRepaint() redraws the ink.
 */
#include "lab/writing_lab.h"

#include "bridge/api/gemma_api.h"
#include "bridge/api/genink_api.h"
#include "bridge/api/inkscript_api.h"
#include "bridge/api/inkvision_api.h"
#include "bridge/api/inkwrite_api.h"
#include "canvas/recognition/ink_geometry.h"
#include "canvas/recognition/model_store.h"
#include "canvas/recognition/packaged_assets.h"
#include "canvas/recognition/recognisers.h"
#include "lab/lab_widgets.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QHBoxLayout>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <exception>

namespace quirn::lab {

using recognition::ModelStore;

// Binds each slot to the native bridge. The page calls the models only through these functions, so
// another set can be handed to its constructor.
WritingLabModels WritingLabModels::onDevice() {
    // Plain forwarding: none of these is a coroutine of its own, so nothing outlives the page here.
    WritingLabModels m;
    m.inkwriteLoad = [](QByteArray model, QString charset, QString charLm) {
        return native::inkwriteLoad(model, charset, charLm);
    };
    m.inkwriteRecognize = [](Points p, Counts c) { return native::inkwriteRecognize(p, c); };
    m.inkscriptLoad = [](QString file) { return native::inkscriptLoad(file); };
    m.inkscriptClassify = [](Points p, Counts c) { return native::inkscriptClassify(p, c); };
    m.inkvisionLoad = [](QString folder, native::InkScript script) { return native::inkvisionLoad(folder, script); };
    m.inkvisionLoadedScript = [] { return native::inkvisionLoadedScript(); };
    m.inkvisionRead = [](Points p, Counts c) { return native::inkvisionRead(p, c); };
    m.gemmaLoad = [](QString folder) { return native::gemmaLoad(folder); };
    m.gemmaComplete = [](QString prompt) { return native::gemmaComplete(prompt); };
    m.geninkLoad = [](QString folder) { return native::geninkLoad(folder); };
    m.geninkStrokes = [](QString word) { return native::geninkStrokes(word); };
    return m;
}

namespace {

// Width kept free at the right of the banner and the card, used by layoutOverlays.
constexpr int kOverlayRightInset = 120;
// The budget for the whole probe, lookup and connecting together, not for each step.
constexpr int kHostProbeMs = 3000;

// Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be null.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Whether anything answers at the model host of `base` (a set's download address): a failed
// download from a host that never answered says nothing a student can act on, a host that cannot
// be reached does.
QCoro::Task<bool> modelHostAnswers(QString base) {
    const QUrl url(base);
    // An address that cannot be parsed or has no host counts as not answering, without opening a
    // socket.
    if (!url.isValid() || url.host().isEmpty()) co_return false;
    QTcpSocket socket;
    // A port in the address wins; otherwise it is 443 for https and 80 for anything else.
    socket.connectToHost(url.host(), quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80)));
    // Until it connects, is refused (back to unconnected) or the time is up.
    QElapsedTimer waited;
    waited.start();
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        // The wait shrinks with the time used: if the lookup took 1000 ms, 2000 ms are left for
        // connecting.
        const qint64 left = kHostProbeMs - waited.elapsed();
        if (left <= 0) co_return false;
        auto changing = qCoro(&socket, &QAbstractSocket::stateChanged, std::chrono::milliseconds(left));
        // An empty result means the time ran out. Otherwise the state has changed and the loop
        // looks at it again, since lookup and connecting are separate states.
        if (!co_await changing) co_return false;
    }
    co_return socket.state() == QAbstractSocket::ConnectedState;
}

// A small icon painted in one colour.
QWidget* iconBox(DeskGlyph glyph, QColor color, QWidget* parent) {
    // Glyph and colour are captured by value because the painter runs long after this function has
    // returned.
    auto* box = new PaintBox(
        [glyph, color](QPainter& p, QSizeF size) { paintDeskGlyph(p, glyph, QRectF(QPointF(), size), color); }, 0,
        parent, 0);
    box->setFixedSize(18, 18);
    return box;
}

} // namespace

// --- pieces of the page ------------------------------------------------------------------------------

// Text of one or more runs, each in its own colour and slant, wrapped onto at most two lines and
// cut with an ellipsis past them.
class WritingLabPage::TwoLineText : public QWidget {
public:
    struct Run {
        QString text;
        QColor color;
        bool italic = false;
    };

    // The height depends on the width through wrapping, so the size policy has to say so for
    // layouts to ask heightForWidth.
    TwoLineText(int px, QWidget* parent) : QWidget(parent) {
        QFont f = font();
        f.setPixelSize(px);
        setFont(f);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setRuns(std::vector<Run> runs) {
        runs_ = std::move(runs);
        // New text may need one line instead of two, so the layout is told as well as the painter.
        updateGeometry();
        update();
    }
    QString text() const {
        QString all;
        for (const Run& r : runs_) all += r.text;
        return all;
    }

    bool hasHeightForWidth() const override { return true; }
    // Uses the same lay() as painting, so the height asked for matches what is drawn.
    int heightForWidth(int w) const override {
        QTextLayout layout;
        return int(std::ceil(lay(layout, w)));
    }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QTextLayout layout;
        lay(layout, width());
        layout.draw(&p, QPointF(0, 0));
    }

private:
    // Lays the runs out in `layout` at `width`, cut to two lines; gives the height used.
    double lay(QTextLayout& layout, int width) const {
        // The runs are laid out as one string, and their colours and slants are put on as ranges.
        // That lets a line break fall anywhere, also inside a run.
        const QString all = text();
        // Lays out the first `length` characters, with an ellipsis after them when `cut`; gives
        // the lines and the height.
        const auto fill = [&](int length, bool cut) {
            // Each try sets the text, formats and lines anew, so the layout always holds the
            // latest try only.
            const QString shown = all.left(length) + (cut ? QString(QChar(0x2026)) : QString());
            layout.clearLayout();
            layout.setText(shown);
            layout.setFont(font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            QList<QTextLayout::FormatRange> formats;
            int at = 0;
            for (const Run& r : runs_) {
                QTextLayout::FormatRange range;
                range.start = at;
                // A run past the cut gets a negative length and is dropped below. With runs of 5
                // and 6 characters cut at 8, the ranges are 5 and 3 long, and the ellipsis then
                // makes the second 4.
                range.length = std::min(int(r.text.size()), length - at);
                range.format.setForeground(r.color);
                range.format.setFontItalic(r.italic);
                if (range.length > 0) formats.push_back(range);
                at += int(r.text.size());
            }
            // The ellipsis takes the look of the run it cuts.
            if (cut && !formats.isEmpty()) formats.back().length += 1;
            layout.setFormats(formats);
            layout.beginLayout();
            double y = 0;
            int lines = 0;
            for (;;) {
                QTextLine line = layout.createLine();
                if (!line.isValid()) break;
                // Never below 1, because a widget that has no size yet has width 0.
                line.setLineWidth(std::max(1, width));
                line.setPosition(QPointF(0, y));
                y += line.height();
                ++lines;
            }
            layout.endLayout();
            return std::pair<int, double>(lines, y);
        };
        const auto [lines, height] = fill(int(all.size()), false);
        if (lines <= 2) return height;
        // The longest beginning that, with an ellipsis, still fits on two lines.
        int lo = 0, hi = int(all.size());
        // Binary search over the length to keep. Mid is rounded up: with lo 5 and hi 6 it tries 6,
        // so the range shrinks either way, whereas rounding down would try 5 again and again.
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (fill(mid, true).first <= 2)
                lo = mid;
            else
                hi = mid - 1;
        }
        while (lo > 0 && all[lo - 1].isSpace()) --lo;
        // Has to run again even though lo was tried before: the layout still holds the last try,
        // which may have been one that was too long, and spaces before the ellipsis have been
        // taken off.
        return fill(lo, true).second;
    }

    std::vector<Run> runs_;
};

// The ink area: the whole page, which takes every pointer as a pen. It paints only when asked.
class WritingLabPage::InkArea : public LabPenSurface {
public:
    InkArea(WritingLabPage& page, QWidget* parent) : LabPenSurface(parent), page_(page) {
        setObjectName(QStringLiteral("writingInk"));
        // Promises Qt that each repaint covers the whole widget, so Qt does not erase it first.
        // The fill in paintEvent keeps that promise.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), page_.palette_->paper);
        page_.paintInk(p);
    }
    // The page holds all stroke state; this surface only passes the pen on and asks the page
    // whether it is down.
    void penDown(QPointF at) override { page_.penDown(at); }
    void penMove(QPointF at) override { page_.penMove(at); }
    void penUp(std::optional<QPointF>) override { page_.penUp(); }
    bool penIsDown() const override { return page_.drawing(); }

private:
    WritingLabPage& page_;
};

// --- the page ---------------------------------------------------------------------------------------------

WritingLabPage::WritingLabPage(PalettePtr palette, QWidget* parent, WritingLabModels models, QString supportDir)
    : QWidget(parent), palette_(std::move(palette)), models_(std::move(models)), supportDir_(std::move(supportDir)),
      microsNow_(&steadyMicros), routerStore_(recognition::scriptRouterStore(supportDir_)),
      visionStore_(recognition::latinVisionStore(supportDir_)) {
    setObjectName(QStringLiteral("writingLab"));
    inkArea_ = new InkArea(*this, this);

    // The banner: it lets the pen through to the ink below.
    auto* banner = new LabCard(palette_, this);
    banner->setAttribute(Qt::WA_TransparentForMouseEvents);
    banner->column()->setContentsMargins(14, 10, 14, 10);
    auto* bannerRow = new QHBoxLayout();
    bannerRow->setSpacing(10);
    bannerRow->addWidget(iconBox(DeskGlyph::gesture, palette_->muted, banner), 0, Qt::AlignTop);
    bannerText_ = new TwoLineText(16, banner);
    bannerRow->addWidget(bannerText_, 1);
    auto* bannerSpinner = new LabSpinner(palette_->accent, banner, 2);
    bannerSpinner->hide();
    bannerSpinner_ = bannerSpinner;
    bannerRow->addWidget(bannerSpinner_, 0, Qt::AlignTop);
    banner->column()->addLayout(bannerRow);
    banner_ = banner;

    // The status card of the vision models.
    auto* card = new LabCard(palette_, this);
    card->setObjectName(QStringLiteral("visionCard"));
    card->column()->setContentsMargins(14, 8, 10, 8);
    auto* cardRow = new QHBoxLayout();
    cardRow->setSpacing(10);
    cardRow->addWidget(iconBox(DeskGlyph::imageSearch, palette_->muted, card), 0, Qt::AlignVCenter);
    cardText_ = new TwoLineText(14, card);
    cardRow->addWidget(cardText_, 1, Qt::AlignVCenter);
    cardSpinner_ = new LabSpinner(palette_->muted, card, 2);
    cardSpinner_->hide();
    cardRow->addWidget(cardSpinner_, 0, Qt::AlignVCenter);
    fetch_ = new LabButton(QStringLiteral("Fetch"), DeskGlyph::download, palette_->faint, palette_->ink, card);
    fetch_->setObjectName(QStringLiteral("fetchPill"));
    // A QCoro task starts at once and runs on after its handle is gone, so dropping the local here
    // does not stop the download.
    connect(fetch_, &QAbstractButton::clicked, this, [this] { auto fetching = fetchVision(); });
    cardRow->addWidget(fetch_, 0, Qt::AlignVCenter);
    card->column()->addLayout(cardRow);
    card_ = card;

    // The pills.
    pills_ = new QWidget(this);
    auto* pillRow = new QHBoxLayout(pills_);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(8);
    accept_ = new LabButton(QStringLiteral("Accept"), DeskIcon::check, palette_->accent, palette_->paper, pills_);
    accept_->setObjectName(QStringLiteral("acceptPill"));
    connect(accept_, &QAbstractButton::clicked, this, [this] { acceptGhost(); });
    pillRow->addWidget(accept_);
    clear_ = new LabButton(QStringLiteral("Clear"), DeskIcon::bin, palette_->faint, palette_->ink, pills_);
    clear_->setObjectName(QStringLiteral("clearPill"));
    connect(clear_, &QAbstractButton::clicked, this, [this] { clear(); });
    pillRow->addWidget(clear_);

    // Comes after all widgets exist, because refresh() and the layout it calls use the banner,
    // card, pills and ink area.
    refresh();
    // The three loads start together, each reports its own end, and the page can be drawn on
    // meanwhile. Recognition stays off until loadModel is through.
    auto loadingModel = loadModel();
    auto loadingGemma = loadGemma();
    auto loadingGenink = loadGenink();
}

// The timer callbacks hold a bare this, so the timers are dropped first. Coroutines still waiting
// find their QPointer empty when they resume.
WritingLabPage::~WritingLabPage() {
    recognizeTimer_.reset();
    predictTimer_.reset();
}

// The source counts in microseconds. startedUs_ comes from the source in use when the clock
// starts, so changing it while the clock runs would mix two time lines.
void WritingLabPage::setStopwatchSource(std::function<qint64()> microsNow) {
    microsNow_ = std::move(microsNow);
}

void WritingLabPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutOverlays();
}

// Places everything by hand: ink over the whole page, banner and card at the top, pills at the
// bottom right. A page 1000 wide gives the banner 1000 - 16 - 120 = 864. It runs on resize and at
// the end of refresh(), because new text changes the heights.
void WritingLabPage::layoutOverlays() {
    inkArea_->setGeometry(rect());
    // The window's caption buttons and the shell's close button stand at the top right: the
    // banner and the card end short of them.
    const int w = std::max(0, width() - 16 - kOverlayRightInset);
    banner_->setGeometry(16, 16, w,
                         banner_->heightForWidth(w) > 0 ? banner_->heightForWidth(w) : banner_->sizeHint().height());
    card_->setGeometry(16, 76, w, card_->heightForWidth(w) > 0 ? card_->heightForWidth(w) : card_->sizeHint().height());
    const QSize pills = pills_->sizeHint();
    pills_->setGeometry(width() - 16 - pills.width(), height() - 16 - pills.height(), pills.width(), pills.height());
}

// --- the stopwatch --------------------------------------------------------------------------------

void WritingLabPage::startStopwatch() {
    // A second start is ignored, so times keep growing across strokes and pauses on one time line
    // until clear() resets it.
    if (clockRunning_) return;
    clockRunning_ = true;
    startedUs_ = microsNow_();
}

double WritingLabPage::stopwatchMs() {
    // Time since the first stroke, pauses included, from microseconds to milliseconds: 2500
    // becomes 2.5.
    const qint64 us = elapsedUs_ + (clockRunning_ ? microsNow_() - startedUs_ : 0);
    return double(us) / 1000.0;
}

// --- capture --------------------------------------------------------------------------------------

void WritingLabPage::penDown(QPointF p) {
    startStopwatch();
    // A new stroke makes the awaited continuation out of date: the timer goes, and the new
    // generation makes a completion already under way drop its result.
    predictTimer_.reset();
    newGeneration();
    const bool hadGhost = !ghostText_.isEmpty() || !ghostInk_.empty();
    if (hadGhost) {
        ghostText_.clear();
        ghostInk_.clear();
    }
    strokes_.push_back(CapStroke{{p}, {stopwatchMs()}});
    // Kept as an index, not a pointer, because adding a stroke can move the vector's contents.
    current_ = strokes_.size() - 1;
    refresh();
    bumpRepaint();
}

void WritingLabPage::penMove(QPointF p) {
    // Moves without a pen-down before them, or after clear() in mid-stroke, have no stroke to go
    // to.
    if (!current_) return;
    CapStroke& s = strokes_[*current_];
    s.points.push_back(p);
    s.times.push_back(stopwatchMs());
    bumpRepaint();
}

void WritingLabPage::penUp() {
    // The stroke itself stays in strokes_; only the mark that it is being written goes.
    current_.reset();
    scheduleRecognize();
}

// Empties the page and its reading. It also removes error_, which otherwise keeps recognize() from
// running.
void WritingLabPage::clear() {
    recognizeTimer_.reset();
    strokes_.clear();
    current_.reset();
    result_.reset();
    ghostText_.clear();
    ghostInk_.clear();
    error_.reset();
    clockRunning_ = false;
    elapsedUs_ = 0;
    refresh();
    bumpRepaint();
}

// --- loads -------------------------------------------------------------------------------------------

void WritingLabPage::startLoadDone() {
    // Called once by each load as it ends, whether it worked or not, and does not go below zero.
    if (startLoads_ > 0) --startLoads_;
}

// Reads the packaged model, its character set and its language model, then loads them together. A
// failure of any of these ends up in error_, which shows in the banner.
QCoro::Task<void> WritingLabPage::loadModel() {
    QPointer<WritingLabPage> self(this);
    std::exception_ptr failure;
    try {
        const QByteArray model =
            recognition::readPackagedAsset(QStringLiteral("assets/models/scribane-text-ctc-v0.1.0.onnx"));
        const QString charset = QString::fromUtf8(
            recognition::readPackagedAsset(QStringLiteral("assets/models/scribane-text-ctc-v0.1.0.charset.txt")));
        const QString charLm = QString::fromUtf8(
            recognition::readPackagedAsset(QStringLiteral("assets/models/scribane-charlm-order6-v0.1.0.json")));
        auto loading = models_.inkwriteLoad(model, charset, charLm);
        co_await loading;
    } catch (...) {
        // Kept rather than handled here, because writing it to the page has to wait for the check
        // that the page still exists.
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Cleared after a failure as well, so the banner stops saying that it loads; error_ then keeps
    // recognition off.
    loadingRecognizer_ = false;
    if (failure) error_ = QStringLiteral("load: ") + failureText(failure);
    startLoadDone();
    refresh();
}

// Optional, unlike the recogniser: a missing folder or a failed load goes to the log only, and
// predict() stays idle while gemmaReady_ is false.
QCoro::Task<void> WritingLabPage::loadGemma() {
    QPointer<WritingLabPage> self(this);
    const QString folder =
        (supportDir_.isEmpty() ? resolveSupportDir() : supportDir_) + QStringLiteral("/models/gemma-3-270m");
    if (!modelDirExists(folder)) {
        debugPrint(QStringLiteral("[WritingLab] gemma model not found at ") + folder +
                   QStringLiteral(" — ghost text off"));
        startLoadDone();
        co_return;
    }
    try {
        auto loading = models_.gemmaLoad(folder);
        co_await loading;
        if (self) gemmaReady_ = true;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[WritingLab] gemma load failed: ") + errorText(e));
    }
    // Reached after a failure too, so the count of starting loads still goes down.
    if (self) startLoadDone();
}

// Works like loadGemma for the model that writes strokes. Without it the continuation appears as
// text but not as ink.
QCoro::Task<void> WritingLabPage::loadGenink() {
    QPointer<WritingLabPage> self(this);
    const QString folder =
        (supportDir_.isEmpty() ? resolveSupportDir() : supportDir_) + QStringLiteral("/models/text2ink");
    if (!modelDirExists(folder)) {
        debugPrint(QStringLiteral("[WritingLab] text2ink model not found at ") + folder +
                   QStringLiteral(" — ghost ink off"));
        startLoadDone();
        co_return;
    }
    try {
        auto loading = models_.geninkLoad(folder);
        co_await loading;
        if (self) generatorReady_ = true;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[WritingLab] genink load failed: ") + errorText(e));
    }
    if (self) startLoadDone();
}

// --- recognition ----------------------------------------------------------------------------------

void WritingLabPage::scheduleRecognize() {
    // There is one timer slot, so the timer of a new pen lift takes the place of the one before.
    // The ink is read when the timer fires, not now.
    recognizeTimer_ = Clock::instance().after(kRecognizeDelayMs, [this] { auto running = recognize(); });
}

// Reads all strokes on the page anew, not just the latest. A call during the loading of the model,
// after an error or while another recognition runs returns without being queued.
QCoro::Task<void> WritingLabPage::recognize() {
    if (loadingRecognizer_ || error_ || recognizing_) co_return;
    const ModelInk ink = flattenAll(strokes_);
    if (ink.isEmpty()) co_return;
    QPointer<WritingLabPage> self(this);
    recognizing_ = true;
    refresh();
    try {
        auto reading = models_.inkwriteRecognize(ink.points, ink.counts);
        native::Recognition read = co_await reading;
        if (!self) co_return;
        result_ = std::move(read);
        // The word boxes are part of the ink painting, which refresh() does not redraw.
        bumpRepaint();
        schedulePredict();
    } catch (const std::exception& e) {
        if (!self) co_return;
        error_ = QStringLiteral("recognize: ") + errorText(e);
    }
    // Cleared before the vision reading, which has its own mark, so the next recognition need not
    // wait for that slower chain. The vision reading follows even when the recogniser failed.
    recognizing_ = false;
    refresh();
    auto vision = readWithVision();
    co_await vision;
}

// Makes the shared slot hold this page's script again, since another user may have loaded a
// different one. The caller must hold the vision lock, or the slot could change again before the
// reading. It returns quietly when the page is gone, so the caller checks that itself.
QCoro::Task<void> WritingLabPage::holdVisionSlot() {
    QPointer<WritingLabPage> self(this);
    auto asking = models_.inkvisionLoadedScript();
    const std::optional<QString> loaded = co_await asking;
    if (!self || (loaded && *loaded == visionScript_)) co_return;
    auto loading = models_.inkvisionLoad(visionStore_->directory(), native::inkScriptFromName(visionScript_));
    co_await loading;
}

// Reads the strokes with the vision model in three steps under one lock: find the script and
// change model if needed, make sure the slot holds that model, then read word group by word group.
// Returns at once when no model is loaded or a reading is under way.
QCoro::Task<void> WritingLabPage::readWithVision() {
    if (!vision_.loaded || reading_) co_return;
    // Position in boxes to index in the strokes. Strokes without points are left out, so the two
    // differ: with stroke 1 empty, taken is {0, 2} and box 1 means stroke 2.
    std::vector<int> taken;
    std::vector<recognition::InkBox> boxes;
    for (size_t i = 0; i < strokes_.size(); ++i) {
        const std::vector<QPointF>& pts = strokes_[i].points;
        if (pts.empty()) continue;
        double l = pts[0].x(), t = pts[0].y(), r = l, b = t;
        for (const QPointF& p : pts) {
            l = std::min(l, p.x());
            t = std::min(t, p.y());
            r = std::max(r, p.x());
            b = std::max(b, p.y());
        }
        taken.push_back(int(i));
        // Stored as left, top, width and height, not as edges.
        boxes.push_back({l, t, r - l, b - t});
    }
    if (taken.empty()) co_return;
    // The reading works on the strokes as they are now; a pen that writes on meanwhile is read next time.
    const std::vector<CapStroke> strokes = strokes_;
    QPointer<WritingLabPage> self(this);
    reading_ = true;
    refresh();
    try {
        // The core has one vision slot, which page recognition uses too.
        auto locking = recognition::visionSlotLock().acquire();
        const recognition::AsyncLock::Held held = co_await locking;
        if (!self) co_return;
        // Without the router the script stays the one chosen before and no detection is shown.
        if (routerLoaded_) {
            const ModelInk all = flattenStrokes(strokes, taken);
            auto classifying = models_.inkscriptClassify(all.points, all.counts);
            const native::ScriptGuess guess = co_await classifying;
            if (!self) co_return;
            vision_.detectedScript = guess.script;
            vision_.scriptConfidence = guess.confidence;
            refresh();
            if (guess.script != visionScript_) {
                std::unique_ptr<ModelStore> store = recognition::storeForScript(guess.script, supportDir_);
                // A null store means there is no model for that script. The reading ends with a
                // message, and the current model stays loaded.
                if (!store) {
                    vision_.error = QStringLiteral("no recogniser for ") + guess.script;
                    // Set by hand on each early return, because the line at the end of the
                    // function is not reached; left on, it would block all later readings.
                    reading_ = false;
                    refresh();
                    co_return;
                }
                auto checking = store->isReady();
                const bool ready = co_await checking;
                if (!self) co_return;
                if (!ready) {
                    vision_.error = guess.script + QStringLiteral(" needs its model — press Fetch");
                    // The missing script's store becomes the current one and loaded is dropped.
                    // That brings the Fetch button back, and pressing it downloads exactly this
                    // model.
                    visionStore_ = std::move(store);
                    visionScript_ = guess.script;
                    vision_.loaded = false;
                    reading_ = false;
                    refresh();
                    co_return;
                }
                auto loading = models_.inkvisionLoad(store->directory(), native::inkScriptFromName(guess.script));
                co_await loading;
                if (!self) co_return;
                // Changed only after the load went through. If it throws, store and script still
                // name the model used before.
                visionStore_ = std::move(store);
                visionScript_ = guess.script;
            }
        }
        // Needed even when the script has not changed, because the slot may have been used by
        // others since the last reading.
        auto holding = holdVisionSlot();
        co_await holding;
        if (!self) co_return;
        QStringList words;
        double firstMs = 0, secondMs = 0;
        int tokens = 0;
        bool cutOff = false;
        const std::vector<std::vector<int>> groups = recognition::wordGroups(boxes);
        for (const std::vector<int>& group : groups) {
            std::vector<int> indices;
            // Groups hold positions in boxes, so they go through taken to reach the strokes.
            for (int b : group) indices.push_back(taken[size_t(b)]);
            // Taken from the copy made at the start: clear() may have emptied strokes_ during one
            // of the waits, and the indices would then point past its end.
            const ModelInk part = flattenStrokes(strokes, indices);
            auto reading = models_.inkvisionRead(part.points, part.counts);
            const native::InkVisionReading r = co_await reading;
            if (!self) co_return;
            if (!r.text.isEmpty()) words << r.text;
            firstMs += r.firstMs;
            secondMs += r.secondMs;
            tokens += int(r.tokenCount);
            // One group that hit the token limit marks the whole reading as cut off.
            cutOff = cutOff || r.hitTokenCap;
        }
        // The figures are written together after the last group, so a reading that throws halfway
        // leaves the previous text in place.
        vision_.groupCount = int(groups.size());
        vision_.text = words.join(u' ');
        vision_.firstMs = firstMs;
        vision_.secondMs = secondMs;
        vision_.tokenCount = tokens;
        vision_.cutOff = cutOff;
        vision_.read = true;
    } catch (const std::exception& e) {
        if (!self) co_return;
        vision_.error = errorText(e);
    }
    reading_ = false;
    refresh();
}

namespace {

// The line for a download that failed because no model host answered, or none when one did. Only
// the store's address is read, before the first wait: the store may go with its page meanwhile.
QCoro::Task<std::optional<QString>> unreachableHost(ModelStore& store) {
    auto addressing = store.baseUrl();
    const QString base = co_await addressing;
    auto probing = modelHostAnswers(base);
    if (co_await probing) co_return std::nullopt;
    co_return QString::fromUtf8(WritingLabPage::kNoModelHost);
}

} // namespace

// Downloads and loads what the vision reading needs: first the router, if it is not loaded yet,
// then the model of the current script. A failure at any step ends in the catch below as the
// card's error, and Fetch can be pressed again.
QCoro::Task<void> WritingLabPage::fetchVision() {
    if (vision_.fetching) co_return;
    QPointer<WritingLabPage> self(this);
    vision_.fetching = true;
    vision_.error.reset();
    vision_.filesDone = 0;
    vision_.filesTotal = 0;
    refresh();
    try {
        // Stays loaded for the life of the page, so a second fetch for another script goes
        // straight to the model.
        if (!routerLoaded_) {
            auto fetchingRouter = routerStore_->fetch();
            const bool ok = co_await fetchingRouter;
            if (!self) co_return;
            if (!ok) {
                // The host is probed only after a failed download, to choose between the message
                // about an unreachable host and the general one.
                auto asking = unreachableHost(*routerStore_);
                const std::optional<QString> why = co_await asking;
                if (!self) co_return;
                // Thrown so that it takes the same way out as a model that throws: the catch sets
                // the error, and fetching is switched off after it.
                throw std::runtime_error(why ? why->toStdString() : "router download failed");
            }
            auto loading = models_.inkscriptLoad(routerStore_->directory() + QStringLiteral("/router.onnx"));
            co_await loading;
            if (!self) co_return;
            routerLoaded_ = true;
        }
        // Progress can arrive after the page has closed, so the callback holds the QPointer
        // instead of this.
        auto fetching = visionStore_->fetch([self](int done, int total) {
            if (!self) return;
            self->vision_.filesDone = done;
            self->vision_.filesTotal = total;
            self->refresh();
        });
        const bool ok = co_await fetching;
        if (!self) co_return;
        if (!ok) {
            auto asking = unreachableHost(*visionStore_);
            const std::optional<QString> why = co_await asking;
            if (!self) co_return;
            throw std::runtime_error(why ? why->toStdString() : "download failed — see the log for which file");
        }
        // Loading replaces what the shared slot holds, so it must not happen during someone's
        // reading. The lock is taken only after the download, which therefore does not hold up
        // other users.
        auto locking = recognition::visionSlotLock().acquire();
        const recognition::AsyncLock::Held held = co_await locking;
        if (!self) co_return;
        auto loading = models_.inkvisionLoad(visionStore_->directory(), native::inkScriptFromName(visionScript_));
        co_await loading;
        if (!self) co_return;
        // Opens the way for readWithVision() and hides the Fetch button.
        vision_.loaded = true;
    } catch (const std::exception& e) {
        if (!self) co_return;
        vision_.error = errorText(e);
    }
    vision_.fetching = false;
    refresh();
}

// --- ghost text and ghost ink ---------------------------------------------------------------------

quint64 WritingLabPage::newGeneration() {
    // Results carrying an older stamp are thrown away from here on.
    ++generation_;
    // The prediction this supersedes would otherwise leave its spinner on for good: its own end
    // clears the marks only while its stamp is current.
    predicting_ = false;
    ghostBusy_ = false;
    return generation_;
}

void WritingLabPage::schedulePredict() {
    // The text is looked up when the timer fires, not when it is set, so after clear() there is no
    // result and no prediction starts.
    predictTimer_ = Clock::instance().after(kPredictDelayMs, [this] {
        const QString text = result_ ? result_->text : QString();
        if (!text.trimmed().isEmpty()) {
            auto predicting = predict(text);
        }
    });
}

// Asks for a continuation of the text and then for ink of it. It takes a new stamp, so of two
// overlapping predictions only the later one may still change the page.
QCoro::Task<void> WritingLabPage::predict(QString text) {
    if (!gemmaReady_ || text.trimmed().isEmpty()) co_return;
    QPointer<WritingLabPage> self(this);
    // Must come before predicting_ is set, because newGeneration() clears that mark.
    const quint64 stamp = newGeneration();
    predicting_ = true;
    refresh();
    // Tests the page first, since generation_ cannot be read once it is gone. The references point
    // to locals of this coroutine, which live across its waits.
    const auto current = [&] { return self && generation_ == stamp; };
    try {
        auto completing = models_.gemmaComplete(text);
        const QString completion = co_await completing;
        if (current()) {
            ghostText_ = completion;
            refresh();
            // Awaited here, so predicting_ stays on until the ink is done as well.
            auto writing = renderGhostInk(completion, stamp);
            co_await writing;
        }
    } catch (const std::exception& e) {
        if (current()) {
            debugPrint(QStringLiteral("[WritingLab] completion failed: ") + errorText(e));
            ghostText_.clear();
        }
    }
    // A superseded prediction leaves the marks alone, as they now belong to its successor.
    if (current()) {
        predicting_ = false;
        refresh();
    }
}

// Does nothing for an old stamp, so a late failure cannot wipe the ink of a newer prediction.
void WritingLabPage::clearGhostInk(quint64 stamp) {
    if (generation_ != stamp) return;
    ghostInk_.clear();
    refresh();
    bumpRepaint();
}

// Runs under the stamp of the predict() that calls it and takes none of its own. Without a
// generator it leaves the page as it is.
QCoro::Task<void> WritingLabPage::renderGhostInk(QString completion, quint64 stamp) {
    if (!generatorReady_) co_return;
    // When the completion yields no word to write, ink of an earlier prediction is removed, so
    // that it does not stand beside the new text.
    const QString word = ghostWord(completion);
    if (word.isEmpty()) {
        clearGhostInk(stamp);
        co_return;
    }
    QPointer<WritingLabPage> self(this);
    const auto current = [&] { return self && generation_ == stamp; };
    ghostBusy_ = true;
    refresh();
    try {
        auto writing = models_.geninkStrokes(word);
        const QList<native::GhostStroke> generated = co_await writing;
        if (current()) {
            // Placed against the strokes as they are now, after the wait.
            ghostInk_ = placeGhost(generated, strokes_);
            refresh();
            bumpRepaint();
        }
    } catch (const std::exception& e) {
        if (self) {
            debugPrint(QStringLiteral("[WritingLab] ghost ink failed: ") + errorText(e));
            clearGhostInk(stamp);
        }
    }
    if (current()) {
        ghostBusy_ = false;
        refresh();
    }
}

// Makes the ghost ink part of the page's own strokes and has the whole page read again, which in
// turn leads to the next prediction.
void WritingLabPage::acceptGhost() {
    if (ghostInk_.empty()) return;
    startStopwatch();
    // The accepted strokes are given the current stopwatch time, on the same time line as the ones
    // written by hand.
    for (CapStroke& s : acceptedStrokes(ghostInk_, stopwatchMs())) strokes_.push_back(std::move(s));
    ghostInk_.clear();
    ghostText_.clear();
    predictTimer_.reset();
    // A prediction still under way was made for the text before this ink was added, so its result
    // must not arrive any more.
    newGeneration();
    refresh();
    bumpRepaint();
    scheduleRecognize();
}

// --- the screen --------------------------------------------------------------------------------------

void WritingLabPage::bumpRepaint() {
    ++repaintTick_;
    inkArea_->update();
}

QString WritingLabPage::bannerLine() const {
    const QString recognised = result_ ? result_->text : QString();
    QString line = bannerText(error_, loadingRecognizer_, recognised);
    // The ghost text follows only recognised text; beside an error or the loading message it would
    // have nothing to continue.
    if (!error_ && !loadingRecognizer_ && !recognised.isEmpty()) line += ghostTail(ghostText_);
    return line;
}

bool WritingLabPage::bannerSpinning() const {
    return recognizing_ || predicting_ || ghostBusy_;
}

// Sets banner, card and pills from the current state, so it has to follow a change to any of the
// fields it reads. It does not redraw the ink.
void WritingLabPage::refresh() {
    // Banner.
    const QString recognised = result_ ? result_->text : QString();
    std::vector<TwoLineText::Run> runs;
    if (error_) {
        runs.push_back({*error_, palette_->accentDeep, false});
    } else if (!loadingRecognizer_ && !recognised.isEmpty()) {
        runs.push_back({recognised, palette_->ink, false});
        if (!ghostText_.isEmpty()) {
            QColor faint = palette_->muted;
            faint.setAlphaF(0.6f);
            runs.push_back({ghostTail(ghostText_), faint, true});
        }
    } else {
        // Italic tells the page's own messages apart from recognised text, which is upright.
        runs.push_back({bannerText(error_, loadingRecognizer_, recognised), palette_->ink, true});
    }
    bannerText_->setRuns(std::move(runs));
    auto* spinner = static_cast<LabSpinner*>(bannerSpinner_);
    // The second colour shows while the text is being completed; once the ink is being generated,
    // or during recognition, it is the accent colour.
    spinner->setColor(predicting_ && !ghostBusy_ ? palette_->secondary : palette_->accent);
    spinner->setVisible(bannerSpinning());

    // Status card.
    cardText_->setRuns({{statusLine(), vision_.error ? palette_->accent : palette_->ink, false}});
    cardSpinner_->setVisible(reading_);
    // Offered only when there is something to fetch and no reading or download is in progress.
    fetch_->setVisible(!reading_ && !vision_.loaded && !vision_.fetching);

    // Pills.
    accept_->setVisible(!ghostInk_.empty());
    // Texts may now wrap differently and the Accept pill may have come or gone, so positions are
    // worked out again.
    layoutOverlays();
}

// Draws the written strokes, then the ghost ink, then the word boxes on top. The painter is saved
// and restored, so the caller gets its pen, brush and font back.
void WritingLabPage::paintInk(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const auto polyline = [&](const std::vector<QPointF>& pts) {
        // A tap leaves a stroke of one point, which a polyline would not show; with the round cap
        // it becomes a dot.
        if (pts.size() == 1)
            p.drawPoint(pts.front());
        else
            p.drawPolyline(pts.data(), int(pts.size()));
    };
    p.setPen(QPen(palette_->ink, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const CapStroke& s : strokes_)
        if (!s.points.empty()) polyline(s.points);

    QColor ghost = palette_->muted;
    ghost.setAlphaF(0.4f);
    p.setPen(QPen(ghost, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Ghost strokes of a single point are left out, unlike written ones.
    for (const std::vector<QPointF>& g : ghostInk_)
        if (g.size() >= 2) polyline(g);

    if (result_) {
        QFont f = p.font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const QFontMetricsF metrics(f);
        QColor tint = palette_->accent;
        tint.setAlphaF(0.08f);
        for (const native::WordBox& w : result_->words) {
            // Widened by 4 on each side so that the frame does not touch the ink.
            const QRectF box = boxToScreen(w).adjusted(-4, -4, 4, 4);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawRoundedRect(box, 4, 4);
            p.setPen(QPen(palette_->accent, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 4, 4);
            p.setPen(palette_->accentDeep);
            // The label stands above the box with a gap of 2. drawText takes the baseline, hence
            // the added ascent: with box top 100, height 15 and ascent 12 the text starts at 83
            // and its baseline is at 95.
            const double textTop = box.top() - metrics.height() - 2;
            p.drawText(QPointF(box.left(), textTop + metrics.ascent()), w.word);
        }
    }
    p.restore();
}

} // namespace quirn::lab
