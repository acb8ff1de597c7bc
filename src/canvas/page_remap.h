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
