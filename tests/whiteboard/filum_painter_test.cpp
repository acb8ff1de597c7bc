// FilumPainter probed pixel by pixel on offscreen images: the inset and scale, hatch and text
// reveal, dashes, recolouring, gradients and pictures; plus parseColor and the picture cache.
#include "whiteboard/filum_painter.h"

#include "whiteboard/face_layer.h"

#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <cmath>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace quirn::whiteboard {
namespace {

QImage paintBoard(const FilumPainter& painter, QSize size = {1024, 768}) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    painter.paint(p, QSizeF(size));
    return img;
}

FilumPainter painterOf(DrawCmds cmds) {
    FilumPainter f;
    f.commands = makeDrawCmdList(std::move(cmds));
    return f;
}

int alphaAt(const QImage& img, int x, int y) {
    return qAlpha(img.pixel(x, y));
}

// The right-most column holding any ink.
int inkRight(const QImage& img) {
    int right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) right = std::max(right, x);
    return right;
}

TEST(FilumPainter, ScalesTheBoardIntoTheViewAfterTheInset) {
    FilumPainter f = painterOf({DrawCmd_Rect{0, 0, 1024, 768, "#ff0000", true, 0}});
    f.leftInset = 200;
    const QImage img = paintBoard(f, {800, 600});
    EXPECT_EQ(alphaAt(img, 150, 300), 0);
    EXPECT_EQ(img.pixel(210, 300), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(799, 599), qRgb(255, 0, 0));

    FilumPainter half = painterOf({DrawCmd_Rect{0, 0, 512, 384, "#0000ff", true, 0}});
    const QImage quarter = paintBoard(half, {800, 600});
    EXPECT_EQ(quarter.pixel(390, 290), qRgb(0, 0, 255));
    EXPECT_EQ(alphaAt(quarter, 410, 310), 0);

    f.leftInset = 900; // clamped to the view: the board has no width left
    EXPECT_EQ(inkRight(paintBoard(f, {800, 600})), -1);
}

TEST(FilumPainter, StrokesAndFillsShapes) {
    const QImage stroked = paintBoard(painterOf({DrawCmd_Rect{100, 100, 200, 100, "#000000", false, 3}}));
    EXPECT_GT(alphaAt(stroked, 100, 150), 200);
    EXPECT_EQ(alphaAt(stroked, 200, 150), 0);
    const QImage filled = paintBoard(painterOf({DrawCmd_Rect{100, 100, 200, 100, "#000000", true, 3}}));
    EXPECT_EQ(alphaAt(filled, 200, 150), 255);
    EXPECT_EQ(alphaAt(filled, 98, 150), 0); // sw has no visible effect on a fill
}

TEST(FilumPainter, HatchAndTextRevealFromTheLeft) {
    const QImage none = paintBoard(painterOf({DrawCmd_HatchRect{0, 0, 100, 50, "#000000", 0}}));
    EXPECT_EQ(inkRight(none), -1);
    const QImage half = paintBoard(painterOf({DrawCmd_HatchRect{0, 0, 100, 50, "#000000", 0.5}}));
    EXPECT_LE(inkRight(half), 50);
    EXPECT_GE(inkRight(half), 46);
    const QImage full = paintBoard(painterOf({DrawCmd_HatchRect{0, 0, 100, 50, "#000000", 1}}));
    EXPECT_GE(inkRight(full), 96);

    auto text = [](double prog) {
        return paintBoard(painterOf(
            {DrawCmd_NativeText{10, 10, "Momentum is conserved", "#000000", "", 40, 400, false, 0, "left", prog}}));
    };
    const int whole = inkRight(text(1)), quarter = inkRight(text(0.25)), beyond = inkRight(text(1.5));
    ASSERT_GT(whole, 100);
    EXPECT_LT(quarter, 10 + (whole - 10) * 0.3);
    EXPECT_GT(quarter, 10 + (whole - 10) * 0.15);
    EXPECT_EQ(beyond, whole);
    test::saveArtifact(text(0.25), QStringLiteral("whiteboard_text_quarter"));
}

TEST(FilumPainter, DashesStartWithADashAndSolidWithoutAGap) {
    const QImage dashed = paintBoard(painterOf({DrawCmd_Line{10, 100, 110, 100, "#000000", 1, 6, 4}}));
    EXPECT_GT(alphaAt(dashed, 10, 100), 0);
    EXPECT_GT(alphaAt(dashed, 13, 100), 0);
    EXPECT_EQ(alphaAt(dashed, 17, 100), 0);
    EXPECT_EQ(alphaAt(dashed, 18, 100), 0);
    EXPECT_GT(alphaAt(dashed, 23, 100), 0);
    EXPECT_EQ(alphaAt(dashed, 28, 100), 0);
    const QImage solid = paintBoard(painterOf({DrawCmd_Line{10, 100, 110, 100, "#000000", 1, 6, 0}}));
    for (int x = 11; x < 109; ++x) ASSERT_GT(alphaAt(solid, x, 100), 0) << x;
    // Each contour of a curve starts afresh with a dash.
    const QImage quad = paintBoard(painterOf({DrawCmd_QuadBezier{10, 200, 60, 200, 110, 200, "#000000", 1, 6, 4}}));
    EXPECT_GT(alphaAt(quad, 13, 200), 0);
    EXPECT_EQ(alphaAt(quad, 18, 200), 0);
}

TEST(FilumPainter, RecoloursNearGreyInkOnlyWhenAsked) {
    FilumPainter f = painterOf({DrawCmd_Line{10, 100, 300, 100, "rgba(240, 240, 240, 1)", 6, 0, 0},
                                DrawCmd_Rect{10, 200, 100, 100, "rgba(20, 20, 20, 0.5)", true, 0},
                                DrawCmd_Rect{200, 200, 100, 100, "rgba(200, 40, 40, 1)", true, 0}});
    f.recolourNeutrals = true;
    const QImage img = paintBoard(f);
    EXPECT_EQ(img.pixel(150, 100), kRecolouredStroke);
    const QColor fill = QColor::fromRgba(img.pixel(50, 250));
    EXPECT_NEAR(fill.alpha(), 127, 1);
    EXPECT_EQ(f.forSurface(QColor(20, 20, 20, 127), true), QColor::fromRgba(0x7FFCFBF7));
    EXPECT_EQ(img.pixel(250, 250), qRgb(200, 40, 40));
    f.recolourNeutrals = false;
    EXPECT_EQ(paintBoard(f).pixel(150, 100), qRgb(240, 240, 240));
}

TEST(FilumPainter, RadialGradientsHaveARadiusOfAtLeastOne) {
    const DrawCmd_GradientPath g{{{"M", {0, 0}}, {"L", {100, 0}}, {"L", {100, 100}}, {"L", {0, 100}}, {"Z", {}}},
                                 0,
                                 0,
                                 1,
                                 1,
                                 GradDto{"radial", 10, 10, 10, 50, {{0, "#ff0000"}, {1, "#0000ff"}}}};
    const QImage img = paintBoard(painterOf({g}));
    EXPECT_EQ(img.pixel(80, 80), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(30, 10), qRgb(0, 0, 255));
    DrawCmd_GradientPath linear = g;
    linear.grad.k = "linear";
    linear.grad.x2 = 100;
    linear.grad.y2 = 10;
    const QImage lin = paintBoard(painterOf({linear}));
    EXPECT_GT(qRed(lin.pixel(5, 50)), 200);
    EXPECT_GT(qBlue(lin.pixel(99, 50)), 200);
}

TEST(FilumPainter, PicturesShowAPlaceholderUntilDecoded) {
    QStringList asked;
    BoardImages images;
    FilumPainter f = painterOf({DrawCmd_Image{"pics/a.png", 0, 0, 100, 100, 0.5}, DrawCmd_Image{"", 200, 0, 50, 50, 1},
                                DrawCmd_Image{"../../etc/passwd", 300, 0, 50, 50, 1},
                                DrawCmd_Image{"/etc/passwd", 400, 0, 50, 50, 1}});
    f.images = &images;
    f.onNeedImage = [&](const QString& path) { asked << path; };
    const QImage first = paintBoard(f);
    EXPECT_EQ(first.pixel(50, 90), kPicturePlaceholder); // whatever the progress
    EXPECT_EQ(first.pixel(220, 20), kPicturePlaceholder);
    EXPECT_EQ(first.pixel(420, 20), kPicturePlaceholder);
    EXPECT_EQ(asked, QStringList{QStringLiteral("pics/a.png")}); // never an empty or outside path
    paintBoard(f);
    EXPECT_EQ(asked.size(), 2); // once per paint

    QImage green(10, 10, QImage::Format_ARGB32);
    green.fill(Qt::green);
    images.insert(QStringLiteral("pics/a.png"), green);
    const QImage shown = paintBoard(f);
    EXPECT_EQ(shown.pixel(50, 40), qRgb(0, 255, 0));
    EXPECT_EQ(alphaAt(shown, 50, 60), 0); // revealed from the top down
}

TEST(FilumPainter, RepaintsOnlyForANewListOrLook) {
    FilumPainter a = painterOf({DrawCmd_Circle{}});
    FilumPainter b = a;
    EXPECT_FALSE(b.shouldRepaint(a));
    b.boardHeight = 2000;
    b.recolourNeutrals = true;
    EXPECT_FALSE(b.shouldRepaint(a));
    b.commands = makeDrawCmdList(*a.commands); // equal contents, another list
    EXPECT_TRUE(b.shouldRepaint(a));
    FilumPainter c = a;
    c.inked = true;
    EXPECT_TRUE(c.shouldRepaint(a));
    FilumPainter d = a;
    d.leftInset = NAN;
    EXPECT_TRUE(d.shouldRepaint(a));
}

TEST(FilumPainter, TheRasterOfLeadingCommandsPaintsTheSameBoard) {
    DrawCmds cmds;
    for (int i = 0; i < 300; ++i)
        cmds.push_back(DrawCmd_QuadBezier{double(i % 30) * 30, double(i / 30) * 40, double(i % 30) * 30 + 10,
                                          double(i / 30) * 40 + 20, double(i % 30) * 30 + 25, double(i / 30) * 40,
                                          "#1f4e8c", 3, 0, 0});
    auto cache = std::make_shared<FilumRasterCache>();
    for (size_t n : {size_t(100), size_t(200), size_t(201), size_t(300)}) {
        FilumPainter plain = painterOf(DrawCmds(cmds.begin(), cmds.begin() + static_cast<std::ptrdiff_t>(n)));
        FilumPainter cached = plain;
        cached.raster = cache;
        const QImage a = paintBoard(plain, {800, 600}), b = paintBoard(cached, {800, 600});
        EXPECT_LT(test::differingFraction(a, b, 8), 0.001) << n;
    }
    // A board whose leading commands changed is painted from scratch, not from the raster.
    DrawCmds changed = cmds;
    changed[0] = DrawCmd_Rect{0, 0, 100, 100, "#ff0000", true, 0};
    FilumPainter plain = painterOf(changed), cached = plain;
    cached.raster = cache;
    EXPECT_LT(test::differingFraction(paintBoard(plain, {800, 600}), paintBoard(cached, {800, 600}), 8), 0.001);
    test::saveArtifact(paintBoard(cached, {800, 600}), QStringLiteral("whiteboard_dense_cached"));
}

TEST(FilumPainter, InkedBoardsJoinTouchingStrokes) {
    FilumPainter f = painterOf({DrawCmd_Line{100, 100, 300, 100, "#000000", 4, 0, 0},
                                DrawCmd_Line{300, 100, 300, 300, "#000000", 4, 0, 0},
                                DrawCmd_Circle{500, 200, 50, "#cc0000", true, 0}});
    f.inked = true;
    const QImage img = paintBoard(f);
    EXPECT_GT(alphaAt(img, 200, 100), 200);
    EXPECT_GT(alphaAt(img, 300, 200), 200);
    EXPECT_EQ(img.pixel(500, 200), qRgb(204, 0, 0));
}

// The largest difference of any channel between two premultiplied pixels.
int channelGap(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

QImage paintOn(const FilumPainter& painter, QRgb backdrop, QSize size = {64, 64}, qreal dpr = 1) {
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(backdrop);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    painter.paint(p, QSizeF(size));
    return img;
}

DrawCmd_Polygon face(std::vector<Pt2> pts, std::string color) {
    return DrawCmd_Polygon{std::move(pts), std::move(color), true};
}

// Two triangles of one square, and a square cut into thin slabs (as the machine renderer cuts a
// long face), over a backdrop of another colour: one face by one, QPainter lets the backdrop
// through every shared edge; seamless, each pixel inside is the faces' colour.
TEST(FilumPainterSeamlessFaces, FacesThatMeetLeaveNoSeam) {
    const QRgb backdrop = qRgb(255, 255, 255);
    DrawCmds halves{face({{8, 8}, {56, 8}, {56, 56}}, "rgba(40,60,200,1)"),
                    face({{8, 8}, {56, 56}, {8, 56}}, "rgba(40,60,200,1)")};
    DrawCmds slabs;
    for (int i = 0; i < 24; ++i) {
        const double x0 = 8 + i * 2.0 + 0.3, x1 = x0 + 2.0;
        slabs.push_back(face({{x0, 8}, {x1, 8}, {x1 + 0.7, 56}, {x0 + 0.7, 56}}, "rgba(40,60,200,1)"));
    }
    for (const DrawCmds& cmds : {halves, slabs}) {
        FilumPainter f = painterOf(cmds);
        f.boardWidth = 64;
        f.boardHeight = 64;
        int leaks = 0;
        const QImage plain = paintOn(f, backdrop);
        for (int y = 12; y < 52; ++y)
            for (int x = 12; x < 52; ++x) leaks += channelGap(plain.pixel(x, y), qRgb(40, 60, 200)) > 8;
        EXPECT_GT(leaks, 30) << "painted face by face the backdrop shows along the shared edges";

        f.seamlessFaces = true;
        const QImage seamless = paintOn(f, backdrop);
        int worst = 0;
        for (int y = 12; y < 52; ++y)
            for (int x = 12; x < 52; ++x) worst = std::max(worst, channelGap(seamless.pixel(x, y), qRgb(40, 60, 200)));
        EXPECT_LE(worst, 1);
        quirn::test::saveArtifact(seamless,
                                  cmds.size() == 2 ? "whiteboard/seamless_halves" : "whiteboard/seamless_slabs");
    }
}

// A widget painting seamless faces, rendered into an image at an offset and within part of it,
// as a window's backing store takes it: the faces go straight into the image, shifted by the
// widget's place and held to the part asked for, just as QPainter's blit of the layer puts them
// there when the part is no single rectangle. Translucent and opaque faces, shared sides, a run
// broken by a face that is not convex, over a backdrop that is not one colour.
TEST(FilumPainterSeamlessFaces, AWidgetPaintsItsFacesIntoTheImageItIsRenderedInto) {
    struct Faces : QWidget {
        FilumPainter painter;
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            QLinearGradient g(0, 0, 64, 64);
            g.setColorAt(0, QColor(20, 30, 50));
            g.setColorAt(1, QColor(90, 40, 70));
            p.fillRect(rect(), g);
            p.setRenderHint(QPainter::Antialiasing);
            painter.paint(p, QSizeF(size()));
        }
    } widget;
    widget.painter = painterOf({face({{6, 30}, {40, 22}, {44, 58}}, "rgba(200,60,40,1)"),
                                face({{6, 30}, {44, 58}, {4, 60}}, "rgba(200,60,40,1)"),
                                face({{20, 4}, {60, 10}, {58, 40}, {24, 36}}, "rgba(40,60,200,0.55)"),
                                face({{30, 30}, {50, 30}, {40, 40}, {50, 50}, {30, 50}}, "#30c060"), // not convex
                                face({{10.3, 8.6}, {33.2, 12.1}, {18.7, 44.4}}, "rgba(230,210,60,1)")});
    widget.painter.boardWidth = 64;
    widget.painter.boardHeight = 64;
    widget.painter.seamlessFaces = true;
    widget.resize(64, 64);
    const QPoint at(13, 7);
    const auto render = [&](QImage::Format format, const QRegion& region) {
        QImage image(90, 80, format);
        image.fill(QColor(200, 200, 200));
        widget.render(&image, at, region);
        return image.convertToFormat(QImage::Format_RGB32);
    };
    // All but one pixel under a face, which takes more than one rectangle: the layer is composed
    // apart and QPainter lays it over, leaving that pixel as it was.
    const QPoint hole(20, 40);
    const QRegion blitted = QRegion(0, 0, 64, 64) - QRegion(QRect(hole, QSize(1, 1)));
    ASSERT_GT(blitted.rectCount(), 1);
    const struct {
        const char* name;
        QRegion region;
    } parts[] = {{"whole", QRegion()}, {"part", QRegion(10, 12, 30, 25)}};
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        const QImage expected = render(format, blitted);
        EXPECT_EQ(expected.pixel(hole + at), qRgb(200, 200, 200)) << "format " << format;
        for (const auto& part : parts) {
            const QImage image = render(format, part.region);
            // The part's corner goes to `at`: the widget's pixel w shows at w - corner + at.
            const QRegion painted = part.region.isEmpty() ? blitted : part.region;
            const QPoint corner = part.region.boundingRect().topLeft();
            int differing = 0, shown = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QPoint w = QPoint(x, y) - at + corner;
                    if (w == hole) continue; // only the whole widget paints it
                    const bool inside = painted.contains(w);
                    const QRgb want = inside ? expected.pixel(w + at) : qRgb(200, 200, 200);
                    differing += image.pixel(x, y) != want;
                    shown += inside && qRed(image.pixel(x, y)) > 150 && qGreen(image.pixel(x, y)) < 100;
                }
            EXPECT_EQ(differing, 0) << part.name << ", format " << format;
            EXPECT_GT(shown, 20) << part.name << ", format " << format; // the red faces show
        }
    }
}

// Among faces composed as one surface, one with a corner that is not finite paints nothing, and
// the others paint just as they do without it, wherever it comes in the run.
TEST(FilumPainterSeamlessFaces, AFaceWithACornerThatIsNotFiniteLeavesTheOthersAsTheyWere) {
    const QRgb backdrop = qRgb(20, 20, 30);
    const DrawCmds good{face({{4, 4}, {60, 4}, {60, 60}, {4, 60}}, "rgba(250,40,40,1)"),
                        face({{14.3, 10.6}, {50.2, 18.1}, {30.7, 52.4}}, "#30c060")};
    const auto paint = [&](const DrawCmds& cmds) {
        FilumPainter f = painterOf(cmds);
        f.boardWidth = 64;
        f.boardHeight = 64;
        f.seamlessFaces = true;
        return paintOn(f, backdrop);
    };
    const QImage expected = paint(good);
    const double inf = INFINITY, nan = std::nan("");
    for (const Pt2 bad : {Pt2{inf, 20}, Pt2{-inf, 20}, Pt2{20, -inf}, Pt2{nan, 20}, Pt2{20, nan}})
        for (size_t at = 0; at <= good.size(); ++at) {
            DrawCmds cmds = good;
            cmds.insert(cmds.begin() + static_cast<std::ptrdiff_t>(at),
                        face({{30, 30}, bad, {40, 44}}, "rgba(0,0,255,1)"));
            EXPECT_TRUE(paint(cmds) == expected) << "at " << at << ", corner (" << bad.x << ", " << bad.y << ")";
        }
}

// Painted far to near, a nearer face hides a farther one wholly, its antialiased outline mixes
// with what lies behind it as QPainter's does, and a translucent face lets its share through.
TEST(FilumPainterSeamlessFaces, NearerFacesCoverAndOutlinesStaySoft) {
    const QRgb backdrop = qRgb(20, 20, 30);
    const DrawCmds cmds{face({{4, 4}, {60, 4}, {60, 60}, {4, 60}}, "rgba(250,40,40,1)"),
                        face({{14.3, 10.6}, {50.2, 18.1}, {30.7, 52.4}}, "#30c060"),
                        face({{36, 30}, {58, 30}, {58, 58}, {36, 58}}, "rgba(0,0,255,0.5)")};
    FilumPainter f = painterOf(cmds);
    f.boardWidth = 64;
    f.boardHeight = 64;
    const QImage plain = paintOn(f, backdrop);
    f.seamlessFaces = true;
    const QImage seamless = paintOn(f, backdrop);
    int worst = 0, differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int gap = channelGap(plain.pixel(x, y), seamless.pixel(x, y));
            worst = std::max(worst, gap);
            differing += gap > 2;
        }
    // Only outline pixels differ, and by less than a quarter of the step between the colours.
    EXPECT_LT(worst, 56);
    EXPECT_LT(differing, 120);
    EXPECT_EQ(seamless.pixel(30, 30), qRgb(0x30, 0xc0, 0x60));
    EXPECT_EQ(seamless.pixel(10, 50), qRgb(250, 40, 40));
    EXPECT_LE(channelGap(seamless.pixel(55, 55), qRgb(125, 20, 148)), 2); // blue at one half over red
    EXPECT_LE(channelGap(seamless.pixel(2, 2), backdrop), 0);
}

// Faces that are not convex paint as QPainter paints them, between the convex ones around them;
// and on a device of pixel ratio two the layer lands where QPainter would draw.
TEST(FilumPainterSeamlessFaces, OtherPolygonsAndPixelRatios) {
    const DrawCmds cmds{face({{4, 4}, {40, 4}, {40, 40}, {4, 40}}, "rgba(200,200,40,1)"),
                        face({{10, 10}, {50, 10}, {50, 20}, {20, 20}, {20, 50}, {10, 50}}, "rgba(40,40,200,1)"),
                        face({{30, 30}, {60, 30}, {45, 60}}, "rgba(40,200,40,1)")};
    for (qreal dpr : {1.0, 2.0}) {
        FilumPainter f = painterOf(cmds);
        f.boardWidth = 64;
        f.boardHeight = 64;
        const QImage plain = paintOn(f, qRgb(255, 255, 255), {64, 64}, dpr);
        f.seamlessFaces = true;
        const QImage seamless = paintOn(f, qRgb(255, 255, 255), {64, 64}, dpr);
        int differing = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                differing += channelGap(plain.pixel(x, y), seamless.pixel(x, y)) > 40;
        EXPECT_LT(differing, 12 * dpr) << "pixel ratio " << dpr;
        EXPECT_EQ(seamless.pixel(QPoint(15, 30) * dpr), qRgb(40, 40, 200));
        EXPECT_EQ(seamless.pixel(QPoint(25, 35) * dpr), qRgb(200, 200, 40)); // the hollow of the L
        EXPECT_EQ(seamless.pixel(QPoint(45, 40) * dpr), qRgb(40, 200, 40));
    }
}

// Faces of one colour meeting along a line take its pixels between them exactly, whatever the
// line's slope (nearly level ones put their crossing far outside the layer), however many rows
// each side spans, and where the shape reaches past the layer's top left: the colour is
// translucent, so a pixel both took or neither took would show, and every pixel inside the
// shape is the same.
TEST(FaceLayer, FacesMeetingAlongALineSplitItsPixelsAtAnySlope) {
    const QRgb color = qRgba(40, 60, 200, 128);
    struct Shape {
        const char* name;
        std::vector<std::vector<QPointF>> faces;
        std::function<bool(double x, double y)> inside; // a pixel centre well inside the shape
    };
    const auto square = [](double x, double y) { return x > 5.5 && x < 58.5 && y > 5.5 && y < 58.5; };
    // The square cut in two along the line from (4, left) to (60, right).
    const auto across = [](double left, double right) {
        return std::vector<std::vector<QPointF>>{{{4, 4}, {60, 4}, {60, right}, {4, left}},
                                                 {{4, left}, {60, right}, {60, 60}, {4, 60}}};
    };
    // ... and along the line from (top, 4) to (bottom, 60).
    const auto down = [](double top, double bottom) {
        return std::vector<std::vector<QPointF>>{{{4, 4}, {top, 4}, {bottom, 60}, {4, 60}},
                                                 {{top, 4}, {60, 4}, {60, 60}, {bottom, 60}}};
    };
    // Thin triangles round a centre, each side spanning a different number of rows.
    std::vector<std::vector<QPointF>> fan;
    constexpr int kSpokes = 11;
    const auto spoke = [](int i) {
        const double t = 0.37 + i * 2 * M_PI / kSpokes;
        return QPointF(32.3 + 27 * std::cos(t), 31.8 + 27 * std::sin(t));
    };
    for (int i = 0; i < kSpokes; ++i) fan.push_back({{32.3, 31.8}, spoke(i), spoke((i + 1) % kSpokes)});
    const std::vector<Shape> shapes{
        {"nearly level", across(30.2, 30.2 + 1e-9), square},
        {"gentle", across(21.7, 40.4), square},
        {"diagonal", across(4, 60), square},
        {"level", across(33.5, 33.5), square},
        {"steep", down(29.6, 36.1), square},
        {"upright", down(31.25, 31.25), square},
        {"fan", fan,
         [](double x, double y) { return std::hypot(x - 32.3, y - 31.8) < 27 * std::cos(M_PI / 11) - 1.5; }},
    };
    const QRgb once = qPremultiply(color);
    for (const Shape& shape : shapes)
        for (const QPointF shift : {QPointF(0, 0), QPointF(-30.4, -21.7)}) {
            FaceLayer layer;
            for (const auto& corners : shape.faces) {
                const std::span<QPointF> to = layer.addFace(corners.size(), color);
                for (size_t i = 0; i < corners.size(); ++i) to[i] = corners[i] + shift;
            }
            const QImage& image = layer.compose(QRect(0, 0, 64, 64));
            int wrong = 0, checked = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    if (shape.inside(x + 0.5 - shift.x(), y + 0.5 - shift.y())) {
                        ++checked;
                        wrong += image.pixel(x, y) != once;
                    }
            EXPECT_GT(checked, 500) << shape.name;
            EXPECT_EQ(wrong, 0) << shape.name << " shifted by " << shift.x();
            if (std::string_view(shape.name) == "fan" && shift.isNull())
                quirn::test::saveArtifact(image.copy(0, 0, 64, 64), "whiteboard/face_layer_fan");
        }
}

// A face with a corner that is not finite, wherever that corner is in its list, shows nothing,
// and the faces behind it show as though it were not there. The face reaches past the layer's
// top, where an infinite corner can leave its area infinite rather than NaN.
TEST(FaceLayer, AFaceWithACornerThatIsNotFiniteShowsNothing) {
    const double nan = std::nan(""), inf = INFINITY;
    const std::vector<QPointF> quad{{10, -10}, {50, -8}, {52, 50}, {12, 48}};
    const QPointF bad[] = {{nan, 20}, {20, nan}, {inf, 20}, {20, -inf}, {-inf, inf}, {nan, inf}};
    const QRgb back = qRgba(200, 40, 40, 255), front = qRgba(40, 200, 40, 255);
    for (size_t at = 0; at < quad.size(); ++at)
        for (const QPointF b : bad) {
            FaceLayer layer;
            const std::span<QPointF> behind = layer.addFace(4, back);
            for (size_t i = 0; i < 4; ++i) behind[i] = {quad[i].x() - 6, quad[i].y() + 6};
            const std::span<QPointF> over = layer.addFace(4, front);
            for (size_t i = 0; i < 4; ++i) over[i] = i == at ? b : quad[i];
            const QImage& image = layer.compose(QRect(0, 0, 64, 64));
            int shown = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) shown += qGreen(image.pixel(x, y)) > 40;
            EXPECT_EQ(shown, 0) << "corner " << at << " at (" << b.x() << ", " << b.y() << ")";
            EXPECT_EQ(image.pixel(30, 30), qPremultiply(back)) << "corner " << at;
        }
}

// layOver is QPainter's source-over of a premultiplied image, to the last bit: every alpha of the
// pixel laid over against every channel value beneath, onto both kinds of target it serves.
TEST(FaceLayer, LayingOverGivesQPaintersPixels) {
    QImage over(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int a = 0; a < 256; ++a)
        for (int d = 0; d < 256; ++d) over.setPixel(d, a, qRgba(a / 2, a, (a * d) / 255, a));
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        QImage under(256, 256, format);
        for (int a = 0; a < 256; ++a)
            for (int d = 0; d < 256; ++d)
                under.setPixel(d, a,
                               format == QImage::Format_RGB32 ? qRgb(d, 255 - d, (d * 7) % 256)
                                                              : qRgba((d * 3) / 4, d / 2, d / 3, d));
        QImage painted = under.copy();
        {
            QPainter p(&painted);
            p.drawImage(0, 0, over);
        }
        for (int y = 0; y < 256; ++y)
            layOver(reinterpret_cast<const quint32*>(over.constScanLine(y)),
                    reinterpret_cast<quint32*>(under.scanLine(y)), 256);
        int differing = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) differing += under.pixel(x, y) != painted.pixel(x, y);
        EXPECT_EQ(differing, 0) << "format " << format;
    }
}

// Composed straight onto a target, band of rows by band, the faces give the pixels the layer's
// image laid over the target with QPainter gives: faces taller than a band and across bands'
// edges, translucent ones, shared sides, an area off the target's corner, either kind of target.
TEST(FaceLayer, ComposedOntoATargetAsTheLayerLaidOverIt) {
    uint32_t seed = 12345;
    const auto next = [&seed](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
    };
    const QRgb palette[] = {qRgba(200, 40, 40, 255), qRgba(40, 200, 90, 255), qRgba(40, 60, 200, 140),
                            qRgba(230, 210, 60, 255)};
    const auto fill = [&](FaceLayer& layer) {
        seed = 12345;
        layer.clear();
        for (int i = 0; i < 160; ++i) {
            const QRgb color = palette[i % 4];
            const double x = next(0, 170), y = next(-10, 150), w = next(1, 40), h = next(0.3, i % 9 == 0 ? 120 : 30);
            if (i % 3 == 0) {
                // Two halves of one quad, sharing their diagonal.
                const std::span<QPointF> a = layer.addFace(3, color);
                a[0] = {x, y}, a[1] = {x + w, y + h * 0.1}, a[2] = {x + w * 0.9, y + h};
                const std::span<QPointF> b = layer.addFace(3, color);
                b[0] = {x, y}, b[1] = {x + w * 0.9, y + h}, b[2] = {x - w * 0.05, y + h * 0.95};
            } else {
                const std::span<QPointF> q = layer.addFace(4, color);
                q[0] = {x, y}, q[1] = {x + w, y + next(-3, 3)}, q[2] = {x + w, y + h}, q[3] = {x + next(-2, 2), y + h};
            }
        }
    };
    const QRect area(7, 5, 150, 118);
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        QImage backdrop(170, 140, format);
        for (int y = 0; y < backdrop.height(); ++y)
            for (int x = 0; x < backdrop.width(); ++x)
                backdrop.setPixel(x, y, format == QImage::Format_RGB32 ? qRgb(x, y, 90) : qRgba(x / 2, y / 2, 30, 128));
        FaceLayer layer;
        fill(layer);
        QImage expected = backdrop.copy();
        {
            const QImage& image = layer.compose(area);
            QPainter p(&expected);
            p.drawImage(QRectF(area), image, QRectF(0, 0, area.width(), area.height()));
        }
        QImage composed = backdrop.copy();
        fill(layer);
        ASSERT_TRUE(FaceLayer::canLayOnto(composed));
        layer.composeOnto(composed, area);
        // Twice, as a view paints frame after frame: the layer's rows must be clear again.
        composed = backdrop.copy();
        layer.composeOnto(composed, area);
        int differing = 0, changed = 0;
        for (int y = 0; y < composed.height(); ++y)
            for (int x = 0; x < composed.width(); ++x) {
                differing += composed.pixel(x, y) != expected.pixel(x, y);
                changed += composed.pixel(x, y) != backdrop.pixel(x, y);
            }
        EXPECT_EQ(differing, 0) << "format " << format;
        EXPECT_GT(changed, 5000) << "format " << format;
    }
}

// A frame of many faces has its bands composed on two threads at once: the pixels are those of
// one thread, frame after frame (the second thread now and then waking after the first has done
// every band), into the layer and onto a target, and with two layers composing side by side on
// threads of their own, one of which then composes alone.
TEST(FaceLayer, BandsComposedOnTwoThreadsGiveOneThreadsPixels) {
    // Now and then a face names a corner twice (a side of no length, which is none), when
    // `doubled`: the picture is the same as without.
    const auto fill = [](FaceLayer& layer, int frame, bool doubled = false) {
        uint32_t seed = 777u + static_cast<uint32_t>(frame);
        const auto next = [&seed](double lo, double hi) {
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
        };
        const QRgb palette[] = {qRgba(200, 40, 40, 255), qRgba(40, 200, 90, 255), qRgba(40, 60, 200, 140)};
        layer.clear();
        for (int i = 0; i < 3000; ++i) {
            const double x = next(-20, 600), y = next(-20, 380), w = next(1, 30), h = next(0.5, i % 50 == 0 ? 300 : 25);
            const std::vector<QPointF> q{{x, y}, {x + w, y + next(-3, 3)}, {x + w, y + h}, {x + next(-2, 2), y + h}};
            const bool twice = doubled && i % 7 == 0;
            const std::span<QPointF> to = layer.addFace(twice ? 5 : 4, palette[i % 3]);
            for (size_t k = 0, at = 0; k < 4; ++k) {
                to[at++] = q[k];
                if (twice && k == static_cast<size_t>(i % 4)) to[at++] = q[k];
            }
        }
    };
    const QRect area(0, 0, 600, 380);
    const auto frames = [&](bool share) {
        FaceLayer::setShareBands(share);
        std::vector<QImage> out;
        FaceLayer layer;
        for (int frame = 0; frame < 6; ++frame) {
            fill(layer, frame);
            out.push_back(layer.compose(area).copy(area));
            QImage onto(600, 380, QImage::Format_RGB32);
            onto.fill(qRgb(250, 248, 240));
            layer.composeOnto(onto, area);
            out.push_back(onto);
        }
        return out;
    };
    const std::vector<QImage> alone = frames(false), shared = frames(true);
    ASSERT_EQ(alone.size(), shared.size());
    for (size_t i = 0; i < alone.size(); ++i) EXPECT_TRUE(alone[i] == shared[i]) << "image " << i;

    std::vector<QImage> sideBySide(2);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                FaceLayer layer;
                for (int round = 0; round < 20; ++round) {
                    fill(layer, t);
                    sideBySide[static_cast<size_t>(t)] = layer.compose(area).copy(area);
                }
            });
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_TRUE(sideBySide[0] == alone[0]);
    EXPECT_TRUE(sideBySide[1] == alone[2]);
    FaceLayer::setShareBands(true);

    FaceLayer layer;
    fill(layer, 0, true);
    EXPECT_TRUE(layer.compose(area).copy(area) == alone[0]);
}

// Which faces the layer takes: convex ones either way round, with corners on a straight side
// (a depth cut's crossing points) too; not a bow tie, a spike, an L or a star, which turn both
// ways or wind round twice.
TEST(FaceLayer, IsConvexTellsConvexFacesFromTheRest) {
    const struct {
        const char* name;
        std::vector<QPointF> corners;
        bool convex;
    } rows[] = {
        {"two corners", {{0, 0}, {4, 0}}, false},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, true},
        {"square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true},
        {"square the other way", {{0, 0}, {0, 4}, {4, 4}, {4, 0}}, true},
        {"slab with a corner on a side", {{0, 0}, {2, 0}, {4, 0}, {4, 3}}, true},
        {"bow tie", {{0, 0}, {4, 4}, {4, 0}, {0, 4}}, false},
        {"spike", {{0, 0}, {4, 0}, {2, 0}, {2, 3}}, false},
        {"L", {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}, false},
        {"pentagon", {{2, 0}, {4, 1.5}, {3.2, 4}, {0.8, 4}, {0, 1.5}}, true},
        {"star", {{2, 0}, {3.2, 4}, {0, 1.5}, {4, 1.5}, {0.8, 4}}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(FaceLayer::isConvex(row.corners), row.convex) << row.name;
}

TEST(ParseColor, ReadsTheThreeBoardForms) {
    struct Row {
        const char* text;
        QRgb argb;
    };
    const Row rows[] = {
        {"rgba(300, -5, 10.9, 0.5)", qRgba(255, 0, 10, 127)},
        {"rgba(255, 240, 0, 0.3499999940395355)", qRgba(255, 240, 0, 89)},
        {"rgba(x, 2, 3, y)", qRgba(0, 2, 3, 255)},
        {"rgba(1, 2, 3)", qRgba(0, 0, 0, 255)},
        {"#ff8000", qRgba(255, 128, 0, 255)},
        {"#80ff0000", qRgba(255, 0, 0, 128)},
        {"#zzzzzz", qRgba(0, 0, 0, 255)},
        {"blue", qRgba(0, 0, 0, 255)},
        {"", qRgba(0, 0, 0, 255)},
    };
    for (const Row& row : rows) EXPECT_EQ(parseColor(row.text).rgba(), row.argb) << row.text;
}

TEST(FilumImageCache, ReadsOnlyInsideItsFoldersAndOncePerPath) {
    test::TempDir assets, outside;
    QDir(assets.path()).mkpath(QStringLiteral("pics"));
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(assets.path() + QStringLiteral("/pics/r.png")));
    ASSERT_TRUE(red.save(outside.path() + QStringLiteral("/secret.png")));
    FilumImageCache cache({assets.path()});

    int loaded = 0;
    // The second request comes while the first reads, or after it decoded: either way it is ignored.
    auto first = cache.load(QStringLiteral("pics/r.png"), [&] { ++loaded; });
    test::waitTask(cache.load(QStringLiteral("pics/r.png"), [&] { ++loaded; }));
    test::waitTask(std::move(first));
    EXPECT_EQ(cache.readCount(), 1);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(cache.decoded().contains(QStringLiteral("pics/r.png")));
    EXPECT_FALSE(cache.isLoading(QStringLiteral("pics/r.png")));

    const QString sneaky = QStringLiteral("../") + QDir(outside.path()).dirName() + QStringLiteral("/secret.png");
    for (const QString& path :
         {outside.path() + QStringLiteral("/secret.png"), sneaky, QStringLiteral("pics/none.png"), QStringLiteral("")})
        test::waitTask(cache.load(path, [&] { ++loaded; }));
    EXPECT_EQ(cache.readCount(), 1);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(cache.decoded().size(), 1);
}

} // namespace
} // namespace quirn::whiteboard
