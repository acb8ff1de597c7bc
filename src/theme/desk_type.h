#pragma once
// The desk text styles. Every use sets the colour (a palette role) and may override size or
// weight; sizes are logical pixels, letter spacing is absolute pixels and the line height a
// multiple of the size.
#include <QtGui/QColor>
#include <QtGui/QFont>

#ifdef _WIN32
// The Windows RPC headers define `small` as a type; it would eat DeskType::small().
#undef small
#endif

namespace quirn {

struct DeskTextStyle {
    QFont font;
    qreal letterSpacing = 0;
    qreal lineHeight = 1;
    QColor color; // invalid until the use sets it

    int pixelSize() const { return font.pixelSize(); }
    // Distance between base lines.
    qreal lineHeightPx() const { return font.pixelSize() * lineHeight; }

    DeskTextStyle withColor(const QColor& c) const;
    DeskTextStyle withSize(int pixelSize) const;
    DeskTextStyle withWeight(int weight) const; // 100..900, as QFont::Weight
};

class DeskType {
public:
    static DeskTextStyle display(); // 27 px, 700, -0.5, 1.12: window titles
    static DeskTextStyle title();   // 17 px, 600, -0.2, 1.2: panel titles, a person's name
    static DeskTextStyle body();    // 15 px, 400, 0, 1.5: body text, row titles, text fields
    static DeskTextStyle small();   // 12 px, 500, 0, 1.3: secondary lines, captions, choice labels
    static DeskTextStyle label();   // 14 px, 700, 0.2, 1.0: button, tab and pill labels
    static DeskTextStyle eyebrow(); // 11 px, 700, 2.5, 1.0: eyebrow labels
    static DeskTextStyle figure();  // 30 px, 300, -1.0, 1.0: large figures
};

} // namespace quirn
