#pragma once
// The colour set every desk window, the canvas chrome and the shared components draw with.
//
// Two base sets (light and dark) exist once for the whole run; the student's accent choice
// replaces their accent pair. Palettes are handed out as shared pointers to immutable objects and
// have no value equality: "same palette" means the same object, which lets a view skip a rebuild
// when an AppState notification resolved the palette it already has.
#include <QtGui/QColor>
#include <QtGui/QRgb>

#include <memory>
#include <optional>

namespace quirn {

class MockPalette;
using PalettePtr = std::shared_ptr<const MockPalette>;

enum class Brightness { light, dark };

// The theme-mode setting; index order is what the preference stores.
enum class ThemeMode { system, light, dark };
// Dark for dark, light for light; for system the operating system's current setting.
Brightness brightnessFor(ThemeMode mode, Brightness system);
// The operating system's current light or dark setting as the application palette reports it.
Brightness systemBrightness();

// Index order is what the accent preference stores.
enum class ThemeAccent { marigold, teal, rose, violet, sky };
inline constexpr int kThemeAccentCount = 5;

// "Marigold", "Teal", "Rose", "Violet", "Sky".
QString themeAccentLabel(ThemeAccent accent);
// The accent at a stored index, clamped into range.
ThemeAccent themeAccentFromIndex(qint64 index);

class MockPalette {
public:
    bool dark;
    QColor paper;      // paper and window background; track of segmented choices
    QColor rule;       // ruled lines of paper backdrops
    QColor margin;     // margin line of paper backdrops
    QColor ink;        // main text, titles, selected-swatch ring
    QColor muted;      // secondary text, icons, ghost-button outline and label
    QColor glass;      // fill of frosted panels
    QColor hairline;   // 1 px borders and dividers; switch track when off
    QColor faint;      // faint fill of cards, fields, sections, tabs and pills
    QColor accent;     // primary buttons, selected choices, switch track when on, text cursor
    QColor accentDeep; // pressed primary button, progress indicators, icons on accent tints
    QColor secondary;  // teal for finished marks

    // The two base sets, created once.
    static const PalettePtr& lightBase();
    static const PalettePtr& darkBase();

    // A new palette with the given accent colours (an absent one keeps the current colour) and
    // every other field copied.
    PalettePtr copyWith(std::optional<QColor> accent = std::nullopt,
                        std::optional<QColor> accentDeep = std::nullopt) const;
};

// The palette for (brightness, accent): the same object for the same pair throughout the run.
// Marigold answers the base set itself.
PalettePtr resolvePalette(Brightness brightness, ThemeAccent accent);

// The accent pair an accent puts in place of the base set's; std::nullopt for marigold, which
// keeps the base set's own.
struct AccentPair {
    QRgb accent;
    QRgb accentDeep;
};
std::optional<AccentPair> accentPairOf(ThemeAccent accent);

// Colours the components share in both modes; not part of the palette.
namespace fixed_colors {
inline constexpr QRgb kOnAccent = 0xFF3A2708;          // text and icons on an accent fill
inline constexpr QRgb kOnSelectedTabDark = 0xFF17140F; // selected onboarding tab, dark mode
inline constexpr QRgb kPressedShade = 0x22000000;      // pressed-state shade; floating pill shadow
inline constexpr QRgb kPanelShadowLight = 0x2A21314B;  // shadow under frosted panels, light mode
inline constexpr QRgb kPanelShadowDark = 0x66000000;   // shadow under frosted panels, dark mode
inline constexpr qreal kPillShadowBlur = 10;
} // namespace fixed_colors

// Text and icon colour of a selected onboarding tab in this palette's mode.
QColor selectedTabForeground(const MockPalette& palette);
// Shadow under frosted panels in this palette's mode.
QColor panelShadow(const MockPalette& palette);

} // namespace quirn
