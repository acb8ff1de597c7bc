#pragma once
// ExamOverlay: the timed question paper. One question at a time on a slip, options to pick, ink
// over the question (underlines become bands under the words), highlights and underlines of
// selected phrases, a rough page per question, the answer sheet, the clock, and the submission
// with its result. Submitting by hand with questions not answered asks first. Once scored, and
// under review (a submitted attempt with its answers, ink and marks), the answer sheet is green
// and red, "Reviewing" stands where the clock was and nothing can be skipped or submitted. The
// header names the open paper.
//
// What it decides lives in ExamSession; the window builds from it and rebuilds each part only
// when what that part shows changed, so a clock tick never disturbs a stroke in progress.
#include "desk/exam/exam_session.h"
#include "desk/exam/question_ink_layer.h"
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace quirn {

class AppState;
class QuestionSlip;
class NotebookOverlay;
class ResultDialog;
class ScratchPad;
class TimerHandle;

class ExamOverlay : public QWidget {
public:
    struct Actions {
        std::function<void()> back;
        std::function<void()> signIn;
        std::function<void()> openCoach;
    };
    ExamOverlay(PalettePtr palette, AppState& state, Actions actions, QWidget* parent = nullptr);
    ~ExamOverlay() override;

    ExamSession& session() { return *session_; }
    QuestionSlip* slip() const { return slip_; }
    QuestionInkLayer* inkLayer() const { return ink_; }
    QScrollArea* slipScroll() const { return scroll_; }
    ResultDialog* resultDialog() const;
    // The submission a student asks for (the navigation bar, the answer sheet): with questions not
    // answered, the warning first; the clock's own submission does not ask.
    void requestSubmit();
    // The warning before submitting while it is open.
    QWidget* submitWarning() const { return warning_.data(); }
    // The header's eyebrow and title.
    QString headerEyebrow() const;
    QString headerTitle() const;
    bool underlineMode() const { return underlineMode_; }
    void setUnderlineMode(bool on);
    bool roughOpen() const { return roughOpen_; }
    void setRoughOpen(bool open);
    ScratchPad* roughPad() const { return rough_; }
    QString noticeText() const;
    QString selectedText() const { return selectedText_; }
    // The label of a text-mark item for the phrase ("Highlight", "Remove underline"...).
    QString markLabel(TutorMarkKind kind, const QString& anchor, const QString& phrase) const;
    // The block of the current prompt whose text holds the phrase; none under review or not found.
    std::optional<QString> anchorContaining(const QString& phrase) const;
    void refreshNow();
    // The stroke smoother every ink layer of the window uses (the core's by default).
    void setSmoother(StrokeSmoother smooth) { smooth_ = std::move(smooth); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void scheduleRefresh();
    void buildStatus();
    void buildPaper();
    void rebuildSlip();
    void placeInk();
    void placeTools();
    void showNotice(const QString& text);
    void showResult(const CadraGradeResult& result, const std::vector<CadraQuestion>& missed);
    void discuss();
    bool wide() const { return width() - 80 - 300 - 24 >= 420; }

    PalettePtr palette_;
    AppState& state_;
    Actions actions_;
    std::unique_ptr<ExamSession> session_;
    StrokeSmoother smooth_;
    BlockKeys blockKeys_;
    bool underlineMode_ = false;
    bool roughOpen_ = false;
    QString selectedText_;
    bool refreshQueued_ = false;
    bool scoredSheetLogged_ = false;
    QString layoutKey_, slipKey_, sideKey_, toolsKey_;

    QWidget* content_ = nullptr;
    QLabel* timer_ = nullptr;
    QWidget* slipHost_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QuestionSlip* slip_ = nullptr;
    QuestionInkLayer* ink_ = nullptr;
    QWidget* side_ = nullptr;
    QHBoxLayout* body_ = nullptr;
    QVBoxLayout* questionColumn_ = nullptr;
    QWidget* nav_ = nullptr;
    QWidget* tools_ = nullptr;
    ScratchPad* rough_ = nullptr;
    QLabel* notice_ = nullptr;
    std::unique_ptr<TimerHandle> noticeTimer_;
    QPointer<QWidget> dialog_; // the result dialog while it is open
    QPointer<NotebookOverlay> resultOverlay_;
    QPointer<QWidget> warning_;
    QPointer<NotebookOverlay> warningOverlay_;
};

} // namespace quirn
