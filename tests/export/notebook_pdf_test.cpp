// The notebook PDF export: file names, a three-page fixture read back with pdfinfo and rendered
// with pdftoppm, the ink-only variant, translucent highlighter, and the export flow's cancel,
// failure and success answers.
#include "canvas/stroke_outline.h"
#include "export/notebook_pdf.h"
#include "export/pdf_export_flow.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_strokes.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quirn {
namespace {

StrokePtr line(double x0, double y0, double x1, double y1, Argb colour, BrushTool tool = BrushTool::pen, double r = 3) {
    std::vector<SP> pts;
    for (int i = 0; i <= 20; ++i) pts.push_back({x0 + (x1 - x0) * i / 20, y0 + (y1 - y0) * i / 20, r});
    return CommittedStroke::make(std::move(pts), colour, tool, toolOpacity(tool));
}

// Page 0: a red line across y 200; page 1: empty; page 2: a blue dot at (400, 600) and a yellow
// highlighter band across y 800 with a black pen line through it.
std::vector<StrokeList> fixture() {
    return {makeStrokeList({line(100, 200, 700, 200, 0xFFD0342C)}), makeStrokeList({}),
            makeStrokeList({CommittedStroke::make({{400, 600, 12}}, 0xFF2456C8, BrushTool::pen, 1),
                            line(100, 800, 700, 800, 0xFF000000),
                            line(100, 800, 700, 800, 0xFFFFD000, BrushTool::highlighter, 14)})};
}

PdfPageSource sourceOf(std::vector<StrokeList> pages, int* reads = nullptr) {
    return [pages = std::move(pages), reads](int page) -> QCoro::Task<StrokeList> {
        if (reads) ++*reads;
        co_return pages.at(static_cast<std::size_t>(page));
    };
}

bool havePoppler() {
    return !QStandardPaths::findExecutable("pdfinfo").isEmpty() &&
           !QStandardPaths::findExecutable("pdftoppm").isEmpty();
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Page `page` (from 1) rendered at 72 dpi: one pixel per page unit.
QImage render(const QString& pdf, int page, const QString& outStem) {
    run("pdftoppm",
        {"-r", "72", "-f", QString::number(page), "-l", QString::number(page), "-singlefile", "-png", pdf, outStem});
    return QImage(outStem + ".png");
}

TEST(PdfExport, FileNames) {
    struct Row {
        QString title, withPaper, inkOnly;
    };
    for (const Row& r : std::vector<Row>{{"Maths: week 3/4", "Maths- week 3-4.pdf", "Maths- week 3-4 (ink only).pdf"},
                                         {"...notes", "notes.pdf", "notes (ink only).pdf"},
                                         {"... notes", "notes.pdf", "notes (ink only).pdf"},
                                         {"....", "Notebook.pdf", "Notebook (ink only).pdf"},
                                         {"  a\t\n b  ", "a b.pdf", "a b (ink only).pdf"},
                                         {"x<y>|\"?*\\", "x-y------.pdf", "x-y------ (ink only).pdf"}}) {
        SCOPED_TRACE(r.title.toStdString());
        EXPECT_EQ(suggestedPdfName(r.title, true), r.withPaper);
        EXPECT_EQ(suggestedPdfName(r.title, false), r.inkOnly);
    }
}

TEST(PdfExport, ThreePagesOfTheRightSizeWithInkWhereItWasWritten) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    test::TempDir dir;
    const QString pdf = dir.file("fixture.pdf");
    int reads = 0;
    test::waitTask(saveNotebookPdf(pdf, "Fixture", true, 3, sourceOf(fixture(), &reads)));
    EXPECT_EQ(reads, 3);
    const QString info = run("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Pages:\s+3\n)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Page size:\s+768 x 1024 pts)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Title:\s+Fixture)"))) << info.toStdString();

    const QImage p1 = render(pdf, 1, dir.file("p1"));
    const QImage p2 = render(pdf, 2, dir.file("p2"));
    const QImage p3 = render(pdf, 3, dir.file("p3"));
    ASSERT_EQ(p1.size(), QSize(768, 1024));
    test::saveArtifact(p1, "pdf_export_page1");
    test::saveArtifact(p3, "pdf_export_page3");
    // Ink where the fixture has it.
    const QColor red = p1.pixelColor(400, 200);
    EXPECT_GT(red.red(), 180);
    EXPECT_LT(red.green(), 90);
    const QColor blue = p3.pixelColor(400, 600);
    EXPECT_GT(blue.blue(), 150);
    EXPECT_LT(blue.red(), 80);
    // Paper, a rule and the margin line elsewhere; the last rule is at 1014.
    EXPECT_EQ(p2.pixelColor(300, 300), QColor(0xF1, 0xEB, 0xDD));
    EXPECT_NE(p2.pixelColor(300, 26), QColor(0xF1, 0xEB, 0xDD));
    EXPECT_NE(p2.pixelColor(300, 1014), QColor(0xF1, 0xEB, 0xDD));
    EXPECT_EQ(p2.pixelColor(300, 1021), QColor(0xF1, 0xEB, 0xDD));
    EXPECT_NE(p2.pixelColor(58, 500), QColor(0xF1, 0xEB, 0xDD));
    // The pen line lies on top of the translucent highlighter; beside it the highlighter tints
    // the paper without covering it.
    const QColor pen = p3.pixelColor(400, 800);
    EXPECT_LT(pen.red(), 60);
    const QColor band = p3.pixelColor(400, 810);
    EXPECT_GT(band.red(), 200);
    EXPECT_GT(band.blue(), 120) << "the highlighter must be translucent, not solid yellow";
    EXPECT_LT(band.blue(), 0xDD) << "the highlighter must show";
}

TEST(PdfExport, InkOnlyPagesAreBlank) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    test::TempDir dir;
    const QString pdf = dir.file("ink.pdf");
    test::waitTask(saveNotebookPdf(pdf, "Ink", false, 3, sourceOf(fixture())));
    const QImage p1 = render(pdf, 1, dir.file("i1"));
    EXPECT_EQ(p1.pixelColor(300, 300), QColor(Qt::white));
    EXPECT_EQ(p1.pixelColor(300, 26), QColor(Qt::white));
    EXPECT_GT(p1.pixelColor(400, 200).red(), 180);
    EXPECT_LT(p1.pixelColor(400, 200).green(), 90);
}

TEST(PdfExport, FailuresLeaveTheOldFileAlone) {
    test::TempDir dir;
    const QString pdf = dir.file("old.pdf");
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("older export");
    }
    PdfPageSource failing = [](int page) -> QCoro::Task<StrokeList> {
        if (page == 1) throw std::runtime_error("store read failed");
        co_return makeStrokeList({});
    };
    EXPECT_THROW(test::waitTask(saveNotebookPdf(pdf, "X", true, 3, failing)), std::runtime_error);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("older export"));
    EXPECT_THROW(test::waitTask(saveNotebookPdf(dir.file("no/such/folder/x.pdf"), "X", true, 1, sourceOf(fixture()))),
                 std::runtime_error);
}

struct AppFixture {
    test::FakeSecureStorage secrets;
    AppState state{secrets};
    AppStateStrokes strokes{state};
    AppFixture() {
        state.pageCount = 3;
        auto pages = fixture();
        for (int i = 0; i < 3; ++i)
            strokes.installLoadedPage(i, std::vector<StrokePtr>(pages[i]->begin(), pages[i]->end()));
        native::NotebookMetaDto nb;
        nb.id = "n1";
        nb.name = "  Maths: week 3/4 ";
        state.library().currentNotebook = nb;
    }
};

TEST(PdfExport, ExportFlowAnswers) {
    AppFixture f;
    QString askedTitle, askedName;
    auto cancel = [&](const QString& t, const QString& n) {
        askedTitle = t;
        askedName = n;
        return QString();
    };
    auto cancelled = test::waitTask(exportNotebookAsPdf(f.state, f.strokes, false, cancel));
    EXPECT_EQ(cancelled.status, PdfExportResult::Status::cancelled);
    EXPECT_EQ(askedTitle, "Save Maths: week 3/4 as PDF");
    // In the student's documents, not wherever the program was started.
    EXPECT_EQ(askedName, QDir(pdfSaveFolder()).filePath("Maths- week 3-4 (ink only).pdf"));
    EXPECT_TRUE(QDir::isAbsolutePath(askedName));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(pdfSaveFolder(), QDir(documents).exists() ? documents : QDir::homePath());

    test::TempDir dir;
    const QString target = dir.file("out.pdf");
    auto saved = test::waitTask(
        exportNotebookAsPdf(f.state, f.strokes, true, [&](const QString&, const QString&) { return target; }));
    EXPECT_EQ(saved.status, PdfExportResult::Status::saved);
    EXPECT_EQ(saved.path, target);
    EXPECT_TRUE(QFile(target).size() > 1000);

    auto failed = test::waitTask(exportNotebookAsPdf(
        f.state, f.strokes, true, [&](const QString&, const QString&) { return dir.file("missing/out.pdf"); }));
    EXPECT_EQ(failed.status, PdfExportResult::Status::failed);
}

} // namespace
} // namespace quirn

namespace quirn {
namespace {

TEST(PdfExport, OutlinesAreSimplifiedWithinATenthAndKeepTheirTips) {
    // A gently curving stroke: its outline's dense points mostly lie on the lines between others.
    std::vector<SP> pts;
    for (int i = 0; i < 60; ++i) pts.push_back({100 + i * 2.0, 300 + std::sin(i * 0.05) * 10, 2.0});
    const InkOutline full = buildInkStrokeOutline(pts, 1.0);
    const std::vector<QPointF> kept = simplifiedPdfOutline(full.outline);
    ASSERT_GE(kept.size(), 4u);
    EXPECT_LT(kept.size(), full.outline.size() / 2);
    auto near = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) <= 0.051; };
    const std::size_t n = full.outline.size();
    for (std::size_t tip : {std::size_t{0}, n / 2 - 1, n / 2, n - 1})
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](QPointF k) { return near(k, full.outline[tip]); }))
            << "tip " << tip;
    // Every dropped point stays within the tolerance (plus the grid) of the simplified polygon.
    auto distToPolygon = [&](QPointF p) {
        double best = 1e9;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const QPointF a = kept[i], b = kept[(i + 1) % kept.size()];
            const QPointF ab = b - a;
            const double len2 = QPointF::dotProduct(ab, ab);
            const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
            const QPointF d = p - (a + ab * t);
            best = std::min(best, std::hypot(d.x(), d.y()));
        }
        return best;
    };
    for (const QPointF& p : full.outline) EXPECT_LE(distToPolygon(p), 0.2);
    for (const QPointF& k : kept) {
        EXPECT_NEAR(k.x() * 10, std::round(k.x() * 10), 1e-6);
        EXPECT_NEAR(k.y() * 10, std::round(k.y() * 10), 1e-6);
    }
    // A dot is a circle of at least 0.4.
    const QPainterPath dot = pdfStrokePath(std::vector<SP>{{50, 50, 0.1}});
    EXPECT_NEAR(dot.boundingRect().width(), 0.8, 0.01);
}

int curveCount(const QPainterPath& path) {
    int n = 0;
    for (int i = 0; i < path.elementCount(); ++i) n += path.elementAt(i).isCurveTo();
    return n;
}

// The outline's chain of curves is written as fewer cubics, each following several pieces of the
// chain, and the shape stays within 0.3 pt of the screen's (the outline's thinning, the fit and
// the grid together; the 400 dpi comparison below checks what that looks like).
TEST(PdfExport, OutlinesTakeFewCubicsAndKeepTheScreensCurve) {
    struct Row {
        const char* name;
        std::vector<SP> points;
    };
    std::vector<Row> rows;
    {
        std::vector<SP> wave, loop, word;
        for (int i = 0; i < 60; ++i) wave.push_back({100 + i * 2.0, 300 + std::sin(i * 0.15) * 12, 1.2});
        for (int i = 0; i < 80; ++i)
            loop.push_back({200 + 20 * std::cos(i * 0.1), 200 + 20 * std::sin(i * 0.1) + i * 0.3, 1.1});
        for (int i = 0; i < 40; ++i)
            word.push_back({50 + i * 1.5, 80 + std::sin(i * 0.7) * 7, 1.0 + 0.2 * std::sin(i * 0.3)});
        rows = {{"wave", wave}, {"loop", loop}, {"handwriting", word}};
    }
    constexpr double unit = kPdfUnitsPerPoint;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QPainterPath pdf = pdfStrokePath(r.points, unit);
        const std::vector<QPointF> kept = simplifiedPdfOutline(buildInkStrokeOutline(r.points, 1.0).outline);
        EXPECT_LT(curveCount(pdf), int(kept.size()) * 2 / 3) << "one cubic for several outline points";
        // Every point along the written shape lies on the screen's outline, within 0.3 pt.
        const QPainterPath screen = buildInkStrokePath(r.points, unit);
        const QPolygonF edge = screen.toFillPolygon();
        auto distToEdge = [&](QPointF p) {
            double best = 1e9;
            for (int i = 0; i + 1 < edge.size(); ++i) {
                const QPointF a = edge[i], ab = edge[i + 1] - a;
                const double len2 = QPointF::dotProduct(ab, ab);
                const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
                const QPointF d = p - (a + ab * t);
                best = std::min(best, std::hypot(d.x(), d.y()));
            }
            return best;
        };
        double worst = 0;
        for (int k = 0; k <= 400; ++k) worst = std::max(worst, distToEdge(pdf.pointAtPercent(k / 400.0)));
        EXPECT_LE(worst, 0.3 * unit);
    }
    // The marker's shape lands on the writer's grid: whole numbers only.
    std::vector<SP> marker;
    for (int i = 0; i < 30; ++i) marker.push_back({100 + i * 3.3, 200 + std::sin(i * 0.2) * 9, 7});
    const QPainterPath band = pdfHighlighterPath(marker, unit);
    ASSERT_GT(band.elementCount(), 4);
    for (int i = 0; i < band.elementCount(); ++i) {
        EXPECT_EQ(band.elementAt(i).x, std::round(band.elementAt(i).x));
        EXPECT_EQ(band.elementAt(i).y, std::round(band.elementAt(i).y));
    }
}

// Handwriting with a sharp turn, a crest, a dot and a highlighter loop, exported and rendered at
// 400 dpi, against the same ink painted as the screen paints it at the same size: the shapes
// agree (no facets, no V inside the crests, no spikes at the turn or chisel tips), and the
// highlighter has the screen's width and shape.
TEST(PdfExport, InkAt400DpiHasTheScreensShape) {
    if (!havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    std::vector<SP> writing;
    for (int i = 0; i <= 24; ++i)
        writing.push_back({40 + i * 1.2, 60 - std::sin(i / 7.6) * 30, 1.1 + 0.2 * std::sin(i / 3.0)});
    for (int i = 1; i <= 24; ++i) writing.push_back({69 + i * 1.1, 30 + i * 1.6, 1.1}); // a sharp turn
    std::vector<SP> marker;
    for (int i = 0; i <= 50; ++i)
        marker.push_back({60 + 25 * std::sin(i / 8.0), 110 - 25 * std::cos(i / 8.0) + i * 0.6, 7});
    const std::vector<StrokeList> pages{makeStrokeList(
        {CommittedStroke::make(writing, kDefaultInkColor, BrushTool::pen, 1),
         CommittedStroke::make({{120, 40, 0.9}, {120.4, 40.3, 0.9}}, kDefaultInkColor, BrushTool::pen, 1),
         CommittedStroke::make(marker, 0xFF3060F0, BrushTool::highlighter, 1.0)})};
    test::TempDir dir;
    const QString pdf = dir.file("ink400.pdf");
    test::waitTask(saveNotebookPdf(pdf, "Ink", false, 1, sourceOf(pages)));
    run("pdftoppm",
        {"-r", "400", "-x", "0", "-y", "0", "-W", "900", "-H", "900", "-singlefile", "-png", pdf, dir.file("crop")});
    const QImage printed = QImage(dir.file("crop.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(printed.size(), QSize(900, 900));
    test::saveArtifact(printed, "pdf_export_400dpi_crop");

    const double scale = 400.0 / 72.0;
    QImage screen(900, 900, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
        QPainter p(&screen);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(buildHighlighterPath(marker, scale), QColor(0x30, 0x60, 0xF0));
        p.fillPath(buildInkStrokePath(writing, scale), QColor::fromRgba(kDefaultInkColor));
        const std::vector<SP> dot{{120, 40, 0.9}, {120.4, 40.3, 0.9}};
        p.fillPath(buildInkStrokePath(dot, scale), QColor::fromRgba(kDefaultInkColor));
    }
    test::saveArtifact(screen, "pdf_export_400dpi_screen");
    // Ink is what is clearly not paper; the two pictures may differ along the anti-aliased edges.
    int inkPrinted = 0, inkScreen = 0, apart = 0;
    for (int y = 0; y < 900; ++y) {
        for (int x = 0; x < 900; ++x) {
            const bool a = qGray(printed.pixel(x, y)) < 200, b = qGray(screen.pixel(x, y)) < 200;
            inkPrinted += a;
            inkScreen += b;
            if (a == b) continue;
            // A pixel on one side only counts when no pixel next to it agrees: edges shift by one.
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) {
                    const int xx = std::clamp(x + dx, 0, 899), yy = std::clamp(y + dy, 0, 899);
                    edge = (qGray(screen.pixel(xx, yy)) < 200) == a;
                }
            if (!edge) ++apart;
        }
    }
    ASSERT_GT(inkScreen, 5000);
    EXPECT_NEAR(double(inkPrinted) / inkScreen, 1.0, 0.03) << "the same amount of ink";
    EXPECT_LT(apart, inkScreen / 400) << "the PDF's outline follows the screen's";
}

TEST(PdfExport, NoticesSayWhereTheFileWentAndNothingOnCancel) {
    EXPECT_EQ(pdfExportNotice({PdfExportResult::Status::saved, QStringLiteral("/tmp/Maths.pdf")}),
              QStringLiteral("Saved to /tmp/Maths.pdf"));
    EXPECT_EQ(pdfExportNotice({PdfExportResult::Status::failed, {}}), QStringLiteral("Couldn't save the PDF."));
    EXPECT_EQ(pdfExportNotice({PdfExportResult::Status::cancelled, {}}), std::nullopt);
}

} // namespace
} // namespace quirn
