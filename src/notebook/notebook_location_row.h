#pragma once
// The preferences window's row for the notebook folder: it names the folder the notebooks are in,
// and moves them to another folder ("Change…") or back to the data folder ("Default"). A move
// closes the store, copies and checks every notebook file (LibraryMigration), records the new
// folder and then holds the application in a restart dialog that cannot be dismissed, since the
// notebooks reopen only at the next start.
//
// The current folder is where the library was really opened from: when the chosen folder no
// longer existed at start-up that is the data folder, and a move takes the notebooks from there.
// A move that the row outlives (the window closed meanwhile) still records its folder and shows
// the restart dialog over the window.
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quirn {

class AppState;

class NotebookLocationRow : public QWidget {
public:
    // What the preferences window gives the row, read from AppState and the preference.
    struct Location {
        QString current;       // the folder the notebooks are in now
        QString defaultFolder; // the data folder
        bool chosen = false;   // whether a folder of the student's own is recorded
    };
    static Location locationOf(AppState& state);

    NotebookLocationRow(PalettePtr palette, AppState& state, Location location, QWidget* parent = nullptr);

    // The system folder picker by default; none when cancelled.
    using FolderPicker = std::function<std::optional<QString>(QWidget* parent, const QString& title)>;
    void setFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }
    // relaunchApp() by default.
    void setRelaunch(std::function<void()> relaunch) { relaunch_ = std::move(relaunch); }

    bool busy() const { return busy_; }
    QString statusText() const;
    QString folderText() const;
    QPushButton* changeButton() const { return change_; }
    QPushButton* defaultButton() const { return default_; }

    // What "Change…" and "Default" run; the buttons start them.
    QCoro::Task<void> pick();
    QCoro::Task<void> resetToDefault();

    static constexpr char kPickerTitle[] = "Where should quirn keep your notebooks?";

private:
    QCoro::Task<void> migrate(QString folder);
    // Moves the notebooks to `target` (`back`: to the default folder), then asks for the restart.
    QCoro::Task<void> moveNotebooks(QString target, bool back);
    QCoro::Task<bool> confirmSynced(QString service, QString folder);
    void setBusy(const QString& status);
    void setStatus(const QString& status);
    void showRestart(const QString& message);
    bool onScreen() const { return isVisible(); }

    PalettePtr palette_;
    AppState& state_;
    Location location_;
    bool busy_ = false;
    FolderPicker picker_;
    std::function<void()> relaunch_;
    QPointer<QWidget> window_;

    QLabel* folder_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* default_ = nullptr;
    QPushButton* change_ = nullptr;
};

// The restart dialog's whole text for `message`.
QString restartDialogText(const QString& message);

} // namespace quirn
