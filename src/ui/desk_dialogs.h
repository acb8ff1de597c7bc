#pragma once
// The two dialogs the desk windows ask through: the calendar (one day within a range, drawn in the
// desk's own look) and the file chooser (one file of some kinds). Each is a replaceable function, as
// the save dialog of platform/files.h is, so tests and headless runs answer without a window ever
// waiting on a dialog.
#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace quirn {

struct DayRange {
    QDate first;   // first selectable day
    QDate initial; // selected when the dialog opens
    QDate last;    // last selectable day
};

// Answers the picked day, or none when the dialog was closed without a pick.
using DayPicker = std::function<std::optional<QDate>(QWidget* parent, const DayRange& range)>;
// Answers the chosen file's path, or none when dismissed. `extensions` are lower case, no dot.
using FilePicker =
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QStringList& extensions)>;

// nullptr restores the system dialog.
void setDayPicker(DayPicker picker);
void setFilePicker(FilePicker picker);

std::optional<QDate> pickDay(QWidget* parent, const DayRange& range);
std::optional<QString> pickFile(QWidget* parent, const QString& title, const QStringList& extensions);

} // namespace quirn
