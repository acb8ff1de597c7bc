// The projectile card as the screen shows it, for the checks that play it in the real program.
#pragma once

#include <QtCore/QPointF>
#include <QtGui/QImage>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace quirn::e2e {

// What the card's picture shows, found in a shot: where its ground lies (the pale green field
// spans the whole 400 canvas units), hence the scale and the launcher, and the flag's pole.
struct Field {
    double left = 0, scale = 0, groundY = 0;
    double flagX = 0; // the pole, in window pixels
    QPointF launcher() const { return {left + 120 * scale, groundY}; }
    // The flag's distance in metres (3 canvas units a metre).
    double flagMetres() const { return (flagX - launcher().x()) / (3 * scale); }
};

inline bool nearColour(QRgb p, QRgb want, int slack) {
    return std::abs(qRed(p) - qRed(want)) <= slack && std::abs(qGreen(p) - qGreen(want)) <= slack &&
           std::abs(qBlue(p) - qBlue(want)) <= slack;
}

inline std::optional<Field> readField(const QImage& shot) {
    // The widest run of the ground's fill in the top half of the window, a few pixels below its line.
    const QRgb ground = 0xFFDCEBD0;
    int bestY = -1, bestL = 0, bestR = -1;
    for (int y = 0; y < shot.height() / 2 + 200 && y < shot.height(); ++y) {
        int l = -1, r = -1;
        for (int x = 0; x < shot.width(); ++x)
            if (nearColour(shot.pixel(x, y), ground, 4)) {
                if (l < 0) l = x;
                r = x;
            }
        if (l >= 0 && r - l > bestR - bestL + 10) {
            bestY = y;
            bestL = l;
            bestR = r;
        }
        if (bestY >= 0 && y > bestY + 4) break; // the first rows of the field are enough
    }
    if (bestY < 0 || bestR - bestL < 200) return std::nullopt;
    Field f;
    f.left = bestL;
    f.scale = (bestR - bestL + 1) / 400.0;
    // The ground's line: the darker green row just above the field's first row.
    int top = bestY;
    while (top > 0 && nearColour(shot.pixel(bestL + 4, top - 1), ground, 4)) --top;
    f.groundY = top - 1;
    // The flag: its red pennant above the ground; the pole stands at the pennant's left edge.
    int flag = -1;
    for (int y = int(f.groundY - 40 * f.scale); y < f.groundY; ++y)
        for (int x = int(f.left + 130 * f.scale); x <= bestR; ++x)
            if (nearColour(shot.pixel(x, y), 0xFFB04A32, 24) && (flag < 0 || x < flag)) flag = x;
    if (flag < 0) return std::nullopt;
    f.flagX = flag;
    return f;
}

// Where a pull back from the launcher must end for a 45° shot to land on the flag: R = v² / g at
// 45°, and the launcher takes 4 canvas units of pull for each m/s.
inline QPointF pullEnd(const Field& f, double metres) {
    const double v = std::sqrt(metres * 9.81);
    const double pull = 4 * v * f.scale / std::sqrt(2.0);
    return f.launcher() + QPointF(-pull, pull);
}

} // namespace quirn::e2e
