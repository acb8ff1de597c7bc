#pragma once
// Notebook PDF export: every page of the open notebook as one 768 x 1024 pt PDF page, the ink as
// filled vector outlines on the ruled paper ("With paper") or alone ("Ink only"). Pages are read
// and drawn one at a time, so memory stays flat however long the notebook is; the file is written
// through a QSaveFile, so a failed export never leaves a half-written PDF over an older one.
#include "ink/ink_types.h"
#include "ink/stroke_record.h"

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QPainterPath>

#include <qcoro/qcorotask.h>

#include <functional>
#include <span>
#include <vector>

class QIODevice;
class QPainter;

namespace quirn {

class AppState;
class AppStateStrokes;

inline constexpr Argb kPdfPaperColor = 0xFFF1EBDD;
inline constexpr Argb kPdfRuleColor = 0xFFDCD2BE;
inline constexpr Argb kPdfMarginColor = 0xFFCBA69C;

// A file name stem safe on every desktop: characters Windows refuses become "-", white space is
// folded, leading dots go; "Notebook" when nothing is left.
QString fileSafeName(const QString& title);
// The name the save dialog suggests: "<stem>.pdf", or "<stem> (ink only).pdf".
QString suggestedPdfName(const QString& title, bool withPaper);
// The folder the save dialog starts in: the documents folder, else the home folder.
QString pdfSaveFolder();

// The outline polygon as the PDF gets it: points within a tenth of a unit of the line through
// their neighbours dropped, the tips kept, coordinates on a tenth-of-a-unit grid.
std::vector<QPointF> simplifiedPdfOutline(std::span<const QPointF> outline);
// Painter units per point (and page unit) inside the PDF writer.
inline constexpr double kPdfUnitsPerPoint = 10.0;
// One stroke's filled shape for the PDF, in page units times `unit`: a circle of at least 0.4
// units for a dot, else the simplified outline traced as the screen traces it (the curve through
// the midpoints of its edges), written as cubics that each follow several pieces of that curve
// within 0.15 units (whole numbers at kPdfUnitsPerPoint).
QPainterPath pdfStrokePath(std::span<const SP> points, double unit = 1.0);
// A highlighter stroke's shape for the PDF: the one the screen fills, at `unit` per page unit
// (on the writer's grid at kPdfUnitsPerPoint).
QPainterPath pdfHighlighterPath(std::span<const SP> points, double unit = 1.0);

// Draws one page in page units (the painter maps one page unit to one of its units): the paper
// and its ruling when asked, then the highlighter ink, then all other ink.
void drawNotebookPage(QPainter& painter, const StrokeList& strokes, bool withPaper);

// One page's strokes, read when the export reaches it (a null list is an empty page).
using PdfPageSource = std::function<QCoro::Task<StrokeList>(int page)>;

// A page of the open document as the export reads one that is not in memory: the store's records
// read back as reloaded ink is, kept only for the page.
QCoro::Task<StrokeList> readStoredPageInk(int page);

// Writes the PDF into `out` (already open for writing). Throws on a writer failure; a page
// source's exception passes through.
QCoro::Task<void> writeNotebookPdf(QIODevice& out, QString title, bool withPaper, int pageCount, PdfPageSource pageInk);

// Writes the PDF to `path`; the file appears only when the whole export succeeded. Throws on any
// failure.
QCoro::Task<void> saveNotebookPdf(QString path, QString title, bool withPaper, int pageCount, PdfPageSource pageInk);

struct PdfExportResult {
    enum class Status { saved, cancelled, failed };
    Status status = Status::failed;
    QString path; // saved: where the file went
};

// Asks where to save: the dialog's title and the suggested file name; an empty answer cancels.
using PdfSaveAsker = std::function<QString(const QString& dialogTitle, const QString& suggestedName)>;
// The system save dialog, limited to PDF files.
PdfSaveAsker systemPdfSaveAsker();

// The whole export of the open notebook: pages in memory as they are, the others read from the
// store and dropped again. Cancelling the dialog is not a failure; failures are logged under
// "Export".
QCoro::Task<PdfExportResult> exportNotebookAsPdf(AppState& state, AppStateStrokes& strokes, bool withPaper,
                                                 PdfSaveAsker ask);

} // namespace quirn
