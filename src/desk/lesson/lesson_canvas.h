#pragma once
// The live lesson page: the lesson text (a block document, else its Markdown) that the student
// writes on. Every finished stroke is anchored to the text (a span of a paragraph, else the block
// beside it, else free) so it follows the words when the page is laid out again, and it is stored
// per lesson. The student's and the tutor's marks are painted as ink over their words; a text
// selection offers "Ask about this" and the student's own highlight and underline marks.
//
// Page units: the content width counts 768 units and heights scale alike; ink is kept in page
// units and only the painter scales it.
#include "capture/models/context_packets.h"
#include "desk/lesson/lesson_ink.h"
#include "desk/lesson/lesson_player.h"
#include "desk/reading/editor_js_view.h"
#include "ink/stroke_record.h"
#include "platform/clock.h"
#include "theme/mock_palette.h"
#include "tutor/student_mark.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QAbstractAnimation;
class QBoxLayout;
class QLabel;
class QMenu;
class QVariantAnimation;
class QPushButton;
class QScrollArea;

namespace quirn {
class AppState;
class CanvasToolkit;
class StateWhiteboard;
class TurnClosingOverlay;
class WhiteboardOverlay;
namespace reading {
class EditorJsView;
class InlineTextView;
class LessonMarkdownView;
} // namespace reading
} // namespace quirn

namespace quirn::lesson {

class LessonBoardController;
class LessonInkLayer;

// The narration voice for a student's language: the first voice whose lower-case name fits it
// ("ta_" or "tamil" for Tamil, "hi_" or "hindi" for Hindi, neither "ta_" nor "hi_" for any
// other), else the first voice; none without voices.
std::optional<QString> voiceForLanguage(const QStringList& voices, const QString& language);

// "English", "Tamil" and "Hindi" for their codes; any other code as it is.
QString languageName(const QString& code);

// The live view of a lesson's experiment blocks and what the student has set in one, for the
// tutor. The experiments stand above the lesson pages, so the shell hands these in; without them
// an experiment block is a card with its title.
struct LessonExperiments {
    reading::ExperimentViewMaker view;
    // Of a view `view` made; none for any other widget.
    std::function<std::optional<ExperimentSnapshot>(QWidget* view)> snapshot;
};

struct LessonCanvasOptions {
    StrokeSmoother smooth;            // the native core's processStroke when empty
    NarrationMediaFactory media;      // the host's back end (hostNarrationMedia) when empty
    std::optional<QString> assetBase; // base of image paths beginning with "/"
    Clock* clock = nullptr;           // Clock::instance() when null
    LessonExperiments experiments;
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
    // The tutor's whiteboard over the page (hidden while the board is not shown); beside the page it
    // takes `boardInset()` from its right, and the text, the header and the tool panel keep clear.
    WhiteboardOverlay* whiteboard() const;
    int boardInset() const { return boardInset_; }
    // The "Keep talking?" pill's layer, over everything.
    TurnClosingOverlay* turnClosing() const { return closing_; }
    // The question whether to open the lesson in the student's language, while it is asked.
    QWidget* editionQuestion() const { return editionSheet_.data(); }

    const std::vector<AnchoredStroke>& strokes() const { return strokes_; }
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // Where the anchors of the ink stand now (the blocks' corners, the text's, the page's width).
    const InkPlaces& inkPlaces() const { return places_; }
    // Where the strokes show now, in page units (tutor marks, student marks, then the ink).
    std::vector<StrokePtr> paintedStrokes() const;
    // The same, kept until the ink, the marks or the text's layout change.
    StrokeList paintedList() const;
    // The area of the ink layer the last pen sample repainted.
    QRect lastDirtyRect() const { return lastDirty_; }

    double pageWidth() const;
    QPointF toPage(QPointF contentPixels) const;
    QPointF fromPage(QPointF pageUnits) const;
    reading::InlineTextView* paragraphOf(const QString& blockId) const;
    std::optional<QRectF> blockPageRect(const QString& blockId) const;
    std::optional<QString> blockAtPageY(double y) const;
    // The block at that height, else the one nearest above or below it (the ink written over the
    // lesson's board or between blocks keeps to the text next to it); none without blocks.
    std::optional<QString> blockNearPageY(double y) const;
    // The top-left corner of the lesson's text in page units (a block document or its Markdown).
    std::optional<QPointF> textCorner() const;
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
    // Gives back the tool the student had before the page opened, and the tutor's surface (once;
    // the destructor does it when nothing did before).
    void restoreTool();

    // --- the tutor (lesson_canvas_tutor.cpp) ---------------------------------------------------
    // The tutor panel: opened by the tool panel's tutor button, a beat check and the two asks.
    void toggleTutorPanel();
    bool tutorPanelOpen() const { return panelOpen_; }
    QWidget* tutorPanel() const { return panel_; }
    // What the tutor is told when the panel opens: the narrated section and the last beats said.
    QString narrationContext() const;
    // Asks the tutor about a passage of a block (the selection menu's "Ask about this" and the
    // document's own ask), or to work through an exercise with the student.
    void askPassage(const QString& blockId, const QString& text);
    void askExercise(const QString& text);
    // A figure or experiment the student picked in the document (an empty id deselects); a picked
    // figure goes to the tutor with its caption, or as a picture without one.
    void selectFigure(const QString& blockId, const QString& caption);
    void selectBlock(const QString& blockId);
    // A picked experiment goes to the tutor at once with what the student has set; a change of the
    // picked one 600 ms after the last (the document view reports changes of every experiment).
    void selectExperiment(const QString& blockId);
    void experimentChanged(const QString& blockId);
    std::optional<QString> selectedBlock() const { return selectedBlock_; }
    // A beat check is running: narration paused, the tutor asking and listening.
    bool checking() const { return checking_; }
    const std::set<QString>& askedBeats() const { return askedBeats_; }
    // The eased scroll to the narrated block (none when none runs).
    QAbstractAnimation* scrollAnimation() const;

signals:
    // 600 ms after the last pen-up or selection change.
    void selectionSettled();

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
    // Reads the tutor's board again: its layer, the width it takes beside the page and what makes
    // room for it.
    void refreshBoard();
    void placeHeader();
    std::vector<StrokePtr> markStrokes(const QString& blockId, TutorMarkKind kind, const QString& phrase,
                                       Argb highlight, Argb pen) const;
    bool inkTool() const;
    void beginNarration();
    void askEdition(const QString& lessonName, const QString& studentName, std::function<void(bool view)> answer);
    void showNotice(const QString& text, qint64 ms);
    void startPlayer();
    void loadBoard();
    void applyPlayback();
    void scrollToBlock(const QString& blockId);
    // Drops the painted strokes kept and repaints the whole ink layer.
    void repaintInk();
    // Text selection across the paragraphs, in reading order: a paragraph and a position in it.
    struct SelectionEnd {
        int view = -1;
        int pos = 0;
    };
    std::vector<reading::InlineTextView*> readingOrder() const;
    SelectionEnd selectionEndAt(QPointF contentPixels) const;
    void selectAcross(SelectionEnd a, SelectionEnd b);
    QString selectionText() const;
    // The tutor side.
    bool tutorConnected() const;
    void setPanelOpen(bool open);
    void placeTutorPanel();
    void placeToolkit();
    void startCheck(const CadraBeatCheck& check);
    void onCheckResult();
    void finishCheck(const std::optional<QString>& resume);
    void sendSelection();
    void publishAnchor(const QString& blockId);
    void sendExperiment(const QString& blockId);
    QString paragraphText(const QString& blockId) const;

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
    QWidget* header_ = nullptr;
    QBoxLayout* column_ = nullptr;
    std::unique_ptr<StateWhiteboard> whiteboard_;
    TurnClosingOverlay* closing_ = nullptr;
    int boardInset_ = 0;
    bool boardShown_ = false;
    QPushButton* markDone_ = nullptr;
    QPushButton* play_ = nullptr;
    std::unique_ptr<LessonPlayer> player_;
    std::set<QString> lit_;
    std::map<QString, QString> litSentences_;
    std::unique_ptr<LessonBoardController> board_;
    std::unique_ptr<QWidget> boardFrame_; // handed to the document view, which gives it back
    std::optional<QString> lastFocus_, boardAnchor_, shownBoardAnchor_;
    QLabel* notice_ = nullptr;
    bool languageAsked_ = false;
    QPointer<QWidget> editionSheet_; // the edition question while it is asked
    std::function<void()> dismissEdition_;
    QPointer<QVariantAnimation> scroll_;
    // The tutor side: the panel, the beat checks, the passage last sent.
    bool panelOpen_ = false;
    QWidget* panel_ = nullptr;
    std::optional<QString> lastBeat_;
    std::set<QString> askedBeats_;
    bool checking_ = false;
    std::optional<QString> checkResume_;
    bool resultWhileSpeaking_ = false;
    std::unique_ptr<TimerHandle> checkTimer_;
    QMetaObject::Connection checkConnection_;
    QString lastSelectionKey_;
    std::optional<QString> selectedBlock_;
    BrushTool savedTool_ = BrushTool::pen;
    std::optional<QString> savedSurface_;
    bool toolRestored_ = false;

    std::vector<AnchoredStroke> strokes_;
    std::vector<std::vector<AnchoredStroke>> undo_, redo_;
    InkPlaces places_;
    std::vector<RawSample> raw_;
    std::vector<SP> live_;
    mutable StrokeList painted_;
    // Each mark's strokes as last found on its words. Finding a phrase's line boxes walks the laid-out
    // lines, and the ink layer is repainted on every change of the state; a paragraph view's text
    // never changes, so the strokes hold while the same view keeps its width and place and the page
    // its width. Marks no longer shown are dropped at the next paint.
    struct MarkKey {
        QString blockId;
        TutorMarkKind kind;
        QString phrase;
        Argb highlight, pen;
        std::weak_ordering operator<=>(const MarkKey&) const = default;
    };
    struct FoundMark {
        QPointer<reading::InlineTextView> view;
        QPoint offset;
        int width = 0;
        double pageWidth = 0;
        std::vector<StrokePtr> strokes;
    };
    mutable std::map<MarkKey, FoundMark> foundMarks_;
    PalettePtr toolkitPalette_; // the palette the toolkit was last styled in
    QRect lastDirty_;
    qint64 strokeStartMs_ = 0;
    bool anchorsQueued_ = false;
    QString selectedText_;
    SelectionEnd selectionAnchor_;
    bool selecting_ = false;
    std::unique_ptr<TimerHandle> selectionTimer_, noticeTimer_, experimentTimer_;
    QMetaObject::Connection stateConnection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn::lesson
