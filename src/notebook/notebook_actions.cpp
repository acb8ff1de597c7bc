#include "notebook/notebook_actions.h"

// Placeholder bodies until the sheet and dialogs land: nothing is created, renamed or deleted.
namespace quirn {

QCoro::Task<bool> showCreateNotebookSheet(QWidget*, AppState&) {
    co_return false;
}
QCoro::Task<void> showRenameNotebookDialog(QWidget*, AppState&, native::NotebookMetaDto) {
    co_return;
}
QCoro::Task<void> showChangeColorDialog(QWidget*, AppState&, native::NotebookMetaDto) {
    co_return;
}
QCoro::Task<bool> showDeleteNotebookDialog(QWidget*, AppState&, native::NotebookMetaDto) {
    co_return false;
}
QCoro::Task<std::optional<bool>> showExportPdfDialog(QWidget*) {
    co_return std::nullopt;
}
void notifyNotebookAction(QWidget*, const QString&) {}

} // namespace quirn
