#pragma once
// The live lesson page: the lesson text (a block document, else its Markdown) that the student
// writes on. Every finished stroke is anchored to the text (a span of a paragraph, else the block
// beside it, else free) so it follows the words when the page is laid out again, and it is stored
// per lesson. The student's and the tutor's marks are painted as ink over their words; a text
// selection offers "Ask about this" and the student's own highlight and underline marks.
//
// Page units: the content width counts 768 units and heights scale alike; ink is kept in page
// units and only the painter scales it.
#include "desk/lesson/lesson_ink.h"
#include "desk/lesson/lesson_player.h"
#include "ink/stroke_record.h"
#include "platform/clock.h"
#include "tutor/student_mark.h"

#include <QtWidgets/QWidget>

#include <set>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;

namespace quirn {
class AppState;
class CanvasToolkit;
namespace reading {
class EditorJsView;
class InlineTextView;
class LessonMarkdownView;
} // namespace reading
} // namespace quirn

namespace quirn::lesson {

class LessonBoardController;
class LessonInkLayer;

struct LessonCanvasOptions {
    StrokeSmoother smooth;            // the native core's processStroke when empty
    std::optional<QString> assetBase; // base of image paths beginning with "/"
    Clock* clock = nullptr;           // Clock::instance() when null
    // The built-in sample: never the loaded lesson's document, ink, id or mark-done, so a sample
    // opened after a failed load cannot show or overwrite the lesson loaded before.
    bool sample = false;
};

class LessonCanvas : public QWidget {
    Q_OBJECT
public:
    LessonCanvas(AppState& state, QString markdown, std::optional<QString> title, std::function<void()> onClose,
                 std::function<void()> onDesk, LessonCanvasOptions options = {}, QWidget* parent = nullptr);
    ~LessonCanvas() override;

    // --- what the narration side and the tests use ------------------------------------------
    reading::EditorJsView* documentView() const { return document_; }
    reading::LessonMarkdownView* markdownView() const { return markdownView_; }
    QScrollArea* page() const { return page_; }
    QWidget* content() const { return content_; }
    QWidget* inkLayer() const;
    CanvasToolkit* toolkit() const { return toolkit_; }
    QPushButton* markDoneButton() const { return markDone_; }
    // Narration: the play button (block documents of a loaded lesson only) and its player, made
    // at the first play from the lesson's track.
    QPushButton* playButton() const { return play_; }
    LessonPlayer* player() const { return player_.get(); }
    void togglePlay();
    // The lesson's board: fetched and loaded when the player is made, shown after the block the
    // narration last focused once it draws something.
    LessonBoardController* board() const { return board_.get(); }
    QWidget* boardFrame() const { return boardFrame_.get(); }

    const std::vector<AnchoredStroke>& strokes() const { return strokes_; }
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    const std::map<QString, double>& blockTops() const { return blockTops_; }
    // Where the strokes show now, in page units (tutor marks, student marks, then the ink).
    std::vector<StrokePtr> paintedStrokes() const;

    double pageWidth() const;
    QPointF toPage(QPointF contentPixels) const;
    QPointF fromPage(QPointF pageUnits) const;
    reading::InlineTextView* paragraphOf(const QString& blockId) const;
    std::optional<QRectF> blockPageRect(const QString& blockId) const;
    std::optional<QString> blockAtPageY(double y) const;
    std::optional<QString> lastDrawnAnchor() const;
    std::vector<reading::StudentMark> drawnMarks(const QString& blockId, const QString& paragraphText) const;
    void refreshAnchors();

    // The selection menu's own items for a selected text (the standard copy item comes first).
    QMenu* selectionMenu(const QString& selectedText, QWidget* parent = nullptr);
    const QString& selectedText() const { return selectedText_; }
    void setSelectedText(const QString& text);

    // Pointer input in content pixels (what the ink layer forwards; tests drive it too).
    void penDown(QPointF contentPixels);
    void penMove(QPointF contentPixels);
    void penUp();
    void undoInk();
    void redoInk();
    // Gives back the tool the student had before the page opened (once; the destructor does it
    // when nothing did before).
    void restoreTool();

signals:
    // 600 ms after the last pen-up or selection change.
    void selectionSettled();
    // A passage the student asked about from the selection menu (block id may be empty).
    void askPassage(const QString& blockId, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class LessonInkLayer;
    struct SpanHit {
        QString blockId;
        int start = 0, end = 0;
        QRectF rect;
    };
    std::optional<SpanHit> resolveSpan(const std::vector<SP>& points) const;
    std::optional<QRectF> spanRect(const QString& blockId, int start, int end) const;
    std::vector<QRectF> spanLineRects(const QString& blockId, int start, int end) const;
    std::optional<double> blockContentTop(const QString& blockId) const;
    void anchorStroke(AnchoredStroke& stroke);
    void anchorPending();
    void commitStroke();
    void eraseWith(const std::vector<SP>& eraser);
    void pushUndo();
    void persist();
    void scheduleSelection();
    void syncToolkit();
    void updateHeader();
    std::vector<StrokePtr> markStrokes(const QString& blockId, TutorMarkKind kind, const QString& phrase,
                                       Argb highlight, Argb pen) const;
    bool inkTool() const;
    void startPlayer();
    void loadBoard();
    void applyPlayback();

    AppState& state_;
    LessonCanvasOptions options_;
    Clock& clock_;
    std::function<void()> onClose_, onDesk_;
    std::optional<qint64> lessonId_;
    QScrollArea* page_ = nullptr;
    QWidget* content_ = nullptr;
    reading::EditorJsView* document_ = nullptr;
    reading::LessonMarkdownView* markdownView_ = nullptr;
    LessonInkLayer* ink_ = nullptr;
    CanvasToolkit* toolkit_ = nullptr;
    QPushButton* markDone_ = nullptr;
    QPushButton* play_ = nullptr;
    std::unique_ptr<LessonPlayer> player_;
    std::set<QString> lit_;
    std::map<QString, QString> litSentences_;
    std::unique_ptr<LessonBoardController> board_;
    std::unique_ptr<QWidget> boardFrame_; // handed to the document view, which gives it back
    std::optional<QString> lastFocus_, boardAnchor_, shownBoardAnchor_;
    QLabel* notice_ = nullptr;
    BrushTool savedTool_ = BrushTool::pen;
    bool toolRestored_ = false;

    std::vector<AnchoredStroke> strokes_;
    std::vector<std::vector<AnchoredStroke>> undo_, redo_;
    std::map<QString, double> blockTops_;
    std::vector<RawSample> raw_;
    std::vector<SP> live_;
    qint64 strokeStartMs_ = 0;
    double lastWidth_ = 0;
    QString selectedText_;
    std::unique_ptr<TimerHandle> selectionTimer_, noticeTimer_;
    QMetaObject::Connection stateConnection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn::lesson
