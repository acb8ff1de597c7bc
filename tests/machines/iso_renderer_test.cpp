// The isometric renderer: projection, culling, shading, slicing, labels, picking and the camera.
#include "machines/iso_renderer.h"

#include "machines/builtin_machines.h"
#include "machines/machine_solver.h"
#include "support/snapshot.h"
#include "whiteboard/draw_cmd_json.h"
#include "whiteboard/filum_painter.h"

#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include <cmath>

using namespace quirn::machines;
using namespace quirn::whiteboard;

namespace {

Part boxAt(const std::string& name, V3 size, V3 at, std::string color = kDefaultPartColor) {
    Part p;
    p.name = name;
    p.mesh = std::make_shared<const Mesh>(box(size.x, size.y, size.z));
    p.position = at;
    p.color = std::move(color);
    return p;
}

std::vector<DrawCmd_Polygon> polygons(const DrawCmds& cmds) {
    std::vector<DrawCmd_Polygon> out;
    for (const auto& c : cmds)
        if (const auto* p = std::get_if<DrawCmd_Polygon>(&c)) out.push_back(*p);
    return out;
}

} // namespace

TEST(IsoRenderer, StandardProjection) {
    const IsoCamera cam;
    const Projection o = cam.project({});
    EXPECT_EQ(o.x, 0);
    EXPECT_EQ(o.y, 0);
    EXPECT_EQ(o.depth, 0);
    const Projection up = cam.project({0, 1, 0});
    EXPECT_NEAR(up.x, 0, 1e-15);
    EXPECT_NEAR(up.y, -0.8660254037844387, 1e-15);
    EXPECT_NEAR(up.depth, -0.5, 1e-15);
}

TEST(IsoRenderer, ABoxShowsThreeShadedFaces) {
    const DrawCmds cmds = renderMachine({boxAt("b", {2, 2, 2}, {})});
    const auto faces = polygons(cmds);
    ASSERT_EQ(faces.size(), 6u); // +x, +y and +z, two triangles each
    std::set<std::string> colours;
    for (const auto& f : faces) {
        EXPECT_TRUE(f.filled);
        EXPECT_EQ(f.pts.size(), 3u);
        colours.insert(f.color);
    }
    // Light (0.3, 0.8, 0.52): +y is lit fully, +z at 0.84 and +x at 0.68.
    EXPECT_EQ(colours,
              (std::set<std::string>{"rgba(150,160,180,1.00)", "rgba(126,134,151,1.00)", "rgba(102,109,122,1.00)"}));
}

TEST(IsoRenderer, ColoursShadesAndHighlights) {
    EXPECT_EQ(shadeColor(kDefaultPartColor, 0.5), "rgba(126,134,151,1.00)");
    EXPECT_EQ(highlightColor(kDefaultPartColor), "rgba(197,203,214,1.00)");
    EXPECT_EQ(highlightColor("rgba(0,0,0,0.5)"), "rgba(115,115,115,0.92)");
    EXPECT_EQ(shadeColor("#ff8000", 0.9), "rgba(255,128,0,1.00)");
    EXPECT_EQ(shadeColor("rgb(1,2,3)", 1), "rgba(150,160,180,1.00)");
    EXPECT_EQ(shadeColor("rgba(1,2,3)", 1), "rgba(150,160,180,1.00)");
    EXPECT_EQ(shadeColor("rgba(x, 20 ,30,y)", std::nan("")), "rgba(0,11,17,1.00)");
    EXPECT_EQ(shadeColor("#zz0000", 1), "rgba(150,160,180,1.00)");
    // The highlighted part comes out lighter, then shaded.
    const auto plain = polygons(renderMachine({boxAt("b", {2, 2, 2}, {})}));
    RenderOptions o;
    o.highlight = "b";
    const auto lit = polygons(renderMachine({boxAt("b", {2, 2, 2}, {})}, o));
    ASSERT_EQ(lit.size(), plain.size());
    std::set<std::string> litColours;
    for (const auto& f : lit) litColours.insert(f.color);
    EXPECT_TRUE(litColours.count("rgba(197,203,214,1.00)"));
}

TEST(IsoRenderer, FacesComeFarToNear) {
    const DrawCmds cmds =
        renderMachine({boxAt("near", {2, 2, 2}, {20, 0, 20}), boxAt("far", {2, 2, 2}, {-20, 0, -20})});
    const auto faces = polygons(cmds);
    ASSERT_EQ(faces.size(), 12u);
    EXPECT_LT(faces.front().pts[0].y, faces.back().pts[0].y); // far parts sit higher on the screen
}

TEST(IsoRenderer, OnlyFlaggedPartsAreSliced) {
    // A long rod alone is never sliced; beside an overlapping neighbour its long faces are.
    const Part rod = boxAt("rod", {100, 2, 2}, {});
    const size_t alone = polygons(renderMachine({rod})).size();
    EXPECT_EQ(alone, 6u);
    const Part block = boxAt("block", {4, 4, 4}, {0, 0, 0});
    const auto together = polygons(renderMachine({rod, block}));
    EXPECT_GT(together.size(), 6u + 6u);
    // Two parts whose view boxes only touch are both flagged too (slicing still happens).
    for (const auto& f : together) EXPECT_GE(f.pts.size(), 3u);
}

TEST(IsoRenderer, OverlayAndLabelsComeLast) {
    RenderOptions o;
    DrawCmd_Line overlay;
    overlay.color = "trace";
    o.overlay = {overlay};
    o.labels = {MachineLabel{"b", "left", -30, 10, 12, "c"}, MachineLabel{"b", "right", 0, 0, 10, "c"},
                MachineLabel{"nobody", "skip"}};
    const DrawCmds cmds = renderMachine({boxAt("b", {2, 2, 2}, {5, 0, 0})}, o);
    ASSERT_EQ(cmds.size(), 6u + 1 + 4);
    EXPECT_EQ(std::get<DrawCmd_Line>(cmds[6]).color, "trace");
    const Projection c = o.camera.project({5, 0, 0});
    const auto& lead = std::get<DrawCmd_Line>(cmds[7]);
    EXPECT_NEAR(lead.x1, c.x, 1e-12);
    EXPECT_NEAR(lead.x2, c.x - 30, 1e-12);
    EXPECT_EQ(lead.sw, 1);
    const auto& left = std::get<DrawCmd_NativeText>(cmds[8]);
    EXPECT_NEAR(left.x, c.x - 35, 1e-12);
    EXPECT_EQ(left.align, "right");
    EXPECT_NEAR(left.y, c.y + 10 - 0.72 * 12, 1e-12);
    EXPECT_EQ(left.weight, 400);
    const auto& right = std::get<DrawCmd_NativeText>(cmds[10]);
    EXPECT_NEAR(right.x, c.x + 5, 1e-12);
    EXPECT_EQ(right.align, "left");
    // No parts: only the overlay.
    EXPECT_EQ(renderMachine({}, o).size(), 1u);
}

// The view hands each painted frame's commands back for the next frame to write over: whatever
// they held (more or fewer commands, other kinds, longer corner lists and colours), the new frame's
// commands are those of a render from scratch.
TEST(IsoRenderer, AFrameWrittenOverKeptCommandsIsTheSame) {
    const MachineSpec dial = machineFromSpec(dialIndicator());
    const std::vector<Part> posed = poseMachine(dial.machine, dial.machine.initialState());
    RenderOptions labelled;
    labelled.labels = {MachineLabel{posed.front().name, "label", 10, 10, 12, "rgba(1,2,3,1)"}};
    const auto json = [](const DrawCmds& cmds) {
        std::string out;
        for (const auto& c : cmds) out += drawCmdToJson(c).dump() + "\n";
        return out;
    };
    const std::string fresh = json(renderMachine(posed, labelled));
    DrawCmd_Polygon wide;
    wide.pts.assign(40, Pt2{1, 2});
    wide.color = "a colour text far longer than any the renderer writes";
    const MachineSpec turning = machineFromSpec(turningDial());
    const DrawCmds earlier[] = {
        renderMachine({boxAt("b", {2, 2, 2}, {})}),
        renderMachine(poseMachine(turning.machine, turning.machine.initialState())),
        DrawCmds{DrawCmd_Circle{}, wide, DrawCmd_Line{}, wide},
    };
    for (const DrawCmds& kept : earlier) {
        { const DrawCmdList shown = makeReusableDrawCmdList(kept); }
        EXPECT_EQ(json(renderMachine(posed, labelled)), fresh);
        EXPECT_TRUE(takeReusableDrawCmds().empty()); // the render took them
    }
    // A list still held is not written over.
    const DrawCmdList held = makeReusableDrawCmdList(renderMachine(posed, labelled));
    renderMachine({boxAt("b", {2, 2, 2}, {})});
    EXPECT_EQ(json(*held), fresh);
}

TEST(IsoRenderer, PartAtPrefersSolidsOverTranslucentHousings) {
    const Part housing = boxAt("housing", {20, 20, 20}, {}, "rgba(200,200,200,0.5)");
    const Part core = boxAt("core", {4, 4, 4}, {}, "rgba(10,10,10,1)");
    const Part ghost = boxAt("ghost", {40, 40, 40}, {}, "rgba(1,1,1,0.02)");
    const IsoCamera cam{IsoCamera::kStandardYaw, IsoCamera::kStandardPitch, 1, 100, 100};
    EXPECT_EQ(partAt({housing, core, ghost}, cam, 100, 100), "core");
    EXPECT_EQ(partAt({housing, core, ghost}, cam, 100 + 12, 100), "housing");
    EXPECT_EQ(partAt({housing, core, ghost}, cam, 100 + 30, 100), std::nullopt);
}

TEST(IsoRenderer, OrbitCameraFitsTheMachine) {
    const IsoCamera empty = orbitCamera({}, {30, 40}, 0.3, 0.2, 380, 600, 2);
    EXPECT_EQ(empty.scale, 1);
    EXPECT_EQ(empty.originX, 300);
    EXPECT_EQ(empty.originY, 190);
    EXPECT_EQ(empty.yaw, 0.3);

    Part dot;
    dot.name = "dot";
    dot.mesh = std::make_shared<const Mesh>(Mesh({5, 5, 5, 5, 5, 5, 5, 5, 5}, {0, 1, 2}));
    const IsoCamera one = orbitCamera({dot}, {10, -4}, IsoCamera::kStandardYaw, IsoCamera::kStandardPitch, 380, 600, 1);
    EXPECT_EQ(one.scale, 1);
    const Projection p = one.project({5, 5, 5});
    EXPECT_NEAR(p.x, 310, 1e-9);
    EXPECT_NEAR(p.y, 186, 1e-9);

    const IsoCamera fit = orbitCamera({boxAt("b", {2, 2, 2}, {7, 0, 0})}, {}, 0.7, 0.5, 380, 600, 1);
    EXPECT_NEAR(fit.scale, (380 - 24) / (2 * std::sqrt(3.0)) * 1.3, 1e-9);
    const Projection centre = fit.project({7, 0, 0});
    EXPECT_NEAR(centre.x, 300, 1e-9);
    EXPECT_NEAR(centre.y, 190, 1e-9);
}

TEST(IsoRenderer, ComposedMeshFollowsParentsAndStopsAtALoop) {
    Part a = boxAt("a", {2, 2, 2}, {10, 0, 0});
    a.parent = "b";
    Part b = boxAt("b", {2, 2, 2}, {0, 5, 0});
    b.parent = "a";
    b.scale = 2;
    const PartIndex byName = indexParts({a, b});
    // a: own translation, then b's scale and translation, then a again is a repeat: stop.
    const Mesh m = composedMesh(a, byName);
    const auto [lo, hi] = meshBounds(m);
    EXPECT_EQ(lo, (V3{18, 3, -2}));
    EXPECT_EQ(hi, (V3{22, 7, 2}));
    EXPECT_EQ(m.vnormals().size(), m.positions().size());
    EXPECT_EQ(composedPositions(a, byName), m.positions());
}

namespace {

// One frame of a built-in at the view's size and camera over the canvas's dark backdrop.
QImage frameOf(const PlainValue& declaration, bool seamless, int supersample = 1) {
    const MachineSpec spec = machineFromSpec(declaration);
    const std::vector<Part> posed = poseMachine(spec.machine, spec.machine.initialState());
    RenderOptions o;
    o.camera = orbitCamera(posed, {}, IsoCamera::kStandardYaw, IsoCamera::kStandardPitch, 380, 600, 1);
    FilumPainter painter;
    painter.commands = makeDrawCmdList(renderMachine(posed, o));
    painter.boardWidth = 600;
    painter.boardHeight = 380;
    painter.seamlessFaces = seamless;
    QImage image(600 * supersample, 380 * supersample, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFF1B2536);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, supersample == 1);
    painter.paint(p, QSizeF(image.size()));
    return image;
}

// Each pixel the mean of its block: many samples a pixel, so no seams and no stair steps.
QImage downsampled(const QImage& big, int k) {
    QImage out(big.width() / k, big.height() / k, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < k; ++i) {
                    const QRgb p = big.pixel(x * k + i, y * k + j);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
                }
            const int n = k * k;
            out.setPixel(x, y, qRgba((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n, 255));
        }
    return out;
}

// The shares of pixels whose channels differ by more than 12 and by more than 40.
std::pair<double, double> differences(const QImage& a, const QImage& b) {
    int over12 = 0, over40 = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int gap =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            over12 += gap > 12;
            over40 += gap > 40;
        }
    const double n = a.width() * a.height();
    return {over12 / n, over40 / n};
}

} // namespace

// The three built-ins as the machine view paints them, against the same commands painted at four
// times the size without antialiasing and averaged down (sixteen samples a pixel): the seamless
// faces agree but for outline pixels, where sixteen samples are coarse. Face by face through
// QPainter the backdrop shows through the seams of every cut face, so far more pixels differ.
TEST(IsoRenderer, TheViewsFramePaintsEachFaceSolidly) {
    const struct {
        const char* name;
        PlainValue (*builder)();
    } machines[] = {{"dial_indicator", &dialIndicator}, {"turning_dial", &turningDial}, {"well_hoist", &wellHoist}};
    for (const auto& m : machines) {
        SCOPED_TRACE(m.name);
        const QImage reference = downsampled(frameOf(m.builder(), false, 4), 4);
        const QImage seamless = frameOf(m.builder(), true);
        const QImage faceByFace = frameOf(m.builder(), false);
        quirn::test::saveArtifact(seamless, QStringLiteral("machines/frame_%1").arg(m.name));
        quirn::test::saveArtifact(faceByFace, QStringLiteral("machines/frame_%1_face_by_face").arg(m.name));
        const auto [over12, over40] = differences(seamless, reference);
        EXPECT_LT(over12, 0.006);
        EXPECT_LT(over40, 0.001);
        EXPECT_GT(differences(faceByFace, reference).first, 3 * over12 + 0.005);
    }
}
