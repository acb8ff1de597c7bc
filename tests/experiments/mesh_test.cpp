// OBJ reading, normals, projection, the matcap rasteriser and the mesh viewer.
#include "experiments/mesh.h"
#include "experiments/scale_gesture.h"
#include "experiments/soft_mesh_painter.h"
#include "experiments/soft_mesh_view.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <cmath>

using namespace quirn;
using namespace quirn::experiments;

namespace {

// Faces name their corners from 1. The tests below rely on the outward winding and on the corner
// order of the first quad, so editing these lines changes expected indices as well as normals.
const char* kCube = R"(# a unit cube, quads wound counter-clockwise seen from outside
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 1 1 1
v 0 1 1
f 1 4 3 2
f 5 6 7 8
f 1 2 6 5
f 2 3 7 6
f 3 4 8 7
f 4 1 5 8
)";

} // namespace

TEST(MeshObj, QuadsAreFannedIntoTriangles) {
    const Mesh m = Mesh::fromObj(kCube);
    EXPECT_EQ(m.vertexCount(), 8u);
    ASSERT_EQ(m.triangleCount(), 12u);
    // The first quad reads 1 4 3 2, which is 0 3 2 1 counted from zero. The fan keeps the first
    // corner and walks the rest, giving 0 3 2 and then 0 2 1; six quads make twelve triangles.
    EXPECT_EQ((std::vector<int32_t>(m.indices().begin(), m.indices().begin() + 6)),
              (std::vector<int32_t>{0, 3, 2, 0, 2, 1}));
    // Normalised into −1 .. 1, centred.
    for (double p : m.positions()) EXPECT_EQ(std::fabs(p), 1.0);
    // Outward normals: each points away from the centre.
    for (size_t v = 0; v < 8; ++v) {
        // The normalised cube is centred on the origin, so a vertex's position is also its
        // direction away from the centre. A positive dot product puts the normal within a right
        // angle of that direction. Both arrays hold three numbers per vertex.
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += m.vnormals()[3 * v + k] * m.positions()[3 * v + k];
        EXPECT_GT(dot, 0);
    }
}

TEST(MeshObj, ReferenceFormsAndLineEnds) {
    struct Row {
        const char* faces;
        std::vector<int32_t> indices;
    };
    const std::string verts = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 0\nv 1 0 1\nv 0 1 1\nv 1 1 1\n";
    // The number before the first slash picks the vertex, and -1 counts back from the eighth
    // vertex to index 7. Fewer than three corners yield no triangle and no error. The last row has
    // two face lines, one indented by a tab and one with a tab after the f, yet expects three
    // indices, so exactly one of them is read as a face.
    const Row rows[] = {
        {"f 1/1 2/2 3/1/2\n", {0, 1, 2}},
        {"f 1//2 2//2 3//2\n", {0, 1, 2}},
        {"f -1 -2 -3\n", {7, 6, 5}},
        {"f 1 2 3\r\n", {0, 1, 2}},
        {"f \n", {}},
        {"f 1 2\n", {}},
        {"\tf 1 2 3\nvn 0 0 1\nvt 0 0\ng part\n# note\nf\t1 2 3\n", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.faces);
        const Mesh m = Mesh::fromObj(verts + r.faces);
        EXPECT_EQ(m.indices(), r.indices);
    }
    // Windows line ends on vertex lines, and a fourth coordinate, are ignored.
    const Mesh crlf = Mesh::fromObj("v 0 0 0 0.5\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n");
    EXPECT_EQ(crlf.vertexCount(), 3u);
}

// Two kinds of failure are told apart: MeshRangeError for a missing coordinate or a reference to a
// vertex that does not exist, MeshFormatError for text that is not a number. The latter keeps the
// offending token in source().
TEST(MeshObj, FailuresLeaveNoMesh) {
    EXPECT_THROW(Mesh::fromObj("v 1 2\n"), MeshRangeError);
    try {
        Mesh::fromObj("v \n");
        ADD_FAILURE();
    } catch (const MeshFormatError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Invalid double", 0), 0u);
        EXPECT_EQ(e.source(), "");
    }
    try {
        Mesh::fromObj("v 1 2 x3\n");
        ADD_FAILURE();
    } catch (const MeshFormatError& e) {
        EXPECT_EQ(e.source(), "x3");
    }
    EXPECT_THROW(Mesh::fromObj("v 0 0 0\nf 1 a 1\n"), MeshFormatError);
    // With three vertices the valid references are 1 to 3 and -1 to -3. Zero names nothing, 9 lies
    // past the end, and -4 would land at 3 - 4 = -1.
    for (const char* f : {"f 0 1 2\n", "f 1 2 9\n", "f -4 1 2\n"})
        EXPECT_THROW(Mesh::fromObj(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\n") + f), MeshRangeError) << f;
}

TEST(MeshObj, NormalizeCentresAndScalesTheLargestSpanToTwo) {
    std::vector<double> p{0, 0, 0, 10, 4, 2};
    Mesh::normalize(p);
    // The spans are 10, 4 and 2 around the centre 5, 2, 1, so one factor of 2 / 10 serves all axes
    // and keeps the proportions: the first y becomes (0 - 2) * 0.2 = -0.4.
    EXPECT_EQ(p, (std::vector<double>{-1, -0.4, -0.2, 1, 0.4, 0.2}));
    // A single point has a largest span of zero, which cannot be divided by; it must still move to
    // the origin and stay finite.
    std::vector<double> one{5, 6, 7};
    Mesh::normalize(one);
    EXPECT_EQ(one, (std::vector<double>{0, 0, 0}));
}

// Turning every face of the cube inside out must not turn the vertex normals inward, so the
// direction has to be judged for the surface as a whole.
TEST(MeshNormals, InwardWindingFlipsAsAWhole) {
    std::string inward = kCube;
    // Reverse every face's winding.
    std::string out;
    for (const auto& line : QString::fromStdString(inward).split('\n')) {
        if (line.startsWith("f ")) {
            auto parts = line.mid(2).split(' ');
            std::reverse(parts.begin(), parts.end());
            out += ("f " + parts.join(' ') + "\n").toStdString();
        } else {
            out += line.toStdString() + "\n";
        }
    }
    const Mesh m = Mesh::fromObj(out);
    for (size_t v = 0; v < 8; ++v) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += m.vnormals()[3 * v + k] * m.positions()[3 * v + k];
        EXPECT_GT(dot, 0) << v;
    }
}

TEST(MeshProjection, SizesDepthOrderAndDegenerateTriangles) {
    const Mesh cube = Mesh::fromObj(kCube);
    // Zero pitch and yaw look straight at the cube, so four of its six faces are seen edge-on.
    // Their triangles still have area in space and are kept, hence all twelve.
    const auto tris = projectMesh(cube, QColor(200, 190, 170), {}, QSizeF(400, 300), 0, 0, 1);
    ASSERT_EQ(tris.size(), 12u);
    double minX = 1e9, maxX = -1e9;
    for (const auto& t : tris)
        for (QPointF p : {t.a, t.b, t.c}) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
        }
    // The cube is 2 units wide and one unit is drawn as 0.42 of the view's shorter side, so the
    // width is 2 * 0.42 * 300 = 252 pixels.
    EXPECT_NEAR(maxX - minX, 2 * 0.42 * 300, 1e-9);
    // Equal depths are allowed, since the two halves of a face can tie. Painting in this order
    // lets nearer faces cover farther ones.
    for (size_t i = 1; i < tris.size(); ++i) EXPECT_LE(tris[i - 1].depth, tris[i].depth);
    // The face turned away is lit as if it faced the viewer.
    EXPECT_EQ(tris.front().color, tris.back().color);

    // All three corners coincide, so there is no normal to light the triangle by. projectMesh
    // drops it, while buildMeshFrame keeps three corners of two coordinates each.
    const Mesh flat({0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2});
    EXPECT_TRUE(projectMesh(flat, Qt::white, {}, QSizeF(100, 100), 0, 0, 1).empty());
    const MeshFrame f = buildMeshFrame(flat, {}, QSizeF(100, 100), 128, 0, 0, 1);
    EXPECT_EQ(f.positions.size(), 6u); // drawn, with zero area
}

TEST(MeshRender, MatcapRasteriserMatchesItsReference) {
    const Mesh cube = Mesh::fromObj(kCube);
    const QImage matcap = buildMatcap(QColor(0xFFEDE6D3));
    EXPECT_EQ(matcap.size(), QSize(128, 128));
    QImage target(200, 180, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter p(&target);
    SoftMeshPainter painter;
    painter.mesh = std::make_shared<const Mesh>(cube);
    painter.yaw = 0.6;
    painter.pitch = 0.25;
    painter.shade = MeshShade::matcap;
    painter.matcap = std::make_shared<const QImage>(matcap);
    painter.paint(p, QSizeF(200, 180));
    p.end();
    test::saveArtifact(target, "experiments/matcap_cube");
    const QImage reference(test::sourcePath("tests/experiments/reference/matcap_cube.png"));
    ASSERT_FALSE(reference.isNull()) << "reference picture missing";
    EXPECT_LT(test::differingFraction(target, reference.convertToFormat(target.format())), 0.01);
    // The middle of a face facing the viewer samples near the texture's centre, not the rim.
    EXPECT_GT(qGray(target.pixel(100, 90)), 120);
}

TEST(MeshRender, FlatAndWireframeShades) {
    const Mesh cube = Mesh::fromObj(kCube);
    for (MeshShade shade : {MeshShade::flat, MeshShade::wireframe, MeshShade::matcap}) {
        QImage target(200, 180, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::white);
        QPainter p(&target);
        SoftMeshPainter painter;
        painter.mesh = std::make_shared<const Mesh>(cube);
        painter.yaw = 0.6;
        painter.pitch = 0.25;
        painter.base = QColor(0xFFEDE6D3);
        painter.line = QColor(0xFF21314B);
        painter.shade = shade; // matcap without its image draws flat
        painter.paint(p, QSizeF(200, 180));
        p.end();
        test::saveArtifact(target, "experiments/cube_" + meshShadeName(shade).mid(10));
        // This is the middle of the picture, where the cube's centre is drawn. Wireframe leaves it
        // white only while no edge crosses this pixel, so changing yaw or pitch can upset the
        // check.
        const QRgb centre = target.pixel(100, 90);
        if (shade == MeshShade::wireframe)
            EXPECT_EQ(centre, qRgb(255, 255, 255)) << "no fill inside";
        else
            EXPECT_NE(centre, qRgb(255, 255, 255));
    }
}

namespace {

struct MeshViewFixture {
    // The view is handed the address of this clock. Members are destroyed in reverse order, so
    // declaring the clock first lets it outlive the view.
    test::FakeClock clock;
    std::unique_ptr<SoftMeshView> view;
    explicit MeshViewFixture(const QString& asset = QStringLiteral("assets/experiments/skull.obj")) {
        view = std::make_unique<SoftMeshView>(MockPalette::lightBase(), asset, "Skull", "A mesh.",
                                              CardPlacement::inScrollingList, &clock);
        view->resize(480, 640);
        view->show();
        // The wait runs on real time, not on the fake clock, and ends on success, on an error or
        // after five seconds. A timeout raises no failure here, so each test has to check loaded()
        // or error() itself.
        QElapsedTimer t;
        t.start();
        while (!view->loaded() && !view->error() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

} // namespace

TEST(SoftMeshView, LoadsTheSkullAndSpins) {
    MeshViewFixture f;
    SoftMeshView& v = *f.view;
    ASSERT_TRUE(v.loaded()) << (v.error() ? v.error()->toStdString() : "");
    EXPECT_GE(v.mesh()->triangleCount(), 2000u);
    EXPECT_LE(v.mesh()->triangleCount(), 5000u);
    EXPECT_EQ(v.caption(), QString::number(v.mesh()->triangleCount()) + " triangles · drag to orbit · scroll to zoom");
    EXPECT_EQ(v.card()->controls().size(), 3u);
    EXPECT_EQ(v.shade(), MeshShade::matcap);
    const double yaw = v.yaw();
    // Sixty of the 62 ticks turn the model. At half a radian per second and 0.016 s a tick that
    // adds 0.48 radians.
    for (int i = 0; i < 62; ++i) f.clock.advance(16); // the first two ticks record time only
    EXPECT_NEAR(v.yaw(), yaw + 0.5 * 0.016 * 60, 1e-9);
    test::snapshotWidget(v, "experiments/skull_matcap");
    v.setWireframe(true);
    EXPECT_EQ(v.shade(), MeshShade::wireframe);
    v.setSmooth(false); // no visible effect under wireframe
    EXPECT_EQ(v.shade(), MeshShade::wireframe);
    test::snapshotWidget(v, "experiments/skull_wireframe");
    // The smooth switch was turned off while wireframe hid its effect, and must have been
    // remembered: leaving wireframe gives flat, not the matcap shade the view began with.
    v.setWireframe(false);
    EXPECT_EQ(v.shade(), MeshShade::flat);
    test::snapshotWidget(v, "experiments/skull_flat");
}

TEST(SoftMeshView, ZoomPinchOrbitAndPan) {
    MeshViewFixture f;
    SoftMeshView& v = *f.view;
    ASSERT_TRUE(v.loaded());
    // Each step of -1 multiplies the zoom by 1.1, so three steps from 1 give 1.331. Forty more
    // would pass 60, and the zoom stops at its upper limit of 5.
    for (int i = 0; i < 3; ++i) v.onScroll(-1);
    EXPECT_NEAR(v.zoom(), 1.331, 1e-12);
    for (int i = 0; i < 40; ++i) v.onScroll(-1);
    EXPECT_EQ(v.zoom(), 5);
    for (int i = 0; i < 60; ++i) v.onScroll(1);
    EXPECT_EQ(v.zoom(), 0.5);
    v.onScroll(0); // a horizontal scroll zooms out, and 0.5 stays
    EXPECT_EQ(v.zoom(), 0.5);
    v.resetView();

    // A pinch scales from the zoom at its start, not cumulatively per update.
    v.onScaleStart();
    // The first field is the scale since the gesture began, the second a movement and the third
    // the number of fingers. Scales of 1.5 and then 2.0 must end at 2.0; multiplying them up would
    // give 3.0.
    v.onScaleUpdate({1.5, {}, 2, {}});
    v.onScaleUpdate({2.0, {}, 2, {}});
    EXPECT_EQ(v.zoom(), 2.0);
    // Two fingers pan even outside pan mode.
    v.onScaleUpdate({2.0, {10, 5}, 2, {}});
    EXPECT_EQ(v.pan(), QPointF(10, 5));
    v.resetView();

    // One finger orbits: 100 px right is one radian; far down stops at 1.4.
    const double yaw = v.yaw();
    v.onScaleStart();
    v.onScaleUpdate({1, {100, 0}, 1, {}});
    EXPECT_NEAR(v.yaw(), yaw + 1, 1e-12);
    // At 0.01 radians per pixel this drag would tilt the model by 10 radians. The stop at 1.4 lies
    // just short of a quarter turn, about 1.57, which keeps the view from tipping over the top.
    v.onScaleUpdate({1, {0, 1000}, 1, {}});
    EXPECT_EQ(v.pitch(), 1.4);

    // Dragged with the mouse through the shared recogniser; in pan mode one finger pans.
    QTest::mouseClick(v.gizmos()[0], Qt::LeftButton);
    EXPECT_TRUE(v.panMode());
    QWidget* c = v.canvas();
    const QPoint start = c->rect().center();
    QTest::mousePress(c, Qt::LeftButton, {}, start);
    QTest::mouseMove(c, start + QPoint(20, 8));
    QTest::mouseRelease(c, Qt::LeftButton, {}, start + QPoint(20, 8));
    // Pan was cleared by the reset above and the one-finger orbit left it alone, so the total
    // equals this drag, with nothing lost to a start threshold.
    EXPECT_EQ(v.pan(), QPointF(20, 8));

    // The reset pill restores the view and keeps the switches.
    v.setWireframe(true);
    QTest::mouseClick(v.card()->resetButton(), Qt::LeftButton);
    EXPECT_EQ(v.yaw(), SoftMeshView::kStartYaw);
    EXPECT_EQ(v.pitch(), SoftMeshView::kStartPitch);
    EXPECT_EQ(v.pan(), QPointF());
    EXPECT_TRUE(v.panMode());
    EXPECT_EQ(v.shade(), MeshShade::wireframe);
}

TEST(SoftMeshView, AMissingOrBrokenMeshShowsTheError) {
    MeshViewFixture f(QStringLiteral("assets/experiments/no_such.obj"));
    ASSERT_TRUE(f.view->error());
    EXPECT_TRUE(f.view->card()->controls().empty());
    EXPECT_FALSE(f.view->card()->resetButton()->isVisible());
    test::snapshotWidget(*f.view, "experiments/mesh_error");
}

namespace {

Mesh skullMesh() {
    QFile f(test::sourcePath("assets/experiments/skull.obj"));
    // ASSERT_TRUE needs a function returning void, so a failed open is recorded here and the
    // parser then gets empty text.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    // fromObj reads through a view into this array, so the array has to stay alive until parsing
    // ends.
    const QByteArray text = f.readAll();
    return Mesh::fromObj(std::string_view(text.constData(), text.size()));
}

Mesh reversed(const Mesh& m) {
    std::vector<int32_t> idx = m.indices();
    // Swapping the last two corners reverses a triangle's direction while its first corner stays:
    // 0 3 2 becomes 0 2 3.
    for (size_t t = 0; t + 2 < idx.size(); t += 3) std::swap(idx[t + 1], idx[t + 2]);
    return Mesh(m.positions(), idx);
}

} // namespace

TEST(MeshSurface, ClosedSurfacesAndTheirWinding) {
    const Mesh cube = Mesh::fromObj(kCube);
    std::vector<int32_t> open(cube.indices().begin(), cube.indices().end() - 3);
    std::vector<int32_t> oneFlipped = cube.indices();
    std::swap(oneFlipped[1], oneFlipped[2]);
    std::vector<int32_t> doubled = cube.indices();
    doubled.insert(doubled.end(), cube.indices().begin(), cube.indices().begin() + 3);
    // A closed surface runs along each edge once in each direction; outward winding gives 1 and
    // inward -1. A missing, flipped or repeated triangle breaks that pairing and gives 0. The flat
    // pair does match edge for edge, but it encloses no volume, so it has no inside and gives 0
    // too.
    const struct {
        const char* name;
        Mesh mesh;
        int winding;
    } cases[] = {
        {"cube", cube, 1},
        {"cube wound inward", reversed(cube), -1},
        {"a triangle missing", Mesh(cube.positions(), open), 0},
        {"one face wound against the rest", Mesh(cube.positions(), oneFlipped), 0},
        {"a face repeated", Mesh(cube.positions(), doubled), 0},
        {"a lone triangle", Mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}), 0},
        {"a flat pair back to back", Mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 1}), 0},
        {"nothing", Mesh({}, {}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(closedSurfaceWinding(c.mesh), c.winding) << c.name;
    // The generated skull is one closed surface (its generator writes it clockwise).
    const Mesh skull = skullMesh();
    EXPECT_NE(closedSurfaceWinding(skull), 0);
    EXPECT_EQ(closedSurfaceWinding(reversed(skull)), -closedSurfaceWinding(skull));
}

// Skipping the faces a closed surface turns away must not change the picture, whichever way the
// surface is wound, while drawing about half the triangles. Flat still fills them plainly (the
// seams between its antialiased faces show them); wireframe draws every edge on purpose.
TEST(MeshRender, SkippingHiddenFacesKeepsThePicture) {
    const Mesh skull = skullMesh();
    const auto matcap = std::make_shared<const QImage>(buildMatcap(QColor(0xFFEDE6D3)));
    for (const bool reverse : {false, true}) {
        const auto mesh = std::make_shared<const Mesh>(reverse ? reversed(skull) : skull);
        const int winding = closedSurfaceWinding(*mesh);
        ASSERT_NE(winding, 0);
        // Pitch comes before yaw here: 0.25 and 0.6 match the painter's settings below. Without a
        // winding nothing is left out, so each triangle adds three corners of two coordinates.
        const MeshFrame all = buildMeshFrame(*mesh, {}, QSizeF(400, 360), 128, 0.25, 0.6, 1);
        const MeshFrame front = buildMeshFrame(*mesh, {}, QSizeF(400, 360), 128, 0.25, 0.6, 1, winding);
        EXPECT_EQ(all.positions.size(), 6 * mesh->triangleCount());
        // The window from two to three fifths fails both when nothing is skipped and when far too
        // much is.
        EXPECT_GT(front.positions.size(), all.positions.size() * 2 / 5);
        EXPECT_LT(front.positions.size(), all.positions.size() * 3 / 5);
        for (MeshShade shade : {MeshShade::flat, MeshShade::wireframe, MeshShade::matcap}) {
            QImage pictures[2];
            for (int cull = 0; cull < 2; ++cull) {
                QImage target(400, 360, QImage::Format_ARGB32_Premultiplied);
                target.fill(Qt::white);
                QPainter p(&target);
                SoftMeshPainter painter;
                painter.mesh = mesh;
                painter.yaw = 0.6;
                painter.pitch = 0.25;
                painter.base = QColor(0xFFEDE6D3);
                painter.line = QColor(0xFF21314B);
                painter.shade = shade;
                painter.matcap = matcap;
                // Zero treats no face as hidden, so pictures[0] is the full drawing that
                // pictures[1] is measured against.
                painter.hiddenWinding = cull ? winding : 0;
                painter.paint(p, QSizeF(400, 360));
                p.end();
                pictures[cull] = target;
            }
            const QString name = "experiments/skull_" + meshShadeName(shade).mid(10) + (reverse ? "_reversed" : "");
            test::saveArtifact(pictures[0], name + "_all");
            test::saveArtifact(pictures[1], name + "_front");
            // Wireframe must match to the pixel, because it does not skip anything. Matcap may
            // differ in fewer than 2 pixels of 1000, flat in fewer than 1 of 100.
            if (shade == MeshShade::wireframe)
                EXPECT_EQ(pictures[0], pictures[1]) << name.toStdString();
            else if (shade == MeshShade::matcap)
                EXPECT_LT(test::differingFraction(pictures[0], pictures[1], 0), 0.002) << name.toStdString();
            else // the hidden faces' faint edges along the outline are all that goes
                EXPECT_LT(test::differingFraction(pictures[0], pictures[1]), 0.01) << name.toStdString();
        }
    }
}

// The flat shade rasterises on its own: it must look as QPainter paints the same faces, each
// filled antialiased and outlined by a cosmetic half-pixel pen at a quarter of the line colour,
// with the faces a closed surface turns away filled plainly underneath.
TEST(MeshRender, FlatShadeLooksAsQPainterPaintsIt) {
    const auto skull = std::make_shared<const Mesh>(skullMesh());
    const QColor base(0xFFEDE6D3), line(0xFF21314B);
    for (const qreal dpr : {1.0, 2.0}) {
        QImage pictures[2];
        for (int qt = 0; qt < 2; ++qt) {
            // The image has dpr times as many pixels each way, 800 by 720 at 2.0, while drawing
            // keeps to 400 by 360 units. The ratio is set before the painter opens on the image.
            QImage target(static_cast<int>(400 * dpr), static_cast<int>(360 * dpr),
                          QImage::Format_ARGB32_Premultiplied);
            target.setDevicePixelRatio(dpr);
            target.fill(Qt::white);
            QPainter p(&target);
            const int winding = closedSurfaceWinding(*skull);
            if (qt) {
                // Given a winding, projectMesh keeps the faces turned away and marks them hidden,
                // unlike buildMeshFrame, which leaves them out.
                const auto tris = projectMesh(*skull, base, {}, QSizeF(400, 360), 0.25, 0.6, 1, winding);
                // Hidden faces go down first, without outlines and before antialiasing is switched
                // on, so they form a plain ground beneath the seams of the visible ones.
                p.setPen(Qt::NoPen);
                for (const ProjTri& t : tris) {
                    if (!t.hidden) continue;
                    const QPointF pts[3] = {t.a, t.b, t.c};
                    p.setBrush(t.color);
                    p.drawConvexPolygon(pts, 3);
                }
                p.setRenderHint(QPainter::Antialiasing);
                QColor edge = line;
                edge.setAlphaF(0.25);
                QPen pen(edge, 0.5);
                pen.setCosmetic(true);
                p.setPen(pen);
                for (const ProjTri& t : tris) {
                    if (t.hidden) continue;
                    const QPointF pts[3] = {t.a, t.b, t.c};
                    p.setBrush(t.color);
                    p.drawPolygon(pts, 3);
                }
            } else {
                SoftMeshPainter painter;
                painter.mesh = skull;
                painter.yaw = 0.6;
                painter.pitch = 0.25;
                painter.base = base;
                painter.line = line;
                painter.shade = MeshShade::flat;
                painter.hiddenWinding = winding;
                painter.paint(p, QSizeF(400, 360));
            }
            p.end();
            pictures[qt] = target;
        }
        const QString name = QStringLiteral("experiments/skull_flat_at_%1").arg(dpr);
        test::saveArtifact(pictures[0], name);
        test::saveArtifact(pictures[1], name + "_qpainter");
        // The two bounds work as a pair: with 8 as the third argument fewer than 1% of the pixels
        // may differ, with 24 fewer than 0.1%, so slight shifts along edges pass while coarse ones
        // do not.
        EXPECT_LT(test::differingFraction(pictures[0], pictures[1], 8), 0.01) << dpr;
        EXPECT_LT(test::differingFraction(pictures[0], pictures[1], 24), 0.001) << dpr;
    }
}

// The rasteriser covers exactly the pixels whose centres lie inside or on a triangle, whichever
// way its corners run: nothing outside, no column lost at a span's ends, and two triangles
// sharing an edge leave no seam between them.
TEST(MeshRender, MatcapCoversExactlyThePixelCentresInside) {
    QImage texture(128, 128, QImage::Format_ARGB32_Premultiplied);
    texture.fill(QColor(10, 200, 30));
    // The expected colour is read back from the texture, so it has been through the same image
    // format as the painted pixels. A texture of one colour makes the result independent of the
    // texel sampled.
    const QRgb painted = texture.pixel(0, 0);
    struct Tri {
        const char* name;
        float x[3], y[3];
    };
    // Corners on the 1/256 pixel grid, so the brute-force check below sees the same corners.
    const Tri cases[] = {
        {"clockwise", {3.5f, 30.25f, 10.0f}, {2.0f, 9.5f, 28.75f}},
        {"counter-clockwise", {3.5f, 10.0f, 30.25f}, {2.0f, 28.75f, 9.5f}},
        {"a sliver", {1.0f, 39.0f, 39.5f}, {5.0f, 6.0f, 6.5f}},
        {"edges through pixel centres", {0.5f, 20.5f, 0.5f}, {0.5f, 0.5f, 20.5f}},
        {"corners off the image", {-15.0f, 60.0f, 20.0f}, {-4.0f, 12.0f, 70.0f}},
        {"smaller than a pixel", {7.25f, 7.75f, 7.5f}, {7.25f, 7.25f, 7.75f}},
        {"no centre inside", {7.1f, 7.4f, 7.2f}, {7.1f, 7.1f, 7.4f}},
    };
    for (const Tri& c : cases) {
        MeshFrame frame;
        for (int i = 0; i < 3; ++i) {
            frame.positions.insert(frame.positions.end(), {c.x[i], c.y[i]});
            frame.uvs.insert(frame.uvs.end(), {64.0f, 64.0f});
        }
        QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        rasterizeMatcap(frame, texture, target, 1.0);
        // This is twice the signed area, and its sign tells which way the corners run. The
        // clockwise case gives 26.75 * 26.75 - 6.5 * 7.5 = 666.8125; with its last two corners
        // swapped the same number comes out negative.
        const double area = (double(c.x[1]) - c.x[0]) * (double(c.y[2]) - c.y[0]) -
                            (double(c.x[2]) - c.x[0]) * (double(c.y[1]) - c.y[0]);
        int mismatches = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                bool inside = true;
                for (int i = 0; i < 3; ++i) {
                    const int j = (i + 1) % 3;
                    const double e =
                        (double(c.x[j]) - c.x[i]) * (py - c.y[i]) - (double(c.y[j]) - c.y[i]) * (px - c.x[i]);
                    // Multiplying by the area makes the test the same for both windings. Zero is
                    // not rejected, so a pixel centre lying on an edge counts as covered.
                    if (e * area < 0) inside = false;
                }
                if ((target.pixel(x, y) == painted) != inside) ++mismatches;
            }
        EXPECT_EQ(mismatches, 0) << c.name;
    }

    // A square cut along its diagonal, over a transparent image: every pixel inside is painted.
    MeshFrame square;
    // Both triangles spell the diagonal from 2.3, 2.7 to 36.2, 35.4 with identical numbers, so a
    // gap along it could come only from the rasteriser.
    square.positions = {2.3f, 2.7f, 37.1f, 3.9f, 36.2f, 35.4f, 2.3f, 2.7f, 36.2f, 35.4f, 4.6f, 36.8f};
    square.uvs.assign(12, 64.0f);
    QImage target(40, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    rasterizeMatcap(square, texture, target, 1.0);
    // Pixels 6 to 33 lie well within the four slanted sides, which reach in no further than 4.6
    // and 35.4, so the square's rim plays no part.
    for (int y = 6; y < 34; ++y)
        for (int x = 6; x < 34; ++x) ASSERT_EQ(target.pixel(x, y), painted) << x << "," << y;
}
