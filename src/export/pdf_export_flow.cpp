/*
 * Runs the export as one coroutine: the paper question, then the save through the system dialog,
 * then a notice worded from the result. The state is held by reference across both waits, so it
 * must outlive the flow.
 */
#include "export/pdf_export_flow.h"

#include "state/app_state.h"
#include "export/notebook_pdf.h"
#include "notebook/notebook_actions.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace quirn {

std::optional<QString> pdfExportNotice(const PdfExportResult& result) {
    switch (result.status) {
    case PdfExportResult::Status::saved:
        return QStringLiteral("Saved to ") + result.path;
    case PdfExportResult::Status::failed:
        return QStringLiteral("Couldn't save the PDF.");
    case PdfExportResult::Status::cancelled:
        break;
    }
    return std::nullopt;
}

QCoro::Task<void> exportNotebookPdfFlow(QWidget* context, AppState& state) {
    // The widget may be destroyed while the coroutine is suspended; the guarded pointer is then
    // null and the notice is dropped.
    QPointer<QWidget> where(context);
    auto asking = showExportPdfDialog(context);
    const std::optional<bool> withPaper = co_await asking;
    if (!withPaper) co_return;
    auto exporting = exportNotebookAsPdf(state, state.strokes(), *withPaper, systemPdfSaveAsker());
    const PdfExportResult result = co_await exporting;
    const std::optional<QString> notice = pdfExportNotice(result);
    if (notice && where) notifyNotebookAction(where, *notice);
}

} // namespace quirn
