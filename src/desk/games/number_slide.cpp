/*
 * Keeps the tiles and the move count of a sliding puzzle. The constructor settles the random
 * source before it shuffles, since shuffle() draws from it. Both shuffle() and tap() move the
 * blank along neighbours(); solved() makes the one start again and the other refuse.
 */
#include "desk/games/number_slide.h"

#include <algorithm>
#include <memory>
#include <random>

namespace quirn {

NumberSlideBoard::NumberSlideBoard(Random random) : random_(std::move(random)) {
    if (!random_) {
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        random_ = [engine](int n) { return std::uniform_int_distribution<int>(0, n - 1)(*engine); };
    }
    shuffle();
}

std::vector<int> NumberSlideBoard::neighbours(int cell) {
    const int r = cell / 3, c = cell % 3;
    std::vector<int> out;
    if (r > 0) out.push_back(cell - 3);
    if (r < 2) out.push_back(cell + 3);
    if (c > 0) out.push_back(cell - 1);
    if (c < 2) out.push_back(cell + 1);
    return out;
}

void NumberSlideBoard::shuffle() {
    do {
        tiles_ = {1, 2, 3, 4, 5, 6, 7, 8, 0};
        int blank = 8;
        for (int i = 0; i < 200; ++i) {
            const std::vector<int> n = neighbours(blank);
            // The clamp keeps the index in range even if an injected source answers outside 0..(n
            // - 1).
            const int next = n[size_t(std::clamp(random_(int(n.size())), 0, int(n.size()) - 1))];
            tiles_[size_t(blank)] = tiles_[size_t(next)];
            tiles_[size_t(next)] = 0;
            blank = next;
        }
        moves_ = 0;
    } while (solved());
}

bool NumberSlideBoard::solved() const {
    for (int i = 0; i < 8; ++i)
        if (tiles_[size_t(i)] != i + 1) return false;
    return tiles_[8] == 0;
}

bool NumberSlideBoard::tap(int cell) {
    if (cell < 0 || cell > 8 || solved() || tiles_[size_t(cell)] == 0) return false;
    const int blank = int(std::find(tiles_.begin(), tiles_.end(), 0) - tiles_.begin());
    const std::vector<int> n = neighbours(cell);
    // Consecutive numbers are not enough: with the blank at 3, cell 2 is refused, as it ends row 0
    // and 3 starts row 1.
    if (std::find(n.begin(), n.end(), blank) == n.end()) return false;
    tiles_[size_t(blank)] = tiles_[size_t(cell)];
    tiles_[size_t(cell)] = 0;
    ++moves_;
    return true;
}

} // namespace quirn
