#pragma once
// EvalPromptBar, laid over the canvas's pages and built from the values it is given: the prompt of
// a running recognition evaluation with Back, Skip, Next and Finish.
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quirn {

// The evaluation as the bar shows it.
struct EvalPromptView {
    QStringList expected; // the prompts' expected texts, in order
    int index = 0;        // the current prompt; at or past the end: all written
    int strokes = 0;      // strokes written for the current prompt
};

struct EvalPromptActions {
    std::function<void()> back, skip, next;
    // Ends the evaluation; answers the capture file's path, or empty when nothing was written.
    std::function<QString()> finish;
    // In place of `finish`, for a host whose ending completes later: it shows the outcome with
    // showNotice once it has one.
    std::function<void()> finishLater;
};

class EvalPromptBar : public QWidget {
    Q_OBJECT
public:
    explicit EvalPromptBar(QWidget* parent = nullptr);
    void setView(const EvalPromptView& view, EvalPromptActions actions);
    // A short line under the buttons ("Capture written to ..."), until the next setView.
    void showNotice(const QString& text);
    // The evaluation has ended: only "Evaluation finished" and `text`, until the next setView.
    void showOutcome(const QString& text);

    static QString headline(const EvalPromptView& view);
    static QString promptText(const EvalPromptView& view);

    QLabel* headlineLabel() const { return headline_; }
    QLabel* promptLabel() const { return prompt_; }
    QLabel* noticeLabel() const { return notice_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* finishButton() const { return finish_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void styleButton(QPushButton* b, bool enabled, bool primary);

    EvalPromptView view_;
    EvalPromptActions actions_;
    QLabel* headline_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
};

} // namespace quirn
