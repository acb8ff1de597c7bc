#pragma once
// LearnOverlay: "What do you want to learn?": searches the library as the student types, opens a
// result as a lesson, or lets Brio explain the typed topic live.
#include "desk/library_search_card.h"

namespace quirn {

class LearnOverlay : public LibrarySearchCard {
public:
    LearnOverlay(PalettePtr palette, AppState& state, std::function<void(const CadraEncyclopediaResult&)> onOpenResult,
                 std::function<void(const QString&)> onAskBrio, QWidget* parent = nullptr)
        : LibrarySearchCard(Mode::learn, std::move(palette), state, std::move(onOpenResult), std::move(onAskBrio),
                            parent) {}
};

} // namespace quirn
