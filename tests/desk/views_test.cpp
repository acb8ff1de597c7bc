// The desk header, the notebook switcher and the notebooks window over a fake library, driven
// with events; their pictures land in the artifacts folder.
#include "desk/notebook_labels.h"
#include "desk/notebook_menu.h"
#include "desk/notebooks_overlay.h"
#include "ui/desk_components.h"
#include "ui/desk_header.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace quirn;
using native::NotebookMetaDto;

namespace {

// The library as the views see it, changed by the test.
struct FakeLibrary {
    QList<NotebookMetaDto> notebooks;
    QString currentId;
    QList<QString> opened;
    QHash<QString, QString> damaged; // id -> why it could not be opened
    // Entries are never removed, and notify() calls each function without looking at its receiver.
    // A test may therefore call notify() only while every view that subscribed is still alive.
    std::vector<std::pair<QObject*, std::function<void()>>> listeners;

    // Each function captures this, so the library must stay at the same address and outlive every
    // view built from it. Views read notebooks and currentId through these calls, which lets a
    // test change the fields and then call notify().
    NotebookLibraryView view() {
        NotebookLibraryView v;
        v.notebooks = [this] { return notebooks; };
        v.currentId = [this] { return currentId; };
        // Opening only records the id. currentId stays as it was, so a test that needs another
        // open notebook must set it.
        v.openNotebook = [this](const NotebookMetaDto& nb) { opened << nb.id; };
        // An id that is not in the hash gives an empty string, which stands for a notebook without
        // damage.
        v.damage = [this](const NotebookMetaDto& nb) { return damaged.value(nb.id); };
        v.subscribe = [this](QObject* r, std::function<void()> fn) { listeners.emplace_back(r, std::move(fn)); };
        return v;
    }
    void notify() {
        for (auto& [r, fn] : listeners) fn();
    }
};

NotebookMetaDto nb(const QString& id, const QString& name, quint32 color, const QString& subject, double lastOpened) {
    NotebookMetaDto n;
    n.id = id;
    n.name = name;
    n.color = color;
    n.subject = subject;
    n.lastOpened = lastOpened;
    return n;
}

// The order of this list matters, because the tests tap rows and cards by position: 0 is "a", 1 is
// "b", 2 is "c". It is not the order of last use: "e" was opened 50 seconds ago, "a" two hours
// ago. "b" and "c" share one time.
FakeLibrary sampleLibrary(qint64 now, int extra = 0) {
    FakeLibrary lib;
    const qint64 h = 3600 * 1000;
    lib.notebooks = {nb("a", "Physics", 0xFF6C8EF5, "", now - 2 * h),
                     nb("b", "Stars and galaxies", 0xFF9781DE, "Astrophysics", now - 30 * h),
                     nb("c", "Organic chemistry", 0xFF2FA79B, "", now - 30 * h),
                     nb("d", "History essays", 0xFFE0748B, "History", now - 9 * 24 * h),
                     nb("e", "Scratchpad", 0xFFD98A1E, "", now - 50 * 1000),
                     nb("f", "French", 0xFF4C93D6, "Languages", now - 3 * 24 * h)};
    // The extra notebooks go at the end, so the positions of the first six hold for any count.
    // With extra = 6 the ids run from x0 to x5, the names from "Notebook 1" to "Notebook 6", and
    // the list has 12 entries.
    for (int i = 0; i < extra; ++i)
        lib.notebooks << nb(QStringLiteral("x%1").arg(i), QStringLiteral("Notebook %1").arg(i + 1), 0xFF5B6B82, "",
                            now - i * h);
    lib.currentId = "a";
    return lib;
}

// A window the size of the app's smallest, with the ruled paper behind.
struct Canvas {
    explicit Canvas(PalettePtr palette, QSize size = {1100, 720}) {
        window.resize(size);
        // The paper is created first, so menus and overlays added to the window later are stacked
        // above it.
        new NotebookPaper(palette, 58, &window);
        window.show();
    }
    QWidget window;
};

} // namespace

TEST(DeskHeaderView, CompactBelow720AndWideFrom720) {
    const QDateTime morning(QDate(2025, 3, 3), QTime(9, 30));
    DeskHeaderArgs args;
    args.isGuest = false;
    args.displayName = QStringLiteral("Amelia");
    args.unread = 3;
    // The two widths sit on either side of the limit: 719 must give the compact layout and 720 the
    // wide one.
    for (int width : {719, 720}) {
        QWidget page;
        new NotebookPaper(MockPalette::lightBase(), 0, &page);
        // The header is a local object with page as its parent. Declared after page, it is
        // destroyed first and leaves the parent's child list; in the reverse order page would try
        // to delete an object on the stack.
        DeskHeader header(MockPalette::lightBase(), args, morning, &page);
        // The height depends on the width, so it is asked for at the header's own width. The 48
        // added to each side is the margin of 24 on both edges.
        page.resize(width + 48, header.heightForWidth(width) + 48);
        header.setGeometry(24, 24, width, header.heightForWidth(width));
        page.show();
        EXPECT_EQ(header.compact(), width < 720) << width;
        auto* title = header.findChild<QWidget*>(QStringLiteral("deskTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->font().pixelSize(), width < 720 ? 22 : 25);
        QWidget* bell = header.control("Notifications");
        ASSERT_TRUE(bell);
        if (width < 720) {
            // Controls below the title block, starting at the left edge.
            EXPECT_GT(bell->y(), title->geometry().bottom());
            EXPECT_EQ(header.control("Mode")->x(), 0);
        } else {
            // Controls on the right, the last one at the right edge, level with the title block.
            EXPECT_EQ(header.control("Preferences")->geometry().right(), width - 1);
            EXPECT_LT(bell->y(), title->geometry().bottom());
            EXPECT_GE(header.control("Mode")->x(), width / 3);
            // The greeting is not cut: it wraps within its third onto a second line, and the
            // header is tall enough for it.
            EXPECT_LE(title->geometry().right(), width / 3);
            EXPECT_GE(title->height(), 2 * 28);
            EXPECT_LE(title->geometry().bottom(), header.height());
        }
        quirn::test::snapshotWidget(page, QStringLiteral("desk_header_%1").arg(width));
    }
}

TEST(DeskHeaderView, GuestAndSignedInControls) {
    const QDateTime evening(QDate(2025, 3, 3), QTime(17, 0));
    // The default arguments already describe a guest, and only the callback is set. The title, the
    // sign-in control and the empty badge below follow from those defaults.
    DeskHeaderArgs guest;
    int signIns = 0;
    guest.onSignIn = [&] { ++signIns; };
    DeskHeader g(MockPalette::lightBase(), guest, evening);
    EXPECT_EQ(g.titleText(), "Welcome to quirn");
    EXPECT_EQ(g.controlNames(),
              (QStringList{"Mode", "Sign in with Google", "Notifications", "Browse", "Find", "Preferences"}));
    static_cast<QAbstractButton*>(g.control("Sign in with Google"))->click();
    EXPECT_EQ(signIns, 1);
    EXPECT_TRUE(g.badgeText().isEmpty());
    EXPECT_EQ(g.dateText(), QString::fromUtf8("Monday \u00b7 3 March"));

    DeskHeaderArgs student;
    // Signing in swaps the second control: the sync status takes the place of the sign-in button,
    // and the other five names keep their order.
    student.isGuest = false;
    student.displayName = QStringLiteral("Sam");
    student.unread = 99;
    student.syncStatus = SyncStatus::dirty;
    // The count becomes part of the control's name: dirty with 3 pending reads "Sync status: 3
    // waiting to sync".
    student.syncPending = 3;
    int prefs = 0;
    student.onPreferences = [&] { ++prefs; };
    QWidget page;
    new NotebookPaper(MockPalette::darkBase(), 0, &page);
    DeskHeader s(MockPalette::darkBase(), student, evening, &page);
    EXPECT_EQ(s.titleText(), "Good evening, Sam");
    EXPECT_EQ(s.controlNames(), (QStringList{"Mode", "Sync status: 3 waiting to sync", "Notifications", "Browse",
                                             "Find", "Preferences"}));
    EXPECT_EQ(s.badgeText(), "99");
    // The page is 960 + 2 * 24 = 1008 wide. Layout and show() come before the mouse click, which
    // is delivered at a position inside the button.
    page.resize(1008, s.heightForWidth(960) + 48);
    s.setGeometry(24, 24, 960, s.heightForWidth(960));
    page.show();
    QTest::mouseClick(s.control("Preferences"), Qt::LeftButton);
    EXPECT_EQ(prefs, 1);
    quirn::test::snapshotWidget(page, QStringLiteral("desk_header_dark_signed_in"));
}

TEST(NotebookMenuView, SearchRowsActionsAndTaps) {
    quirn::test::ScopedFakeClock clock;
    const qint64 now = clock.clock.wallMs();
    for (bool dark : {false, true}) {
        const PalettePtr palette = dark ? MockPalette::darkBase() : MockPalette::lightBase();
        FakeLibrary lib = sampleLibrary(now, 6);
        // Declared after lib, so the window and any menu still parented to it are destroyed before
        // the library their functions point to.
        Canvas canvas(palette);
        int created = 0;
        NotebookMenuActions actions;
        actions.create = [&] { ++created; };
        auto* menu = new NotebookMenu(&canvas.window, palette, lib.view(), QRect(72, 12, 160, 32), true, actions);
        QApplication::processEvents();
        // The label counts the whole library, 6 + 6 = 12, while the list below it stops at five
        // rows.
        EXPECT_EQ(menu->labelText(), QString::fromUtf8("Recent \u00b7 12"));
        EXPECT_EQ(menu->rowNames().size(), 5);
        EXPECT_EQ(menu->actionLabels(),
                  (QStringList{QString::fromUtf8("Create notebook\u2026"), "Rename",
                               QString::fromUtf8("Change cover\u2026"), "Duplicate notebook",
                               QString::fromUtf8("Export as PDF\u2026"), "Delete notebook", "All notebooks"}));
        EXPECT_TRUE(menu->searchField()->hasFocus());
        // The panel lines up with the left edge of the anchor rectangle and starts 4 pixels under
        // its bottom: 12 + 32 + 4 = 48.
        EXPECT_EQ(menu->panel()->geometry().topLeft(), QPoint(72, 48));
        quirn::test::snapshotWidget(canvas.window, dark ? "switcher_dark" : "switcher_light");

        // The search ignores case and looks at the subject too: "phy" finds "Physics" by name and
        // "Stars and galaxies" through "Astrophysics".
        QTest::keyClicks(menu->searchField(), "phy");
        EXPECT_EQ(menu->rowNames(), (QStringList{"Physics", "Stars and galaxies"}));
        EXPECT_EQ(menu->labelText(), "2 matches");
        // The panel keeps room for every matching row.
        EXPECT_GE(menu->panel()->height(), 2 * 48 + 4 + 120);
        quirn::test::snapshotWidget(canvas.window, dark ? "switcher_search_dark" : "switcher_search_light");
        menu->searchField()->setText("Zebra ");
        EXPECT_TRUE(menu->showsEmptyView());
        // What is drawn right away: the empty view and no row of the earlier query.
        auto* emptyView = menu->findChild<QWidget*>(QStringLiteral("switcherEmpty"));
        ASSERT_TRUE(emptyView);
        EXPECT_TRUE(emptyView->isVisible());
        // No events are processed after setText, so rows of the earlier query that merely waited
        // for deletion would still be counted if visible. The total must equal the action buttons
        // alone.
        int visibleButtons = 0;
        for (auto* b : menu->findChildren<QAbstractButton*>()) visibleButtons += b->isVisible() ? 1 : 0;
        EXPECT_EQ(visibleButtons, menu->actionLabels().size());
        EXPECT_EQ(menu->labelText(), "0 matches");
        quirn::test::snapshotWidget(canvas.window, dark ? "switcher_empty_dark" : "switcher_empty_light");

        // Tapping the open notebook only closes; another one opens.
        menu->searchField()->clear();
        // QPointer turns null when the menu is destroyed, so the test can check for deletion
        // without touching freed memory.
        QPointer<NotebookMenu> guard(menu);
        menu->tapRow(0);
        QApplication::processEvents();
        EXPECT_TRUE(lib.opened.isEmpty());
        // processEvents() called outside a running event loop leaves deferred deletions waiting,
        // so they are sent explicitly before the guard is checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(guard);

        auto* second = new NotebookMenu(&canvas.window, palette, lib.view(), QRect(72, 12, 160, 32), true, actions);
        second->tapRow(1);
        EXPECT_EQ(lib.opened, QList<QString>{"b"});
        auto* third = new NotebookMenu(&canvas.window, palette, lib.view(), QRect(72, 12, 160, 32), true, actions);
        third->tapAction(QString::fromUtf8("Create notebook\u2026"));
        EXPECT_EQ(created, 1);
        // A tap outside the panel closes the popup.
        auto* fourth = new NotebookMenu(&canvas.window, palette, lib.view(), QRect(72, 12, 160, 32), false, actions);
        QPointer<NotebookMenu> fourthGuard(fourth);
        // With false in place of true, the same actions object yields only "All notebooks"; the
        // create and per-notebook entries are gone.
        EXPECT_EQ(fourth->actionLabels(), QStringList{"All notebooks"});
        // The point is in the menu's own coordinates: the menu widget reaches beyond its panel and
        // receives the outside tap itself.
        QTest::mouseClick(fourth, Qt::LeftButton, {}, QPoint(900, 600));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(fourthGuard);
    }
}

TEST(NotebookMenuView, EnterOpensTheOnlyMatchOfTheSearch) {
    quirn::test::ScopedFakeClock clock;
    const PalettePtr palette = MockPalette::lightBase();
    FakeLibrary lib = sampleLibrary(clock.clock.wallMs(), 6);
    Canvas canvas(palette);
    NotebookMenuActions actions;
    auto* menu = new NotebookMenu(&canvas.window, palette, lib.view(), QRect(72, 12, 160, 32), true, actions);
    QApplication::processEvents();
    QTest::keyClicks(menu->searchField(), "phy");
    ASSERT_EQ(menu->rowNames().size(), 2);
    QTest::keyClick(menu->searchField(), Qt::Key_Return);
    EXPECT_TRUE(lib.opened.isEmpty()) << "two matches: Enter picks neither";
    // keyClicks types into the existing text, so without this the query would become "phystars"
    // and match nothing.
    menu->searchField()->clear();
    QTest::keyClicks(menu->searchField(), "stars");
    ASSERT_EQ(menu->rowNames(), QStringList{"Stars and galaxies"});
    QTest::keyClick(menu->searchField(), Qt::Key_Return);
    EXPECT_EQ(lib.opened, QList<QString>{"b"}) << "the only match opens";
}

TEST(NotebooksOverlayView, CardsCountAndOpenMark) {
    quirn::test::ScopedFakeClock clock;
    const qint64 now = clock.clock.wallMs();
    for (bool dark : {false, true}) {
        const PalettePtr palette = dark ? MockPalette::darkBase() : MockPalette::lightBase();
        FakeLibrary lib = sampleLibrary(now, 8);
        Canvas canvas(palette, {1100, 760});
        QList<QString> opened;
        int creates = 0;
        // Taps on cards go to the callback given here, not to the library's openNotebook, so they
        // land in opened while lib.opened stays empty.
        auto* overlay = new NotebooksOverlay(
            palette, lib.view(), [&](const NotebookMetaDto& n) { opened << n.id; }, [&] { ++creates; }, &canvas.window);
        overlay->resize(canvas.window.size());
        overlay->show();
        QApplication::processEvents();
        EXPECT_EQ(overlay->countText(), "14");
        // Unlike the menu with its five rows, the window has a card for each notebook: 6 + 8 = 14.
        EXPECT_EQ(overlay->cardCount(), 14);
        EXPECT_EQ(overlay->openCardIds(), QStringList{"a"});
        EXPECT_LE(overlay->panel()->width(), 760);
        quirn::test::snapshotWidget(canvas.window, dark ? "notebooks_dark" : "notebooks_light");

        // The menu treats a tap on the open notebook as a plain close, but here the callback runs
        // for it as well.
        overlay->tapCard(0); // the open notebook reopens
        overlay->tapCard(2);
        EXPECT_EQ(opened, (QList<QString>{"a", "c"}));
        overlay->tapNew();
        EXPECT_EQ(creates, 1);

        // A change elsewhere shows at once; with no notebook open none is marked.
        lib.notebooks.removeLast();
        lib.currentId.clear();
        // Both fields are changed before the one notification, and the checks follow with no event
        // processing between, so the overlay must rebuild its cards inside the listener call.
        lib.notify();
        EXPECT_EQ(overlay->countText(), "13");
        EXPECT_EQ(overlay->cardCount(), 13);
        EXPECT_TRUE(overlay->openCardIds().isEmpty());
    }
}

// A notebook that could not be opened used to be listed as if whole: the switcher and the
// notebooks window mark it, with why and that its file is kept, and a tap still tries it.
TEST(NotebookListsView, ADamagedNotebookIsMarkedWithWhyAndThatItsFileIsKept) {
    quirn::test::ScopedFakeClock clock;
    const qint64 now = clock.clock.wallMs();
    for (bool dark : {false, true}) {
        const PalettePtr palette = dark ? MockPalette::darkBase() : MockPalette::lightBase();
        FakeLibrary lib = sampleLibrary(now);
        // Damage is keyed by id, and the value is the reason text that damageMark() and
        // damageSentence() turn into wording.
        lib.damaged.insert(QStringLiteral("c"), QStringLiteral("the file is damaged"));
        Canvas canvas(palette);
        auto* menu =
            new NotebookMenu(&canvas.window, palette, lib.view(), QRect(72, 12, 160, 32), false, NotebookMenuActions{});
        QApplication::processEvents();
        const QStringList marks = menu->rowMarks();
        // Marks run parallel to the row names, so the damaged row is found by name first. The
        // assertion stops the test if the row is not listed, since otherwise index -1 would make
        // every row expect an empty mark.
        const int organic = int(menu->rowNames().indexOf(QStringLiteral("Organic chemistry")));
        ASSERT_GE(organic, 0);
        for (int i = 0; i < marks.size(); ++i)
            EXPECT_EQ(marks[i], i == organic ? QStringLiteral("File damaged \u00b7 kept as it was") : QString()) << i;
        quirn::test::snapshotWidget(canvas.window, dark ? "notebook_menu_damaged_dark" : "notebook_menu_damaged");
        menu->close();

        auto* overlay = new NotebooksOverlay(
            palette, lib.view(), [&](const NotebookMetaDto& n) { lib.opened << n.id; }, [] {}, &canvas.window);
        overlay->resize(canvas.window.size());
        overlay->show();
        QApplication::processEvents();
        EXPECT_EQ(overlay->damagedCardIds(), QStringList{"c"});
        quirn::test::snapshotWidget(canvas.window, dark ? "notebooks_damaged_dark" : "notebooks_damaged");
        // Position 2 is "c", the damaged notebook. Its card still calls the callback, which in
        // this test writes to lib.opened.
        overlay->tapCard(2);
        EXPECT_EQ(lib.opened, QList<QString>{"c"});
        delete overlay;
    }
    // The sentence carries the reason word for word, while the mark shortens it: "in use by
    // another program" becomes "in use elsewhere". A missing file gets no "kept as it was" part.
    EXPECT_EQ(damageSentence(QStringLiteral("the file is damaged")),
              QStringLiteral("This notebook can't be opened: the file is damaged. Its file is kept as it was."));
    EXPECT_EQ(damageMark(QStringLiteral("the file is in use by another program")),
              QStringLiteral("File in use elsewhere \u00b7 kept as it was"));
    EXPECT_EQ(damageMark(QStringLiteral("the file is missing")), QStringLiteral("File missing"));
}
