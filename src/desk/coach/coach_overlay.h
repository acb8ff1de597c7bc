#pragma once
// CoachOverlay: guess-first practice on a ruled page. The student picks an option or writes an
// answer (typed, or by hand on the write pad beside the field, read into it), says how sure they
// are and locks it in; the service grades a chosen option, a written answer is judged against the
// answer key its worked solution states, the answer is revealed with the reason (the worked
// solution on the page, the right answer under the banner), the tutor can talk it through, and
// the student rates how it went before moving on. At the end a summary counts what happened. The page takes ink
// (underlines snap to the question's words, option rows refuse ink), and 700 ms after the student draws or selects, the
// tutor gets the page's context: the selection, the phrases underlined and the handwriting beside the question.
//
// A grade reply or a Discuss connection that arrives after the student moved on is recorded on
// its own question and changes nothing on screen. A page context is built from the ink and
// selection as they were when it was scheduled, so it never carries the next question's ink.
#include "desk/coach/coach_controller.h"
#include "desk/exam/question_ink_layer.h"
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace quirn {

class AppState;
class QuestionSlip;
class TimerHandle;
class CanvasToolkit;
class Eyebrow;
class WhiteboardOverlay;
class WrittenAnswer;

class CoachOverlay : public QWidget {
public:
    CoachOverlay(PalettePtr palette, AppState& state, std::function<void()> onBack, std::function<void()> onSignIn,
                 QWidget* parent = nullptr);
    ~CoachOverlay() override;

    CoachController* controller() const { return controller_.get(); }
    void lockIn(bool dontKnow = false);
    void discuss();
    void closeOut(QuestionOutcome outcome);
    void skip();
    void jumpTo(int index);
    void setChooserOpen(bool open);
    void ask(const QString& text);

    bool finished() const { return finished_; }
    bool checking() const { return checking_; }
    bool connecting() const { return connecting_; }
    bool tutorPanelOpen() const { return tutorPanelOpen_; }
    QLineEdit* answerField() const;
    WrittenAnswer* writtenAnswer() const { return written_; }
    // Whether a lock-in waits for the write pad's ink to be read.
    bool lockPending() const { return lockPending_; }
    QuestionInkLayer* inkLayer() const { return ink_; }
    QuestionSlip* slip() const { return slip_; }
    // The tutor's whiteboard layer of the practice surface (hidden while the board is not shown).
    WhiteboardOverlay* whiteboard() const { return board_; }
    QScrollArea* page() const { return page_; }
    const AnnotList& annotations() const { return annots_; }
    // The reveal banner's text ("" while committing).
    QString bannerText() const;
    // The line under the banner that says what the right answer is ("" when none is known or the
    // answer was right).
    QString reasonText() const;
    QStringList shownTexts() const;
    // The notice shown at the window's foot ("" when none).
    QString noticeText() const;
    bool contextPending() const;
    const QString& lastPageContext() const { return lastContext_; }
    // The ink smoother of the page and of the write pad.
    void setSmoother(StrokeSmoother smooth);
    void refreshNow();

    static constexpr qint64 kContextDelayMs = 700;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    struct ContextSnapshot;
    void scheduleRefresh();
    void dropContent();
    void ensureController();
    void buildStatus();
    void buildSummary();
    void buildPractice();
    bool bandInOneRow() const;
    bool boardShown_ = false;              // as last logged
    std::optional<qint64> solutionInView_; // the revealed question whose solution is kept in view
    void rebuildPage();
    void rebuildControls();
    void placeInk();
    void leaveQuestion();
    void advance(bool moved);
    void scheduleContext();
    QCoro::Task<void> sendPage(std::shared_ptr<ContextSnapshot> snapshot);
    bool inkMode() const;
    // The width the tutor's whiteboard takes from the right of the page.
    int boardInset() const;
    void refreshBoard();
    // Places the header and the bottom band, measuring the band (its controls change height).
    void placeHeaderAndBand();

    PalettePtr palette_;
    PalettePtr light_;
    AppState& state_;
    std::function<void()> onBack_, onSignIn_;
    std::unique_ptr<CoachController> controller_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::optional<QString> previousSurface_;
    bool connecting_ = false, checking_ = false, finished_ = false, tutorPanelOpen_ = false, chooserOpen_ = false;
    BlockKeys blockKeys_, optionKeys_;
    AnnotList annots_;
    QString selectedText_;
    QString lastContext_;
    QString shownBanner_;
    std::unique_ptr<TimerHandle> contextTimer_;
    StrokeSmoother smooth_;
    bool refreshQueued_ = false;
    int bandHeight_ = 160;
    QString modeKey_, pageKey_, controlsKey_;

    QWidget* content_ = nullptr;
    QScrollArea* page_ = nullptr;
    QuestionSlip* slip_ = nullptr;
    QuestionInkLayer* ink_ = nullptr;
    WrittenAnswer* written_ = nullptr;
    bool lockPending_ = false;
    QWidget* controls_ = nullptr;
    QVBoxLayout* bar_ = nullptr;
    QWidget* header_ = nullptr;
    Eyebrow* progress_ = nullptr;
    QLabel* brand_ = nullptr;
    QWidget* chooser_ = nullptr;
    QWidget* undo_ = nullptr;
    QWidget* panel_ = nullptr;
    CanvasToolkit* toolkit_ = nullptr;
    WhiteboardOverlay* board_ = nullptr;
    QWidget* band_ = nullptr;
    QSpacerItem* panelRoom_ = nullptr; // right of the toolkit while the tutor's panel is open
    QWidget* back_ = nullptr;
    QWidget* list_ = nullptr;
};

} // namespace quirn
