#pragma once
// The values shared by the sync engine and the application: a notebook's sync state and a notebook
// received from the service.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace quirn {

// The sync state of one notebook. Status displays rely on this order.
enum class SyncStatus { localOnly, synced, dirty, syncing, conflict, failed, tooLarge };

// What the student chooses for a notebook whose service copy could not be merged.
enum class ConflictChoice { keepMine, useCloud };

// A notebook received from sync, handed to the library's import: the whole notebook file, its name,
// its cover (none: the default cover) and its subject.
struct IncomingNotebook {
    QByteArray bytes;
    QString name;
    std::optional<quint32> color;
    QString subject;
};

} // namespace quirn
