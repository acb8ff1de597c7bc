#pragma once
// The PDF export as the student starts it from the canvas or the notebook switcher: ask "With
// paper" or "Ink only", ask where to save, write the file and say where it went. A cancelled save
// dialog is a change of mind, not a failure: nothing is said then.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace quirn {

class AppState;
struct PdfExportResult;

// The notice the export ends with, or none (cancelled).
std::optional<QString> pdfExportNotice(const PdfExportResult& result);

QCoro::Task<void> exportNotebookPdfFlow(QWidget* context, AppState& state);

} // namespace quirn
