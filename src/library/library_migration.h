#pragma once
// Moving the notebook files from one library root to another: every "<name>.quirn" directly in
// the root's "notebooks" folder is copied, checked against its source by size and SHA-256 (hashed
// in 64 KiB chunks, never the whole file in memory), and the sources (with their "-wal" and
// "-shm" companions) are deleted only once every copy is good. Names already taken at the
// destination get "-2", "-3", ... before the extension, so nothing there is replaced.
//
// A notebook whose "-wal" companion still holds data is not moved at all: that data would be
// lost, since only the main files travel. The store must be checkpointed and closed first
// (AppStateLibrary::closeForMigration).
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quirn {

struct PlannedCopy {
    QString from; // file name in the source "notebooks" folder
    QString to;   // file name in the destination "notebooks" folder
    bool renamed() const { return from != to; }
    QString toString() const; // "PlannedCopy(a.quirn → a-2.quirn)"
    friend bool operator==(const PlannedCopy&, const PlannedCopy&) = default;
};
size_t qHash(const PlannedCopy& copy, size_t seed = 0);

struct MigrationResult {
    QList<PlannedCopy> copied;
    std::optional<QString> error;
    bool copiesLeft = false;
};

// One planned copy per source name, in order, each to a name free at the destination. Throws
// std::runtime_error "no free name for <name> after 10000 tries".
QList<PlannedCopy> planCopies(const QStringList& sources, const QStringList& atDestination);

// What the restart dialog says after a move to `folder` from `current`.
QString movedMessage(const MigrationResult& result, const QString& folder, const QString& current);
QString movedBackMessage(const MigrationResult& result, const QString& current);

class LibraryMigration {
public:
    // The ".quirn" plain files directly in `root`/notebooks, sorted; empty without that folder.
    static QStringList notebooksInNow(const QString& root);
    static QCoro::Task<QStringList> notebooksIn(QString root);

    using Progress = std::function<void(int done, int total)>;
    // Fails (throws) only when listing a folder fails or no free name is found.
    static QCoro::Task<MigrationResult> move(QString from, QString to, Progress onProgress = {});

    // Size first, then SHA-256; none when the copy matches its source, else the problem text.
    static std::optional<QString> verifyNow(const QString& source, const QString& copy);

    static constexpr qint64 kHashChunkBytes = 64 * 1024;

    // Runs between each copy and its check (on the worker thread): tests spoil copies with it.
    using AfterCopy = std::function<void(const QString& copy)>;
    static void setAfterCopyForTesting(AfterCopy hook);
};

} // namespace quirn
