#pragma once
// The notebook actions: the sheet and dialogs through which the student creates, renames,
// recolours, deletes and exports a notebook. Each takes the calling view (`context`: the dialog's
// parent, and the view whose window shows the notices), runs its dialog and calls the library.
#include "state/app_state.h"
#include "bridge/records.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <stdexcept>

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

// Shows `text` in a bar at the bottom of the context's window for 5 seconds (nothing without a
// window). A later notice replaces one still showing.
void notifyNotebookAction(QWidget* context, const QString& text);
inline constexpr int kNotebookNoticeMs = 5000;

// The filled "Delete" button's red.
inline constexpr quint32 kDeleteRed = 0xFFB81414;

// A library operation this build cannot do; the create sheet shows its message alone.
class UnsupportedOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Couldn't create the notebook — " followed by the error's text.
QString createFailureText(const QString& error);

// For callbacks that cannot wait (the notebook switcher's actions): each starts its action on
// the open notebook (nothing when none is open) and lets it run to its end. A failure that the
// dialog lets through (rename, recolour) is logged; a failed duplicate is logged and noticed.
void startCreateNotebook(QWidget* context, AppState& state);
void startRenameOpenNotebook(QWidget* context, AppState& state);
void startChangeOpenNotebookColour(QWidget* context, AppState& state);
void startDuplicateOpenNotebook(QWidget* context, AppState& state);
void startDeleteOpenNotebook(QWidget* context, AppState& state);

} // namespace quirn
