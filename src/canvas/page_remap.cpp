/*
 * Index arithmetic for one page at a time, with no range checks.
 */
#include "canvas/page_remap.h"

namespace quirn {

std::optional<int> pageAfterDelete(int k, int deleted) {
    if (k == deleted) return std::nullopt;
    return k > deleted ? k - 1 : k;
}

int pageAfterMove(int k, int from, int to) {
    if (from == to) return k;
    if (k == from) return to;
    // Moving 1 to 3 turns 2 into 1 and 3 into 2.
    if (from < to && k > from && k <= to) return k - 1;
    if (to < from && k >= to && k < from) return k + 1;
    return k;
}

} // namespace quirn
