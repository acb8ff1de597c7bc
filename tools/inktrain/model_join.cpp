/*
 * Joins networks by gathering their members into a copy of the first, after checking that classes,
 * inputs and hidden sizes agree.
 */
#include "model_join.h"

#include <stdexcept>

namespace quirn::inktrain {

using core::inkmodels::GlyphNet;

namespace {

// Order counts: class k must have the same character, strokes and box in both, since members
// answer by position.
bool sameClasses(const GlyphNet& a, const GlyphNet& b) {
    if (a.classes.size() != b.classes.size()) return false;
    for (std::size_t k = 0; k < a.classes.size(); ++k) {
        const GlyphNet::ClassInfo &x = a.classes[k], &y = b.classes[k];
        if (x.ch != y.ch || x.strokes != y.strokes || x.box.left != y.box.left || x.box.right != y.box.right ||
            x.box.bottom != y.box.bottom || x.box.top != y.box.top)
            return false;
    }
    return true;
}

} // namespace

GlyphNet joinGlyphNets(const std::vector<GlyphNet>& nets) {
    if (nets.empty()) throw std::invalid_argument("no weights files to join");
    GlyphNet out = nets.front();
    // The copy already holds the first file's members, and the loop adds them again; without this
    // they would count twice.
    out.members.clear();
    for (const GlyphNet& n : nets) {
        if (!sameClasses(n, out) || n.inputs != out.inputs || n.hidden != out.hidden)
            throw std::invalid_argument("the weights files answer other classes or are not the same shape");
        out.members.insert(out.members.end(), n.members.begin(), n.members.end());
    }
    return out;
}

} // namespace quirn::inktrain
