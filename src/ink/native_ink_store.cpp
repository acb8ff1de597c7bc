/*
 * Each store write runs as a coroutine that sends the request, waits for the answer and then tells
 * the engine. The coroutines share two cells with NativeInkStore, the engine pointer and the count
 * of unanswered writes, and hold them by shared_ptr, so an answer can still arrive after the store
 * object is destroyed. Live smoothing is separate: GrowingStroke mirrors what the core holds of
 * the current stroke, so that only new samples are sent, and begins the stroke afresh when the two
 * no longer agree.
 */
#include "ink/native_ink_store.h"

#include "bridge/api/storage_api.h"
#include "bridge/api/stroke_api.h"

#include <QtCore/QString>

#include <cstring>
#include <exception>
#include <mutex>

namespace quirn {

namespace {

// `e` must hold an exception, because rethrowing a null pointer is undefined. Rethrowing is how
// its type is found again; one not derived from std::exception gets a fixed text.
std::string errorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown store failure";
    }
}

// Parameters are taken by value because the coroutine can outlive the caller's arguments once it
// waits; references to them would dangle.
QCoro::Task<void> runSave(std::shared_ptr<InkEditEngine*> engine, std::shared_ptr<int> inFlight, SaveTicket ticket,
                          int page, native::RawStrokeDto record, double now) {
    ++*inFlight;
    // The outcome is only noted inside the try and reported after it, so an exception from the
    // engine's own handler is not taken for a failed save.
    std::optional<int> id;
    std::exception_ptr failure;
    try {
        auto call =
            native::storageSaveStroke(static_cast<quint32>(page), record, now, QString::fromLatin1(kInkDeviceLabel));
        const qint32 got = co_await call;
        id = got;
    } catch (...) {
        failure = std::current_exception();
    }
    // Counted down before the engine is told, so a handler that reads inFlight() no longer sees
    // this write. It happens on failure and for a detached engine too.
    --*inFlight;
    // Read after the wait, since the engine may have been detached or replaced meanwhile.
    InkEditEngine* target = *engine;
    if (target == nullptr) co_return;
    if (id)
        target->strokeSaved(ticket, *id);
    else
        target->strokeSaveFailed(ticket, errorText(failure));
}

QCoro::Task<void> runInsert(std::shared_ptr<InkEditEngine*> engine, std::shared_ptr<int> inFlight, SaveTicket ticket,
                            int page, native::RawStrokeDto record, int beforeId, double now) {
    ++*inFlight;
    std::optional<QList<quint32>> ids;
    std::exception_ptr failure;
    try {
        auto call = native::storageInsertStroke(static_cast<quint32>(page), record, static_cast<quint32>(beforeId), now,
                                                QString::fromLatin1(kInkDeviceLabel));
        ids = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    --*inFlight;
    InkEditEngine* target = *engine;
    if (target == nullptr) co_return;
    // A good answer has an odd length: the inserted stroke's id, then pairs for MovedStrokeId. For
    // 12, 7, 13, 8, 14 the id is 12 and the pairs are (7, 13) and (8, 14). Anything else fails the
    // ticket before an id reaches the engine.
    if (!ids || ids->isEmpty() || ids->size() % 2 != 1) {
        // A malformed answer leaves `failure` null, which errorText cannot take, hence the fixed
        // text.
        target->strokeSaveFailed(ticket,
                                 failure ? errorText(failure) : "the store's answer to an insert was malformed");
        co_return;
    }
    std::vector<MovedStrokeId> moved;
    moved.reserve(static_cast<std::size_t>(ids->size() / 2));
    for (qsizetype i = 1; i + 1 < ids->size(); i += 2)
        moved.emplace_back(static_cast<int>((*ids)[i]), static_cast<int>((*ids)[i + 1]));
    target->strokeInserted(ticket, static_cast<int>(ids->first()), moved);
}

QCoro::Task<void> runDelete(std::shared_ptr<InkEditEngine*> engine, std::shared_ptr<int> inFlight, int storeId,
                            double now) {
    ++*inFlight;
    std::exception_ptr failure;
    try {
        auto call =
            native::storageDeleteStroke(static_cast<quint32>(storeId), now, QString::fromLatin1(kInkDeviceLabel));
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    --*inFlight;
    InkEditEngine* target = *engine;
    if (target == nullptr) co_return;
    // The call's result is not used: finishing without an exception counts as deleted.
    if (failure)
        target->strokeDeleteFailed(storeId, errorText(failure));
    else
        target->strokeDeleted(storeId);
}

} // namespace

NativeInkStore::NativeInkStore(Clock& clock)
    : clock_(clock), engine_(std::make_shared<InkEditEngine*>(nullptr)), inFlight_(std::make_shared<int>(0)) {}

// Writes under way are not cancelled. They keep their own hold on the cell, find null in it and
// end without calling the engine.
NativeInkStore::~NativeInkStore() {
    *engine_ = nullptr;
}

void NativeInkStore::saveStroke(SaveTicket ticket, int page, const StrokePtr& stroke) {
    // Taken here, so the write carries the time of the request and not of the answer.
    const double now = static_cast<double>(clock_.wallMs());
    // The task runs to its first wait at once and frees itself when it finishes.
    runSave(engine_, inFlight_, ticket, page, toRawStrokeDto(toStoredStroke(*stroke)), now);
}

void NativeInkStore::insertStroke(SaveTicket ticket, int page, const StrokePtr& stroke, int beforeId) {
    const double now = static_cast<double>(clock_.wallMs());
    runInsert(engine_, inFlight_, ticket, page, toRawStrokeDto(toStoredStroke(*stroke)), beforeId, now);
}

void NativeInkStore::deleteStroke(int storeId) {
    const double now = static_cast<double>(clock_.wallMs());
    runDelete(engine_, inFlight_, storeId, now);
}

native::RawStrokeDto toRawStrokeDto(const StoredStroke& s) {
    native::RawStrokeDto r;
    r.id = s.id;
    r.colorR = s.colorR;
    r.colorG = s.colorG;
    r.colorB = s.colorB;
    r.baseRadius = s.baseRadius;
    r.toolIndex = s.toolIndex;
    r.isErase = s.isErase;
    r.points.reserve(static_cast<qsizetype>(s.points.size()));
    for (const StoredPoint& p : s.points) r.points.push_back(native::RawPointDto{p.x, p.y, p.pressure});
    return r;
}

StoredStroke fromRawStrokeDto(const native::RawStrokeDto& r) {
    StoredStroke s;
    s.id = r.id;
    s.colorR = r.colorR;
    s.colorG = r.colorG;
    s.colorB = r.colorB;
    s.baseRadius = r.baseRadius;
    s.toolIndex = r.toolIndex;
    s.isErase = r.isErase;
    s.points.reserve(static_cast<std::size_t>(r.points.size()));
    // The wire carries 32-bit floats, widened to double on the way in: narrowing back is exact.
    for (const auto& p : r.points)
        s.points.push_back(
            StoredPoint{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.pressure)});
    return s;
}

namespace {

QList<native::RawPoint> rawPoints(std::span<const RawSample> samples) {
    QList<native::RawPoint> in;
    in.reserve(static_cast<qsizetype>(samples.size()));
    for (const RawSample& s : samples)
        in.push_back(native::RawPoint{static_cast<float>(s.x), static_cast<float>(s.y), s.t});
    return in;
}

void appendPoints(std::vector<SP>& points, const QList<native::StrokePoint>& more) {
    points.reserve(points.size() + static_cast<std::size_t>(more.size()));
    for (const auto& p : more) points.push_back(SP{p.x, p.y, p.r});
}

// The stroke being drawn comes again with every pen sample, a sample longer each time: only the
// samples after those sent before go to the core, and only the points that changed come back.
// Anything that does not carry on from the last call (another stroke, an earlier sample changed,
// other radii, or the core holding another stroke) is sent whole as a new stroke.
struct GrowingStroke {
    std::mutex lock; // smoothers are also handed to the workers that read stored ink
    // The core's handle for the stroke; 0 means there is none to carry on.
    quint64 stroke = 0;
    // While `stroke` is not 0, `points` is the smoothed form of exactly these samples, so the two
    // change together.
    std::vector<RawSample> sent;
    double minR = 0, maxR = 0;
    std::vector<SP> points;

    std::vector<SP> smooth(std::span<const RawSample> samples, double minRadius, double maxRadius) {
        const std::lock_guard guard(lock);
        // The size test must come before memcmp, which would otherwise read past the end of
        // `samples`. The comparison is by bytes, so a difference that changes no value merely
        // costs a full resend.
        const bool carries =
            stroke != 0 && samples.size() >= sent.size() && minRadius == minR && maxRadius == maxR &&
            (sent.empty() || std::memcmp(samples.data(), sent.data(), sent.size() * sizeof(RawSample)) == 0);
        // The same samples again are answered without a call to the core.
        if (carries && samples.size() == sent.size()) return points;
        if (carries && extend(samples.subspan(sent.size()))) return points;
        // The radii must be set before extend(), which sends the stored ones; the emptied `sent`
        // makes it count from sample 0.
        stroke = 0;
        sent.clear();
        points.clear();
        minR = minRadius;
        maxR = maxRadius;
        if (!extend(samples)) {
            // A core that would not take the stroke as a new one still smooths it whole.
            points.clear();
            appendPoints(points, native::processStroke(rawPoints(samples), maxRadius, minRadius));
        }
        return points;
    }

    // Sends `more` after the samples sent; false when the core asks for the whole stroke.
    bool extend(std::span<const RawSample> more) {
        const native::StrokeTail tail =
            native::processStrokeMore(stroke, static_cast<quint32>(sent.size()), rawPoints(more), maxR, minR);
        // A tail starting beyond the points held would leave a gap that resize() fills with blank
        // points. With 40 points held, a tail of 5 from 38 keeps 38 and ends with 43.
        if (tail.stroke == 0 || tail.from > points.size()) {
            stroke = 0;
            return false;
        }
        stroke = tail.stroke;
        // Recorded only once the core has accepted them, so a refusal leaves `sent` as it was.
        sent.insert(sent.end(), more.begin(), more.end());
        points.resize(tail.from);
        appendPoints(points, tail.points);
        return true;
    }
};

} // namespace

// Copies of the returned function share one GrowingStroke, while each call here makes a separate
// one.
StrokeSmoother nativeStrokeSmoother() {
    auto growing = std::make_shared<GrowingStroke>();
    return [growing](std::span<const RawSample> samples, double minR, double maxR) {
        return growing->smooth(samples, minR, maxR);
    };
}

} // namespace quirn
