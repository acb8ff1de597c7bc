/*
 * Turns a brightness and an accent into a shared palette. Helpers derive the two inputs from the
 * theme mode, the system palette and a stored index; resolvePalette then picks one of two lazily
 * built base sets and, where the accent has its own pair, puts that pair into a copy. Its cache
 * hands back the same object for a repeated request, which is what makes comparing palettes by
 * pointer meaningful.
 */
#include "theme/mock_palette.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <algorithm>
#include <map>
#include <utility>

namespace quirn {

namespace {

// The values are matched to MockPalette's fields by declaration order alone. Nearly all are
// QColor, so reordering fields in the header would still compile and give wrong colours.
MockPalette makeBase(bool dark) {
    // fromRgba keeps the alpha byte, which the QColor(QRgb) constructor ignores; the translucent
    // glass, hairline and faint depend on it.
    const auto c = [](QRgb argb) { return QColor::fromRgba(argb); };
    if (!dark)
        return MockPalette{false,         c(0xFFF1EBDD), c(0xFFDCD2BE), c(0xFFCBA69C), c(0xFF21314B), c(0xFF6A7286),
                           c(0xC6F8F9FB), c(0x66FFFFFF), c(0x14203048), c(0xFFF2A93B), c(0xFFD98A1E), c(0xFF2E7D77)};
    return MockPalette{true,          c(0xFF17140F), c(0xFF262019), c(0xFF4A342C), c(0xFFECE6D8), c(0xFF9A9384),
                       c(0xB01F2229), c(0x1FFFFFFF), c(0x14FFFFFF), c(0xFFF5B451), c(0xFFD9982F), c(0xFF46A9A0)};
}

} // namespace

QString themeAccentLabel(ThemeAccent accent) {
    switch (accent) {
    case ThemeAccent::marigold:
        return QStringLiteral("Marigold");
    case ThemeAccent::teal:
        return QStringLiteral("Teal");
    case ThemeAccent::rose:
        return QStringLiteral("Rose");
    case ThemeAccent::violet:
        return QStringLiteral("Violet");
    case ThemeAccent::sky:
        return QStringLiteral("Sky");
    }
    return QStringLiteral("Marigold");
}

ThemeAccent themeAccentFromIndex(qint64 index) {
    // Clamping in 64 bits before the cast keeps a huge index from wrapping: -3 gives marigold, 99
    // gives sky.
    return ThemeAccent(std::clamp<qint64>(index, 0, kThemeAccentCount - 1));
}

Brightness brightnessFor(ThemeMode mode, Brightness system) {
    switch (mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        return system;
    }
    return system;
}

Brightness systemBrightness() {
    // Qt 6.4 has no colour-scheme hint; a platform theme in dark mode hands out a palette whose
    // window is darker than its text.
    const QPalette p = QGuiApplication::palette();
    // The comparison is strict, so equal lightness counts as light.
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness() ? Brightness::dark
                                                                                             : Brightness::light;
}

const PalettePtr& MockPalette::lightBase() {
    static const PalettePtr base = std::make_shared<const MockPalette>(makeBase(false));
    return base;
}

const PalettePtr& MockPalette::darkBase() {
    static const PalettePtr base = std::make_shared<const MockPalette>(makeBase(true));
    return base;
}

PalettePtr MockPalette::copyWith(std::optional<QColor> newAccent, std::optional<QColor> newAccentDeep) const {
    // Filled in while still mutable; the return converts it to a pointer to const.
    auto copy = std::make_shared<MockPalette>(*this);
    if (newAccent) copy->accent = *newAccent;
    if (newAccentDeep) copy->accentDeep = *newAccentDeep;
    return copy;
}

// The pair is the same in both modes: teal's accent is 0xFF2FA79B on the light and the dark base.
std::optional<AccentPair> accentPairOf(ThemeAccent accent) {
    switch (accent) {
    case ThemeAccent::marigold:
        return std::nullopt;
    case ThemeAccent::teal:
        return AccentPair{0xFF2FA79B, 0xFF1E837A};
    case ThemeAccent::rose:
        return AccentPair{0xFFE0748B, 0xFFC2536A};
    case ThemeAccent::violet:
        return AccentPair{0xFF9781DE, 0xFF7862C4};
    case ThemeAccent::sky:
        return AccentPair{0xFF4C93D6, 0xFF2F72B4};
    }
    return std::nullopt;
}

PalettePtr resolvePalette(Brightness brightness, ThemeAccent accent) {
    // Process-wide and never trimmed: at most two brightnesses times five accents. UI thread only.
    static std::map<std::pair<Brightness, ThemeAccent>, PalettePtr> cache;
    const auto key = std::make_pair(brightness, accent);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const PalettePtr& base = brightness == Brightness::dark ? MockPalette::darkBase() : MockPalette::lightBase();
    // Without a pair this stays the base pointer, so no second object with the same colours
    // arises.
    PalettePtr result = base;
    if (const auto pair = accentPairOf(accent))
        result = base->copyWith(QColor::fromRgba(pair->accent), QColor::fromRgba(pair->accentDeep));
    cache.emplace(key, result);
    return result;
}

QColor selectedTabForeground(const MockPalette& palette) {
    return QColor::fromRgba(palette.dark ? fixed_colors::kOnSelectedTabDark : fixed_colors::kOnAccent);
}

QColor panelShadow(const MockPalette& palette) {
    // The alpha sets the strength: 0x2A is about 16% in light mode, 0x66 is 40% in dark.
    return QColor::fromRgba(palette.dark ? fixed_colors::kPanelShadowDark : fixed_colors::kPanelShadowLight);
}

} // namespace quirn
