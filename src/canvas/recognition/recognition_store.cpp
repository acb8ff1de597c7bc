/*
 * Keeps a page's stored readings in step with its ink by loading the page's rows, working out the
 * new list in memory and writing that list back whole. A row is tied to the page by its stroke
 * ids, and those ids decide which strokes count as read, which rows a pass replaces and which rows
 * go after an erase. The host awaits between its load and its write and holds no lock, so two
 * operations on one page must run one after the other or the later save loses the earlier one's
 * rows. An exception from the row store passes through to the caller.
 */
#include "canvas/recognition/recognition_store.h"

#include "bridge/api/storage_api.h"

#include <algorithm>

namespace quirn::recognition {

QCoro::Task<std::optional<native::PageRecognitionsDto>> NativeRecognitionRowStore::load(int page) {
    auto pending9 = native::storageLoadRecognitions(quint32(page));
    auto result9 = co_await pending9;
    co_return result9;
}

QCoro::Task<void> NativeRecognitionRowStore::save(int page, QString modelVersion, QList<native::RecognitionDto> rows,
                                                  double nowMs) {
    auto pending14 = native::storageSaveRecognitions(quint32(page), modelVersion, rows, nowMs);
    co_await pending14;
}

QCoro::Task<void> NativeRecognitionRowStore::clear(int page) {
    auto pending18 = native::storageClearRecognitions(quint32(page));
    co_await pending18;
}

native::RecognitionDto toDto(const SegmentResult& r) {
    native::RecognitionDto row;
    // Maths is stored as 1 and every other kind as 0.
    row.kind = r.kind == SegmentKind::math ? 1 : 0;
    row.left = r.box.left;
    row.top = r.box.top;
    row.width = r.box.width;
    row.height = r.box.height;
    row.text = r.text;
    for (const RecognisedWord& w : r.words) {
        native::RecognisedWordDto word;
        word.text = w.text;
        word.left = w.box.left;
        word.top = w.box.top;
        word.width = w.box.width;
        word.height = w.box.height;
        row.words.push_back(word);
    }
    for (int id : r.strokeIds) row.strokeIds.push_back(qint32(id));
    return row;
}

// Replacement goes by whole rows: with rows {1,2} and {3} and one result for {2,5}, row {1,2}
// goes, {3} stays and {2,5} is appended, which leaves stroke 1 without a reading. A result without
// stroke ids replaces nothing and is still appended.
QList<native::RecognitionDto> mergeItems(const QList<native::RecognitionDto>& rows,
                                         const std::vector<SegmentResult>& results) {
    std::set<int> replaced;
    for (const SegmentResult& r : results) replaced.insert(r.strokeIds.begin(), r.strokeIds.end());
    QList<native::RecognitionDto> out;
    for (const native::RecognitionDto& row : rows) {
        const bool shares =
            std::any_of(row.strokeIds.begin(), row.strokeIds.end(), [&](qint32 id) { return replaced.count(id) != 0; });
        if (!shares) out.push_back(row);
    }
    for (const SegmentResult& r : results) out.push_back(toDto(r));
    return out;
}

StorageRecognitionHost::StorageRecognitionHost(StrokesOf strokesOf, NowMs nowMs, RecognitionRowStore* store)
    : strokesOf_(std::move(strokesOf)), nowMs_(std::move(nowMs)), store_(store) {}

QCoro::Task<std::set<int>> StorageRecognitionHost::recognisedStrokeIdsOn(int page) {
    std::set<int> ids;
    auto pending61 = store().load(page);
    const auto stored = co_await pending61;
    if (!stored) co_return ids;
    for (const auto& row : stored->items) ids.insert(row.strokeIds.begin(), row.strokeIds.end());
    co_return ids;
}

QCoro::Task<bool> StorageRecognitionHost::dropRowsOfRemovedStrokes(int page, std::set<int> liveIds) {
    auto pending68 = store().load(page);
    const auto stored = co_await pending68;
    if (!stored) co_return false;
    QList<native::RecognitionDto> kept;
    for (const auto& row : stored->items) {
        const bool stale =
            std::any_of(row.strokeIds.begin(), row.strokeIds.end(), [&](qint32 id) { return liveIds.count(id) == 0; });
        if (!stale) kept.push_back(row);
    }
    // Rows are only ever left out of the copy, so equal sizes mean that nothing changed and no
    // write is needed.
    if (kept.size() == stored->items.size()) co_return false;
    if (kept.isEmpty()) {
        auto clearing = store().clear(page);
        co_await clearing;
    } else {
        // The rows that stay were not read again, so they keep the stored model version.
        auto saving = store().save(page, stored->modelVersion, kept, nowMs());
        co_await saving;
    }
    co_return true;
}

QCoro::Task<int> StorageRecognitionHost::storeResults(int page, QString versionText,
                                                      std::vector<SegmentResult> results) {
    auto pending86 = store().load(page);
    const auto stored = co_await pending86;
    const QList<native::RecognitionDto> merged =
        mergeItems(stored ? stored->items : QList<native::RecognitionDto>{}, results);
    // The version text is held per page, so this pass's text also covers rows kept from earlier
    // passes.
    auto pending89 = store().save(page, versionText, merged, nowMs());
    co_await pending89;
    const int rows = int(merged.size());
    co_return rows;
}

} // namespace quirn::recognition
