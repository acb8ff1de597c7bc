/*
 * Turns segments of ink into text or mathematics by passing their points to the native models and
 * wrapping the answer in a SegmentResult. Each reader builds its input first, so empty ink does
 * not trigger a load, then makes sure of its model, reads, and trims the text. A model that fails
 * to load is remembered in a flag or set, and the reader answers nullopt or hands the ink to the
 * CTC reader. The script and math readers share one vision slot, so both hold visionSlotLock()
 * from the check of the loaded script to the end of the read.
 */
#include "canvas/recognition/recognisers.h"

#include "bridge/api/inkscript_api.h"
#include "bridge/api/inkvision_api.h"
#include "bridge/api/inkwrite_api.h"
#include "canvas/recognition/native_ink.h"
#include "canvas/recognition/packaged_assets.h"
#include "log/log.h"
#include "platform/folders.h"

#include <exception>
#include <stdexcept>

namespace quirn::recognition {

// Built on the first call and then the same object for every recogniser instance, which a member
// lock would not give.
AsyncLock& visionSlotLock() {
    static AsyncLock lock;
    return lock;
}

namespace {

// The clock counts whole milliseconds, so the result is a multiple of 1000: a start of 200 and a
// present of 245 give 45000 microseconds.
std::chrono::microseconds since(const Clock& clock, qint64 startMs) {
    return std::chrono::microseconds((clock.monotonicMs() - startMs) * 1000);
}

} // namespace

// --- CtcTextRecogniser ---------------------------------------------------------------------------

QCoro::Task<void> CtcTextRecogniser::ensureLoaded() {
    // The lambda captures nothing: the model and both texts are locals of its own coroutine and
    // live until the load has finished.
    return loaded_.run([]() -> QCoro::Task<void> {
        const QByteArray model = readPackagedAsset(QStringLiteral("assets/models/scribane-text-ctc-v0.1.0.onnx"));
        const QString charset =
            QString::fromUtf8(readPackagedAsset(QStringLiteral("assets/models/scribane-text-ctc-v0.1.0.charset.txt")));
        const QString charLm =
            QString::fromUtf8(readPackagedAsset(QStringLiteral("assets/models/scribane-charlm-order6-v0.1.0.json")));
        auto pending37 = native::inkwriteLoad(model, charset, charLm);
        co_await pending37;
    });
}

// Turns a failed load into a flag instead of an exception, so callers must test unavailable_ after
// awaiting this. Nothing in the class lowers the flag again, and later calls return at once.
QCoro::Task<void> CtcTextRecogniser::prepare() {
    if (unavailable_) co_return;
    try {
        auto pending46 = ensureLoaded();
        co_await pending46;
    } catch (const std::exception& e) {
        // Several readings in flight can fail here one after another; the first one logs.
        if (!unavailable_)
            debugPrint(QStringLiteral("[recognition] text model unavailable on this platform: ") + errorText(e));
        unavailable_ = true;
    }
}

// Both arguments are taken by value so that they live in the coroutine's frame across its
// suspensions.
QCoro::Task<std::optional<SegmentResult>> CtcTextRecogniser::recognise(InkSegment segment, StrokeList strokes) {
    if (unavailable_ || !strokes) co_return std::nullopt;
    const InkInput input = inkInputFor(segment, *strokes);
    if (input.isEmpty()) co_return std::nullopt;
    auto preparing = prepare();
    co_await preparing;
    if (unavailable_) co_return std::nullopt;
    // The clock starts after prepare(), so the first reading is not charged with the time of the
    // load.
    const qint64 start = clock_.monotonicMs();
    const NativeInk ink = toNativeInk(input);
    auto pending55 = native::inkwriteRecognize(ink.points, ink.counts);
    const native::Recognition read = co_await pending55;
    const auto elapsed = since(clock_, start);
    const QString text = read.text.trimmed();
    if (text.isEmpty()) co_return std::nullopt;
    SegmentResult r;
    r.kind = SegmentKind::text;
    r.box = segment.box;
    r.text = text;
    for (const native::WordBox& w : read.words) {
        const QString word = w.word.trimmed();
        if (word.isEmpty()) continue;
        // The model's frame has y up; the page's has y down.
        r.words.push_back({word, InkBox{w.x, -(w.y + w.height), w.width, w.height}});
    }
    r.strokeIds = segment.strokeIds;
    r.modelVersion = QString::fromLatin1(kVersion);
    r.elapsed = elapsed;
    // With elapsed this gives the service its time per point, from which it judges the speed of
    // the device.
    r.pointCount = int(read.pointCount);
    co_return r;
}

// --- ScriptTextRecogniser ------------------------------------------------------------------------

ScriptTextRecogniser::ScriptTextRecogniser(QString supportDir, Clock& clock)
    : clock_(clock), supportDir_(std::move(supportDir)), ctc_(clock), routerStore_(scriptRouterStore(supportDir_)) {}

// Reports through unavailable_ and does not throw on a failed load, so callers test the flag after
// awaiting. The inner catch deals with failures of the load itself, the outer one with anything
// that run() throws.
QCoro::Task<void> ScriptTextRecogniser::ensureRouter() {
    try {
        auto loading = routerLoad_.run([this]() -> QCoro::Task<void> {
            try {
                // The core is asked before the disk: a classifier it already holds serves this
                // instance too, whether or not the files are there.
                auto asking = native::inkscriptIsLoaded();
                const bool loaded = co_await asking;
                if (loaded) co_return;
                auto listing = routerStore_->missing();
                const QStringList missing = co_await listing;
                // Caught just below, so missing weights and a failed load end the same way, with
                // the flag raised and a line in the log.
                if (!missing.isEmpty()) throw std::runtime_error("router weights not downloaded");
                auto pending88 = native::inkscriptLoad(routerStore_->directory() + QStringLiteral("/router.onnx"));
                co_await pending88;
            } catch (const std::exception& e) {
                unavailable_ = true;
                debugPrint(QStringLiteral("[recognition] script router unavailable: ") + errorText(e));
            }
        });
        co_await loading;
    } catch (const std::exception&) {
        unavailable_ = true; // the load reports its own failure
    }
}

// No verdict means empty ink, no usable classifier or a failed classification; nonLatinIsText then
// leaves the segment as it is. The segment is a reference, so the caller must keep it alive until
// the task is done.
QCoro::Task<std::optional<ScriptVerdict>> ScriptTextRecogniser::scriptOf(const InkSegment& segment,
                                                                         StrokeList strokes) {
    if (unavailable_ || !strokes) co_return std::nullopt;
    const InkInput input = inkInputFor(segment, *strokes);
    if (input.isEmpty()) co_return std::nullopt;
    auto pending104 = ensureRouter();
    co_await pending104;
    if (unavailable_) co_return std::nullopt;
    const NativeInk ink = toNativeInk(input);
    try {
        auto pending108 = native::inkscriptClassify(ink.points, ink.counts);
        const native::ScriptGuess guess = co_await pending108;
        co_return ScriptVerdict{guess.confidence, guess.script};
    } catch (const std::exception& e) {
        // Unlike a failed load this leaves unavailable_ alone, so the next segment is classified
        // as usual.
        debugPrint(QStringLiteral("[recognition] script classify failed: ") + errorText(e));
    }
    co_return std::nullopt;
}

// True means that the slot holds this script's model now. That stays so only while the caller
// keeps the lock, since another reader may load its own model afterwards.
QCoro::Task<bool> ScriptTextRecogniser::ensureVision(QString script) {
    if (unavailableScripts_.count(script)) co_return false;
    try {
        auto pending119 = native::inkvisionLoadedScript();
        const std::optional<QString> loaded = co_await pending119;
        if (loaded && *loaded == script) co_return true;
        std::unique_ptr<ModelStore> store = storeForScript(script, supportDir_);
        // A script without a store is not entered in unavailableScripts_; its ink simply goes to
        // the CTC reader.
        if (!store) co_return false;
        const native::InkScript value = native::inkScriptFromName(script);
        auto listing = store->missing();
        const QStringList missing = co_await listing;
        if (!missing.isEmpty()) {
            // The mark lasts as long as this object: later segments in this script are turned away
            // at the top without listing the files again.
            unavailableScripts_.insert(script);
            debugPrint(QStringLiteral("[recognition] ") + script + QStringLiteral(" weights not downloaded"));
            co_return false;
        }
        // Replaces whatever the slot held, for example the Devanagari model when a Tamil segment
        // follows.
        auto pending129 = native::inkvisionLoad(store->directory(), value);
        co_await pending129;
        co_return true;
    } catch (const std::exception& e) {
        unavailableScripts_.insert(script);
        debugPrint(QStringLiteral("[recognition] ") + script + QStringLiteral(" model unavailable: ") + errorText(e));
    }
    co_return false;
}

// Groups the strokes into words by their boxes, reads the words one after another and joins them
// with spaces in the order of the groups. The caller holds the vision slot throughout, because
// each read suspends.
QCoro::Task<std::optional<SegmentResult>> ScriptTextRecogniser::readByWord(const InkSegment& segment,
                                                                           StrokeList strokes, QString script) {
    std::vector<InkBox> boxes;
    // Runs parallel to boxes, since strokes without a box are skipped. Strokes 4, 5 and 6 with no
    // box for 5 give indices {4, 6}, so a group {1} means stroke 6.
    std::vector<int> indices;
    for (int i : segment.strokeIndices) {
        if (auto b = strokeBox(*(*strokes)[i])) {
            boxes.push_back(*b);
            indices.push_back(i);
        }
    }
    if (boxes.empty()) co_return std::nullopt;
    const qint64 start = clock_.monotonicMs();
    bool cutOff = false;
    QStringList texts;
    std::vector<RecognisedWord> words;
    for (const std::vector<int>& group : wordGroups(boxes)) {
        std::vector<int> strokeIndices;
        for (int b : group) strokeIndices.push_back(indices[b]);
        const InkInput input = inkInputForIndices(strokeIndices, *strokes);
        if (input.isEmpty()) continue;
        const NativeInk ink = toNativeInk(input);
        auto pending159 = native::inkvisionRead(ink.points, ink.counts);
        const native::InkVisionReading reading = co_await pending159;
        // One cut-off word is enough for the single log line below; its text is still used.
        cutOff = cutOff || reading.hitTokenCap;
        const QString text = reading.text.trimmed();
        // A word read as nothing is left out of both lists, which keeps texts and words in step.
        if (text.isEmpty()) continue;
        texts.push_back(text);
        // The box is the union of the strokes' own boxes, so y needs no flip as it does for the
        // CTC words.
        InkBox box = boxes[group.front()];
        for (std::size_t k = 1; k < group.size(); ++k) box = box.expand(boxes[group[k]]);
        words.push_back({text, box});
    }
    if (texts.isEmpty()) co_return std::nullopt;
    if (cutOff) debugPrint(QStringLiteral("[recognition] ") + script + QStringLiteral(" reading hit the token cap"));
    SegmentResult r;
    r.kind = SegmentKind::text;
    r.box = segment.box;
    r.text = texts.join(QLatin1Char(' '));
    r.words = std::move(words);
    r.strokeIds = segment.strokeIds;
    r.modelVersion = QStringLiteral("scribane-") + script + QStringLiteral("-v0.2.1");
    r.elapsed = since(clock_, start);
    // Zero makes the service's refineTierFrom skip this result, so vision timings do not enter the
    // time per point.
    r.pointCount = 0;
    co_return r;
}

// Ink goes to readByWord when the classifier names a script other than Latin and that script's
// model can be used; otherwise it falls through to the CTC reader at the end. A failed
// classification takes that same way, as script then stays empty.
QCoro::Task<std::optional<SegmentResult>> ScriptTextRecogniser::recognise(InkSegment segment, StrokeList strokes) {
    if (!unavailable_ && strokes) {
        const InkInput input = inkInputFor(segment, *strokes);
        if (input.isEmpty()) co_return std::nullopt;
        auto pending186 = ensureRouter();
        co_await pending186;
        if (!unavailable_) {
            std::optional<QString> script;
            const NativeInk ink = toNativeInk(input);
            try {
                auto classifying = native::inkscriptClassify(ink.points, ink.counts);
                const native::ScriptGuess guess = co_await classifying;
                // Taken whatever its confidence; the bar of 0.95 applies only where a script
                // overrules math.
                script = guess.script;
            } catch (const std::exception& e) {
                debugPrint(QStringLiteral("[recognition] script classify failed: ") + errorText(e));
            }
            if (script && *script != QLatin1String("latin")) {
                // Check, load and read under one hold of the vision slot.
                auto pending197 = visionSlotLock().acquire();
                // Goes out of scope before the CTC reading below, which does not use the vision
                // slot.
                AsyncLock::Held held = co_await pending197;
                auto choosing = ensureVision(*script);
                const bool usable = co_await choosing;
                if (usable) {
                    auto reading = readByWord(segment, strokes, *script);
                    std::optional<SegmentResult> read = co_await reading;
                    // Final even when it is empty: ink that a script model read as nothing is not
                    // tried again with the CTC reader.
                    co_return read;
                }
            }
        }
    }
    // Moved only on this last path, because readByWord works on a reference to this frame's
    // segment.
    auto pending202 = ctc_.recognise(std::move(segment), std::move(strokes));
    auto result202 = co_await pending202;
    co_return result202;
}

// --- VisionMathRecogniser ------------------------------------------------------------------------

VisionMathRecogniser::VisionMathRecogniser(ModelStore& store, QString modelVersion, bool unavailable, Clock& clock)
    : store_(store), modelVersion_(std::move(modelVersion)), unavailable_(unavailable), clock_(clock) {}

QCoro::Task<std::optional<SegmentResult>> VisionMathRecogniser::recognise(InkSegment segment, StrokeList strokes) {
    if (unavailable_ || !strokes) co_return std::nullopt;
    const InkInput input = inkInputFor(segment, *strokes);
    if (input.isEmpty()) co_return std::nullopt;
    const QString directory = store_.directory();
    if (!modelDirExists(directory)) {
        // Raised before the callback runs, so that a setArrived() made from inside it is not
        // undone. Later segments stop at the first line, and the callback is not repeated for each
        // of them.
        unavailable_ = true;
        debugPrint(QStringLiteral("[recognition] vision weights not present at ") + directory);
        if (onSetMissing_) onSetMissing_();
        co_return std::nullopt;
    }
    auto pending220 = visionSlotLock().acquire();
    // Lives to the end of the coroutine, so no other holder can change the model between the check
    // and the read.
    AsyncLock::Held held = co_await pending220;
    try {
        auto pending222 = native::inkvisionLoadedScript();
        const std::optional<QString> loaded = co_await pending222;
        // The slot may be empty or hold the model of another script that ScriptTextRecogniser read
        // last.
        if (!loaded || *loaded != QLatin1String("latin")) {
            auto loading = native::inkvisionLoad(directory, native::InkScript::latin);
            co_await loading;
        }
    } catch (const std::exception& e) {
        unavailable_ = true;
        debugPrint(QStringLiteral("[recognition] vision model unavailable: ") + errorText(e));
        co_return std::nullopt;
    }
    const qint64 start = clock_.monotonicMs();
    const NativeInk ink = toNativeInk(input);
    auto pending232 = native::inkvisionRead(ink.points, ink.counts);
    // Outside the try: an exception from the read goes to the caller and leaves the model marked
    // as usable. In the service, one() catches it and only this segment stays unread.
    const native::InkVisionReading reading = co_await pending232;
    const auto elapsed = since(clock_, start);
    const QString text = reading.text.trimmed();
    if (text.isEmpty()) co_return std::nullopt;
    if (reading.hitTokenCap) debugPrint(QStringLiteral("[recognition] math reading hit the token cap: ") + text);
    SegmentResult r;
    r.kind = SegmentKind::math;
    r.box = segment.box;
    r.text = text;
    r.strokeIds = segment.strokeIds;
    r.modelVersion = modelVersion_;
    r.elapsed = elapsed;
    r.pointCount = 0;
    co_return r;
}

// --- nonLatinIsText ------------------------------------------------------------------------------

QCoro::Task<std::vector<InkSegment>> nonLatinIsText(std::vector<InkSegment> segments, StrokeList strokes,
                                                    ScriptTextRecogniser& recogniser) {
    // Asking for a verdict would load the classifier, which a page without math does not need.
    const bool anyMath =
        std::any_of(segments.begin(), segments.end(), [](const InkSegment& s) { return s.kind == SegmentKind::math; });
    if (!anyMath) co_return segments;
    for (InkSegment& s : segments) {
        if (s.kind != SegmentKind::math) continue;
        auto pending257 = recogniser.scriptOf(s, strokes);
        const std::optional<ScriptVerdict> v = co_await pending257;
        // Without a verdict the segment stays math. Tamil at 0.95 or 0.97 turns it into text,
        // Tamil at 0.94 does not, and Latin does not at any confidence.
        if (!v || v->script == QLatin1String("latin") || v->confidence < 0.95) continue;
        debugPrint(QStringLiteral("[recognition] %1 p=%2 overrules math p=%3 — sent to text")
                       .arg(v->script)
                       .arg(v->confidence, 0, 'f', 3)
                       .arg(s.confidence, 0, 'f', 3));
        // Only the kind changes; strokes, box and confidence stay as they were.
        s.kind = SegmentKind::text;
    }
    co_return segments;
}

} // namespace quirn::recognition
