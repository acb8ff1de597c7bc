/*
 * Works out where a page index lands after a delete, move or insert. PageRenumbering picks the
 * matching function by its kind.
 */
#include "ink/page_remap.h"

namespace quirn {

std::optional<int> pageAfterDelete(int k, int deleted) {
    if (k == deleted) return std::nullopt;
    return k > deleted ? k - 1 : k;
}

int pageAfterMove(int k, int from, int to) {
    if (from == to) return k;
    if (k == from) return to;
    // Only pages between the two ends shift, by one towards the gap: moving 1 to 3 turns 2 and 3
    // into 1 and 2.
    if (from < to && k > from && k <= to) return k - 1;
    if (to < from && k >= to && k < from) return k + 1;
    return k;
}

int pageAfterInsert(int k, int page) {
    return k >= page ? k + 1 : k;
}

PageRenumbering PageRenumbering::inverse() const {
    switch (kind) {
    case Kind::deleted:
        return insertion(from);
    case Kind::inserted:
        return deletion(from);
    case Kind::moved:
        break;
    }
    return move(to, from);
}

std::optional<int> PageRenumbering::operator()(int k) const {
    switch (kind) {
    case Kind::deleted:
        return pageAfterDelete(k, from);
    case Kind::inserted:
        return pageAfterInsert(k, from);
    case Kind::moved:
        break;
    }
    return pageAfterMove(k, from, to);
}

} // namespace quirn
