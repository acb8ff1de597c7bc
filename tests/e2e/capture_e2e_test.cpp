// Scanning a paper page in the real quirn_app, with a folder of pictures standing in for the
// camera: the toolkit's scan button opens the capture page, a calibration drawn in the corner
// editor is applied to the shot (the review says it was straightened) and is still applied after a restart, and "Use"
// turns the photo into ink on the page as one undo step.
#include "bridge/api/storage_api.h"
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/student_hand/student_hand.h"
#include "support/wait_task.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

// A page of handwriting photographed on a desk: dark strokes on pale paper, 900 x 1200.
QByteArray paperPhoto() {
    QImage image(900, 1200, QImage::Format_RGB888);
    image.fill(QColor(90, 80, 70));
    QPainter p(&image);
    p.fillRect(QRect(60, 60, 780, 1080), QColor(238, 234, 222));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(25, 25, 30), 7, Qt::SolidLine, Qt::RoundCap));
    for (int row = 0; row < 4; ++row) {
        const int y = 200 + row * 160;
        p.drawLine(150, y, 400, y + 30);
        p.drawLine(420, y + 30, 700, y - 20);
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Expands the toolkit and presses its scan button (the first of the ribbon's bottom row); `kit` is
// where the expanded toolkit stands.
bool pressScan(const VirtualDisplay& screen, QuirnProcess& app, const QImage& blank, QRect* kitOut = nullptr) {
    const std::optional<QRect> kit = expandToolkit(screen, app, blank);
    if (!kit) return false;
    if (kitOut) *kitOut = *kit;
    return click(screen, app, QPoint(kit->left() + 14 + 20, kit->bottom() - 27));
}

// Whether most of the window is dark: the capture page (black with a photo) is up.
bool capturePageShown(const QImage& shot) {
    int dark = 0, all = 0;
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8, ++all)
            if (qGray(shot.pixel(x, y)) < 60) ++dark;
    return dark > all / 4;
}

TEST(CaptureEndToEnd, ScansAPageThroughACalibrationIntoInk) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    const QString cams = dirs.home() + "/cams";
    QDir().mkpath(cams + "/Desk");
    {
        QFile lens(cams + "/Desk/lens");
        ASSERT_TRUE(lens.open(QIODevice::WriteOnly));
        lens.write("back");
        QFile photo(cams + "/Desk/page.jpg");
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write(paperPhoto());
    }
    qputenv("QUIRN_FAKE_CAMERA_DIR", cams.toUtf8());
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        const int W = blank.width(), H = blank.height();
        // The left half of the page, clear of the toolkit's dark glyphs.
        const QRect pageArea(80, 80, W / 2 - 80, H - 200);
        QRect kit;
        ASSERT_TRUE(pressScan(screen, app, blank, &kit));
        QImage preview;
        ASSERT_TRUE(pollUntil(8000, [&] { return capturePageShown(preview = app.grab()); })) << "no capture page";
        preview = settledShot(app);
        quirn::test::saveArtifact(preview, "e2e_capture_preview");

        // The calibrate control sits left of the shutter; the editor shows the still on black.
        ASSERT_TRUE(click(screen, app, QPoint(W / 2 - 38 - 40 - 22, H - 40 - 38)));
        QThread::msleep(800);
        const QImage editor = settledShot(app);
        // Where the 900 x 1200 still is drawn: the largest frame of its proportions in the window.
        const double a = 900.0 / 1200, b = double(W) / H;
        const QRectF frame = a > b ? QRectF(0, (H - W / a) / 2, W, W / a) : QRectF((W - a * H) / 2, 0, a * H, H);
        const auto at = [&](double fx, double fy) {
            return QPoint(int(frame.left() + fx * frame.width()), int(frame.top() + fy * frame.height()));
        };
        // The paper's corners lie 60 pixels in from the photo's edges.
        const QString w = QString::number(*app.window());
        const QList<std::pair<QPoint, QPoint>> drags = {{at(0, 0), at(60.0 / 900, 60.0 / 1200)},
                                                        {at(1, 0), at(840.0 / 900, 60.0 / 1200)},
                                                        {at(1, 1), at(840.0 / 900, 1140.0 / 1200)},
                                                        {at(0, 1), at(60.0 / 900, 1140.0 / 1200)}};
        for (const auto& [from, to] : drags) {
            const QPoint start = from + (to - from) / 10; // inside the handle, within the page
            ASSERT_TRUE(
                xdotool(screen, {"mousemove", "--window", w, QString::number(start.x()), QString::number(start.y()),
                                 "mousedown", "1", "mousemove", "--window", w, QString::number(to.x()),
                                 QString::number(to.y()), "sleep", "0.05", "mouseup", "1"}));
        }
        const QImage edited = settledShot(app);
        quirn::test::saveArtifact(edited, "e2e_capture_corner_editor");
        EXPECT_GT(changedShare(editor, edited, QRect(0, 0, W, H)), 0.01) << "the handles did not move";
        // "Save calibration", centred 24 above the bottom.
        ASSERT_TRUE(click(screen, app, QPoint(W / 2, H - 24 - 18)));
        QThread::msleep(500);
        quirn::test::saveArtifact(settledShot(app), "e2e_capture_preview_calibrated");

        ASSERT_TRUE(keys(screen, app, QStringLiteral("space")));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"warped\":true"), 10000)) << app.console().toStdString();
        quirn::test::saveArtifact(settledShot(app), "e2e_capture_review");
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Return")));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("strokes \u2014 traced"), 20000)) << app.console().toStdString();
        EXPECT_TRUE(app.console().contains(QStringLiteral("step 1: "))) << app.console().toStdString();
        QImage inked;
        ASSERT_TRUE(pollUntil(5000, [&] { return inkPixels(inked = app.grab(), pageArea) > 300; }))
            << "no ink on the page";
        inked = settledShot(app);
        quirn::test::saveArtifact(inked, "e2e_capture_inked");
        // The traced strokes are one step: one undo takes them all away, one redo brings them back.
        const int traced = inkPixels(inked, pageArea);
        ASSERT_TRUE(keys(screen, app, QStringLiteral("ctrl+z")));
        EXPECT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), pageArea) < 50; }))
            << "one undo left " << inkPixels(app.grab(), pageArea) << " of " << traced << " ink pixels";
        ASSERT_TRUE(keys(screen, app, QStringLiteral("ctrl+y")));
        EXPECT_TRUE(pollUntil(5000, [&] { return inkPixels(app.grab(), pageArea) > traced * 9 / 10; }));

        EXPECT_EQ(app.close(), 0);
    }
    {
        // The calibration was stored for the camera: the next shot is warped without calibrating.
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        ASSERT_TRUE(pressScan(screen, app, blank));
        QImage preview;
        ASSERT_TRUE(pollUntil(8000, [&] { return capturePageShown(preview = app.grab()); }));
        QThread::msleep(500);
        ASSERT_TRUE(keys(screen, app, QStringLiteral("space")));
        EXPECT_TRUE(app.consoleContains(QStringLiteral("\"warped\":true"), 10000)) << app.console().toStdString();
        EXPECT_EQ(app.close(), 0);
    }
    qunsetenv("QUIRN_FAKE_CAMERA_DIR");
}

// A ruled exercise-book page photographed on a table at a slight angle, with the light falling
// off to one side: pale blue rulings every 26 units of the page, a red margin, and dark blue
// writing on it: "2+3=5" in a hand the readers never learnt from, a line ruled by the student and
// an ellipse. 1200 x 1600, the page 1000 x 1333 of it (a page unit is 1.3 pixels).
struct RuledPhoto {
    QByteArray jpeg;
    // Where the writing is on the notebook page, in page units.
    QRectF sum, line, ellipse;
};

RuledPhoto ruledPhoto() {
    const double unit = 1000.0 / 768;
    QImage page(1000, 1333, QImage::Format_RGB888);
    page.fill(QColor(247, 245, 238));
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(160, 192, 236), 2));
    for (double y = 26 * 3; y < 1024; y += 26) p.drawLine(QPointF(0, y * unit), QPointF(1000, y * unit));
    p.setPen(QPen(QColor(222, 96, 100), 2));
    p.drawLine(QPointF(90 * unit, 0), QPointF(90 * unit, 1333));
    QPen ink(QColor(28, 36, 110), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(ink);
    RuledPhoto out;
    QRectF sumBox;
    if (const auto hand = quirn::test::studentHand("kalam")) {
        for (const auto& stroke :
             quirn::test::writeOnPage(*hand, "2+3=5", {.left = 140, .baseline = 182, .height = 22}, 3)) {
            QPolygonF poly;
            for (const auto& pt : stroke) {
                poly << QPointF(pt.x * unit, pt.y * unit);
                sumBox |= QRectF(pt.x, pt.y, 0.01, 0.01);
            }
            if (poly.size() == 1) poly << poly.front() + QPointF(0.5, 0);
            p.drawPolyline(poly);
        }
    }
    out.sum = sumBox;
    p.drawLine(QPointF(140 * unit, 312 * unit), QPointF(560 * unit, 316 * unit));
    out.line = QRectF(140, 310, 420, 8);
    p.drawEllipse(QPointF(420 * unit, 560 * unit), 150 * unit, 70 * unit);
    out.ellipse = QRectF(270, 490, 300, 140);
    p.end();

    QImage photo(1200, 1600, QImage::Format_RGB888);
    photo.fill(QColor(96, 78, 60));
    QPainter q(&photo);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    q.translate(600, 800);
    q.rotate(3.0);
    q.drawImage(QPointF(-500, -666), page);
    q.resetTransform();
    // The light falls off towards the right.
    QLinearGradient shade(QPointF(500, 0), QPointF(1200, 0));
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 110));
    q.fillRect(photo.rect(), shade);
    q.end();
    QBuffer buffer(&out.jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG", 88);
    return out;
}

TEST(CaptureEndToEnd, AScannedRuledPageBringsItsWritingAndNotItsRulings) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    if (!quirn::test::studentHand("kalam")) GTEST_SKIP() << "the handwriting fonts are not installed (scripts/setup)";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    const QString cams = dirs.home() + "/cams";
    QDir().mkpath(cams + "/Desk");
    const RuledPhoto photo = ruledPhoto();
    {
        QFile f(cams + "/Desk/page.jpg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(photo.jpeg);
    }
    qputenv("QUIRN_FAKE_CAMERA_DIR", cams.toUtf8());
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        ASSERT_TRUE(pressScan(screen, app, blank));
        QImage preview;
        ASSERT_TRUE(pollUntil(8000, [&] { return capturePageShown(preview = app.grab()); })) << "no capture page";
        QThread::msleep(500);
        ASSERT_TRUE(keys(screen, app, QStringLiteral("space")));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"warped\":false"), 10000)) << app.console().toStdString();
        quirn::test::saveArtifact(settledShot(app), "e2e_capture_ruled_review");
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Return")));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("strokes \u2014 traced"), 20000)) << app.console().toStdString();
        QThread::msleep(1500);
        quirn::test::saveArtifact(settledShot(app), "e2e_capture_ruled_inked");
        EXPECT_EQ(app.close(), 0);
    }
    qunsetenv("QUIRN_FAKE_CAMERA_DIR");

    QDirIterator it(dirs.data(), {"*.quirn"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    openBuiltCore();
    quirn::test::waitTask(quirn::native::storageOpen(it.next()));
    const auto strokes = quirn::test::waitTask(quirn::native::storageLoadStrokes(0));
    quirn::native::storageClose();
    ASSERT_FALSE(strokes.isEmpty()) << "no ink came from the photo";
    // Every stroke lies on the writing; none runs along a ruling or down the margin.
    const QRectF sum = photo.sum.adjusted(-8, -8, 8, 8), line = photo.line.adjusted(-8, -8, 8, 8),
                 ellipse = photo.ellipse.adjusted(-10, -10, 10, 10);
    int onSum = 0, onLine = 0, onEllipse = 0, elsewhere = 0;
    for (const auto& s : strokes) {
        QRectF box;
        for (const auto& pt : s.points) box |= QRectF(pt.x, pt.y, 0.01, 0.01);
        const QPointF c = box.center();
        if (sum.contains(c))
            ++onSum;
        else if (line.contains(c))
            ++onLine;
        else if (ellipse.contains(c))
            ++onEllipse;
        else
            ++elsewhere;
        EXPECT_FALSE(box.width() > 450 && box.height() < 10) << "a ruling came in as ink at y " << c.y();
        EXPECT_FALSE(box.height() > 450 && box.width() < 10) << "the margin came in as ink at x " << c.x();
    }
    EXPECT_GE(onSum, 4) << "the sum's strokes";
    EXPECT_GE(onLine, 1) << "the student's line";
    EXPECT_GE(onEllipse, 1) << "the ellipse";
    EXPECT_LE(elsewhere, 2) << "strokes that are not the writing";
}

} // namespace
