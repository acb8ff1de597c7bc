#pragma once
// Free wrappers of the notebook store operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 93, asynchronous.
QCoro::Task<quint32> storageAddPage(double now, const QString& device);

// 94, asynchronous.
QCoro::Task<void> storageCheckpoint();

// 96, asynchronous.
QCoro::Task<void> storageClearRecognitions(quint32 page);

// 97, synchronous. Declares no error text.
void storageClose();

// 98, asynchronous.
QCoro::Task<void> storageDeleteBoardSession(quint32 sessionId, double now, const QString& device);

// 99, asynchronous.
QCoro::Task<quint32> storageDeletePage(quint32 page, double now, const QString& device);

// 101, asynchronous.
QCoro::Task<void> storageDeleteStroke(quint32 strokeId, double now, const QString& device);

// 102, asynchronous.
QCoro::Task<QList<BoardSessionDto>> storageLoadBoardSessions(quint32 page);

// 103, asynchronous.
QCoro::Task<std::optional<QString>> storageLoadFilumScript(quint32 page);

// 104, asynchronous.
QCoro::Task<std::optional<PageRecognitionsDto>> storageLoadRecognitions(quint32 page);

// 105, asynchronous.
QCoro::Task<QList<ScriptDto>> storageLoadScripts(quint32 page);

// 106, asynchronous.
QCoro::Task<QList<RawStrokeDto>> storageLoadStrokes(quint32 page);

// 110, asynchronous.
QCoro::Task<MergedDocumentDto> storageMergeSnapshots(const QByteArray& local, const QByteArray& remote, double now,
                                                     const QString& device);

// 111, asynchronous.
QCoro::Task<quint32> storageMovePage(quint32 from, quint32 to);

// 112, asynchronous.
QCoro::Task<quint32> storageOpen(const QString& documentPath);

// 115, asynchronous.
QCoro::Task<QList<PendingDecisionDto>> storagePendingPageDecisions();

// 117, asynchronous.
QCoro::Task<void> storageResolvePageDecision(const QString& pageId, bool keep, double now, const QString& device);

// 119, asynchronous.
QCoro::Task<qint32> storageSaveBoardSession(quint32 page, const QString& json, double now, const QString& device);

// 120, asynchronous.
QCoro::Task<void> storageSaveFilumScript(quint32 page, const QString& text);

// 121, asynchronous.
QCoro::Task<void> storageSaveRecognitions(quint32 page, const QString& modelVersion, const QList<RecognitionDto>& rows,
                                          double now);

// 123, asynchronous.
QCoro::Task<qint32> storageSaveStroke(quint32 page, const RawStrokeDto& stroke, double now, const QString& device);

// 145, asynchronous. Puts the stroke on the page just before the live stroke `beforeId`; the
// page's strokes from there on take new ids. Answers the new stroke's id, then each moved
// stroke's old and new id, in order.
QCoro::Task<QList<quint32>> storageInsertStroke(quint32 page, const RawStrokeDto& stroke, quint32 beforeId, double now,
                                                const QString& device);

// 125, asynchronous. Stores compiled bytecode; always sends the device label "quirn authoring".
QCoro::Task<void> storageSetScriptBytecode(quint32 scriptId, const QByteArray& bytecode, double now);

// 129, asynchronous.
QCoro::Task<void> storageTouchPage(quint32 page, double now, const QString& device);

// 130, asynchronous.
QCoro::Task<void> storageUpdateBoardSession(quint32 sessionId, const QString& json, double now, const QString& device);

} // namespace quirn::native
