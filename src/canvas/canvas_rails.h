#pragma once
// CanvasSideRails: the vertical tabs at the top left of the canvas and the one panel they open at a
// time: "Pages" (go to, drag to reorder, duplicate, delete after a confirmation, "Add page") and
// "Links" (the current page's flags: open, remove, "Link" to add one through AddFlagDialog) and,
// once the tutor taught something on the page, "Taught" (its board sessions, newest first: replay,
// continue with the tutor, remove after "Remove what Brio taught?") and, once scripts are placed
// on the page, "Try" (its experiments: a tap opens one). The rails hold no data: every
// list comes from the model (or the `sessions` input) on refresh and every action goes out
// through it.
//
// AddFlagDialog: choose the flag's kind (link, chat, page, book), its label and, for link and
// page, its target. "Add" with a blank label does nothing.
#include "canvas/flag_targets.h"
#include "ink/canvas_model.h"
#include "state/app_state_scripts.h"
#include "whiteboard/board_session.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QFrame;

namespace quirn {

class QuirnTheme;

// The page's final index after a drop from row `from` into list slot `slot` (the gap before row
// `slot`; the row count for the end).
int reorderTargetFor(int from, int slot);

// A board session's row: its title ("Session at 3:40 pm" when it has none) and the line below it
// ("3:40 pm · 12 min · lecture"), the start in the local time zone.
QString sessionClock(const QDateTime& local);
QString sessionRowTitle(const whiteboard::BoardSession& session);
QString sessionRowDetail(const whiteboard::BoardSession& session);
// The question asked before a session is removed.
QString sessionDeleteQuestion(const whiteboard::BoardSession& session);

class AddFlagDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddFlagDialog(QWidget* parent = nullptr);

    FlagKind kind() const { return kind_; }
    void choose(FlagKind kind);
    QToolButton* chip(FlagKind kind) const { return chips_[static_cast<std::size_t>(kind)]; }
    QLineEdit* labelField() const { return label_; }
    QLineEdit* targetField() const { return target_; }
    QLabel* targetCaption() const { return targetCaption_; }
    QPushButton* addButton() const { return add_; }
    // The line under the target that says why a link cannot be added.
    QLabel* targetProblem() const { return problem_; }
    // The flag "Add" made; none while the dialog is open or after "Cancel".
    const std::optional<PageFlag>& result() const { return result_; }

    // Runs the dialog; none when it was dismissed.
    static std::optional<PageFlag> ask(QWidget* parent);

private:
    void tryAdd();

    FlagKind kind_ = FlagKind::link;
    std::array<QToolButton*, 4> chips_{};
    QLineEdit* label_ = nullptr;
    QLabel* targetCaption_ = nullptr;
    QLineEdit* target_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* add_ = nullptr;
    std::optional<PageFlag> result_;
};

class CanvasSideRails : public QWidget {
    Q_OBJECT
public:
    enum class Rail { none, pages, links, sessions, experiments };

    CanvasSideRails(CanvasInkModel& model, QWidget* parent = nullptr);

    void refresh();
    Rail openRail() const { return open_; }
    void toggle(Rail rail);

    QToolButton* tab(Rail rail) const;
    QListWidget* list() const { return list_; }
    QLabel* panelTitle() const { return title_; }
    QLabel* panelCount() const { return count_; }
    QPushButton* addRow() const { return addRow_; }
    // The buttons of a pages row.
    QToolButton* duplicateButton(int page) const;
    QToolButton* deleteButton(int page) const;
    QToolButton* removeFlagButton(int index) const;
    // The buttons of a session row (rows count from the top, newest session first).
    QToolButton* continueSessionButton(int row) const;
    QToolButton* deleteSessionButton(int row) const;
    QSize sizeHint() const override;

    // Runs when a row of the list is tapped / reordered; exposed so the drop can be driven.
    void activateRow(int row);
    void rowDropped(int from, int slot);

    // Go to a page (the canvas scrolls there).
    std::function<void(int page)> goToPage;
    // Asked before a page is deleted; true deletes. Defaults to the "Delete page?" dialog.
    std::function<bool(int page)> confirmDelete;
    // Asked for a new flag. Defaults to AddFlagDialog.
    std::function<std::optional<PageFlag>()> askFlag;
    // What opening a flag does (web address, chat, page, book notice).
    std::function<void(const FlagOpen&)> openFlag;
    // The board sessions of the current page, in stored order (unset: none).
    std::function<std::vector<whiteboard::BoardSession>()> sessions;
    std::function<void(const whiteboard::BoardSession&)> openSession, continueSession, deleteSession;
    // Asked before a session is removed; true removes. Defaults to the "Remove what Brio taught?" dialog.
    std::function<bool(const whiteboard::BoardSession&)> confirmDeleteSession;
    // The experiments placed on the current page, in stored order (unset: none), and what a tap
    // on one does.
    std::function<std::vector<ScriptOnPage>()> experiments;
    std::function<void(const ScriptOnPage&)> openExperiment;
    // A placed script's row text: its title trimmed, "Experiment" when that is empty.
    static QString experimentRowTitle(const ScriptOnPage& script);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildList();
    void rebuildSessions();
    void rebuildExperiments();
    void placeTabs();
    std::vector<QToolButton*> shownTabs() const;
    void placePanel();
    void applyPalette();
    void followTheme();

    CanvasInkModel& model_;
    Rail open_ = Rail::none;
    QToolButton* pagesTab_ = nullptr;
    QToolButton* linksTab_ = nullptr;
    QToolButton* sessionsTab_ = nullptr;
    QToolButton* experimentsTab_ = nullptr;
    QFrame* panel_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* addRow_ = nullptr;
    QLabel* empty_ = nullptr;
    QFrame* divider_ = nullptr;
    QPointer<QuirnTheme> theme_;
    QMetaObject::Connection themeConnection_;
    int shownCount_ = -1;
    int shownCurrent_ = -1;
    std::vector<PageFlag> shownFlags_;
    std::vector<whiteboard::BoardSession> shownSessions_; // newest first
    QStringList shownSessionKeys_;
    std::vector<ScriptOnPage> shownExperiments_;
    QStringList shownExperimentKeys_;
};

} // namespace quirn
