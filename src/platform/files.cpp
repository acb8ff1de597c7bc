/*
 * Does the file work in synchronous functions and wraps them in coroutines that run them through
 * onPool. Reads, listings and deletes report trouble by their result or not at all, so their
 * wrappers just await. Writes and appends throw, so their wrappers carry the error back as a
 * value: capture() runs inside the pool job and rethrow() after the await. saveBytesAs awaits a
 * dialog, either the replaceable one or the platform's, and then goes through writeFileBytes.
 */
#include "platform/files.h"

#include "platform/on_pool.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <variant>

namespace quirn {

namespace {

// Errors cross the thread-pool boundary as a value and are thrown again on the awaiting side,
// since QFuture only carries QException subclasses.
struct Failure {
    QString path;
    QString reason;
};
using VoidResult = std::optional<Failure>;

// FileError must be caught before std::exception, its base, or its separate path and reason would
// be lost. Other standard exceptions arrive with an empty path and their what() text as the
// reason.
template <typename Fn> VoidResult capture(Fn&& fn) {
    try {
        fn();
        return std::nullopt;
    } catch (const FileError& e) {
        return Failure{e.path(), e.reason()};
    } catch (const std::exception& e) {
        return Failure{QString(), QString::fromUtf8(e.what())};
    }
}

void rethrow(const VoidResult& r) {
    if (r) throw FileError(r->path, r->reason);
}

void makeParent(const QString& path) {
    const QString parent = QFileInfo(path).path();
    // A bare name such as "a.json" has "." as its path, the current folder, which needs no
    // creating; "x/a.json" yields "x".
    if (parent.isEmpty() || parent == QLatin1String(".")) return;
    makePath(parent);
}

// The target keeps its old content until commit(). Each throw before that leaves it as it was,
// since QSaveFile drops its temporary file when destroyed uncommitted.
void replaceFile(const QString& path, const QByteArray& bytes) {
    makeParent(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw FileError(path, "cannot open for writing: " + file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // The reason is read before cancelWriting(), so that it describes the failed write.
        const QString why = file.errorString();
        file.cancelWriting();
        throw FileError(path, "write failed: " + why);
    }
    // commit() flushes, syncs to disk and renames over the target.
    if (!file.commit()) throw FileError(path, "cannot replace the file: " + file.errorString());
}

void appendToFile(const QString& path, const QByteArray& bytes) {
    makeParent(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw FileError(path, "cannot open for appending: " + file.errorString());
    // Nothing is rolled back here: a short write can leave part of `bytes` at the end of the file.
    if (file.write(bytes) != bytes.size()) throw FileError(path, "append failed: " + file.errorString());
}

// An empty function in this slot stands for the platform dialog; saveBytesAs makes that choice.
SaveDialog& saveDialogSlot() {
    static SaveDialog dialog;
    return dialog;
}

QCoro::Task<std::optional<QString>> platformSaveDialog(QString title, QString suggestedName) {
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(suggestedName);
    // open() returns at once instead of running a nested event loop. The dialog lives in the
    // coroutine frame, so it survives the wait for finished().
    dialog.open();
    auto finished = qCoro(&dialog, &QDialog::finished);
    const int result = co_await finished;
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) co_return std::nullopt;
    co_return dialog.selectedFiles().constFirst();
}

} // namespace

void makePath(const QString& dir) {
    if (dir.isEmpty()) return;
    QFileInfo info(dir);
    if (info.isDir()) return;
    // An existing folder has already returned, so whatever exists here is something else, such as
    // a file of that name.
    if (info.exists()) throw FileError(dir, "not a folder");
    if (!QDir().mkpath(dir)) throw FileError(dir, "cannot create the folder");
}

std::optional<QByteArray> readFileBytesNow(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() cannot signal an error itself; without this check a read that broke off midway
    // would pass for the whole file.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

std::optional<QString> readFileStringNow(const QString& path) {
    const auto bytes = readFileBytesNow(path);
    if (!bytes) return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end count as an error instead of being
    // held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object that converts when assigned to a QString. With `auto` here,
    // hasError() would be asked before any decoding had run.
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void writeFileBytesNow(const QString& path, const QByteArray& bytes) {
    replaceFile(path, bytes);
}
void writeFileStringNow(const QString& path, const QString& text) {
    replaceFile(path, text.toUtf8());
}
void appendFileBytesNow(const QString& path, const QByteArray& bytes) {
    appendToFile(path, bytes);
}
void appendFileStringNow(const QString& path, const QString& text) {
    appendToFile(path, text.toUtf8());
}

void deleteFileNow(const QString& path) {
    const QFileInfo info(path);
    // isFile() follows links and is false for a dangling one, so links are tested separately. Real
    // folders are left alone.
    if (info.isFile() || info.isSymLink()) QFile::remove(path);
}

QStringList listDirFilesNow(const QString& dir) {
    QStringList out;
    try {
        const QDir folder(dir);
        // QDir reads an empty path as the current folder, so an empty `dir` must not reach the
        // listing.
        if (dir.isEmpty() || !QFileInfo(dir).isDir()) return out;
        const QString base = dir.endsWith('/') ? dir : dir + '/';
        const auto names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QString& name : names) {
            if (!name.endsWith(QLatin1String(".json"), Qt::CaseSensitive)) continue;
            const QString full = base + name;
            // The System filter can also let through broken links and special files; this drops
            // them even when their name ends in ".json".
            if (QFileInfo(full).isFile()) out.push_back(full);
        }
        // Plain code-unit order, the same on every platform and locale.
        std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a < b; });
    } catch (...) {
        // Discards a partly built list, so a caller gets a full listing or an empty one.
        out.clear();
    }
    return out;
}

QCoro::Task<std::optional<QString>> readFileString(QString path) {
    auto work = onPool([path] { return readFileStringNow(path); });
    co_return co_await work;
}

QCoro::Task<std::optional<QByteArray>> readFileBytes(QString path) {
    auto work = onPool([path] { return readFileBytesNow(path); });
    co_return co_await work;
}

QCoro::Task<> writeFileString(QString path, QString text) {
    // The lambda owns copies of its arguments, and capture() turns an exception into a value
    // before it would leave the pool job. The other write and append tasks follow the same
    // pattern.
    auto work = onPool([path, text] { return capture([&] { writeFileStringNow(path, text); }); });
    const VoidResult result = co_await work;
    rethrow(result);
}

QCoro::Task<> writeFileBytes(QString path, QByteArray bytes) {
    auto work = onPool([path, bytes] { return capture([&] { writeFileBytesNow(path, bytes); }); });
    const VoidResult result = co_await work;
    rethrow(result);
}

QCoro::Task<> appendFileString(QString path, QString text) {
    auto work = onPool([path, text] { return capture([&] { appendFileStringNow(path, text); }); });
    const VoidResult result = co_await work;
    rethrow(result);
}

QCoro::Task<> appendFileBytes(QString path, QByteArray bytes) {
    auto work = onPool([path, bytes] { return capture([&] { appendFileBytesNow(path, bytes); }); });
    const VoidResult result = co_await work;
    rethrow(result);
}

QCoro::Task<> deleteFile(QString path) {
    auto work = onPool([path] { deleteFileNow(path); });
    co_await work;
}

QCoro::Task<QStringList> listDirFiles(QString dir) {
    auto work = onPool([dir] { return listDirFilesNow(dir); });
    co_return co_await work;
}

std::optional<QString> envVar(const QString& name) {
    const QByteArray key = name.toLocal8Bit();
    // qEnvironmentVariable() gives an empty string for an unset variable too, so being set is
    // tested separately.
    if (!qEnvironmentVariableIsSet(key.constData())) return std::nullopt;
    return qEnvironmentVariable(key.constData());
}

void setSaveDialog(SaveDialog dialog) {
    saveDialogSlot() = std::move(dialog);
}

QCoro::Task<std::optional<QString>> saveBytesAs(QByteArray bytes, QString title, QString suggestedName) {
    // Works on a copy, so setSaveDialog() can replace the slot during the wait without destroying
    // the function whose coroutine is still running.
    const SaveDialog dialog = saveDialogSlot();
    auto asking = dialog ? dialog(title, suggestedName) : platformSaveDialog(title, suggestedName);
    const std::optional<QString> path = co_await asking;
    // An empty path from a dialog counts as cancelled, and nothing is written.
    if (!path || path->isEmpty()) co_return std::nullopt;
    auto writing = writeFileBytes(*path, bytes);
    co_await writing;
    co_return path;
}

} // namespace quirn
