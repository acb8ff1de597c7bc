#pragma once
// The exam window's small views: a painted pill button every control here is made of, the answer
// sheet with its cells, legend and submit button (once the paper is scored, its cells green where
// the answer was right and red where it was wrong), the navigation bar, the subject chips, the
// status panel shown while there are no questions, the result dialog and the warning before a
// paper with unanswered questions is submitted. All stateless: they show what they are given and
// report taps.
#include "cadra/cadra_question_models.h"
#include "desk/exam/exam_session.h"
#include "theme/mock_palette.h"
#include "ui/desk_icons.h"
#include "ui/shared_views.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace quirn {

// A rounded button painted in one place: fill, border, optional icon and label.
class Pill : public QAbstractButton {
public:
    struct Look {
        QColor fill, border, text;
        qreal borderWidth = 1;
        qreal radius = 13;
        QMargins pad{18, 13, 18, 13};
        DeskIcon icon = DeskIcon::none;
        bool iconAfter = false;
        int fontPx = 14;
        int weight = 700;
        bool circle = false; // a circle of the height, label centred
    };
    Pill(const QString& label, Look look, std::function<void()> onTap, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
};

class AnswerSheet : public QWidget {
public:
    // `grades`, once the paper is scored: per position, whether the answer was right (none for a
    // question without a grade); an answered cell is then green when right and red otherwise.
    AnswerSheet(PalettePtr palette, std::vector<QStatus> statuses, int current, std::function<void(int)> onPick,
                std::function<void()> onSubmit, bool submitting, bool submitted, bool fills,
                std::vector<std::optional<bool>> grades = {}, QWidget* parent = nullptr);
    Pill* submitButton() const { return submit_; }
    QString headerCount() const { return count_; }
    // The legend's labels, in order.
    QStringList legend() const { return legend_; }
    static constexpr QRgb kRight = 0xFF2E9E6B;
    static constexpr QRgb kWrong = 0xFFCE5B5B;
    static QString submitLabel(int answered, bool submitting, bool submitted);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    Pill* submit_ = nullptr;
    QString count_;
    QStringList legend_;
};

// The navigation bar. Once the paper is submitted (`submitted`), "Skip for now" is shown off and
// the last question's primary button reads "Submitted", off.
class ExamNav : public QWidget {
public:
    ExamNav(PalettePtr palette, std::function<void()> onSkip, std::function<void()> onPrevious,
            std::function<void()> onNext, bool isLast, std::function<void()> onSubmit, bool submitted = false,
            QWidget* parent = nullptr);
};

// The card asked before a paper is submitted by hand with questions not answered: how many, and
// "Keep answering" (calls onClose) or "Submit anyway" (calls onClose, then onSubmit).
class SubmitWarning : public QWidget {
public:
    SubmitWarning(PalettePtr palette, int unanswered, int total, std::function<void()> onSubmit,
                  std::function<void()> onClose, QWidget* parent = nullptr);
    static QString titleFor(int unanswered);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_;
};

class SubjectFilter : public QWidget {
public:
    SubjectFilter(PalettePtr palette, const QStringList& subjects, const std::optional<QString>& selected,
                  std::function<void(std::optional<QString>)> onSelect, QWidget* parent = nullptr);
};

// The panel kind of the status view: loading, else empty without an error or for "no question"
// and "available yet" errors, else what the error text says.
SurfaceStatusKind examStatusKind(bool loading, const std::optional<QString>& error);

// The result card, on a glass card at most 380 wide; the exam shows it in a modal overlay over
// its window. Both buttons call `onClose`; "Study n with Brio" then calls `onStudy`.
class ResultDialog : public QWidget {
public:
    ResultDialog(PalettePtr palette, const CadraGradeResult& result, int missed, std::function<void()> onStudy,
                 std::function<void()> onClose, QWidget* parent = nullptr);
    static QString scoreLine(const CadraGradeResult& result);
    QStringList shownTexts() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_;
};

} // namespace quirn
