#pragma once
// QuestionInkLayer: a transparent ink layer over one question's scrolling area. A pen, a mouse or
// one finger writes; two fingers scroll the question. A stroke across the prompt's words becomes a
// clean underline band that remembers those characters and follows them as the text scrolls or
// reflows; any other stroke stays as drawn (tidied into a line, circle or rectangle unless only
// underlines are wanted) and is pinned to the block above it. Marks of the tutor and the student
// are drawn on the text, and ink is refused over the views the owner names.
//
// The layer keeps only the stroke in progress: each finished stroke goes to the owner as a
// QuestionAnnot, and the owner hands the longer list back. Page units: 768 across the layer.
#include "canvas/ink_touches.h"
#include "desk/exam/question_annot.h"
#include "desk/exam/question_ink_geometry.h"
#include "ink/ink_types.h"
#include "ink/stroke_record.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractScrollArea;

namespace quirn {

// Views by block id, in the order they were registered.
class BlockKeys {
public:
    void put(const QString& id, QWidget* view);
    QWidget* find(const QString& id) const;
    void clear() { entries_.clear(); }
    const std::vector<std::pair<QString, QPointer<QWidget>>>& entries() const { return entries_; }

private:
    std::vector<std::pair<QString, QPointer<QWidget>>> entries_;
};

class QuestionInkLayer : public QWidget {
public:
    struct Settings {
        AnnotList annots;
        std::vector<TutorMark> tutorMarks;
        std::vector<reading::StudentMark> studentMarks;
        const BlockKeys* blockKeys = nullptr;
        bool enabled = false;
        std::function<void(AnnotPtr)> onStroke;
        BrushConfig brush;
        const BlockKeys* refuseKeys = nullptr;
        std::function<void(AnnotList)> onErase;
        QAbstractScrollArea* scroll = nullptr;
        bool underlineOnly = false;
    };

    explicit QuestionInkLayer(QWidget* parent = nullptr);
    ~QuestionInkLayer() override;

    void setSettings(Settings settings);
    const Settings& settings() const { return settings_; }
    // The core's stroke smoothing by default.
    void setSmoother(StrokeSmoother smooth) { smooth_ = std::move(smooth); }

    double pageScale() const { return std::max(1, width()) / kPageWidth; }
    QPointF toPage(QPointF local) const { return local / pageScale(); }
    // A block's paragraph in page units; none when it is not laid out.
    std::optional<InkRect> pageRectOf(const QString& blockId) const;
    std::vector<InkRegion> regions() const;
    std::vector<InkRegion> refusalRegions() const;
    // Brings every anchored annotation to where its text is now; repaints when one moved.
    void refreshAnchors();
    int refreshes() const { return refreshes_; }
    // The strokes painted under the live one, in paint order (marks first).
    std::vector<StrokePtr> paintedStrokes() const;
    const std::vector<SP>& livePoints() const { return live_; }
    // The area the last pen sample asked to repaint, in local coordinates.
    QRect lastDirtyRect() const { return lastDirty_; }

    // Pointer input in page-independent local coordinates; the event handlers call these.
    void pointerDown(int pointer, QPointF local, bool isPen);
    void pointerMove(int pointer, QPointF local);
    void pointerUp(int pointer);
    void pointerCancel(int pointer);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void tabletEvent(QTabletEvent*) override;
    bool event(QEvent*) override;

private:
    void addSample(QPointF local);
    void abandon();
    void finish();
    void erase();
    AnnotPtr anchor(const StrokePtr& stroke, const InkRect& bounds);
    std::optional<InkRect> spanRect(QWidget* view, int a, int b) const;
    std::optional<InkRect> viewRect(QWidget* view) const;
    std::vector<StrokePtr> markStrokes() const;
    void scheduleRefresh();
    // The screen box of the live stroke from point `from` on, with room for antialiasing.
    QRect liveRectFrom(std::size_t from) const;
    void attachScroll(QAbstractScrollArea* scroll);

    Settings settings_;
    StrokeSmoother smooth_;
    InkTouches touches_;
    std::vector<SP> live_;
    std::vector<RawSample> samples_;
    StrokeList strokeCache_; // the ink under the stroke being drawn, from pen down to pen up
    QRect lastDirty_;
    qint64 strokeStart_ = 0;
    std::optional<int> writingPointer_;
    bool refused_ = false;
    bool refreshScheduled_ = false;
    int lastWidth_ = 1;
    int refreshes_ = 0;
    QPointer<QAbstractScrollArea> scroll_;
    QMetaObject::Connection scrollConnection_;
};

} // namespace quirn
