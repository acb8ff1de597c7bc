#pragma once
// Whole-file reads and writes, appends, deletes and folder listings, plus the save dialog.
//
// Each operation comes twice: a QCoro task that does the work on Qt's global thread pool (the UI
// thread only awaits it), and a synchronous `...Now` form for callers that already run off the UI
// thread or handle small files where a thread hop buys nothing. Both forms behave identically:
//
//   readFileString, readFileBytes      failure (missing, unreadable, bad UTF-8) -> std::nullopt
//   listDirFiles                       failure or no folder -> empty list
//   deleteFile                         every failure ignored
//   writeFile*, appendFile*            create missing parent folders; failures throw FileError
//   saveBytesAs                        cancelled -> std::nullopt; write failures throw FileError
//
// Writes replace the target atomically: the bytes go to a temporary file in the same folder, are
// flushed to disk and renamed over the target (QSaveFile), so a crash leaves either the old file or
// the new one, never half of it. Appends extend the file in place without an explicit flush.
#include "platform/file_error.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quirn {

QCoro::Task<std::optional<QString>> readFileString(QString path);
QCoro::Task<std::optional<QByteArray>> readFileBytes(QString path);
QCoro::Task<> writeFileString(QString path, QString text);
QCoro::Task<> writeFileBytes(QString path, QByteArray bytes);
QCoro::Task<> appendFileString(QString path, QString text);
QCoro::Task<> appendFileBytes(QString path, QByteArray bytes);
QCoro::Task<> deleteFile(QString path);
// Full paths of the plain files directly in `dir` whose names end in ".json" (case-sensitive),
// sorted ascending by their text. Sub-folders are never listed, whatever their name.
QCoro::Task<QStringList> listDirFiles(QString dir);

std::optional<QString> readFileStringNow(const QString& path);
std::optional<QByteArray> readFileBytesNow(const QString& path);
void writeFileStringNow(const QString& path, const QString& text);
void writeFileBytesNow(const QString& path, const QByteArray& bytes);
void appendFileStringNow(const QString& path, const QString& text);
void appendFileBytesNow(const QString& path, const QByteArray& bytes);
void deleteFileNow(const QString& path);
QStringList listDirFilesNow(const QString& dir);

// Creates `dir` with any missing parents; throws FileError when that fails.
void makePath(const QString& dir);

// The value of an environment variable, std::nullopt when unset (an empty value comes back as is).
std::optional<QString> envVar(const QString& name);

// Asks where to save `bytes` (a PDF), with `title` on the dialog and `suggestedName` filled in,
// writes them there (replacing, flushed) and answers the path; std::nullopt when cancelled.
QCoro::Task<std::optional<QString>> saveBytesAs(QByteArray bytes, QString title, QString suggestedName);

// The dialog saveBytesAs shows: answers the chosen path or std::nullopt. Replaceable so that tests
// (and headless runs) never wait on a real dialog; nullptr restores the platform dialog.
using SaveDialog = std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggestedName)>;
void setSaveDialog(SaveDialog dialog);

} // namespace quirn
