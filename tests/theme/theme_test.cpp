// The desk palette: base sets, accents, identity, the theme holder and the text styles.
#include "theme/desk_type.h"
#include "theme/mock_palette.h"
#include "theme/quirn_theme.h"

#include "support/snapshot.h"

#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// QColor::rgba() packs to 0xAARRGGBB with 8 bits a channel, so the expectations can be written as
// plain hex numbers and alpha is compared along with the colour.
QRgb argb(const QColor& c) {
    return c.rgba();
}

// Every field of a palette, in declaration order, as ARGB (the dark flag as 0 or 1).
std::vector<QRgb> fieldsOf(const MockPalette& p) {
    // Other tests index into this list: accent must stay at 9 and accentDeep at 10, so a field
    // inserted before them shifts the positions the accent test overwrites.
    return {QRgb(p.dark),  argb(p.paper),    argb(p.rule),  argb(p.margin), argb(p.ink),        argb(p.muted),
            argb(p.glass), argb(p.hairline), argb(p.faint), argb(p.accent), argb(p.accentDeep), argb(p.secondary)};
}

// A view that paints itself from the palette it finds, as every desk view does.
class Swatch : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // The palette is looked up on each paint instead of being kept from construction, so a
        // theme attached to an ancestor later still reaches this view.
        const PalettePtr p = QuirnTheme::of(this);
        QPainter painter(this);
        // Paper goes down first over the whole widget because the bar and the text are drawn on
        // top of it. The text and bar start at x 8, which leaves pixel (2, 40) as bare paper for
        // the snapshot test to sample.
        painter.fillRect(rect(), p->paper);
        // At width 120 the bar covers x 8 to 111 and y 8 to 19, so the sampled pixel (60, 12) lies
        // inside it. The text starts at y 24, clear of the bar.
        painter.fillRect(QRect(8, 8, width() - 16, 12), p->accent);
        painter.setPen(p->ink);
        QFont font = DeskType::label().font;
        painter.setFont(font);
        painter.drawText(QRect(8, 24, width() - 16, height() - 28), Qt::AlignLeft | Qt::AlignTop,
                         p->dark ? "dark" : "light");
    }
};

} // namespace

TEST(MockPalette, BaseSetsHoldTheirColoursInFieldOrder) {
    // The first entry is the dark flag, the rest are 0xAARRGGBB. Glass, hairline and faint are
    // translucent, so their leading byte is not FF; comparing RGB alone would miss a lost alpha.
    const std::vector<QRgb> light{0,          0xFFF1EBDD, 0xFFDCD2BE, 0xFFCBA69C, 0xFF21314B, 0xFF6A7286,
                                  0xC6F8F9FB, 0x66FFFFFF, 0x14203048, 0xFFF2A93B, 0xFFD98A1E, 0xFF2E7D77};
    const std::vector<QRgb> dark{1,          0xFF17140F, 0xFF262019, 0xFF4A342C, 0xFFECE6D8, 0xFF9A9384,
                                 0xB01F2229, 0x1FFFFFFF, 0x14FFFFFF, 0xFFF5B451, 0xFFD9982F, 0xFF46A9A0};
    EXPECT_EQ(fieldsOf(*MockPalette::lightBase()), light);
    EXPECT_EQ(fieldsOf(*MockPalette::darkBase()), dark);
    // This compares pointers, not colours: repeated calls must hand out one shared object, because
    // the theme decides whether to notify by object identity.
    EXPECT_EQ(MockPalette::lightBase(), MockPalette::lightBase());
}

TEST(MockPalette, MarigoldResolvesToTheBaseSetItself) {
    // Marigold is the accent the base sets already carry, so no derived palette is built for it
    // and the result must be the very same object.
    EXPECT_EQ(resolvePalette(Brightness::dark, ThemeAccent::marigold), MockPalette::darkBase());
    EXPECT_EQ(resolvePalette(Brightness::light, ThemeAccent::marigold), MockPalette::lightBase());
    const auto dark = resolvePalette(Brightness::dark, ThemeAccent::marigold);
    EXPECT_EQ(argb(dark->accent), 0xFFF5B451u);
    EXPECT_EQ(argb(dark->accentDeep), 0xFFD9982Fu);
}

TEST(MockPalette, AccentsReplaceOnlyTheAccentPairAndAreCached) {
    struct Row {
        ThemeAccent accent;
        QRgb accentColor, deep;
    };
    // One pair per accent serves both brightnesses, unlike marigold, whose accent is F2A93B in the
    // light set and F5B451 in the dark one.
    const Row rows[] = {
        {ThemeAccent::teal, 0xFF2FA79B, 0xFF1E837A},
        {ThemeAccent::rose, 0xFFE0748B, 0xFFC2536A},
        {ThemeAccent::violet, 0xFF9781DE, 0xFF7862C4},
        {ThemeAccent::sky, 0xFF4C93D6, 0xFF2F72B4},
    };
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        const PalettePtr& base = b == Brightness::dark ? MockPalette::darkBase() : MockPalette::lightBase();
        for (const Row& row : rows) {
            // Names the accent and brightness in a failure message, since all eight combinations
            // run through the same assertions.
            SCOPED_TRACE(themeAccentLabel(row.accent).toStdString() + (b == Brightness::dark ? " dark" : " light"));
            const PalettePtr p = resolvePalette(b, row.accent);
            EXPECT_EQ(resolvePalette(b, row.accent), p); // the same object every time
            EXPECT_NE(p, base);
            // Starting from the base fields and overwriting just the two accent entries makes the
            // final comparison also prove that the other ten fields were left alone.
            auto expected = fieldsOf(*base);
            expected[9] = row.accentColor;
            expected[10] = row.deep;
            EXPECT_EQ(fieldsOf(*p), expected);
        }
    }
}

TEST(MockPalette, CopyWithMakesANewObject) {
    const PalettePtr base = MockPalette::lightBase();
    // With no arguments the copy has equal fields but its own identity. The notification test uses
    // such a copy to tell equality from identity.
    const PalettePtr same = base->copyWith();
    EXPECT_NE(same, base);
    EXPECT_EQ(fieldsOf(*same), fieldsOf(*base));

    // The first argument replaces accent alone. accentDeep is not derived from it, so a caller who
    // wants a matching pair has to supply both.
    const PalettePtr accentOnly = base->copyWith(QColor::fromRgba(0xFF112233));
    EXPECT_EQ(argb(accentOnly->accent), 0xFF112233u);
    EXPECT_EQ(argb(accentOnly->accentDeep), argb(base->accentDeep));
    EXPECT_EQ(argb(base->accent), 0xFFF2A93Bu); // the base set is untouched
}

TEST(ThemeAccent, LabelsAndClampedIndexes) {
    // The list order is the numeric order of the enum, marigold 0 to sky 4, and its length has to
    // keep up with kThemeAccentCount or the loop reads past the end.
    const QStringList labels{"Marigold", "Teal", "Rose", "Violet", "Sky"};
    for (int i = 0; i < kThemeAccentCount; ++i) EXPECT_EQ(themeAccentLabel(ThemeAccent(i)), labels[i]);
    // Out-of-range indexes go to the nearest end, not round: 7 becomes the last accent, 4, and -2
    // becomes 0.
    EXPECT_EQ(themeAccentFromIndex(7), ThemeAccent::sky);
    EXPECT_EQ(themeAccentFromIndex(-2), ThemeAccent::marigold);
    EXPECT_EQ(themeAccentFromIndex(2), ThemeAccent::rose);
}

TEST(ThemeMode, BrightnessFollowsTheModeOrTheSystem) {
    // For the fixed modes the system brightness passed in is the opposite one, so an
    // implementation that let it through would fail.
    EXPECT_EQ(brightnessFor(ThemeMode::dark, Brightness::light), Brightness::dark);
    EXPECT_EQ(brightnessFor(ThemeMode::light, Brightness::dark), Brightness::light);
    EXPECT_EQ(brightnessFor(ThemeMode::system, Brightness::dark), Brightness::dark);
    EXPECT_EQ(brightnessFor(ThemeMode::system, Brightness::light), Brightness::light);
}

TEST(QuirnTheme, ViewsFindTheNearestThemeOrTheLightSet) {
    QWidget root;
    // Both widgets have a parent and are deleted with root, which is why nothing here deletes
    // them.
    auto* page = new QWidget(&root);
    auto* inner = new QWidget(page);
    EXPECT_EQ(QuirnTheme::of(inner), MockPalette::lightBase());
    EXPECT_EQ(QuirnTheme::of(nullptr), MockPalette::lightBase());

    // The theme hangs on root, two levels above inner, so the lookup has to climb through page.
    // nearest() reports the theme itself, while of() falls back to the light set until it has a
    // palette.
    auto* empty = new QuirnTheme(&root);
    EXPECT_EQ(QuirnTheme::nearest(inner), empty);
    EXPECT_EQ(QuirnTheme::of(inner), MockPalette::lightBase()); // a theme without a palette

    empty->setPalette(resolvePalette(Brightness::dark, ThemeAccent::teal));
    EXPECT_EQ(QuirnTheme::of(inner), resolvePalette(Brightness::dark, ThemeAccent::teal));

    // inner now meets the theme on page first. root sits above page and keeps seeing its own teal
    // palette, so a nearer theme affects just its subtree.
    new QuirnTheme(page, MockPalette::lightBase()); // a nearer theme wins
    EXPECT_EQ(QuirnTheme::of(inner), MockPalette::lightBase());
    EXPECT_EQ(QuirnTheme::of(&root), resolvePalette(Brightness::dark, ThemeAccent::teal));
}

TEST(QuirnTheme, NotifiesOnlyWhenThePaletteObjectChanges) {
    QWidget root;
    QuirnTheme theme(&root, resolvePalette(Brightness::light, ThemeAccent::marigold));
    // The spy is attached after the initial palette was given to the constructor, so it counts
    // later changes alone.
    QSignalSpy spy(&theme, &QuirnTheme::paletteChanged);

    // Light to system on a machine set to light resolves the same object: no notification.
    const auto again = resolvePalette(brightnessFor(ThemeMode::system, Brightness::light), ThemeAccent::marigold);
    // updateShouldNotify() asks the question and setPalette() acts on it; both must agree that the
    // same object is no change.
    EXPECT_FALSE(theme.updateShouldNotify(again));
    EXPECT_FALSE(theme.setPalette(again));
    EXPECT_EQ(spy.count(), 0);

    // An equal copy is another object and does notify.
    EXPECT_TRUE(theme.setPalette(MockPalette::lightBase()->copyWith()));
    EXPECT_TRUE(theme.setPalette(resolvePalette(Brightness::dark, ThemeAccent::sky)));
    // One signal for the equal copy and one for dark sky; the refused call before them added none.
    EXPECT_EQ(spy.count(), 2);
    // The theme lives on the stack, so it is taken out of the children that root would delete.
    theme.setParent(nullptr);
}

TEST(QuirnTheme, AViewDrawsWithTheThemeAboveIt) {
    Swatch bare;
    bare.resize(120, 48);
    const QImage light = test::snapshotWidget(bare, "theme/swatch_no_theme");
    EXPECT_EQ(light.pixel(2, 40), 0xFFF1EBDDu);
    EXPECT_EQ(light.pixel(60, 12), 0xFFF2A93Bu);

    QWidget root;
    root.resize(120, 48);
    // The theme is a sibling of the swatch, not its parent: the swatch reaches it by way of root,
    // their common parent.
    new QuirnTheme(&root, resolvePalette(Brightness::dark, ThemeAccent::violet));
    auto* themed = new Swatch(&root);
    themed->resize(120, 48);
    // root is captured, with the swatch at its origin and of the same size, so the same pixel
    // positions apply as in the bare case.
    const QImage dark = test::snapshotWidget(root, "theme/swatch_dark_violet");
    EXPECT_EQ(dark.pixel(2, 40), 0xFF17140Fu);
    EXPECT_EQ(dark.pixel(60, 12), 0xFF9781DEu);
}

TEST(DeskType, StylesCarryTheirMetrics) {
    struct Row {
        const char* name;
        DeskTextStyle style;
        int size, weight;
        qreal spacing, lineHeight;
    };
    // Columns after the style are pixel size, weight, letter spacing in pixels and line height as
    // a multiple of the size.
    const Row rows[] = {
        {"display", DeskType::display(), 27, 700, -0.5, 1.12}, {"title", DeskType::title(), 17, 600, -0.2, 1.2},
        {"body", DeskType::body(), 15, 400, 0, 1.5},           {"small", DeskType::small(), 12, 500, 0, 1.3},
        {"label", DeskType::label(), 14, 700, 0.2, 1.0},       {"eyebrow", DeskType::eyebrow(), 11, 700, 2.5, 1.0},
        {"figure", DeskType::figure(), 30, 300, -1.0, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.style.pixelSize(), row.size);
        EXPECT_EQ(int(row.style.font.weight()), row.weight);
        EXPECT_DOUBLE_EQ(row.style.letterSpacing, row.spacing);
        EXPECT_NEAR(row.style.font.letterSpacing(), row.spacing, 1.0 / 64); // QFont keeps 1/64 px steps
        // Absolute spacing means pixels; read as a percentage, a value such as -0.5 would make no
        // sense.
        EXPECT_EQ(row.style.font.letterSpacingType(), QFont::AbsoluteSpacing);
        EXPECT_DOUBLE_EQ(row.style.lineHeight, row.lineHeight);
        // A style has no colour of its own until withColor() gives it one.
        EXPECT_FALSE(row.style.color.isValid());
    }
    // Each with-call returns a style that keeps the earlier changes. The line height is a factor,
    // so it follows the new size: 13 * 1.5 = 19.5 px.
    const auto s = DeskType::body().withColor(MockPalette::lightBase()->muted).withSize(13).withWeight(600);
    EXPECT_EQ(s.pixelSize(), 13);
    EXPECT_EQ(int(s.font.weight()), 600);
    EXPECT_EQ(argb(s.color), 0xFF6A7286u);
    EXPECT_DOUBLE_EQ(s.lineHeightPx(), 13 * 1.5);
}

TEST(FixedColors, SharedByBothModes) {
    EXPECT_EQ(fixed_colors::kOnAccent, 0xFF3A2708u);
    EXPECT_EQ(fixed_colors::kPressedShade, 0x22000000u);
    // The light shadow is the ink colour 21314B at alpha 2A, while the dark one is black at alpha
    // 66.
    EXPECT_EQ(argb(panelShadow(*MockPalette::lightBase())), 0x2A21314Bu);
    EXPECT_EQ(argb(panelShadow(*MockPalette::darkBase())), 0x66000000u);
    // On the light set the selected tab takes the value of kOnAccent; on the dark set it takes the
    // paper colour, 17140F.
    EXPECT_EQ(argb(selectedTabForeground(*MockPalette::lightBase())), 0xFF3A2708u);
    EXPECT_EQ(argb(selectedTabForeground(*MockPalette::darkBase())), 0xFF17140Fu);
}
