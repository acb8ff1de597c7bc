#pragma once
// QuestionSlip: one question on a slip of paper: its number stamp, subject and topic tags with
// its marks, the prompt, and the lettered options, which show the answer key once revealed. The
// exam and the coach's page both show their questions with it. Stateless: it shows what it is
// given and reports taps on options.
//
// The prompt registers itself in `blockKeys` under "q{id}/prompt"; with `optionKeys`, each option
// row registers under "q{id}/opt{i}", which is how ink layers find the text and the rows.
#include "desk/exam/question_ink_layer.h"
#include "desk/exam/question_vm.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace quirn {

class QuestionTextView;

class OptionRow : public QWidget {
public:
    OptionRow(PalettePtr palette, const QString& letter, const QString& text, bool selected, bool revealed, bool hasKey,
              bool isCorrect, std::function<void()> onTap, QWidget* parent = nullptr);
    const OptionLook& look() const { return look_; }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    PalettePtr palette_;
    QString letter_, text_;
    bool selected_;
    OptionLook look_;
    std::function<void()> onTap_;
};

class QuestionSlip : public QWidget {
public:
    struct Params {
        QuestionVM question;
        qint64 questionId = 0;
        BlockKeys* blockKeys = nullptr;
        std::optional<int> chosen;
        bool skipped = false;
        std::function<void(int)> onSelect;
        bool revealed = false;
        int correctIndex = -1;
        BlockKeys* optionKeys = nullptr;
        bool plain = false;
    };
    QuestionSlip(PalettePtr palette, Params params, QWidget* parent = nullptr);

    QuestionTextView* prompt() const { return prompt_; }
    const std::vector<OptionRow*>& optionRows() const { return rows_; }
    // The note under the options ("" when none).
    QString note() const { return note_; }

    static inline const QString kNoKey = QStringLiteral("Answer key not available for this question yet.");
    static inline const QString kMcqNoOptions =
        QString::fromUtf8("Options unavailable \u2014 mark your choice on the answer sheet.");
    static inline const QString kWritten =
        QString::fromUtf8("Numerical / written \u2014 work it out on the notebook below.");

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    Params params_;
    QuestionTextView* prompt_ = nullptr;
    std::vector<OptionRow*> rows_;
    QString note_;
};

} // namespace quirn
