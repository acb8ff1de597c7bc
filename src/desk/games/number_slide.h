#pragma once
// The number-slide warm-up's board: tiles 1 to 8 and a blank (0) on a 3 x 3 grid in row-major
// order. A shuffle walks 200 random legal moves back from the solved board, so every board can
// be solved, and starts again when the walk happens to end solved. The random source can be
// injected (tests); by default it is seeded by the system, so every game differs.
#include <array>
#include <functional>
#include <vector>

namespace quirn {

class NumberSlideBoard {
public:
    // Answers a number in 0..(n - 1).
    using Random = std::function<int(int n)>;

    explicit NumberSlideBoard(Random random = {});

    void shuffle();
    // Slides the tile in `cell` into the blank when they are orthogonal neighbours; true when it moved.
    bool tap(int cell);

    const std::array<int, 9>& tiles() const { return tiles_; }
    int moves() const { return moves_; }
    bool solved() const;
    void setTiles(const std::array<int, 9>& tiles) { tiles_ = tiles; }

    // Above, below, left, right, those that exist.
    static std::vector<int> neighbours(int cell);

private:
    Random random_;
    std::array<int, 9> tiles_{};
    int moves_ = 0;
};

} // namespace quirn
