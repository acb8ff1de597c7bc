#pragma once
// ScrollHint: a round "more below" button over the bottom of a scroll area. It shows (fading in)
// while more than 16 px of the content lies below the view, and hides (fading out, letting clicks
// through) once the student is near the end. A tap scrolls 320 px further, eased, never past the
// end. It follows the scroll position, the area's size and the content's height by itself.
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QPropertyAnimation;
class QVariantAnimation;
class QScrollArea;

namespace quirn {

class ScrollHint : public QWidget {
public:
    static constexpr int kSize = 40, kBottomGap = 16, kStep = 320, kSlack = 16;
    static constexpr int kFadeMs = 180, kScrollMs = 260;

    ScrollHint(PalettePtr palette, QScrollArea* area);

    // Whether the hint may show at all (a window shows it in one of its views only).
    void setActive(bool active);
    // More than 16 px of content below the view, and active.
    bool moreBelow() const { return moreBelow_; }
    // Works the flag out again now, or in the next turn once a new layout has settled (the owner
    // calls it after putting new content in).
    void recompute();
    void recomputeSoon();
    // Scrolls 320 px down, clamped to the end; the offset it is heading for.
    int scrollDown();
    qreal opacity() const { return opacity_; }
    // Jumps running fades and scrolls to their ends (for tests, which never wait on them).
    void finishAnimations();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    PalettePtr palette_;
    QPointer<QScrollArea> area_;
    qreal opacity_ = 0;
    QVariantAnimation* fade_ = nullptr;
    QPropertyAnimation* scroll_ = nullptr;
    bool active_ = true;
    bool moreBelow_ = false;
    bool queued_ = false;
};

} // namespace quirn
