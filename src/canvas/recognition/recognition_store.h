#pragma once
// The recognition service's only door to the page's strokes and to its stored readings: which
// strokes are already covered by stored rows, and merging a pass's results into them. Rows are kept
// by the notebook store per page (by page id, so they follow page moves).
#include "bridge/records.h"
#include "canvas/recognition/recogniser.h"

#include <functional>
#include <set>

namespace quirn::recognition {

// Where the rows live: the notebook store by default, a fake in tests. Every call may throw.
class RecognitionRowStore {
public:
    virtual ~RecognitionRowStore() = default;
    virtual QCoro::Task<std::optional<native::PageRecognitionsDto>> load(int page) = 0;
    virtual QCoro::Task<void> save(int page, QString modelVersion, QList<native::RecognitionDto> rows,
                                   double nowMs) = 0;
    virtual QCoro::Task<void> clear(int page) = 0;
};

class NativeRecognitionRowStore final : public RecognitionRowStore {
public:
    QCoro::Task<std::optional<native::PageRecognitionsDto>> load(int page) override;
    QCoro::Task<void> save(int page, QString modelVersion, QList<native::RecognitionDto> rows, double nowMs) override;
    QCoro::Task<void> clear(int page) override;
};

// The stored rows with no stroke id among the results' ids, then one row per result.
QList<native::RecognitionDto> mergeItems(const QList<native::RecognitionDto>& rows,
                                         const std::vector<SegmentResult>& results);
native::RecognitionDto toDto(const SegmentResult& result);

class StorageRecognitionHost {
public:
    using StrokesOf = std::function<StrokeList(int page)>;
    using NowMs = std::function<double()>;
    // `store` null: the notebook store. It must outlive the host.
    StorageRecognitionHost(StrokesOf strokesOf, NowMs nowMs, RecognitionRowStore* store = nullptr);

    StrokeList strokesOf(int page) const { return strokesOf_ ? strokesOf_(page) : nullptr; }
    double nowMs() const { return nowMs_ ? nowMs_() : 0; }
    RecognitionRowStore& store() { return store_ ? *store_ : native_; }

    QCoro::Task<std::set<int>> recognisedStrokeIdsOn(int page);
    // Drops the rows that read a stroke no longer among `liveIds` (an erased word loses its reading;
    // the row's other strokes are read again). Writes only when a row goes. True when one went.
    QCoro::Task<bool> dropRowsOfRemovedStrokes(int page, std::set<int> liveIds);
    // Gives the number of rows the page holds now.
    QCoro::Task<int> storeResults(int page, QString versionText, std::vector<SegmentResult> results);
    QCoro::Task<void> clear(int page) { return store().clear(page); }

private:
    StrokesOf strokesOf_;
    NowMs nowMs_;
    NativeRecognitionRowStore native_;
    // Null for the native store: the host is copied into the service, so it must never point at its
    // own member.
    RecognitionRowStore* store_;
};

} // namespace quirn::recognition
