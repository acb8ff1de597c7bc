/*
 * Moves notebook files between library roots by copying, checking and only then deleting. The
 * coroutine lists the sources, refuses if a write-ahead log holds data, plans free target names,
 * and copies one file at a time on the pool. A failed copy or check ends the move before the
 * deletion step, so the sources stay in place. Expected failures come back as values in the
 * result, which the message functions turn into text, while listing and naming failures are
 * thrown.
 */
#include "library/library_migration.h"

#include "platform/on_pool.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHashFunctions>
#include <QtCore/QSet>

#include <algorithm>
#include <stdexcept>

namespace quirn {
namespace {

QString join(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

// Numbers are tried from 2 and placed before the last dot, so with "a.quirn" and "a-2.quirn" taken
// the answer is "a-3.quirn". A dot at the very start does not count as the beginning of an
// extension.
QString freeName(const QString& name, const QSet<QString>& taken) {
    if (!taken.contains(name)) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2; n <= 9999; ++n) {
        const QString candidate = stem + QLatin1Char('-') + QString::number(n) + extension;
        if (!taken.contains(candidate)) return candidate;
    }
    throw std::runtime_error(("no free name for " + name + " after 10000 tries").toStdString());
}

std::optional<QByteArray> sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk;
    while (!file.atEnd()) {
        chunk = file.read(LibraryMigration::kHashChunkBytes);
        // An empty chunk alone is not a failure, so the error state decides. Giving up here keeps
        // a hash of half a file from being compared as if it were whole.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) return std::nullopt;
        hash.addData(chunk);
    }
    return hash.result();
}

// Holds the one hook that the setter writes and the copy step reads. It is read on a pool thread
// without a lock, so it has to be set before a move starts.
LibraryMigration::AfterCopy& afterCopy() {
    static LibraryMigration::AfterCopy hook;
    return hook;
}

// One copy and its check, run on the pool; the answer is the outcome as values.
struct CopyOutcome {
    std::optional<QString> copyError; // the copy itself failed
    std::optional<QString> problem;   // the copy differs from its source
};

CopyOutcome copyAndVerify(const QString& source, const QString& target) {
    CopyOutcome outcome;
    // QFile::copy does not overwrite an existing file, so the target must be gone first. Failing
    // to remove it counts as a failed copy, and the source is untouched.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        outcome.copyError = QStringLiteral("could not replace ") + target;
        return outcome;
    }
    QFile in(source);
    if (!in.copy(target)) {
        outcome.copyError = in.errorString();
        return outcome;
    }
    if (afterCopy()) afterCopy()(target);
    outcome.problem = LibraryMigration::verifyNow(source, target);
    return outcome;
}

} // namespace

QString PlannedCopy::toString() const {
    return QStringLiteral("PlannedCopy(") + from + (renamed() ? QStringLiteral(" → ") + to : QString()) +
           QLatin1Char(')');
}

// Hashes the same two fields that equality compares, so equal plans get equal hashes.
size_t qHash(const PlannedCopy& copy, size_t seed) {
    return qHashMulti(seed, copy.from, copy.to);
}

QList<PlannedCopy> planCopies(const QStringList& sources, const QStringList& atDestination) {
    QSet<QString> taken(atDestination.begin(), atDestination.end());
    QList<PlannedCopy> plan;
    for (const QString& name : sources) {
        const QString target = freeName(name, taken);
        // Each target is reserved at once, so later sources cannot get it either. With "a.quirn"
        // at the destination, sources "a.quirn" and "a-2.quirn" become "a-2.quirn" and
        // "a-2-2.quirn".
        taken.insert(target);
        plan.append({name, target});
    }
    return plan;
}

QString movedMessage(const MigrationResult& result, const QString& folder, const QString& current) {
    // The error is tested first because the list of copied files can be filled even when the move
    // failed partway.
    if (result.error) {
        QString text = QStringLiteral("Couldn't move them: ") + *result.error +
                       QStringLiteral("\n\nNothing was deleted. Your notebooks are still in ") + current +
                       QStringLiteral(", and quirn will reopen them from there.");
        if (result.copiesLeft)
            text += QStringLiteral("\n\nSome copies were left at the new location; they are safe to delete.");
        return text;
    }
    // Zero without an error means there was nothing to move, so the text speaks only of where
    // notebooks will be kept.
    const qsizetype n = result.copied.size();
    QString text = n == 0   ? QStringLiteral("Notebooks will be kept in ") + folder + QLatin1Char('.')
                   : n == 1 ? QStringLiteral("Moved 1 notebook to ") + folder + QLatin1Char('.')
                            : QStringLiteral("Moved %1 notebooks to ").arg(n) + folder + QLatin1Char('.');
    QStringList renamed;
    for (const auto& copy : result.copied)
        if (copy.renamed()) renamed << copy.from + QStringLiteral(" → ") + copy.to;
    if (!renamed.isEmpty())
        text += QStringLiteral("\n\nRenamed so nothing already there was replaced: ") +
                renamed.join(QStringLiteral(", ")) + QLatin1Char('.');
    return text;
}

QString movedBackMessage(const MigrationResult& result, const QString& current) {
    if (!result.error) return QStringLiteral("Your notebooks are back in the default folder.");
    return QStringLiteral("Couldn't move them back: ") + *result.error +
           QStringLiteral("\n\nNothing was deleted. Your notebooks are still in ") + current + QLatin1Char('.');
}

void LibraryMigration::setAfterCopyForTesting(AfterCopy hook) {
    afterCopy() = std::move(hook);
}

QStringList LibraryMigration::notebooksInNow(const QString& root) {
    const QString folder = join(root, QStringLiteral("notebooks"));
    const QFileInfo info(folder);
    // A missing folder counts as having no notebooks, but an unreadable one throws; otherwise a
    // move would take it for empty and report success.
    if (!info.isDir()) return {};
    QDir dir(folder);
    if (!dir.isReadable()) throw std::runtime_error(("could not list " + folder).toStdString());
    QStringList names;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Links are tested separately because isFile() follows them and would accept a link to a
        // notebook.
        if (entry.isSymLink() || !entry.isFile()) continue;
        if (entry.fileName().endsWith(QLatin1String(".quirn"))) names << entry.fileName();
    }
    // The order decides which notebook gets which free name in the plan, so it must not depend on
    // the file system.
    std::sort(names.begin(), names.end());
    return names;
}

QCoro::Task<QStringList> LibraryMigration::notebooksIn(QString root) {
    struct Listed {
        QStringList names;
        std::optional<QString> error;
    };
    // An exception from the listing is caught on the pool and carried back as text, then thrown
    // again in the coroutine, where the awaiting caller can catch it.
    auto listing = onPool([root] {
        Listed listed;
        try {
            listed.names = notebooksInNow(root);
        } catch (const std::exception& error) {
            listed.error = QString::fromUtf8(error.what());
        }
        return listed;
    });
    Listed listed = co_await listing;
    if (listed.error) throw std::runtime_error(listed.error->toStdString());
    co_return listed.names;
}

std::optional<QString> LibraryMigration::verifyNow(const QString& source, const QString& copy) {
    // Comparing sizes is cheap and settles many bad copies without reading either file. A missing
    // file has size 0 here, so it may pass this step, but then it fails to open for hashing.
    const qint64 copySize = QFileInfo(copy).size();
    const qint64 sourceSize = QFileInfo(source).size();
    if (copySize != sourceSize) return QStringLiteral("copy is %1 bytes, original is %2").arg(copySize).arg(sourceSize);
    const auto a = sha256Of(source);
    const auto b = sha256Of(copy);
    // A file that cannot be read counts as a mismatch, so its source is not deleted.
    if (!a || !b || *a != *b) return QStringLiteral("copy does not match the original");
    return std::nullopt;
}

// The arguments are taken by value because the coroutine uses them after suspending, when
// references to a caller's temporaries could be dangling.
QCoro::Task<MigrationResult> LibraryMigration::move(QString from, QString to, Progress onProgress) {
    MigrationResult result;
    auto listingSources = notebooksIn(from);
    const QStringList sources = co_await listingSources;
    if (sources.isEmpty()) co_return result;

    const QString src = join(from, QStringLiteral("notebooks"));
    const QString dst = join(to, QStringLiteral("notebooks"));

    // Ink that only the write-ahead log holds would stay behind with the deleted source.
    for (const QString& name : sources) {
        // A missing log also reports size 0, so only one with content stops the move. This runs
        // over all sources before the destination is created, so a refusal leaves nothing behind.
        if (QFileInfo(join(src, name + QStringLiteral("-wal"))).size() > 0) {
            result.error = name + QStringLiteral(": it still has unsaved changes beside it (") + name +
                           QStringLiteral("-wal), so it was not moved");
            co_return result;
        }
    }

    if (!QDir().mkpath(dst)) {
        result.error = QStringLiteral("Could not create ") + dst + QStringLiteral(": the folder could not be made");
        co_return result;
    }
    auto listingTargets = notebooksIn(to);
    const QStringList existing = co_await listingTargets;
    // Running out of free names throws here, before the first copy is made.
    const QList<PlannedCopy> plan = planCopies(sources, existing);

    for (const PlannedCopy& copy : plan) {
        const QString source = join(src, copy.from);
        const QString target = join(dst, copy.to);
        auto copying = onPool([source, target] { return copyAndVerify(source, target); });
        const CopyOutcome outcome = co_await copying;
        if (outcome.copyError) {
            result.error = QStringLiteral("Copying ") + copy.from + QStringLiteral(" failed: ") + *outcome.copyError;
            // Only earlier notebooks are counted as left over here: if the first copy fails the
            // flag stays false, if the third fails it is true.
            result.copiesLeft = !result.copied.isEmpty();
            co_return result;
        }
        if (outcome.problem) {
            result.error = copy.from + QStringLiteral(": ") + *outcome.problem;
            // The copy that failed its check is still on disk, so this is true even for the first
            // notebook.
            result.copiesLeft = true;
            co_return result;
        }
        // Appended only after the check, so the list holds verified copies and its size is the
        // progress count.
        result.copied.append(copy);
        if (onProgress) onProgress(int(result.copied.size()), int(plan.size()));
    }

    const QList<PlannedCopy> copied = result.copied;
    // Starts only after the loop has passed the whole plan. Deleting earlier could leave the
    // notebooks split between two roots if a later copy failed.
    auto deleting = onPool([src, copied] {
        for (const PlannedCopy& copy : copied) {
            const QString source = join(src, copy.from);
            // A source that cannot be removed keeps its companions, which belong to it, and the
            // loop goes on with the next. The move still reports success, since the verified copy
            // exists.
            if (!QFile::remove(source)) continue;
            for (const char* companion : {"-wal", "-shm"}) {
                const QString path = source + QLatin1String(companion);
                if (QFileInfo::exists(path) && !QFile::remove(path)) break;
            }
        }
        return true;
    });
    co_await deleting;
    co_return result;
}

} // namespace quirn
