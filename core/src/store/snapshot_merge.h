#pragma once
// The snapshot merge: two complete notebook documents (the bytes of two ".quirn" files of the same
// notebook, changed on two devices) become one.
//
// - Pages are matched by their text ids; a page only one side has is added, placed after the page
//   it follows on that side.
// - Strokes are matched by their own unique ids; the union is kept. An erasure is a tombstone, and
//   one side's erasure of a stroke the other side still has is applied...
// - ...unless both sides erased different ink on the same page: then the ink of both stays and the
//   page waits for a decision (erasuresDisagree), remembering what each side erased.
// - A page deleted on one side and written on afterwards on the other stays, and waits for a
//   decision (pageDeleted); deleted without later writing, it goes.
// - Text slot, recognition rows, scripts and board sessions: the later change wins; recognition rows
//   of the other side get their stroke ids translated.
// The local side's notebook id is kept; its name, cover and subject are those changed last.
#include "store/store_types.h"

#include <span>
#include <string>
#include <vector>

namespace quirn::core::store {

MergedDocument mergeSnapshots(std::span<const uint8_t> local, std::span<const uint8_t> remote, Millis now,
                              const std::string& device);

} // namespace quirn::core::store
