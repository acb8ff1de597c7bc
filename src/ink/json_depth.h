#pragma once
// A guard run before parsing JSON that comes from a notebook or the settings: the parser recurses
// once per nested array or object, so text nested thousands deep (a corrupt or crafted file) is
// refused up front instead of exhausting the stack.
#include <cstddef>
#include <string_view>

namespace quirn {

// True when arrays and objects in `text` nest at most `maxDepth` deep (strings are skipped).
inline bool jsonNestingWithin(std::string_view text, int maxDepth = 64) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace quirn
