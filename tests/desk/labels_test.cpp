// The pure rules behind the desk views: notebook labels, the switcher's search, error
// classification, sideways wheel steps, the header's date, greeting and sync chip texts.
#include "desk/notebook_labels.h"
#include "desk/notebook_menu.h"
#include "ui/desk_header.h"
#include "ui/shared_views.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

using namespace quirn;
using native::NotebookMetaDto;

namespace {

// Sets the fields these tests need and leaves the others at their defaults. Without a subject, a
// search can match the name only.
NotebookMetaDto notebook(const QString& id, const QString& name, const QString& subject = {}) {
    NotebookMetaDto nb;
    nb.id = id;
    nb.name = name;
    nb.subject = subject;
    nb.color = 0xFF6C8EF5u;
    return nb;
}

} // namespace

// Two or more words give the initials of the first two, so "a b c" is "AB". A single word gives
// its first two letters, or one if it has no more. Runs of spaces and tabs count as one gap, blank
// names give "?", and upper-casing also covers accented letters, as in "ÉN".
TEST(NotebookLabels, MonogramOf) {
    const struct {
        const char* name;
        const char* expected;
    } rows[] = {
        {"  organic \t  chemistry  ", "OC"},
        {"Scratchpad", "SC"},
        {"x", "X"},
        {"", "?"},
        {"   ", "?"},
        {"physics", "PH"},
        {"a b c", "AB"},
        {"\u00e9cole normale", "\u00c9N"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(monogramOf(QString::fromUtf8(r.name)), QString::fromUtf8(r.expected)) << r.name;
}

// The choice goes by the cover's luminance. Marigold at 0.48 still takes white, while the grey
// 0xFFCCCCCC, at about 0.60, takes dark text, so the switch lies between the two.
TEST(NotebookLabels, CoverForeground) {
    const QColor white(Qt::white);
    // Black at alpha 222 of 255, about 87 percent opaque. The comparison includes alpha, so plain
    // black would not match.
    const QColor darkText(0, 0, 0, 222);
    const struct {
        QRgb cover;
        QColor expected;
    } rows[] = {
        {0xFFFFFFFF, darkText}, {0xFFF2E6A0, darkText}, {0xFF000000, white},
        {0xFF6C8EF5, white},    {0xFFF2A93B, white}, // marigold: luminance 0.48
        {0xFFCCCCCC, darkText}, {0xFF2E7D77, white},
    };
    for (const auto& r : rows) EXPECT_EQ(coverForeground(r.cover), r.expected) << std::hex << r.cover;
    // The eight covers the notebook sheets offer all take white text.
    for (QRgb cover :
         {0xFF6C8EF5u, 0xFFE0748Bu, 0xFF2FA79Bu, 0xFF9781DEu, 0xFFD98A1Eu, 0xFF4C93D6u, 0xFFC2536Au, 0xFF5B6B82u})
        EXPECT_EQ(coverForeground(cover), white) << std::hex << cover;
}

// Units are cut down, not rounded: 45 s is already past "now" but holds no whole minute, hence "0m
// ago". From 24 h up to 47 h reads "yesterday", 48 h reads "2d ago", and 8 days back is a date.
// Times in the future read "now", and 0 or a fraction of a millisecond gives a dash.
TEST(NotebookLabels, RelativeTime) {
    // Local noon leaves twelve hours on either side, so a clock change of an hour within the eight
    // days cannot move the last date off 4 March.
    const qint64 now = QDateTime(QDate(2026, 3, 12), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
    const struct {
        double t;
        const char* expected;
    } rows[] = {
        {0, "\u2014"},
        {0.5, "\u2014"},
        {double(now - 30 * s), "now"},
        {double(now - 44 * s), "now"},
        {double(now - 45 * s), "0m ago"},
        {double(now - 59 * m), "59m ago"},
        {double(now - 23 * h), "23h ago"},
        {double(now - d), "yesterday"},
        {double(now - 47 * h), "yesterday"},
        {double(now - 2 * d), "2d ago"},
        {double(now - 6 * d), "6d ago"},
        {double(now - 8 * d), "Mar 4"},
        {double(now + 5 * h), "now"},
    };
    // The time is printed as an integer because a stream would shorten a double of this size to an
    // exponent.
    for (const auto& r : rows) EXPECT_EQ(relativeTime(r.t, now), QString::fromUtf8(r.expected)) << qint64(r.t);
}

TEST(NotebookSwitcher, SearchFindsNamesAndSubjectsIgnoringCase) {
    QList<NotebookMetaDto> nbs{notebook("1", "History"), notebook("2", "Physics"),
                               notebook("3", "Stars", "Astrophysics"), notebook("4", "Maths", "algebra"),
                               notebook("5", "PHYSICAL education")};
    auto names = [](const QList<NotebookMetaDto>& rows) {
        QStringList n;
        for (const auto& r : rows) n << r.name;
        return n;
    };
    // "Stars" is found through its subject, "Astrophysics". Matches keep the library's order and
    // are not sorted by where the text was found.
    EXPECT_EQ(names(switcherRows(nbs, "phy")), (QStringList{"Physics", "Stars", "PHYSICAL education"}));
    // The search text is trimmed and its case ignored before it is compared with the subject
    // "algebra".
    EXPECT_EQ(names(switcherRows(nbs, "  ALGE ")), (QStringList{"Maths"}));
    EXPECT_TRUE(switcherRows(nbs, "zzz").isEmpty());
    // Blank: the first five, in library order.
    for (int i = 0; i < 7; ++i) nbs << notebook(QString::number(10 + i), QStringLiteral("Extra %1").arg(i));
    // The list now holds 5 + 7 = 12 notebooks, so a result of five shows the limit at work and not
    // just a short library.
    EXPECT_EQ(switcherRows(nbs, "").size(), 5);
    EXPECT_EQ(switcherRows(nbs, "   ").size(), 5);
    EXPECT_EQ(switcherRows(nbs, "").front().name, "History");
}

// The second argument is the number of rows found and the third the size of the library. Only a
// truly empty text gives the "Recent" label with the total; three spaces count as text and give
// the number of matches.
TEST(NotebookSwitcher, Label) {
    EXPECT_EQ(switcherLabel("", 5, 12), QString::fromUtf8("Recent \u00b7 12"));
    EXPECT_EQ(switcherLabel("ph", 1, 12), "1 match");
    EXPECT_EQ(switcherLabel("ph", 3, 12), "3 matches");
    EXPECT_EQ(switcherLabel("zz", 0, 12), "0 matches");
    EXPECT_EQ(switcherLabel("   ", 5, 12), "5 matches");
}

// In the first case the panel starts 4 below the anchor, 10 + 30 + 4 = 44, and is 340 wide. Near
// the right edge its left stops at 1280 - 340 - 8 = 932, and on the left at 8. In the last case
// the anchor ends at 590 of 600, so the panel moves up to 480 and its height shrinks from 900 to
// 108.
TEST(NotebookSwitcher, PanelPlacement) {
    // Clamped into the window; never taller than the room below the anchor.
    EXPECT_EQ(NotebookMenu::panelGeometry({1280, 800}, QRect(100, 10, 120, 30), 500), QRect(100, 44, 340, 500));
    EXPECT_EQ(NotebookMenu::panelGeometry({1280, 800}, QRect(1200, 10, 60, 30), 500).left(), 1280 - 348);
    EXPECT_EQ(NotebookMenu::panelGeometry({1280, 800}, QRect(-50, 10, 60, 30), 500).left(), 8);
    EXPECT_EQ(NotebookMenu::panelGeometry({800, 600}, QRect(100, 560, 60, 30), 900), QRect(100, 480, 340, 108));
}

// The flag matters only when there is no message: a message with the flag set can still be an
// error. Sign-in is tried before offline, so "Connection lost, please sign in again" asks for a
// sign-in. An empty message is still a message and counts as an error, not as loading.
TEST(SurfaceStatus, ClassifyError) {
    using K = SurfaceStatusKind;
    const struct {
        std::optional<QString> message;
        bool empty;
        K expected;
    } rows[] = {
        {std::nullopt, false, K::loading},
        {std::nullopt, true, K::empty},
        {"Please SIGN IN to see your plan", false, K::signIn},
        {"sign-in expired", false, K::signIn},
        {"Connection refused", false, K::offline},
        {"Connection lost, please sign in again", false, K::signIn},
        {"SocketException: Failed host lookup: 'api.quirn.app'", false, K::offline},
        {"The request timed out", false, K::offline},
        {"network is unreachable", false, K::offline},
        {"Timeout after 30 s", false, K::offline},
        {"No placement check for this course", false, K::empty},
        {"Nothing here for today", false, K::empty},
        {"You're all caught up", false, K::empty},
        {"Papers are not available yet", false, K::empty},
        {"Server answered 500", true, K::error},
        {"", false, K::error},
    };
    for (const auto& r : rows)
        EXPECT_EQ(classifySurfaceError(r.message, r.empty), r.expected) << r.message.value_or("(none)").toStdString();
}

// The vertical step is added to the position and clamped: 50 + 120 stops at 100, and 50 - 20 gives
// 30. There is no target when the wheel already moves sideways, when it does not move, or when the
// clamped result equals the current position, as at either end.
TEST(WheelScrollsSideways, Target) {
    const struct {
        int current, maximum, dx, dy;
        std::optional<int> expected;
    } rows[] = {
        {50, 100, 0, 120, 100}, {50, 100, 30, 120, std::nullopt}, {50, 100, 0, 0, std::nullopt},
        {50, 100, 0, -20, 30},  {0, 100, 0, -20, std::nullopt},   {100, 100, 0, 40, std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(WheelScrollsSideways::targetFor(r.current, 0, r.maximum, r.dx, r.dy), r.expected)
            << r.current << " " << r.dx << "," << r.dy;
}

// The times sit on both sides of each boundary: afternoon starts at exactly 12:00 and evening at
// exactly 17:00, while midnight counts as morning.
TEST(DeskHeaderText, GreetingAndDate) {
    EXPECT_EQ(deskGreeting(QTime(11, 59)), "Good morning");
    EXPECT_EQ(deskGreeting(QTime(0, 0)), "Good morning");
    EXPECT_EQ(deskGreeting(QTime(12, 0)), "Good afternoon");
    EXPECT_EQ(deskGreeting(QTime(16, 59)), "Good afternoon");
    EXPECT_EQ(deskGreeting(QTime(17, 0)), "Good evening");
    EXPECT_EQ(deskDateLabel(QDate(2025, 3, 3)), QString::fromUtf8("Monday \u00b7 3 March"));
    EXPECT_EQ(deskDateLabel(QDate(2026, 12, 20)), QString::fromUtf8("Sunday \u00b7 20 December"));
}

// The pending count changes only the wording: one waiting or failed item drops the number, and
// more than one shows it. The synced state still has a text, but the chip is told not to show it.
TEST(DeskHeaderText, SyncChip) {
    const MockPalette& p = *MockPalette::lightBase();
    const struct {
        SyncStatus status;
        int pending;
        const char* text;
        bool shown;
        QColor color;
    } rows[] = {
        {SyncStatus::localOnly, 0, "On this device", true, p.muted},
        {SyncStatus::synced, 0, "All synced", false, p.secondary},
        {SyncStatus::dirty, 1, "Waiting to sync", true, p.accentDeep},
        {SyncStatus::dirty, 3, "3 waiting to sync", true, p.accentDeep},
        {SyncStatus::syncing, 0, "Syncing\u2026", true, p.accentDeep},
        {SyncStatus::conflict, 0, "Sync conflict", true, QColor::fromRgba(0xFFD98A5B)},
        {SyncStatus::failed, 1, "Sync failed", true, QColor::fromRgba(0xFFD98A5B)},
        {SyncStatus::failed, 4, "4 didn't sync", true, QColor::fromRgba(0xFFD98A5B)},
        {SyncStatus::tooLarge, 0, "Too large to back up", true, QColor::fromRgba(0xFFD98A5B)},
    };
    for (const auto& r : rows) {
        const auto look = syncChipLook(r.status, r.pending, p);
        EXPECT_EQ(look.text, QString::fromUtf8(r.text));
        EXPECT_EQ(look.showsText, r.shown) << r.text;
        EXPECT_EQ(look.color, r.color) << r.text;
    }
}
