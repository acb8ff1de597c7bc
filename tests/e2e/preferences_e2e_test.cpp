// The preferences window in the real quirn_app, reached as a student does, from the canvas
// toolkit's gear: "Dark" recolours the window at once and the next start comes up dark; the
// Study reminders row leads a guest to the notifications window, which offers sign-in; the
// handwriting switch shows the readings' boxes over ink written before.
#include "e2e_support.h"
#include "support/snapshot.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

constexpr int kPanelWidth = 640;

bool isAccent(QRgb p) {
    return qAbs(qRed(p) - 0xF2) < 14 && qAbs(qGreen(p) - 0xA9) < 16 && qAbs(qBlue(p) - 0x3B) < 22;
}

// The accent-filled controls in `area` as boxes, top to bottom: rows with enough accent pixels
// grouped while they touch, kept when they are as tall as a pill or a choice's selected segment.
QList<QRect> accentControls(const QImage& shot, QRect area) {
    area &= shot.rect();
    QList<QRect> out;
    QRect box;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        int n = 0, left = area.right(), right = area.left();
        if (y <= area.bottom())
            for (int x = area.left(); x <= area.right(); ++x)
                if (isAccent(shot.pixel(x, y))) {
                    ++n;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        if (n >= 10) {
            box = box.isNull() ? QRect(QPoint(left, y), QPoint(right, y))
                               : box.united(QRect(left, y, right - left + 1, 1));
            continue;
        }
        if (!box.isNull() && box.height() >= 24 && box.height() <= 36) out << box;
        box = QRect();
    }
    return out;
}

double meanGray(const QImage& shot, QRect area) {
    area &= shot.rect();
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3, ++n) sum += qGray(shot.pixel(x, y));
    return n ? sum / n : 0;
}

// Text rows in a vertical strip: runs of rows holding dark pixels, bottom to top.
QList<QRect> textRowsUpwards(const QImage& shot, QRect strip, int darkBelow) {
    strip &= shot.rect();
    QList<QRect> out;
    QRect box;
    for (int y = strip.bottom(); y >= strip.top() - 1; --y) {
        int left = -1, right = -1;
        if (y >= strip.top())
            for (int x = strip.left(); x <= strip.right(); ++x)
                if (qGray(shot.pixel(x, y)) < darkBelow) {
                    if (left < 0) left = x;
                    right = x;
                }
        if (left >= 0) {
            const QRect line(left, y, right - left + 1, 1);
            box = box.isNull() ? line : box.united(line);
            continue;
        }
        if (!box.isNull() && box.height() >= 6) out << box;
        box = QRect();
    }
    return out;
}

// Scrolls the open window's body to its end with the wheel.
int accentPixels(const QImage& shot, QRect area) {
    area &= shot.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += isAccent(shot.pixel(x, y));
    return n;
}

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(PreferencesEndToEnd, DarkRecoloursTheWindowAndTheNextStartComesUpDark) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    // The title strip above the page: drawn in the palette (the paper stays paper in both).
    double lightStrip = 0;
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        lightStrip = meanGray(blank, QRect(300, 6, 400, 36));
        ASSERT_TRUE(openPreferencesFromTheToolkit(screen, app, blank)) << app.console().toStdString();
        const QImage light = settledShot(app);
        quirn::test::saveArtifact(light, QStringLiteral("e2e_preferences_light"));
        const int left = (light.width() - kPanelWidth) / 2, right = left + kPanelWidth;
        const QRect panel(left, 0, kPanelWidth, light.height());
        EXPECT_GT(meanGray(light, panel.adjusted(20, 120, -20, -120)), 170) << "the window opens light";

        // The first selected segment from the top (28 high; the account card's disc and pill stand
        // above it) is the theme's. "Dark" is the choice's last segment: the first label left of
        // the card's edge.
        QList<QRect> segments;
        for (const QRect& r : accentControls(light, panel))
            if (r.height() <= 30) segments << r;
        ASSERT_GE(segments.size(), 1);
        const QRect theme = segments.first();
        const int y = theme.center().y();
        int dark = -1;
        for (int x = right - 40; x > theme.right() && dark < 0; --x)
            if (qGray(light.pixel(x, y)) < 170) dark = x;
        ASSERT_GT(dark, 0) << "no segment label right of the selected one";
        ASSERT_TRUE(click(screen, app, QPoint(dark - 12, y)));
        QImage shot;
        EXPECT_TRUE(pollUntil(5000, [&] {
            shot = app.grab();
            return meanGray(shot, panel.adjusted(20, 120, -20, -120)) < 90;
        })) << "the window did not turn dark";
        quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_preferences_dark"));
        EXPECT_EQ(app.close(), 0);
    }
    const QString stored = readFile(preferencesUnder(dirs.home()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("pref_theme_mode\"\\s*:\\s*2")).match(stored).hasMatch())
        << stored.toStdString();

    QuirnProcess again(screen, dirs.home(), dirs.data());
    QImage canvas;
    ASSERT_TRUE(startShell(again, canvas)) << again.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, again, canvas)) << again.console().toStdString();
    quirn::test::saveArtifact(canvas, QStringLiteral("e2e_preferences_dark_after_restart"));
    EXPECT_LT(meanGray(canvas, QRect(300, 6, 400, 36)), lightStrip - 60) << "the next start comes up dark";
    EXPECT_EQ(again.close(), 0);
}

TEST(PreferencesEndToEnd, StudyRemindersLeadsAGuestToTheSignInPanel) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    QuirnProcess app(screen, dirs.home(), dirs.data());
    QImage blank;
    ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
    ASSERT_TRUE(openPreferencesFromTheToolkit(screen, app, blank)) << app.console().toStdString();
    const QImage top = settledShot(app);
    const int left = (top.width() - kPanelWidth) / 2, right = left + kPanelWidth;
    // The wheel over the window takes the body to its end.
    ASSERT_TRUE(scrollToTheEnd(screen, app, top.size()));
    const QImage end = settledShot(app);
    quirn::test::saveArtifact(end, QStringLiteral("e2e_preferences_scrolled"));
    // The right-hand strip of the last cards, bottom to top: the version, then the reminders'
    // "Manage" pill.
    const QList<QRect> rows = textRowsUpwards(end, QRect(right - 160, 100, 110, end.height() - 160), 140);
    ASSERT_GE(rows.size(), 2) << "no version and pill found";
    ASSERT_TRUE(click(screen, app, rows[1].center()));
    ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"alerts\""), 5000)) << app.console().toStdString();
    QThread::msleep(500);
    const QImage alerts = settledShot(app);
    quirn::test::saveArtifact(alerts, QStringLiteral("e2e_preferences_reminders_sign_in"));
    // The notifications panel stands at the top right, 374 wide, 34 from the right edge, below the
    // caption buttons.
    EXPECT_GT(inkPixels(alerts, QRect(alerts.width() - 34 - 374, 58, 374, 400)), 200);
    EXPECT_EQ(app.close(), 0);
}

TEST(PreferencesEndToEnd, TheHandwritingSwitchShowsBoxesOverWrittenInk) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    QuirnProcess app(screen, dirs.home(), dirs.data());
    QImage canvas;
    ASSERT_TRUE(startShell(app, canvas)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(screen, app, canvas)) << app.console().toStdString();
    // A word in the left half of the page, clear of the toolkit; the page is read half a second
    // after the last stroke.
    const QRect around(150, 150, 700, 450);
    ASSERT_TRUE(writeWithTheMouse(screen, app, QStringLiteral("can"), QPointF(300, 320)));
    ASSERT_TRUE(app.consoleContains(QStringLiteral("[Recognition] page read"), 20000)) << "the page was not read\n"
                                                                                       << app.console().toStdString();
    const QImage written = settledShot(app);
    quirn::test::saveArtifact(written, QStringLiteral("e2e_preferences_boxes_off"));
    ASSERT_GT(inkPixels(written, around), 100) << "the word was not written";
    EXPECT_EQ(recognitionBoxPixels(written, around), 0) << "no boxes until asked for";

    ASSERT_TRUE(openPreferencesFromTheToolkit(screen, app, written)) << app.console().toStdString();
    ASSERT_TRUE(scrollToTheEnd(screen, app, written.size()));
    const QImage body = settledShot(app);
    quirn::test::saveArtifact(body, QStringLiteral("e2e_preferences_writing_rows"));
    // The Writing section ends with the handwriting switch, the lowest switch of the window: the
    // sections below it (storage, goals, reminders, about) have none.
    const int right = (body.width() + kPanelWidth) / 2;
    const QList<QRect> thumbs = switchThumbs(body, QRect(right - 130, 100, 120, body.height() - 160));
    ASSERT_FALSE(thumbs.isEmpty()) << "no switch in view";
    const QRect thumb = thumbs.last();
    // The whole switch: the thumb stands at its left end while it is off.
    const QRect track(thumb.left() - 3, thumb.center().y() - 13, 44, 26);
    EXPECT_LT(accentPixels(body, track), 40) << "the switch starts off";
    ASSERT_TRUE(click(screen, app, track.center()));
    EXPECT_TRUE(pollUntil(5000, [&] { return accentPixels(app.grab(), track) > 300; })) << "the switch did not turn on";
    quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_preferences_boxes_switch_on"));

    // Back on the page, the word's box (a thin outline in the overlay's colours) stands round the
    // ink, with its reading under it.
    ASSERT_TRUE(keys(screen, app, QStringLiteral("Escape")));
    EXPECT_TRUE(pollUntil(5000, [&] {
        const QImage shot = app.grab();
        return drawnRoundTheInk(written, shot, around) && recognitionBoxPixels(shot, around) > 20;
    })) << "no box was drawn round the word";
    const QImage boxes = settledShot(app);
    quirn::test::saveArtifact(boxes, QStringLiteral("e2e_preferences_boxes_on"));
    EXPECT_GT(inkPixels(boxes, around), 100) << "the ink is still there under its boxes";
    EXPECT_EQ(app.close(), 0);
}
