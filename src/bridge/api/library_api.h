#pragma once
// Free wrappers of the notebook library operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 63, asynchronous.
QCoro::Task<NotebookMetaDto> libraryCreate(const QString& name, quint32 colour, const QString& subject);

// 64, asynchronous.
QCoro::Task<void> libraryDelete(const QString& id);

// 65, asynchronous.
QCoro::Task<NotebookMetaDto> libraryDuplicate(const QString& id);

// 66, asynchronous.
QCoro::Task<QList<NotebookMetaDto>> libraryList();

// 67, asynchronous.
QCoro::Task<void> libraryMarkOpened(const QString& id);

// 68, asynchronous.
QCoro::Task<QList<NotebookMetaDto>> libraryOpen(const QString& libraryFolder);

// 69, asynchronous.
QCoro::Task<void> libraryRename(const QString& id, const QString& newName);

// 70, asynchronous.
QCoro::Task<void> librarySetColor(const QString& id, quint32 colour);

} // namespace quirn::native
