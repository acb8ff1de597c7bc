#include "export/notebook_pdf.h"

#include "bridge/api/storage_api.h"
#include "canvas/stroke_outline.h"
#include "ink/native_ink_store.h"
#include "ink/stroke_record.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_strokes.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtWidgets/QFileDialog>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace quirn {

namespace {

QColor opaque(Argb argb) {
    return QColor(qRed(argb), qGreen(argb), qBlue(argb));
}

// `unit`: painter units per page unit.
void drawPaper(QPainter& p, double unit) {
    p.fillRect(QRectF(0, 0, kPageWidth * unit, kPageHeight * unit), opaque(kPdfPaperColor));
    QPainterPath rules;
    for (double y = kFirstRuleY; y < kPageHeight; y += kRuleSpacing) {
        rules.moveTo(0, y * unit);
        rules.lineTo(kPageWidth * unit, y * unit);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(opaque(kPdfRuleColor), 1.0 * unit, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(rules);
    p.setPen(QPen(opaque(kPdfMarginColor), 1.5 * unit, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(kMarginX * unit, 0), QPointF(kMarginX * unit, kPageHeight * unit));
}

// A tenth of a point (0.035 mm) is far below what a printer or a zoomed viewer shows of ink, and
// coordinates with one decimal are a fraction of the bytes the writer would otherwise format and
// compress.
constexpr double kPdfGrid = 0.1;
constexpr double kPdfTolerance = 0.12;
constexpr double kPdfFitTolerance = 0.15;

double onGrid(double v) {
    return std::round(v / kPdfGrid) * kPdfGrid;
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + ab * t);
    return std::hypot(d.x(), d.y());
}

// Drops outline points that lie within the tolerance of the line through their kept neighbours
// (Ramer-Douglas-Peucker over the open run; the outline is closed by the caller).
void simplifyRun(std::span<const QPointF> q, std::size_t a, std::size_t b, std::vector<char>& keep) {
    while (b > a + 1) {
        double worst = -1;
        std::size_t at = a;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double d = distanceToSegment(q[i], q[a], q[b]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        if (worst <= kPdfTolerance) return;
        keep[at] = 1;
        simplifyRun(q, a, at, keep);
        a = at;
    }
}

// The outline's curve is a chain of quadratic pieces, one per outline point, each from the
// midpoint before the point to the midpoint after it with the point as control; the chain turns
// smoothly everywhere. Writing each piece as its own cubic spends six numbers per outline point;
// one cubic follows several pieces within a small fraction of a point, so the pieces are fitted
// in runs and each run written as one cubic.
struct Quad {
    QPointF a, c, b; // start, control, end
    QPointF at(double t) const {
        const double u = 1 - t;
        return a * (u * u) + c * (2 * u * t) + b * (t * t);
    }
};

struct Cubic {
    QPointF p0, p1, p2, p3;
    QPointF at(double t) const {
        const double u = 1 - t;
        return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    }
};

Cubic exactCubic(const Quad& q) {
    return {q.a, q.a + (q.c - q.a) * (2.0 / 3.0), q.b + (q.c - q.b) * (2.0 / 3.0), q.b};
}

QPointF unitOf(QPointF v) {
    const double len = std::hypot(v.x(), v.y());
    return len > 1e-12 ? v / len : QPointF();
}

// The handle lengths (along t0 from p0, along t1 from p3) that bring the cubic closest to the
// samples at their parameters, by least squares; none for a degenerate system.
std::optional<std::pair<double, double>> handleLengths(QPointF p0, QPointF t0, QPointF p3, QPointF t1,
                                                       const std::vector<QPointF>& points,
                                                       const std::vector<double>& params) {
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double t = params[i], u = 1 - t;
        const QPointF A1 = t0 * (3 * u * u * t), A2 = t1 * (3 * u * t * t);
        const QPointF d = points[i] - (p0 * (u * u * u + 3 * u * u * t) + p3 * (3 * u * t * t + t * t * t));
        c00 += QPointF::dotProduct(A1, A1);
        c01 += QPointF::dotProduct(A1, A2);
        c11 += QPointF::dotProduct(A2, A2);
        x0 += QPointF::dotProduct(A1, d);
        x1 += QPointF::dotProduct(A2, d);
    }
    const double det = c00 * c11 - c01 * c01;
    if (std::abs(det) < 1e-12) return std::nullopt;
    return std::pair{(x0 * c11 - x1 * c01) / det, (c00 * x1 - c01 * x0) / det};
}

// The cubic through the ends of pieces [from, to] with the chain's own end directions, fitted to
// samples of the pieces; none when any sample lies further than `tolerance` from it.
std::optional<Cubic> fitRun(const std::vector<Quad>& quads, std::size_t from, std::size_t to, double tolerance) {
    constexpr int kSamples = 4;
    constexpr int kSteps = 64; // the cubic as a polyline, to measure distances and find parameters
    const QPointF p0 = quads[from].a, p3 = quads[to].b;
    const QPointF t0 = unitOf(quads[from].c - quads[from].a);
    const QPointF t1 = unitOf(quads[to].c - quads[to].b);
    if (t0.isNull() || t1.isNull()) return std::nullopt;
    std::vector<QPointF> points;
    std::vector<double> params;
    double run = 0;
    QPointF last = p0;
    for (std::size_t k = from; k <= to; ++k)
        for (int i = 1; i <= kSamples; ++i) {
            const QPointF p = quads[k].at(double(i) / kSamples);
            run += std::hypot(p.x() - last.x(), p.y() - last.y());
            points.push_back(p);
            params.push_back(run);
            last = p;
        }
    if (run <= 1e-9) return std::nullopt;
    for (double& t : params) t /= run;
    const double chord = std::hypot(p3.x() - p0.x(), p3.y() - p0.y());
    Cubic cubic;
    std::vector<QPointF> line(kSteps + 1);
    for (int pass = 0; pass < 2; ++pass) {
        const auto handles = handleLengths(p0, t0, p3, t1, points, params);
        // Handles that point backwards or run far past the chord make loops: not a fit.
        if (!handles || handles->first <= 0 || handles->second <= 0 || handles->first > 2 * chord + 1 ||
            handles->second > 2 * chord + 1)
            return std::nullopt;
        cubic = Cubic{p0, p0 + t0 * handles->first, p3 + t1 * handles->second, p3};
        for (int k = 0; k <= kSteps; ++k) line[k] = cubic.at(double(k) / kSteps);
        // Each sample's distance to the cubic, and the parameter of its nearest point for the
        // second pass.
        bool within = true;
        for (std::size_t i = 0; i < points.size(); ++i) {
            double best = 1e18, bestT = params[i];
            // Near the sample's own parameter: the cubic follows the pieces in order.
            const int around = static_cast<int>(params[i] * kSteps);
            for (int k = std::max(0, around - 12); k < std::min(kSteps, around + 12); ++k) {
                const QPointF a = line[k], ab = line[k + 1] - a;
                const double len2 = QPointF::dotProduct(ab, ab);
                const double f = len2 > 0 ? std::clamp(QPointF::dotProduct(points[i] - a, ab) / len2, 0.0, 1.0) : 0.0;
                const QPointF d = points[i] - (a + ab * f);
                const double dist = QPointF::dotProduct(d, d);
                if (dist < best) {
                    best = dist;
                    bestT = (k + f) / kSteps;
                }
            }
            if (best > tolerance * tolerance) within = false;
            params[i] = bestT;
        }
        if (within) return cubic;
    }
    return std::nullopt;
}

std::vector<Cubic> fitQuadChain(const std::vector<Quad>& quads, double tolerance) {
    // Runs of growing length are tried until one strays: a few fits per run, not one per piece.
    constexpr std::size_t kRunLengths[] = {2, 3, 4, 6, 8, 12};
    std::vector<Cubic> out;
    std::size_t from = 0;
    while (from < quads.size()) {
        Cubic best = exactCubic(quads[from]);
        std::size_t to = from;
        for (std::size_t length : kRunLengths) {
            const std::size_t next = from + length - 1;
            if (next >= quads.size()) break;
            const auto fit = fitRun(quads, from, next, tolerance);
            if (!fit) break;
            best = *fit;
            to = next;
        }
        out.push_back(best);
        from = to + 1;
    }
    return out;
}

} // namespace

std::vector<QPointF> simplifiedPdfOutline(std::span<const QPointF> outline) {
    const std::size_t n = outline.size();
    if (n < 4) {
        std::vector<QPointF> out(outline.begin(), outline.end());
        for (QPointF& p : out) p = QPointF(onGrid(p.x()), onGrid(p.y()));
        return out;
    }
    // The outline runs forwards along one side and back along the other: its two ends (the
    // stroke's tips) always stay.
    std::vector<char> keep(n, 0);
    keep[0] = keep[n / 2 - 1] = keep[n / 2] = keep[n - 1] = 1;
    simplifyRun(outline, 0, n / 2 - 1, keep);
    simplifyRun(outline, n / 2, n - 1, keep);
    std::vector<QPointF> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        const QPointF p(onGrid(outline[i].x()), onGrid(outline[i].y()));
        if (out.empty() || p != out.back()) out.push_back(p);
    }
    if (out.size() > 1 && out.front() == out.back()) out.pop_back();
    return out;
}

QPainterPath pdfStrokePath(std::span<const SP> points, double unit) {
    const InkOutline outline = buildInkStrokeOutline(points, 1.0);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (outline.dot) {
        const double r = std::max(outline.dot->radius, 0.4) * unit;
        path.addEllipse(QPointF(onGrid(outline.dot->centre.x()), onGrid(outline.dot->centre.y())) * unit, r, r);
        return path;
    }
    if (outline.outline.size() < 2) return path;
    // The dense outline thinned to the points that matter within a tenth of a unit, then traced
    // the way the screen traces it: a curve through the midpoints of neighbouring points with each
    // point as the control, so turns, crests and the two tips are rounded as on screen and the
    // curve never leaves the outline's own corners (no spikes). Each piece is written as the cubic
    // it exactly is, with its points on the writer's tenth-of-a-point grid, where they are whole
    // numbers the writer prints in a few digits.
    const std::vector<QPointF> q = simplifiedPdfOutline(outline.outline);
    auto at = [unit](QPointF p) {
        return unit == kPdfUnitsPerPoint ? QPointF(std::round(p.x() * unit), std::round(p.y() * unit)) : p * unit;
    };
    const std::size_t m = q.size();
    if (m < 3) {
        path.moveTo(at(q.front()));
        for (std::size_t i = 1; i < m; ++i) path.lineTo(at(q[i]));
        path.closeSubpath();
        return path;
    }
    auto mid = [](QPointF a, QPointF b) { return (a + b) / 2.0; };
    std::vector<Quad> quads;
    quads.reserve(m);
    for (std::size_t k = 1; k <= m; ++k)
        quads.push_back(Quad{mid(q[k - 1], q[k % m]), q[k % m], mid(q[k % m], q[(k + 1) % m])});
    // Within 0.15 pt of the curve (0.05 mm, about a printer dot at 600 dpi): below what print or a
    // zoomed viewer shows.
    const std::vector<Cubic> cubics = fitQuadChain(quads, kPdfFitTolerance);
    path.moveTo(at(cubics.front().p0));
    for (const Cubic& c : cubics) path.cubicTo(at(c.p1), at(c.p2), at(c.p3));
    path.closeSubpath();
    return path;
}

QPainterPath pdfHighlighterPath(std::span<const SP> points, double unit) {
    // The same shape the screen fills, at the PDF's scale.
    const QPainterPath shape = buildHighlighterPath(points, unit);
    if (unit != kPdfUnitsPerPoint) return shape;
    // On the writer's tenth-of-a-point grid, whole numbers: printed with six decimals each, the
    // marker's outline took a sixth of a page's bytes.
    QPainterPath path;
    path.setFillRule(shape.fillRule());
    const auto grid = [](const QPainterPath::Element& e) { return QPointF(std::round(e.x), std::round(e.y)); };
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element& e = shape.elementAt(i);
        if (e.isMoveTo()) {
            path.moveTo(grid(e));
        } else if (e.isLineTo()) {
            path.lineTo(grid(e));
        } else if (e.isCurveTo() && i + 2 < shape.elementCount()) {
            path.cubicTo(grid(e), grid(shape.elementAt(i + 1)), grid(shape.elementAt(i + 2)));
            i += 2;
        }
    }
    return path;
}

namespace {

void drawStroke(QPainter& p, const CommittedStroke& stroke, double unit) {
    if (stroke.tool() == BrushTool::eraser || stroke.points().empty()) return;
    const QPainterPath path = stroke.tool() == BrushTool::highlighter ? pdfHighlighterPath(stroke.points(), unit)
                                                                      : pdfStrokePath(stroke.points(), unit);
    if (path.isEmpty()) return;
    // Only a change of opacity costs the writer a new graphics state.
    const double opacity = std::clamp(stroke.opacity(), 0.0, 1.0);
    if (p.opacity() != opacity) p.setOpacity(opacity);
    p.fillPath(path, opaque(stroke.color()));
}

void drawPage(QPainter& p, const StrokeList& strokes, bool withPaper, double unit) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (withPaper) drawPaper(p, unit);
    p.setPen(Qt::NoPen);
    if (strokes) {
        // Highlighter first so it lies under the writing.
        for (const auto& s : *strokes)
            if (s->tool() == BrushTool::highlighter) drawStroke(p, *s, unit);
        for (const auto& s : *strokes)
            if (s->tool() != BrushTool::highlighter) drawStroke(p, *s, unit);
    }
    p.restore();
}

} // namespace

QString fileSafeName(const QString& title) {
    QString s = title;
    static const QRegularExpression refused(QStringLiteral(R"([\\/:*?"<>|])"));
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));
    static const QRegularExpression leadingDots(QStringLiteral(R"(^\.+)"));
    s.replace(refused, QStringLiteral("-"));
    s = s.replace(spaces, QStringLiteral(" ")).trimmed();
    s.remove(leadingDots);
    // Dots may have hidden spaces behind them ("... notes").
    s = s.trimmed();
    return s.isEmpty() ? QStringLiteral("Notebook") : s;
}

QString pdfSaveFolder() {
    // The student's documents, not the folder the program happened to start in.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) return documents;
    return QDir::homePath();
}

QString suggestedPdfName(const QString& title, bool withPaper) {
    return fileSafeName(title) + (withPaper ? QString() : QStringLiteral(" (ink only)")) + QStringLiteral(".pdf");
}

void drawNotebookPage(QPainter& p, const StrokeList& strokes, bool withPaper) {
    drawPage(p, strokes, withPaper, 1.0);
}

QCoro::Task<void> writeNotebookPdf(QIODevice& out, QString title, bool withPaper, int pageCount,
                                   PdfPageSource pageInk) {
    QPdfWriter writer(&out);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Quirn"));
    // A tenth of a point per painter unit: page coordinates on that grid are whole numbers.
    writer.setResolution(72 * static_cast<int>(kPdfUnitsPerPoint));
    writer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch),
                    QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("the PDF writer could not start");
    for (int page = 0; page < std::max(pageCount, 1); ++page) {
        if (page > 0 && !writer.newPage()) throw std::runtime_error("the PDF writer could not add a page");
        StrokeList ink;
        if (page < pageCount) {
            auto reading = pageInk(page);
            ink = co_await reading;
        }
        drawPage(painter, ink, withPaper, kPdfUnitsPerPoint);
    }
    if (!painter.end()) throw std::runtime_error("the PDF writer could not finish");
}

QCoro::Task<void> saveNotebookPdf(QString path, QString title, bool withPaper, int pageCount, PdfPageSource pageInk) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("could not open " + path.toStdString() + ": " + file.errorString().toStdString());
    auto writing = writeNotebookPdf(file, title, withPaper, pageCount, std::move(pageInk));
    co_await writing;
    if (!file.commit())
        throw std::runtime_error("could not write " + path.toStdString() + ": " + file.errorString().toStdString());
}

QCoro::Task<StrokeList> readStoredPageInk(int page) {
    auto loading = native::storageLoadStrokes(static_cast<quint32>(page));
    const QList<native::RawStrokeDto> records = co_await loading;
    std::vector<StrokePtr> loaded;
    loaded.reserve(static_cast<std::size_t>(records.size()));
    for (const auto& r : records) loaded.push_back(fromStoredStroke(fromRawStrokeDto(r)));
    co_return makeStrokeList(std::move(loaded));
}

PdfSaveAsker systemPdfSaveAsker() {
    return [](const QString& dialogTitle, const QString& suggested) {
        return QFileDialog::getSaveFileName(nullptr, dialogTitle, suggested, QStringLiteral("PDF (*.pdf)"));
    };
}

QCoro::Task<PdfExportResult> exportNotebookAsPdf(AppState& state, AppStateStrokes& strokes, bool withPaper,
                                                 PdfSaveAsker ask) {
    const auto& nb = state.library().currentNotebook;
    QString title = nb ? nb->name.trimmed() : QString();
    if (title.isEmpty()) title = QStringLiteral("Notebook");
    // Ask first: nothing is read or written for a cancelled dialog.
    const QString path = ask(QStringLiteral("Save ") + title + QStringLiteral(" as PDF"),
                             QDir(pdfSaveFolder()).filePath(suggestedPdfName(title, withPaper)));
    if (path.isEmpty()) co_return PdfExportResult{PdfExportResult::Status::cancelled, {}};
    AppStateStrokes* ink = &strokes;
    PdfPageSource source = [ink](int page) -> QCoro::Task<StrokeList> {
        if (ink->engine().isLoaded(page)) co_return ink->strokes(page);
        auto reading = readStoredPageInk(page);
        co_return co_await reading;
    };
    try {
        auto saving = saveNotebookPdf(path, title, withPaper, state.pageCount, source);
        co_await saving;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Export"), QStringLiteral("could not write the notebook as a PDF"), e);
        co_return PdfExportResult{PdfExportResult::Status::failed, {}};
    }
    co_return PdfExportResult{PdfExportResult::Status::saved, path};
}

} // namespace quirn
