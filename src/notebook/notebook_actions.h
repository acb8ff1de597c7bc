#pragma once
// The notebook actions: the sheet and dialogs through which the student creates, renames,
// recolours, deletes and exports a notebook. Each takes the calling view (`context`: the dialog's
// parent, and the view whose window shows the notices), runs its dialog and calls the library.
#include "app/state/app_state.h"
#include "bridge/records.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

class QWidget;

namespace quirn {

// The eight cover colours offered wherever a cover is chosen, in order; the first is the default.
inline constexpr std::array<quint32, 8> kCoverPalette{0xFF6C8EF5, 0xFFEF6C6C, 0xFFF5A65A, 0xFF52B788,
                                                      0xFF6CA9C4, 0xFFA86CC4, 0xFFE07A9C, 0xFF6F7A85};

// True when a notebook was created and opened.
QCoro::Task<bool> showCreateNotebookSheet(QWidget* context, AppState& state);
QCoro::Task<void> showRenameNotebookDialog(QWidget* context, AppState& state, native::NotebookMetaDto notebook);
QCoro::Task<void> showChangeColorDialog(QWidget* context, AppState& state, native::NotebookMetaDto notebook);
// True when the notebook was deleted.
QCoro::Task<bool> showDeleteNotebookDialog(QWidget* context, AppState& state, native::NotebookMetaDto notebook);
// True for "With paper", false for "Ink only", none when cancelled.
QCoro::Task<std::optional<bool>> showExportPdfDialog(QWidget* context);

// Shows `text` in a bar at the bottom of the context's window for 5 seconds.
void notifyNotebookAction(QWidget* context, const QString& text);

} // namespace quirn
