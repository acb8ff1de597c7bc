#pragma once
// What the notebook lists need of the library: the notebooks in library order, the open one, a
// way to open one, and a change notice. libraryViewOf binds it to AppState's library; tests hand
// in their own.
#include "bridge/records.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>

namespace quirn {

class AppState;

struct NotebookLibraryView {
    std::function<QList<native::NotebookMetaDto>()> notebooks;
    // The id of the open notebook; empty when none is open.
    std::function<QString()> currentId;
    // Starts opening `nb` (the caller does not wait for it).
    std::function<void(const native::NotebookMetaDto& nb)> openNotebook;
    // Why a notebook could not be opened when it last failed; empty for one that is whole (and
    // when the view does not know).
    std::function<QString(const native::NotebookMetaDto& nb)> damage;
    // Calls `fn` on every library change for as long as `receiver` lives.
    std::function<void(QObject* receiver, std::function<void()> fn)> subscribe;
};

NotebookLibraryView libraryViewOf(AppState& state);

} // namespace quirn
