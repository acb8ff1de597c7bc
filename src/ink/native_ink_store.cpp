#include "ink/native_ink_store.h"

#include "bridge/api/storage_api.h"
#include "bridge/api/stroke_api.h"

#include <QtCore/QString>

#include <exception>

namespace quirn {

namespace {

std::string errorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown store failure";
    }
}

QCoro::Task<void> runSave(std::shared_ptr<InkEditEngine*> engine, std::shared_ptr<int> inFlight, SaveTicket ticket,
                          int page, native::RawStrokeDto record, double now) {
    ++*inFlight;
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
    --*inFlight;
    InkEditEngine* target = *engine;
    if (target == nullptr) co_return;
    if (id)
        target->strokeSaved(ticket, *id);
    else
        target->strokeSaveFailed(ticket, errorText(failure));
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
    if (failure)
        target->strokeDeleteFailed(storeId, errorText(failure));
    else
        target->strokeDeleted(storeId);
}

} // namespace

NativeInkStore::NativeInkStore(Clock& clock)
    : clock_(clock), engine_(std::make_shared<InkEditEngine*>(nullptr)), inFlight_(std::make_shared<int>(0)) {}

NativeInkStore::~NativeInkStore() {
    *engine_ = nullptr;
}

void NativeInkStore::saveStroke(SaveTicket ticket, int page, const StrokePtr& stroke) {
    const double now = static_cast<double>(clock_.wallMs());
    // The task runs to its first wait at once and frees itself when it finishes.
    runSave(engine_, inFlight_, ticket, page, toRawStrokeDto(toStoredStroke(*stroke)), now);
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

StrokeSmoother nativeStrokeSmoother() {
    return [](std::span<const RawSample> samples, double minR, double maxR) {
        QList<native::RawPoint> in;
        in.reserve(static_cast<qsizetype>(samples.size()));
        for (const RawSample& s : samples)
            in.push_back(native::RawPoint{static_cast<float>(s.x), static_cast<float>(s.y), s.t});
        const QList<native::StrokePoint> out = native::processStroke(in, maxR, minR);
        std::vector<SP> points;
        points.reserve(static_cast<std::size_t>(out.size()));
        for (const auto& p : out) points.push_back(SP{p.x, p.y, p.r});
        return points;
    };
}

} // namespace quirn
