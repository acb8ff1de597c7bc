#include "export/notebook_pdf.h"

#include "bridge/api/storage_api.h"
#include "canvas/stroke_outline.h"
#include "ink/native_ink_store.h"
#include "ink/stroke_record.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_strokes.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtWidgets/QFileDialog>

#include <algorithm>
#include <cmath>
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
    QPointF current = mid(q[0], q[1]);
    path.moveTo(at(current));
    for (std::size_t k = 1; k <= m; ++k) {
        const QPointF control = q[k % m];
        const QPointF end = mid(q[k % m], q[(k + 1) % m]);
        path.cubicTo(at(current + (control - current) * (2.0 / 3.0)), at(end + (control - end) * (2.0 / 3.0)), at(end));
        current = end;
    }
    path.closeSubpath();
    return path;
}

QPainterPath pdfHighlighterPath(std::span<const SP> points, double unit) {
    // The same shape the screen fills, at the PDF's scale.
    return buildHighlighterPath(points, unit);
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
    const QString path =
        ask(QStringLiteral("Save ") + title + QStringLiteral(" as PDF"), suggestedPdfName(title, withPaper));
    if (path.isEmpty()) co_return PdfExportResult{PdfExportResult::Status::cancelled, {}};
    AppStateStrokes* ink = &strokes;
    PdfPageSource source = [ink](int page) -> QCoro::Task<StrokeList> {
        if (ink->engine().isLoaded(page)) co_return ink->strokes(page);
        auto loading = native::storageLoadStrokes(static_cast<quint32>(page));
        const QList<native::RawStrokeDto> records = co_await loading;
        const StrokeSmoother smooth = nativeStrokeSmoother();
        std::vector<StrokePtr> loaded;
        loaded.reserve(static_cast<std::size_t>(records.size()));
        for (const auto& r : records) loaded.push_back(fromStoredStroke(fromRawStrokeDto(r), smooth));
        co_return makeStrokeList(std::move(loaded));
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
