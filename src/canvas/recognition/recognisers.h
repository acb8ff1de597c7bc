#pragma once
// The readers behind the Recogniser interface, all over the native core's models:
// - CtcTextRecogniser: Latin text with word boxes (the packaged text model, character set and
//   character language model, handed to the core once).
// - ScriptTextRecogniser: asks the script classifier which script a text segment is in; Latin goes
//   to the CTC reader, Devanagari and Tamil are read word by word with that script's vision model;
//   whenever a script model cannot be used the ink goes to the CTC reader.
// - VisionMathRecogniser: the Latin vision model reading a segment as one line of mathematics.
// - nonLatinIsText: a math candidate the classifier is sure is written in another script is text.
//
// The core holds one vision model at a time; every check, load and read of that slot runs under
// one lock, so two readings in flight never read with each other's model.
#include "canvas/recognition/async_once.h"
#include "canvas/recognition/model_store.h"
#include "canvas/recognition/recogniser.h"
#include "platform/clock.h"

#include <functional>
#include <set>

namespace quirn::recognition {

// The one lock of the core's vision slot.
AsyncLock& visionSlotLock();

class CtcTextRecogniser final : public Recogniser {
public:
    static constexpr const char* kVersion = "scribane-text-ctc-v0.1.0+charlm6";
    explicit CtcTextRecogniser(Clock& clock = Clock::instance()) : clock_(clock) {}
    QCoro::Task<std::optional<SegmentResult>> recognise(InkSegment segment, StrokeList strokes) override;
    QCoro::Task<void> prepare() override;
    QCoro::Task<void> ensureLoaded();
    bool unavailable() const { return unavailable_; }

private:
    Clock& clock_;
    SharedLoad loaded_;
    bool unavailable_ = false;
};

struct ScriptVerdict {
    double confidence = 0;
    QString script;
};

class ScriptTextRecogniser final : public Recogniser {
public:
    // `supportDir` empty: the application-support folder.
    explicit ScriptTextRecogniser(QString supportDir = {}, Clock& clock = Clock::instance());
    QCoro::Task<std::optional<SegmentResult>> recognise(InkSegment segment, StrokeList strokes) override;
    QCoro::Task<std::optional<ScriptVerdict>> scriptOf(const InkSegment& segment, StrokeList strokes);
    QCoro::Task<void> prepare() override { return ctc_.prepare(); }

    CtcTextRecogniser& ctc() { return ctc_; }
    bool unavailable() const { return unavailable_; }
    const std::set<QString>& unavailableScripts() const { return unavailableScripts_; }

private:
    QCoro::Task<void> ensureRouter();
    // Called with the vision slot held.
    QCoro::Task<bool> ensureVision(QString script);
    QCoro::Task<std::optional<SegmentResult>> readByWord(const InkSegment& segment, StrokeList strokes, QString script);

    Clock& clock_;
    QString supportDir_;
    CtcTextRecogniser ctc_;
    std::unique_ptr<ModelStore> routerStore_;
    bool unavailable_ = false;
    SharedLoad routerLoad_;
    std::set<QString> unavailableScripts_;
};

class VisionMathRecogniser final : public Recogniser {
public:
    VisionMathRecogniser(ModelStore& store, QString modelVersion, bool unavailable = false,
                         Clock& clock = Clock::instance());
    QCoro::Task<std::optional<SegmentResult>> recognise(InkSegment segment, StrokeList strokes) override;
    const QString& modelVersion() const { return modelVersion_; }
    bool unavailable() const { return unavailable_; }
    // Called when a sum is to be read and the set is not on disk, so that the student can be told
    // how to get it; the recogniser then reads nothing until setArrived().
    void setOnSetMissing(std::function<void()> onMissing) { onSetMissing_ = std::move(onMissing); }
    // The set was downloaded during the run: read with it from now on.
    void setArrived() { unavailable_ = false; }

private:
    ModelStore& store_;
    QString modelVersion_;
    bool unavailable_;
    Clock& clock_;
    std::function<void()> onSetMissing_;
};

// The same list; a math segment the classifier reads as a non-Latin script with confidence 0.95 or
// more becomes text. Without math segments the classifier is not asked.
QCoro::Task<std::vector<InkSegment>> nonLatinIsText(std::vector<InkSegment> segments, StrokeList strokes,
                                                    ScriptTextRecogniser& recogniser);

} // namespace quirn::recognition
