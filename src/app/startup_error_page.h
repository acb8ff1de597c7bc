#pragma once
// The page start-up shows in place of the application when the notebooks cannot be opened: a
// centred, scrollable column with the heading, an explanation and two selectable fields, "Error"
// (the failure's text) and "Notebooks are in" (the folder the library was opened from), so that
// the student can copy them into a message. It replaces the application for the rest of the run.
#include <QtWidgets/QWidget>

class QLabel;

namespace quirn {

class StartupErrorPage : public QWidget {
    Q_OBJECT
public:
    // The library could not be opened from `folder`.
    static StartupErrorPage* libraryUnavailable(const QString& error, const QString& folder, QWidget* parent = nullptr);
    // An earlier step failed (the native core, the data folder, the state's init).
    static StartupErrorPage* startFailed(const QString& error, QWidget* parent = nullptr);

    StartupErrorPage(const QString& heading, const QString& explanation,
                     const QList<std::pair<QString, QString>>& fields, QWidget* parent = nullptr);

    QString heading() const;
    // The value shown under the field's label; empty when there is no such field.
    QString fieldValue(const QString& label) const;

private:
    QLabel* heading_ = nullptr;
    QList<std::pair<QString, QLabel*>> fields_;
};

} // namespace quirn
