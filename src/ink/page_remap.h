#pragma once
// Renumbering of the per-page caches when pages are deleted or reordered. Every cache keyed by
// page index (strokes, flags, photo baselines, board sessions, page scripts, recognised rows,
// shared-context counts) goes through these, so none of them keeps data under a page's old number.
#include <QtCore/QHash>
#include <QtCore/QMap>

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quirn {

// The new index of page k after page `deleted` is removed; none for the deleted page itself.
std::optional<int> pageAfterDelete(int k, int deleted);
// The new index of page k after the page at `from` moves to `to` (the others close up behind it).
int pageAfterMove(int k, int from, int to);
// The new index of page k after a gap opens at `page` (the way back from a refused delete).
int pageAfterInsert(int k, int page);

// One renumbering of the open notebook's pages, as every per-page cache must follow it.
struct PageRenumbering {
    enum class Kind { deleted, moved, inserted };
    Kind kind = Kind::moved;
    int from = 0; // the page deleted, moved or opened up
    int to = 0;   // moved: where it ends

    static PageRenumbering deletion(int page) { return {Kind::deleted, page, page}; }
    static PageRenumbering move(int from, int to) { return {Kind::moved, from, to}; }
    static PageRenumbering insertion(int page) { return {Kind::inserted, page, page}; }
    // What puts the other pages back: a move the other way, or a gap where a page was deleted (the
    // deleted page's data does not come back; it reloads).
    PageRenumbering inverse() const;

    // The new index of page k, or none when k's data goes (the deleted page).
    std::optional<int> operator()(int k) const;
    friend bool operator==(const PageRenumbering&, const PageRenumbering&) = default;
};

namespace detail {
template <class Map, class NewKey> void rekeyStd(Map& map, NewKey newKey) {
    Map out;
    for (auto& [key, value] : map) {
        if (std::optional<int> k = newKey(key)) out.insert_or_assign(*k, std::move(value));
    }
    map = std::move(out);
}
template <class Map, class NewKey> void rekeyQt(Map& map, NewKey newKey) {
    Map out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (std::optional<int> k = newKey(it.key())) out.insert(*k, std::move(it.value()));
    }
    map = std::move(out);
}
} // namespace detail

template <class V> void renumberPages(std::map<int, V>& m, const PageRenumbering& r) {
    detail::rekeyStd(m, r);
}
template <class V> void renumberPages(std::unordered_map<int, V>& m, const PageRenumbering& r) {
    detail::rekeyStd(m, r);
}
template <class V> void renumberPages(QMap<int, V>& m, const PageRenumbering& r) {
    detail::rekeyQt(m, r);
}
template <class V> void renumberPages(QHash<int, V>& m, const PageRenumbering& r) {
    detail::rekeyQt(m, r);
}

template <class V> void remapAfterDelete(std::map<int, V>& m, int deleted) {
    detail::rekeyStd(m, [&](int k) { return pageAfterDelete(k, deleted); });
}
template <class V> void remapAfterDelete(std::unordered_map<int, V>& m, int deleted) {
    detail::rekeyStd(m, [&](int k) { return pageAfterDelete(k, deleted); });
}
template <class V> void remapAfterDelete(QMap<int, V>& m, int deleted) {
    detail::rekeyQt(m, [&](int k) { return pageAfterDelete(k, deleted); });
}
template <class V> void remapAfterDelete(QHash<int, V>& m, int deleted) {
    detail::rekeyQt(m, [&](int k) { return pageAfterDelete(k, deleted); });
}
template <class V> void remapAfterMove(std::map<int, V>& m, int from, int to) {
    detail::rekeyStd(m, [&](int k) { return std::optional<int>(pageAfterMove(k, from, to)); });
}
template <class V> void remapAfterMove(std::unordered_map<int, V>& m, int from, int to) {
    detail::rekeyStd(m, [&](int k) { return std::optional<int>(pageAfterMove(k, from, to)); });
}
template <class V> void remapAfterMove(QMap<int, V>& m, int from, int to) {
    detail::rekeyQt(m, [&](int k) { return std::optional<int>(pageAfterMove(k, from, to)); });
}
template <class V> void remapAfterMove(QHash<int, V>& m, int from, int to) {
    detail::rekeyQt(m, [&](int k) { return std::optional<int>(pageAfterMove(k, from, to)); });
}

} // namespace quirn
