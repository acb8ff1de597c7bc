#pragma once
// EncyclopediaOverlay: looks up a reference topic of any subject and opens it as a lesson. It
// searches on Enter, when cleared, and once on opening when no search is held.
#include "desk/library_search_card.h"

namespace quirn {

class EncyclopediaOverlay : public LibrarySearchCard {
public:
    EncyclopediaOverlay(PalettePtr palette, AppState& state,
                        std::function<void(const CadraEncyclopediaResult&)> onOpenResult, QWidget* parent = nullptr)
        : LibrarySearchCard(Mode::encyclopedia, std::move(palette), state, std::move(onOpenResult), {}, parent) {}
};

} // namespace quirn
