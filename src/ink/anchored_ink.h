#pragma once
// Anchored ink: a stroke written over a lesson's text, tied to a span of that text. The lesson ink
// settings keep a lesson's strokes as a JSON array of these objects.
#include "ink/ink_types.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirn {

// A corner in page units.
struct InkCorner {
    double x = 0;
    double y = 0;
    friend bool operator==(const InkCorner&, const InkCorner&) = default;
};

struct AnchoredInk {
    StrokePtr stroke; // never carries a store id
    std::optional<std::string> blockId;
    int charStart = 0;
    int charEnd = 0;
    std::optional<InkRect> span;
    // Ink beside a block (a block id and no span): the block's top edge when it was drawn, so the
    // ink moves with its own block. Records written before it existed carry no block for such ink
    // and are anchored again by height when the lesson opens.
    std::optional<double> blockTop;
    // Ink that is not on a span: the top-left corner of what it is beside when it was drawn (its
    // block, or the lesson's text for ink tied to no block) and the page's width in pixels then.
    // The ink shows at the same place beside that corner and the same size on screen at any
    // width, with the board beside the page or not. Older records carry neither.
    std::optional<InkCorner> origin;
    std::optional<double> pageWidth;

    // Keys "c", "t", "o", "p", then "b", "cs", "ce", "sp" and "bt" only with a block id, then
    // "ox", "oy" and "pw" with an origin.
    nlohmann::ordered_json toJson() const;
};

struct AnchoredInkRead {
    bool malformed = false;         // a value of the wrong type: the caller drops the whole list
    std::optional<AnchoredInk> ink; // none for an entry without ink (fewer than 3 point numbers)
};
AnchoredInkRead anchoredInkFromJson(const nlohmann::json& value);

// A lesson's whole list; empty when the text is not JSON, not an array, or any entry is malformed.
// Entries without ink are skipped.
std::vector<AnchoredInk> anchoredInkListFromJson(std::string_view text);
std::string anchoredInkListToJson(std::span<const AnchoredInk> inks);

// Writes lists as anchoredInkListToJson does, keeping each entry's text while its stroke (the same
// object) and its anchor stay the same: a lesson's whole list is written again after every stroke,
// and turning every point of every stroke into text again would cost more than the write.
class AnchoredInkWriter {
public:
    std::string listJson(std::span<const AnchoredInk> inks);

private:
    struct Kept {
        std::weak_ptr<const CommittedStroke> stroke;
        AnchoredInk anchor; // without its stroke
        std::string json;
    };
    std::map<const CommittedStroke*, Kept> kept_;
};

} // namespace quirn
