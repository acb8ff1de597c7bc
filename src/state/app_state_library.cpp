/*
 * Opens, switches, creates, imports, deletes and closes notebooks, and keeps the notebook list,
 * the one open document and the record of damaged files in step. A switch runs through
 * openNotebook, which has openDocument save pending ink, close the old document and open the new
 * one, then loads a page. Ink must be settled before closeDocument, since closing runs the
 * registered resets that drop per-notebook state. Closing also raises the switch generation, by
 * which work that was waiting on the store can tell that its notebook is gone.
 */
#include "state/app_state_library.h"

#include "bridge/api/library_api.h"
#include "bridge/api/storage_api.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace quirn {

namespace {

// Rethrows the stored exception to get at its text; something thrown that is not a std::exception
// gives "unknown error".
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// What the notice says about a notebook that failed to open. The store's own text carries the
// file's path and the database's internals ("*** in database main *** Page 17: ..."), which mean
// nothing to a student; that detail goes to the log, and the notice keeps to what happened.
// Replaces a notebook's file with whole new bytes. The store is closed on it by now, so any "-wal"
// or "-shm" beside it is left over (a crash, an old copy) and belongs to the old file: SQLite would
// replay that log over the new bytes and corrupt them, so both go first.
QCoro::Task<void> replaceNotebookFile(QString path, QByteArray bytes) {
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        // A leftover that cannot be removed stops the replacement here, before the notebook file
        // itself has been touched.
        if (QFileInfo::exists(side) && !QFile::remove(side))
            throw std::runtime_error(
                QStringLiteral("could not remove the old %1 beside the notebook").arg(side).toStdString());
    }
    auto writing = writeFileBytes(path, bytes);
    co_await writing;
}

// Maps a store error to a short phrase by searching for known words, damage first, so "database
// disk image is malformed" gives "the file is damaged". The phrase is also stored with the damage
// mark and compared at the next start, so rewording one makes already reported notebooks be
// reported once more.
QString reasonForStudent(const QString& detail) {
    static const char* const kDamageMarks[] = {"damaged", "malformed", "corrupt", "not a database", "btree"};
    for (const char* mark : kDamageMarks)
        if (detail.contains(QLatin1String(mark), Qt::CaseInsensitive)) return QStringLiteral("the file is damaged");
    if (detail.contains(QLatin1String("locked"), Qt::CaseInsensitive) ||
        detail.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return QStringLiteral("the file is in use by another program");
    if (detail.contains(QLatin1String("permission"), Qt::CaseInsensitive) ||
        detail.contains(QLatin1String("read-only"), Qt::CaseInsensitive) ||
        detail.contains(QLatin1String("readonly"), Qt::CaseInsensitive))
        return QStringLiteral("the file can't be read or written");
    if (detail.contains(QLatin1String("no such file"), Qt::CaseInsensitive) ||
        detail.contains(QLatin1String("unable to open"), Qt::CaseInsensitive))
        return QStringLiteral("the file is missing");
    // Anything else: the first line, short enough for a notice.
    QString text = detail.section(QLatin1Char('\n'), 0, 0).trimmed();
    // 119 characters plus the ellipsis make 120; a text of exactly 120 stays whole.
    if (text.size() > 120) text = text.left(119) + QChar(0x2026);
    return text.isEmpty() ? QStringLiteral("something went wrong") : text;
}

// Damage marks are keyed by this form, so a relative and an absolute spelling of one path share
// one mark.
QString absolutePath(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

// What a notebook file is now: its size and last change, so a mark drops once the file changes.
std::pair<qint64, qint64> fileStamp(const QString& path) {
    const QFileInfo info(path);
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

AppStateLibrary::AppStateLibrary(AppState& state) : state_(state) {}

// Rebuilds the damage marks from the preferences, keeping those whose file still has the size and
// change time it had when marked. A missing or non-object value leaves the list empty.
void AppStateLibrary::loadDamage() {
    damage_.clear();
    PreferenceStore* store = state_.prefs();
    if (!store) return;
    const std::optional<nlohmann::json> stored = prefs::readJson(*store, prefs::keyName(prefs::kDamagedNotebooks.key));
    if (!stored || !stored->is_object()) return;
    bool dropped = false;
    for (const auto& [path, entry] : stored->items()) {
        const QString file = QString::fromStdString(path);
        if (!entry.is_object() || !entry.value("why", nlohmann::json()).is_string()) {
            dropped = true;
            continue;
        }
        Damage d;
        // A missing number becomes -1, which no existing file has as its size, so such an entry is
        // dropped by the stamp check below.
        d.size = entry.value("size", qint64(-1));
        d.modified = entry.value("modified", qint64(-1));
        d.why = QString::fromStdString(entry["why"].get<std::string>());
        if (!QFileInfo::exists(file) || fileStamp(file) != std::pair{d.size, d.modified}) {
            dropped = true; // gone, or put right or replaced since: it is tried afresh
            continue;
        }
        damage_.insert(file, d);
    }
    // Written back only when an entry was dropped, so a plain start does not touch the
    // preferences.
    if (dropped) saveDamage();
}

void AppStateLibrary::saveDamage() const {
    PreferenceStore* store = state_.prefs();
    if (!store) return;
    nlohmann::json all = nlohmann::json::object();
    for (auto it = damage_.begin(); it != damage_.end(); ++it)
        all[it.key().toStdString()] = {{"size", it->size}, {"modified", it->modified}, {"why", it->why.toStdString()}};
    prefs::writeJson(*store, prefs::keyName(prefs::kDamagedNotebooks.key), all);
}

// Answers the stored reason, empty when there is none, without looking at the file again;
// damageKnown is the one that also compares the stamp.
QString AppStateLibrary::damageOf(const QString& path) const {
    if (path.isEmpty()) return {};
    const auto it = damage_.find(absolutePath(path));
    return it == damage_.end() ? QString() : it->why;
}

// True when the file is already marked for this same reason and has not changed since, which means
// the student has been told.
bool AppStateLibrary::damageKnown(const QString& path, const QString& why) const {
    const auto it = damage_.find(absolutePath(path));
    return it != damage_.end() && it->why == why && fileStamp(path) == std::pair{it->size, it->modified};
}

// Stamps the file as it is now. If it later grows from 4096 to 8192 bytes, the stamps differ and
// the next loadDamage forgets the mark.
void AppStateLibrary::markDamaged(const QString& path, const QString& why) {
    if (path.isEmpty()) return;
    const auto [size, modified] = fileStamp(path);
    damage_.insert(absolutePath(path), Damage{size, modified, why});
    saveDamage();
}

void AppStateLibrary::clearDamage(const QString& path) {
    if (path.isEmpty() || damage_.remove(absolutePath(path)) == 0) return;
    saveDamage();
}

// Gets unsaved work into the store before the document closes. The registered settle steps run
// first, one after another, and one that throws is logged so that the rest and the strokes still
// get their turn. It returns even when ink remains unsaved, so a caller that must know has to ask
// hasPendingWrites afterwards, as saveBeforeQuit does.
QCoro::Task<void> AppStateLibrary::settleInk() {
    for (const auto& settle : settles_) {
        try {
            auto settling = settle();
            co_await settling;
        } catch (const std::exception& error) {
            Log::w(QStringLiteral("Storage"), QStringLiteral("closing a notebook before its board was saved"), error);
        }
    }
    AppStateStrokes& strokes = state_.strokes();
    auto settling = strokes.settle();
    co_await settling;
    if (!strokes.hasPendingWrites()) co_return;
    // Writes that failed earlier get one more try before their document closes.
    strokes.engine().retryFailedWrites();
    // Waits for the retried writes. If they fail again the close still goes on, and the log
    // records why.
    auto retrying = strokes.settle();
    co_await retrying;
    if (strokes.hasPendingWrites())
        Log::w(QStringLiteral("Storage"), QStringLiteral("closing a notebook with ink that could not be saved"),
               strokes.writeFailure());
}

// Raises the generation before the resets run, so whatever a reset sets off already sees the new
// value. The page count and current page drop to 0 after the resets, which therefore still see the
// old ones.
void AppStateLibrary::resetForNotebookSwitch() {
    ++generation_;
    for (const auto& reset : resets_) reset();
    state_.pageCount = 0;
    state_.currentPage = 0;
}

// Drops the per-notebook state first and closes the store last. It does not wait for ink, so
// callers with an open document settle that beforehand. `currentNotebook` is left alone, which
// lets reloadOpenDocument find the file again.
void AppStateLibrary::closeDocument() {
    resetForNotebookSwitch();
    native::storageClose();
    documentOpen_ = false;
}

// Replaces the open document without loading a page. `currentNotebook` changes only once the store
// has opened the file; if that throws, nothing is open and the old value still stands, which
// openNotebook then clears. The page count has to be set here because recallLastPage clamps
// against it.
QCoro::Task<void> AppStateLibrary::openDocument(const native::NotebookMetaDto& nb) {
    if (documentOpen_) {
        auto settling = settleInk();
        co_await settling;
    }
    closeDocument();
    auto opening = native::storageOpen(nb.path);
    const quint32 count = co_await opening;
    documentOpen_ = true;
    state_.pageCount = int(count);
    currentNotebook = nb;
}

// Hands over to the page loader when one is set; without one only the current page number changes
// and no content is read.
QCoro::Task<void> AppStateLibrary::loadPage(int page) {
    if (pageLoader) {
        auto loading = pageLoader(page);
        co_await loading;
    } else {
        state_.currentPage = page;
    }
}

// Brings the library up at start: lists the notebooks, seeds one when there are none, opens the
// first that will open, and gathers what went wrong into a single notice. Damage marks are loaded
// before any opening, because they decide which failures are news. It throws when even a fresh
// notebook cannot be created or opened.
QCoro::Task<void> AppStateLibrary::openLibrary(QString root) {
    root_ = root;
    auto opening = native::libraryOpen(root);
    notebooks = co_await opening;
    loadDamage();
    findUnreadableFiles();
    if (notebooks.isEmpty()) {
        auto seeding = seedDefaultLibrary();
        co_await seeding;
    }
    if (notebooks.isEmpty()) throw std::runtime_error("the library is still empty after creating a notebook");

    // The most recently opened first; one that cannot be opened must not keep the student from
    // the others, so the next one is tried.
    // Each damaged notebook is told of once: one the student was told of before, unchanged since,
    // fails in silence (the lists mark it).
    QStringList failed;
    // A copy, because openNotebook can replace `notebooks` while this loop is walking it.
    const QList<native::NotebookMetaDto> candidates = notebooks;
    // Keeps openNotebook from raising its own notice for each failure; they are joined into one
    // below.
    quietFailures_ = true;
    for (const native::NotebookMetaDto& nb : candidates) {
        // Read before the attempt, since a failing openNotebook overwrites the mark with the new
        // reason.
        const QString knownWhy = damageOf(nb.path);
        try {
            auto openingOne = openNotebook(nb);
            co_await openingOne;
            break;
        } catch (const std::exception& error) {
            const QString why = reasonForStudent(errorText(error));
            if (knownWhy != why) failed << QStringLiteral("\u201c%1\u201d (%2)").arg(nb.name, why);
        }
    }
    quietFailures_ = false;
    if (!documentOpen_) {
        // Not one opens: a fresh notebook to write in. The damaged files stay as they are.
        auto creating = native::libraryCreate(QString::fromLatin1(kSeedNotebookName), kDefaultCoverColour, QString());
        const native::NotebookMetaDto fresh = co_await creating;
        auto listing = native::libraryList();
        notebooks = co_await listing;
        auto openingFresh = openNotebook(fresh);
        co_await openingFresh;
    }

    // With one new failure this reads, for example: Couldn't open “Algebra” (the file is damaged).
    // Opened “Physics” instead. Its file is kept as it was.
    QStringList notice;
    if (!failed.isEmpty()) {
        notice << QStringLiteral("Couldn't open %1.").arg(failed.join(QStringLiteral("; ")));
        if (currentNotebook) notice << QStringLiteral("Opened \u201c%1\u201d instead.").arg(currentNotebook->name);
        notice << (failed.size() == 1 ? QStringLiteral("Its file is kept as it was.")
                                      : QStringLiteral("Their files are kept as they were."));
    }
    // Files the store cannot even list, each told of once too.
    QStringList untold;
    const QDir folder(QDir(root_).filePath(QStringLiteral("notebooks")));
    for (const QString& name : unreadable_) {
        const QString path = folder.filePath(name);
        // Files marked at an earlier start and unchanged since stay out of the notice; the others
        // are marked now, so the next start is quiet about them.
        if (damageKnown(path, QString::fromLatin1(kUnreadableWhy))) continue;
        markDamaged(path, QString::fromLatin1(kUnreadableWhy));
        untold << name;
    }
    if (untold.size() == 1)
        notice << QStringLiteral("A notebook file could not be read and is left as it is: %1.").arg(untold.first());
    else if (untold.size() > 1)
        notice << QStringLiteral("%1 notebook files could not be read and are left as they are: %2.")
                      .arg(untold.size())
                      .arg(untold.join(QStringLiteral(", ")));
    if (!notice.isEmpty()) {
        setNotice(notice.join(QLatin1Char(' ')));
        state_.notifyListeners();
    }
}

// Collects the .quirn files in the notebooks folder that the store did not list. It compares
// against `notebooks`, so the list must be fresh when this runs.
void AppStateLibrary::findUnreadableFiles() {
    unreadable_.clear();
    const QDir dir(QDir(root_).filePath(QStringLiteral("notebooks")));
    if (!dir.exists()) return;
    QSet<QString> listed;
    // Canonical paths make two routes to one file, such as through a symbolic link, compare equal.
    for (const auto& nb : notebooks) listed.insert(QFileInfo(nb.path).canonicalFilePath());
    const QStringList files = dir.entryList({QStringLiteral("*.quirn")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        if (name.startsWith(QLatin1Char('.'))) continue;
        if (listed.contains(QFileInfo(dir.filePath(name)).canonicalFilePath())) continue;
        unreadable_ << name;
        Log::w("Library", "a notebook file could not be read and is left out", dir.filePath(name));
    }
}

// The serial rises even when the text is the same as before, so a repeated failure can be told
// from the old notice.
void AppStateLibrary::setNotice(const QString& text) {
    notice_ = text;
    ++noticeSerial_;
}

// Creates the starter notebook and lists again, but does not open it; that is left to the caller.
QCoro::Task<void> AppStateLibrary::seedDefaultLibrary() {
    auto creating = native::libraryCreate(QString::fromLatin1(kSeedNotebookName), kDefaultCoverColour, QString());
    co_await creating;
    auto listing = native::libraryList();
    notebooks = co_await listing;
}

// Switches to a notebook, or puts things back when that fails. On failure the broken document is
// closed, the previous notebook is reopened, the file is marked damaged, listeners are notified,
// and the original error is thrown on. A caller that catches it may therefore find the previous
// notebook open, or none.
QCoro::Task<void> AppStateLibrary::openNotebook(native::NotebookMetaDto nb) {
    // Taken only while a document is open; otherwise there is nothing to go back to.
    const std::optional<native::NotebookMetaDto> previous = documentOpen_ ? currentNotebook : std::nullopt;
    std::exception_ptr failure;
    try {
        auto opening = openDocument(nb);
        co_await opening;
        // The page is read before the notebook counts as opened: ink that cannot be read fails
        // the open like a file that cannot be read.
        auto loading = loadPage(recallLastPage());
        co_await loading;
    } catch (...) {
        // Kept for later, because C++ does not allow co_await inside a catch handler and the
        // recovery below has to wait on the store.
        failure = std::current_exception();
    }
    if (failure) {
        const QString reason = failureText(failure);
        Log::w("Library", "could not open a notebook", nb.name + QStringLiteral(": ") + reason);
        // Nothing more may reach the file that failed: the next stroke would land in it.
        if (documentOpen_ && currentNotebook && currentNotebook->path == nb.path) closeDocument();
        // openDocument may have closed the old document before it failed, leaving a current
        // notebook that is no longer open.
        if (!documentOpen_) currentNotebook.reset();
        // Bring back what was open, so the student keeps a working notebook under the error.
        if (previous && previous->path != nb.path) {
            try {
                auto reopening = openDocument(*previous);
                co_await reopening;
                auto loading = loadPage(recallLastPage());
                co_await loading;
            } catch (const std::exception& error) {
                // A second failure is only logged. The caller gets the first one, which is about
                // the notebook it asked for.
                Log::w("Library", "could not reopen the previous notebook", error);
                if (documentOpen_) closeDocument();
                currentNotebook.reset();
            }
        }
        const QString name = nb.name.isEmpty() ? QString::fromLatin1(kFallbackNotebookName) : nb.name;
        const QString why = reasonForStudent(reason);
        // Marked even when notices are held back, so openLibrary and the lists can still see the
        // reason.
        markDamaged(nb.path, why);
        if (!quietFailures_)
            setNotice(QStringLiteral("Couldn't open \u201c%1\u201d: %2. Its file is kept as it was.").arg(name, why));
        state_.notifyListeners();
        std::rethrow_exception(failure);
    }
    // Ink was read as well by now, so an older damage mark no longer holds.
    clearDamage(nb.path);

    // The list is read again after marking, so `notebooks` reflects this opening.
    if (!nb.id.isEmpty()) {
        auto marking = native::libraryMarkOpened(nb.id);
        co_await marking;
        auto listing = native::libraryList();
        notebooks = co_await listing;
    }
    // Sent only after the switch has succeeded, so a failed open is never announced to the tutor.
    if (tutorConnected && tutorConnected() && sendTutorText)
        sendTutorText(QStringLiteral("[Switching to notebook: ") + nb.name + QLatin1Char(']'));
    state_.notifyListeners();
}

// Creates, lists, then opens. If the opening fails, the new notebook stays in the list and the
// error reaches the caller.
QCoro::Task<void> AppStateLibrary::createNotebook(quint32 colour, QString name, QString subject) {
    auto creating = native::libraryCreate(name, colour, subject);
    const native::NotebookMetaDto nb = co_await creating;
    auto listing = native::libraryList();
    notebooks = co_await listing;
    auto opening = openNotebook(nb);
    co_await opening;
}

// Deletes a notebook, closing it first when it is the open one so that the store lets go of its
// file. When the delete fails, the notebook is opened again and the error thrown on. When it
// succeeds and the notebook was open, the first one in the list takes its place.
QCoro::Task<void> AppStateLibrary::deleteNotebook(QString id) {
    const bool wasOpen = currentNotebook && currentNotebook->id == id;
    // This and the path below are copied now, because `currentNotebook` is reset and the list
    // replaced before they are needed.
    const std::optional<native::NotebookMetaDto> previous = currentNotebook;
    std::optional<QString> deletedPath;
    for (const auto& nb : notebooks)
        if (nb.id == id) deletedPath = nb.path;
    if (wasOpen) {
        auto settling = settleInk();
        co_await settling;
        closeDocument();
        currentNotebook.reset();
    }
    std::exception_ptr failure;
    try {
        auto deleting = native::libraryDelete(id);
        co_await deleting;
    } catch (const std::exception& error) {
        Log::w("Library", "could not delete a notebook", error);
        // Held until after the handler, where reopening the notebook can be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        if (wasOpen && previous) {
            auto reopening = openNotebook(*previous);
            co_await reopening;
        }
        std::rethrow_exception(failure);
    }
    if (deletedPath) clearDamage(*deletedPath);
    auto listing = native::libraryList();
    notebooks = co_await listing;
    if (wasOpen) {
        // Deleting the last notebook seeds a new one, so the list is not empty when its first
        // entry is taken.
        if (notebooks.isEmpty()) {
            auto seeding = seedDefaultLibrary();
            co_await seeding;
        }
        const native::NotebookMetaDto first = notebooks.first();
        auto opening = openNotebook(first);
        co_await opening;
    } else {
        state_.notifyListeners();
    }
}

// Reads the list again and notifies. With `syncCurrent` the open notebook's record is refreshed
// from it by id, so a new name or colour shows there too; if the id is no longer listed, the old
// record stays.
QCoro::Task<void> AppStateLibrary::refreshLibrary(bool syncCurrent) {
    auto listing = native::libraryList();
    notebooks = co_await listing;
    if (syncCurrent && currentNotebook) {
        const QString id = currentNotebook->id;
        const auto it = std::find_if(notebooks.begin(), notebooks.end(), [&](const auto& nb) { return nb.id == id; });
        if (it != notebooks.end()) currentNotebook = *it;
    }
    state_.notifyListeners();
}

QCoro::Task<void> AppStateLibrary::renameNotebook(QString id, QString name) {
    auto renaming = native::libraryRename(id, name);
    co_await renaming;
    auto refreshing = refreshLibrary(currentNotebook && currentNotebook->id == id);
    co_await refreshing;
    // Reached only when the rename and the new listing went through, so a failed rename is not
    // queued for sync.
    if (syncMarkDirty) syncMarkDirty(id);
}

QCoro::Task<void> AppStateLibrary::setNotebookColor(QString id, quint32 colour) {
    auto recolouring = native::librarySetColor(id, colour);
    co_await recolouring;
    auto refreshing = refreshLibrary(currentNotebook && currentNotebook->id == id);
    co_await refreshing;
    if (syncMarkDirty) syncMarkDirty(id);
}

// Returns the copy's record without opening it; the open notebook stays as it is.
QCoro::Task<native::NotebookMetaDto> AppStateLibrary::duplicateNotebook(QString id) {
    auto duplicating = native::libraryDuplicate(id);
    native::NotebookMetaDto copy = co_await duplicating;
    auto refreshing = refreshLibrary(false);
    co_await refreshing;
    co_return copy;
}

// Does nothing when no notebook is current, when it has no id, or when no sync hook is set.
void AppStateLibrary::markNotebookDirty() {
    if (currentNotebook && !currentNotebook->id.isEmpty() && syncMarkDirty) syncMarkDirty(currentNotebook->id);
}

// Settles and checkpoints the open document, then closes it whether or not the checkpoint worked.
// The answer is false when the checkpoint threw, and true when no document was open.
QCoro::Task<bool> AppStateLibrary::closeForMigration() {
    bool complete = true;
    if (documentOpen_) {
        auto settling = settleInk();
        co_await settling;
        try {
            auto checkpointing = native::storageCheckpoint();
            co_await checkpointing;
        } catch (const std::exception& error) {
            Log::w("Library", "checkpoint before migration failed", error);
            complete = false;
        }
    }
    closeDocument();
    co_return complete;
}

// Tries to save everything and answers how much ink is still unsaved, 0 meaning none. If writes
// are pending while the stroke count is 0, it answers 1, so the caller does not take that for
// success. The document stays open, which leaves room to call off the quit.
QCoro::Task<int> AppStateLibrary::saveBeforeQuit() {
    if (!documentOpen_) co_return 0;
    auto settling = settleInk();
    co_await settling;
    co_return state_.strokes().hasPendingWrites() ? std::max(1, state_.strokes().engine().unsavedStrokeCount()) : 0;
}

// Does not wait for ink, so saveBeforeQuit has to run first. A failed checkpoint is logged and
// does not hold up the close.
QCoro::Task<void> AppStateLibrary::closeForQuit() {
    if (documentOpen_) {
        try {
            auto checkpointing = native::storageCheckpoint();
            co_await checkpointing;
        } catch (const std::exception& error) {
            Log::w("Library", "checkpoint before quitting failed", error);
        }
    }
    closeDocument();
}

// Closes and reopens the current notebook's file, for when its content has changed underneath the
// canvas. Errors from the store go to the caller.
QCoro::Task<void> AppStateLibrary::reloadOpenDocument() {
    if (!currentNotebook || currentNotebook->path.isEmpty()) co_return;
    // Saved before closeDocument, which sets the current page to 0.
    const int page = state_.currentPage;
    const QString path = currentNotebook->path;
    if (documentOpen_) {
        auto settling = settleInk();
        co_await settling;
    }
    closeDocument();
    auto opening = native::storageOpen(path);
    const quint32 count = co_await opening;
    documentOpen_ = true;
    state_.pageCount = int(count);
    // The reloaded file may have fewer pages: page 7 of a file that now has 5 becomes page 4, the
    // last.
    auto loading = loadPage(count == 0 ? 0 : std::clamp(page, 0, int(count) - 1));
    co_await loading;
    state_.notifyListeners();
}

// A read that fails is logged and leaves the held decisions as they were.
QCoro::Task<void> AppStateLibrary::refreshPendingDecisions() {
    if (!currentNotebook) co_return;
    try {
        auto reading = native::storagePendingPageDecisions();
        const QList<native::PendingDecisionDto> list = co_await reading;
        if (list.size() == pendingPageDecisions.size()) co_return;
        pendingPageDecisions = list;
        state_.notifyListeners();
    } catch (const std::exception& error) {
        Log::w("Sync", "could not read pending page decisions", error);
    }
}

// Passes the student's choice to the store, drops the decision from the held list, reloads the
// document if the page may now look different, and marks the notebook for sync. An error at any
// step is logged and ends the sequence there. Whether to reload is worked out first, while the
// decision is still in the list.
QCoro::Task<void> AppStateLibrary::resolvePageDecision(QString pageId, bool keep) {
    try {
        // Only a kept page is left as the canvas shows it; either version of a page whose
        // erasures disagreed rubs ink out (or brings it back).
        const bool pageStaysAsShown =
            keep && std::any_of(pendingPageDecisions.begin(), pendingPageDecisions.end(), [&](const auto& d) {
                return d.pageId == pageId && d.kind == native::PendingDecisionKind::pageDeleted;
            });
        auto resolving = native::storageResolvePageDecision(pageId, keep, double(Clock::instance().wallMs()),
                                                            QString::fromLatin1(kStoreDeviceLabel));
        co_await resolving;
        if (syncForgetContested) syncForgetContested(pageId);
        pendingPageDecisions.removeIf([&](const auto& d) { return d.pageId == pageId; });
        if (!pageStaysAsShown) {
            auto reloading = reloadOpenDocument();
            co_await reloading;
        }
        markNotebookDirty();
        state_.notifyListeners();
    } catch (const std::exception& error) {
        Log::w("Sync", "could not settle a page decision", error);
    }
}

// Looks in the list first, then at the open notebook, which may be missing from the list; an
// unknown id gets the fallback name.
QString AppStateLibrary::notebookNameFor(const QString& id) const {
    for (const auto& nb : notebooks)
        if (nb.id == id) return nb.name;
    if (currentNotebook && currentNotebook->id == id) return currentNotebook->name;
    return QString::fromLatin1(kFallbackNotebookName);
}

QStringList AppStateLibrary::syncableNotebookIds() const {
    QStringList ids;
    for (const auto& nb : notebooks)
        if (!nb.id.isEmpty()) ids << nb.id;
    return ids;
}

// With “Physics” and “Physics 2” taken, the answer is “Physics 3”. Numbers run from 2 to 49; when
// all of those are taken too, the plain name is returned although it is in use.
QString AppStateLibrary::nameForImport(const QString& name) const {
    const auto taken = [&](const QString& candidate) {
        return std::any_of(notebooks.begin(), notebooks.end(), [&](const auto& nb) { return nb.name == candidate; });
    };
    if (!taken(name)) return name;
    for (int n = 2; n <= 49; ++n) {
        const QString candidate = name + QLatin1Char(' ') + QString::number(n);
        if (!taken(candidate)) return candidate;
    }
    return name;
}

// Replaces a notebook's file with merged bytes. An open notebook is settled and closed first,
// because the file must not change under the store. On success it stays closed with
// `currentNotebook` still set, so reloadOpenDocument can open the new content. On failure it is
// reopened here and the answer is false; an unknown id answers false with nothing touched.
QCoro::Task<bool> AppStateLibrary::writeNotebookBytes(QString id, QByteArray bytes) {
    const auto it = std::find_if(notebooks.begin(), notebooks.end(), [&](const auto& nb) { return nb.id == id; });
    if (it == notebooks.end() || it->path.isEmpty()) co_return false;
    // Copied, as the list may be replaced during the waits below and the iterator would no longer
    // be valid.
    const QString path = it->path;
    const bool isOpen = currentNotebook && currentNotebook->id == id;
    if (isOpen) {
        if (documentOpen_) {
            auto settling = settleInk();
            co_await settling;
        }
        closeDocument();
    }
    try {
        auto writing = replaceNotebookFile(path, bytes);
        co_await writing;
        co_return true;
    } catch (const std::exception& error) {
        Log::w("Sync", "could not store a merged notebook", error);
    }
    if (isOpen) {
        auto reloading = reloadOpenDocument();
        co_await reloading;
    }
    co_return false;
}

// Adds a received notebook by creating an empty one and writing the received bytes over its file.
// The name is chosen against the list as it stood before the creation, so the new entry does not
// count as taken. The id returned is the one the bytes carry, not the one the creation gave.
QCoro::Task<QString> AppStateLibrary::importNotebook(IncomingNotebook incoming) {
    const QString name = nameForImport(incoming.name);
    const quint32 colour = incoming.color.value_or(kDefaultCoverColour);
    auto creating = native::libraryCreate(name, colour, incoming.subject);
    const native::NotebookMetaDto created = co_await creating;
    auto writing = replaceNotebookFile(created.path, incoming.bytes);
    co_await writing;
    auto listing = native::libraryList();
    notebooks = co_await listing;

    // A notebook file carries its own record, so the store now lists the file under the id and
    // name the bytes hold. Find it by its file and give it the name and cover chosen here.
    const auto byPath = [&] {
        return std::find_if(notebooks.begin(), notebooks.end(),
                            [&](const auto& nb) { return nb.path == created.path; });
    };
    auto entry = byPath();
    if (entry == notebooks.end()) throw std::runtime_error("the received notebook could not be read");
    const QString id = entry->id;
    // The new entry counts itself, so 1 is normal and 2 means a clash; the new file is then
    // removed and the list read again before the error is thrown.
    const auto sameId = std::count_if(notebooks.begin(), notebooks.end(), [&](const auto& nb) { return nb.id == id; });
    if (sameId > 1) {
        // Another notebook here has that id; two of them would make every later change ambiguous.
        QFile::remove(created.path);
        auto relisting = native::libraryList();
        notebooks = co_await relisting;
        state_.notifyListeners();
        throw std::runtime_error("a notebook with the received notebook's id is already in the library");
    }
    if (!id.isEmpty() && entry->name != name) {
        auto renaming = native::libraryRename(id, name);
        co_await renaming;
    }
    if (!id.isEmpty() && byPath()->color != colour) {
        auto recolouring = native::librarySetColor(id, colour);
        co_await recolouring;
    }
    // Picks up the name and colour just set, so listeners do not see those from the file.
    auto finalListing = native::libraryList();
    notebooks = co_await finalListing;
    state_.notifyListeners();
    Log::i("Sync", "imported a notebook", nlohmann::ordered_json{{"name", incoming.name.toStdString()}});
    co_return id;
}

// Depends on openDocument having set the notebook and the page count. The stored page is clamped
// to the pages there are, so 12 in a notebook of 10 pages gives 9. It answers 0 when remembering
// is off, or when there is no id, page, store or stored value.
int AppStateLibrary::recallLastPage() const {
    if (!state_.settings().rememberLastPage || !currentNotebook || currentNotebook->id.isEmpty() ||
        state_.pageCount <= 0)
        return 0;
    PreferenceStore* store = state_.prefs();
    if (!store) return 0;
    const qint64 stored = store->getInt(prefs::kNotebookLastPage.keyFor(currentNotebook->id)).value_or(0);
    return int(std::clamp<qint64>(stored, 0, state_.pageCount - 1));
}

} // namespace quirn
