#pragma once
// Puts the networks of several weights files of the same classes into one, so that members
// trained by separate runs (one seed each, side by side) make the file one run of them all makes.
#include "inkmodels/glyph_net.h"

#include <vector>

namespace quirn::inktrain {

// The networks of every file, in order. Throws std::invalid_argument when the files answer other
// classes or their networks are not the same shape.
core::inkmodels::GlyphNet joinGlyphNets(const std::vector<core::inkmodels::GlyphNet>& nets);

} // namespace quirn::inktrain
