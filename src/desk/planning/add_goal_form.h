#pragma once
// AddGoalForm: the form at the bottom of the goals window. It adds a preset goal (one of six exam
// names, with an optional target date) or builds a custom plan: a goal name and its material,
// pasted text or a chosen PDF or image, which Brio shapes into a course only this student sees;
// the new goal becomes primary. Both go through AppStateCadra (addGoal, buildCustomPlan).
//
// The chosen file is capped at 20 MB (a larger one gets a message and is not read) and is read on
// a worker thread, so a big file never stalls the window. Its name is shown, never sent.
#include "theme/mock_palette.h"

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace quirn {

class AppState;

// "JEE", "NEET", "UPSC", "Board exam", "Monthly test", "K–12 subjects".
const QStringList& goalPresets();
// The text after the last full stop of a file name, or the whole name when it has none.
QString extensionOf(const QString& fileName);
// The MIME type for a file extension (any case); "application/octet-stream" for others.
QString mimeFor(const QString& extension);
// A file's size in kilobytes rounded up: "1 KB" for 1,024 bytes, "2 KB" for 1,025, "0 KB" for 0.
QString kilobytesLabel(qint64 bytes);

class AddGoalForm : public QWidget {
public:
    // `pickDate` is the goals window's date picker; `signIn` the window's sign-in action.
    AddGoalForm(PalettePtr palette, AppState& state,
                std::function<void(const std::optional<QDate>&, const std::function<void(QDate)>&)> pickDate,
                std::function<void()> signIn, QWidget* parent = nullptr);
    ~AddGoalForm() override;

    static constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;
    static inline const QString kFileTooLarge =
        QStringLiteral("That file is larger than 20 MB. Choose a smaller one, or paste the text instead.");

    bool isOpen() const { return formOpen_; }
    void open();
    bool custom() const { return custom_; }
    bool upload() const { return upload_; }
    const QString& preset() const { return preset_; }
    const std::optional<QDate>& targetDate() const { return targetDate_; }
    const std::optional<QString>& fileName() const { return fileName_; }
    const std::optional<QString>& fileMime() const { return fileMime_; }
    std::optional<qint64> fileSize() const;
    bool adding() const { return adding_; }
    QLineEdit* goalNameField() const { return goalName_; }
    QPlainTextEdit* sourceField() const { return sourceText_; }
    bool planReady() const;

    // The controls, as their taps run them.
    void setCustom(bool custom);
    void setUpload(bool upload);
    void choosePreset(const QString& preset);
    void pickTargetDate();
    void clearTargetDate();
    QCoro::Task<void> pickFile();
    void clearFile();
    void submitNew();
    void submitPlan();
    void resetForm();

    // Runs whenever the form opened or closed (the goals window swaps in "+ Add a goal").
    std::function<void()> onOpenChanged;

    void refreshNow();

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString key() const;
    void scheduleRefresh();
    void rebuild();
    bool building() const;

    PalettePtr palette_;
    AppState& state_;
    std::function<void(const std::optional<QDate>&, const std::function<void(QDate)>&)> pickDate_;
    std::function<void()> signIn_;

    bool formOpen_ = false, custom_ = false, upload_ = false, adding_ = false;
    QString preset_ = QStringLiteral("JEE");
    std::optional<QDate> targetDate_;
    QLineEdit* goalName_ = nullptr;
    QPlainTextEdit* sourceText_ = nullptr;
    std::optional<QByteArray> fileBytes_;
    std::optional<QString> fileName_, fileMime_;
    std::optional<QString> fileProblem_;
    bool readingFile_ = false;

    QWidget* parts_ = nullptr;
    QVBoxLayout* partsLayout_ = nullptr;
    QString shownKey_;
    bool refreshQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
