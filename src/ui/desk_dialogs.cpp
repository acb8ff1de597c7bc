#include "ui/desk_dialogs.h"

#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

std::optional<QDate> systemDayPicker(QWidget* parent, const DayRange& range) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Choose a day"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setDateRange(range.first, range.last);
    calendar->setSelectedDate(range.initial);
    calendar->setGridVisible(false);
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return calendar->selectedDate();
}

std::optional<QString> systemFilePicker(QWidget* parent, const QString& title, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    const QString filter = QStringLiteral("PDF or image (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

DayPicker& dayPicker() {
    static DayPicker picker;
    return picker;
}

FilePicker& filePicker() {
    static FilePicker picker;
    return picker;
}

} // namespace

void setDayPicker(DayPicker picker) {
    dayPicker() = std::move(picker);
}

void setFilePicker(FilePicker picker) {
    filePicker() = std::move(picker);
}

std::optional<QDate> pickDay(QWidget* parent, const DayRange& range) {
    return dayPicker() ? dayPicker()(parent, range) : systemDayPicker(parent, range);
}

std::optional<QString> pickFile(QWidget* parent, const QString& title, const QStringList& extensions) {
    return filePicker() ? filePicker()(parent, title, extensions) : systemFilePicker(parent, title, extensions);
}

} // namespace quirn
