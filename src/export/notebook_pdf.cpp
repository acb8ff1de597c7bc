#include "export/notebook_pdf.h"

#include "app/state/app_state.h"
#include "app/state/app_state_library.h"
#include "app/state/app_state_strokes.h"
#include "bridge/api/storage_api.h"
#include "canvas/native_ink_store.h"
#include "canvas/stroke_outline.h"
#include "canvas/stroke_record.h"
#include "log/log.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtWidgets/QFileDialog>

#include <stdexcept>

namespace quirn {

namespace {

QColor opaque(Argb argb) {
    return QColor(qRed(argb), qGreen(argb), qBlue(argb));
}

void drawPaper(QPainter& p) {
    p.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), opaque(kPdfPaperColor));
    QPainterPath rules;
    for (double y = kFirstRuleY; y < kPageHeight; y += kRuleSpacing) {
        rules.moveTo(0, y);
        rules.lineTo(kPageWidth, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(opaque(kPdfRuleColor), 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(rules);
    p.setPen(QPen(opaque(kPdfMarginColor), 1.5, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(kMarginX, 0), QPointF(kMarginX, kPageHeight));
}

void drawStroke(QPainter& p, const CommittedStroke& stroke) {
    if (stroke.tool() == BrushTool::eraser || stroke.points().empty()) return;
    const QPainterPath path = buildInkStrokePath(stroke.points(), 1.0);
    if (path.isEmpty()) return;
    // Only a change of opacity costs the writer a new graphics state.
    const double opacity = std::clamp(stroke.opacity(), 0.0, 1.0);
    if (p.opacity() != opacity) p.setOpacity(opacity);
    p.fillPath(path, opaque(stroke.color()));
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
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (withPaper) drawPaper(p);
    p.setPen(Qt::NoPen);
    if (strokes) {
        // Highlighter first so it lies under the writing.
        for (const auto& s : *strokes)
            if (s->tool() == BrushTool::highlighter) drawStroke(p, *s);
        for (const auto& s : *strokes)
            if (s->tool() != BrushTool::highlighter) drawStroke(p, *s);
    }
    p.restore();
}

QCoro::Task<void> writeNotebookPdf(QIODevice& out, QString title, bool withPaper, int pageCount,
                                   PdfPageSource pageInk) {
    QPdfWriter writer(&out);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Quirn"));
    writer.setResolution(72); // one painter unit = one point = one page unit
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
        drawNotebookPage(painter, ink, withPaper);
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
