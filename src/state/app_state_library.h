#pragma once
// AppStateLibrary: the notebook library of AppState. It lists the notebooks of the library folder
// through the native store, keeps the one open notebook, and opens, creates, deletes, renames,
// recolours and duplicates notebooks. The store keeps one document open at a time; every path that
// closes or replaces it first runs the notebook-switch reset, which empties every per-page cache
// the other extensions registered (addSwitchReset).
//
// Before the document closes, the ink writes still in flight are waited for: a stroke undone while
// its save was pending is then deleted from the old document instead of coming back on reopen.
//
// A notebook that fails to open (the file or the ink of its page cannot be read) is closed again
// at once, so nothing is written into it and it does not become the last opened one; the notebook
// open before it comes back (when there was one), a notice says what failed, and the failure still
// reaches the caller. At start-up a damaged notebook never stops the library: the next notebook
// that opens is taken, else a fresh "Scratchpad". A file that failed stays known as damaged, with
// why, across starts (until it opens or changes on disk), so the lists can mark it and the
// student is told of it once.
//
// UI thread only; library operations are not queued against each other.
#include "bridge/records.h"
#include "sync/sync_types.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quirn {

class AppState;

inline constexpr quint32 kDefaultCoverColour = 0xFF6C8EF5u;
inline constexpr char kSeedNotebookName[] = "Scratchpad";
inline constexpr char kFallbackNotebookName[] = "Notebook";
// Why a file in the notebooks folder that the store cannot list is marked.
inline constexpr char kUnreadableWhy[] = "the file could not be read";
inline constexpr char kStoreDeviceLabel[] = "quirn on Windows";

class AppStateLibrary {
public:
    explicit AppStateLibrary(AppState& state);

    // The library as the store last listed it, in the store's order (most recently opened first).
    QList<native::NotebookMetaDto> notebooks;
    std::optional<native::NotebookMetaDto> currentNotebook;
    QList<native::PendingDecisionDto> pendingPageDecisions;

    // Start-up: lists the library at `root` (seeding "Scratchpad" when empty) and opens the first
    // notebook that opens, else a new "Scratchpad". Fails only when the library cannot be listed
    // or no notebook at all can be opened or made.
    QCoro::Task<void> openLibrary(QString root);
    // Notebook files of the library folder that the store could not list (unreadable or damaged),
    // as found by the last openLibrary.
    const QStringList& unreadableFiles() const { return unreadable_; }
    // Why the notebook file at `path` could not be opened when it last failed ("the file is
    // damaged"), empty when it is not known damaged. A damaged file stays marked across starts
    // until it opens or changes on disk; the student is told of it once, by the notice.
    QString damageOf(const QString& path) const;
    // The last notice for the student about the library (a notebook that could not be opened), and
    // a count that grows with each new notice so a view shows each one once.
    const QString& notice() const { return notice_; }
    quint64 noticeSerial() const { return noticeSerial_; }
    // The folder openLibrary was last given (empty before); the library's real location.
    const QString& libraryRoot() const { return root_; }
    // Whether the store holds an open document.
    bool documentOpen() const { return documentOpen_; }

    QCoro::Task<void> openNotebook(native::NotebookMetaDto nb);
    QCoro::Task<void> createNotebook(quint32 colour, QString name, QString subject);
    QCoro::Task<void> deleteNotebook(QString id);
    QCoro::Task<void> renameNotebook(QString id, QString name);
    QCoro::Task<void> setNotebookColor(QString id, quint32 colour);
    QCoro::Task<native::NotebookMetaDto> duplicateNotebook(QString id);

    void markNotebookDirty();
    // Before the notebook folder moves: checkpoint (a failure is logged and rethrown as the answer
    // false), reset, close. Answers whether the checkpoint succeeded; the store is closed either way.
    QCoro::Task<bool> closeForMigration();
    // Before the application quits: waits for the ink still being written (a failed write is tried
    // once more) and answers how many strokes the store still does not hold. Closes nothing.
    QCoro::Task<int> saveBeforeQuit();
    // The last step of quitting: checkpoints the open notebook into its file and closes it, so no
    // "-wal" is left beside it. Never fails (a failed checkpoint is logged; the close still
    // folds the log into the file).
    QCoro::Task<void> closeForQuit();
    QCoro::Task<void> reloadOpenDocument();
    QCoro::Task<void> refreshPendingDecisions();
    QCoro::Task<void> resolvePageDecision(QString pageId, bool keep);

    QString notebookNameFor(const QString& id) const;
    QStringList syncableNotebookIds() const;
    bool canImportNotebook() const { return true; }
    QString nameForImport(const QString& name) const;
    QCoro::Task<bool> writeNotebookBytes(QString id, QByteArray bytes);
    // Adds a notebook received from sync under a name no notebook has ("Maths 2" .. "Maths 49",
    // else the name itself), writes its bytes over the new file and relists; the import is not
    // opened. Answers the new notebook's id; failures reach the caller.
    QCoro::Task<QString> importNotebook(IncomingNotebook incoming);

    // The page to show when a notebook opens: its remembered page when "Remember last page" is on.
    int recallLastPage() const;

    // --- hooks of the other extensions --------------------------------------------------------
    // Runs on every notebook switch, before the store closes: empties one extension's per-page state.
    void addSwitchReset(std::function<void()> reset) { resets_.push_back(std::move(reset)); }
    // Waited for before the open document closes, ahead of its ink (the tutor's board recording
    // is saved into the notebook it was drawn beside).
    void addCloseSettle(std::function<QCoro::Task<void>()> settle) { settles_.push_back(std::move(settle)); }
    // Loads and shows a page of the open document; by default only sets currentPage.
    std::function<QCoro::Task<void>(int page)> pageLoader;
    // The tutor, told of each switch while it is connected.
    std::function<bool()> tutorConnected;
    std::function<void(const QString& text)> sendTutorText;
    // The sync engine's dirty mark and its contested-page list (absent: no engine).
    std::function<void(const QString& id)> syncMarkDirty;
    std::function<void(const QString& pageId)> syncForgetContested;

    // How many switch resets ran (for late page loads to notice that they are stale).
    quint64 switchGeneration() const { return generation_; }

private:
    // Waits until the open notebook's ink writes have been answered, so that no answer of the old
    // document is dropped by the reset or lands in the next one.
    QCoro::Task<void> settleInk();
    void resetForNotebookSwitch();
    void closeDocument();
    QCoro::Task<void> openDocument(const native::NotebookMetaDto& nb);
    QCoro::Task<void> loadPage(int page);
    QCoro::Task<void> seedDefaultLibrary();
    QCoro::Task<void> refreshLibrary(bool syncCurrent);
    void setNotice(const QString& text);
    void findUnreadableFiles();
    // The damaged files as kept in the preferences; entries whose file is gone or changed drop.
    void loadDamage();
    void saveDamage() const;
    // Whether the file was already marked, unchanged, with this reason (so the student was told).
    bool damageKnown(const QString& path, const QString& why) const;
    void markDamaged(const QString& path, const QString& why);
    void clearDamage(const QString& path);

    struct Damage {
        qint64 size = 0;
        qint64 modified = 0;
        QString why;
    };

    AppState& state_;
    QString root_;
    bool documentOpen_ = false;
    quint64 generation_ = 0;
    std::vector<std::function<void()>> resets_;
    std::vector<std::function<QCoro::Task<void>()>> settles_;
    QStringList unreadable_;
    QHash<QString, Damage> damage_; // by absolute file path
    bool quietFailures_ = false;    // start-up: the one notice of openLibrary says it all
    QString notice_;
    quint64 noticeSerial_ = 0;
};

} // namespace quirn
