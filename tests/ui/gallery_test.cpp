// The gallery: every desk component in both palettes and each accent, saved as PNGs
// (gallery_<light|dark>_<accent>.png in the artifacts folder) for a person to compare.
#include "ui/desk_components.h"
#include "ui/shared_views.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// Lays out one page of desk components for a given palette, then shows and captures that page once
// for each pairing of brightness and accent. buildGallery returns a page without a parent, so the
// caller owns it, and the widgets placed on it go when it is deleted. The test resolves a palette,
// builds a fresh page from it, lets Qt process its events, takes a snapshot and searches the image
// for the accent colour. A person judges the look from the images; the code itself checks only
// that an image exists and that the accent appears in it.
QWidget* buildGallery(const PalettePtr& palette) {
    auto* page = new QWidget;
    page->resize(1180, 880);
    new NotebookPaper(palette, 58, page);
    auto* pane = new GlassPane(palette, 16, QMargins(28, 26, 28, 24), page);
    pane->setGeometry(90, 30, 600, 820);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setSpacing(14);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new Eyebrow(QStringLiteral("Desk components"), palette));
    auto* title = new QLabel(QStringLiteral("Glass pane, buttons and fields"));
    title->setFont(DeskType::title().font);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, palette->ink);
    title->setPalette(tp);
    col->addWidget(title);

    // These widgets have no parent until addLayout puts the row into col, whose widget then adopts
    // them. A row left out of col would neither show nor be deleted with the page.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    HighlighterButton::Options withIcon;
    withIcon.icon = DeskIcon::arrowRight;
    buttons->addWidget(new HighlighterButton(QStringLiteral("Start lesson"), palette, withIcon));
    HighlighterButton::Options off;
    // Options are set one field at a time, so each button differs from the defaults in a single
    // respect.
    off.enabled = false;
    buttons->addWidget(new HighlighterButton(QStringLiteral("Disabled"), palette, off));
    buttons->addWidget(new GhostButton(QStringLiteral("Maybe later"), palette));
    buttons->addStretch();
    col->addLayout(buttons);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(new DeskAction(palette, QStringLiteral("Practise"), DeskIcon::pencil, true));
    actions->addWidget(new DeskAction(palette, QStringLiteral("Open notebook"), DeskIcon::notebook, false));
    actions->addWidget(new DeskAction(palette, QStringLiteral("Export"), DeskIcon::pdf, false));
    actions->addStretch();
    col->addLayout(actions);

    auto* field = new InkField(QStringLiteral("Ask Brio anything"), DeskIcon::search, palette);
    col->addWidget(field);
    auto* filled = new InkField(QStringLiteral("Search"), DeskIcon::search, palette);
    filled->lineEdit()->setText(QStringLiteral("quadratic equations"));
    col->addWidget(filled);

    auto* tabs = new QHBoxLayout;
    auto* tabCol = new QVBoxLayout;
    tabCol->setSpacing(0);
    // The two flags appear here as false/true, true/false and false/false, one combination per
    // tab.
    tabCol->addWidget(new IndexTab(QStringLiteral("Goal"), DeskIcon::book, false, true, palette));
    tabCol->addWidget(new IndexTab(QStringLiteral("Stage"), DeskIcon::grid, true, false, palette));
    tabCol->addWidget(new IndexTab(QStringLiteral("Subjects"), DeskIcon::notebook, false, false, palette));
    tabs->addLayout(tabCol);
    auto* math = new QVBoxLayout;
    math->addWidget(new ScaledMath(QStringLiteral("x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}"),
                                   DeskType::body().withSize(20).withColor(palette->ink)));
    // The formula breaks off inside the second group of \frac, so the page also shows how
    // ScaledMath copes with incomplete LaTeX.
    math->addWidget(new ScaledMath(QStringLiteral("\\frac{1}{"), DeskType::body().withColor(palette->muted)));
    tabs->addLayout(math, 1);
    col->addLayout(tabs);

    SurfaceStatus::Options retry;
    retry.onRetry = [] {};
    auto* status = new SurfaceStatus(palette, SurfaceStatusKind::offline, retry);
    status->setMinimumHeight(270);
    col->addWidget(status);
    col->addStretch();
    pane->setChild(content);

    QList<ChooserQuestion> qs;
    const char* topics[] = {"Algebra", "Geometry", "Probability", "Calculus", "Vectors", "Statistics"};
    // Question 4 gets no text, so the chooser also has to lay out an entry with a topic alone. The
    // others differ in their number, from 12 for Algebra to 17 for Statistics.
    for (int i = 0; i < 6; ++i)
        qs << ChooserQuestion{QString::fromUtf8(topics[i]),
                              i == 4
                                  ? QString()
                                  : QStringLiteral("Find the value of x when the two lines meet at a right angle and "
                                                   "the triangle has an area of %1.")
                                        .arg(12 + i)};
    auto* chooser = new QuestionChooser(
        palette, qs, 1,
        [](int i) {
            // Question 0 is read, 3 is skipped and 1, 2, 4 and 5 are unread, so one list shows all
            // these states side by side.
            return i == 0   ? CoachQuestionState::read
                   : i == 3 ? CoachQuestionState::skipped
                            : CoachQuestionState::unread;
        },
        [](int) {}, [] {}, page);
    chooser->setGeometry(720, 30, 420, 520);

    auto* signIn = new GlassPane(palette, 16, QMargins(0, 0, 0, 0), page);
    SurfaceStatus::Options si;
    si.onSignIn = [] {};
    signIn->setChild(new SurfaceStatus(palette, SurfaceStatusKind::signIn, si));
    signIn->setGeometry(720, 560, 420, 290);
    return page;
}

// The enum's integer value is the index, so the names must stand in the enum's order. A new accent
// needs an entry here, or the lookup runs past the array.
const char* accentName(ThemeAccent a) {
    static const char* names[] = {"marigold", "teal", "rose", "violet", "sky"};
    return names[int(a)];
}

} // namespace

TEST(Gallery, EveryComponentInBothPalettesAndEachAccent) {
    quirn::test::ScopedFakeClock clock;
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        for (int i = 0; i < kThemeAccentCount; ++i) {
            const auto accent = ThemeAccent(i);
            const PalettePtr palette = resolvePalette(b, accent);
            std::unique_ptr<QWidget> page(buildGallery(palette));
            // Showing the page queues layout and paint work, and processEvents runs it before the
            // snapshot is taken.
            page->show();
            QApplication::processEvents();
            // The name must differ for each pairing; dark with accent 1, for example, gives
            // gallery_dark_teal.
            const QImage img = quirn::test::snapshotWidget(
                *page, QStringLiteral("gallery_%1_%2")
                           .arg(b == Brightness::dark ? "dark" : "light", QLatin1String(accentName(accent))));
            ASSERT_FALSE(img.isNull());
            // The accent shows somewhere: the primary button is filled with it.
            bool found = false;
            // Testing every second pixel both ways reads about a quarter of the image, yet cannot
            // miss a solid patch of 2 by 2 pixels. The match is exact, so blended edge pixels do
            // not count.
            for (int y = 0; y < img.height() && !found; y += 2)
                for (int x = 0; x < img.width() && !found; x += 2)
                    found = img.pixelColor(x, y).rgb() == palette->accent.rgb();
            EXPECT_TRUE(found) << accentName(accent);
        }
    }
}
