#pragma once
// The transcript's rows besides the boards: a text bubble for a student or tutor line (a folded
// tutor turn expands to all its lines), a picture bubble read from the store, the listening row
// while the microphone is open, the thinking row, and Brio's small round face.
#include "state/app_state_brio_events.h"
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace quirn {

class AppState;
class AvatarView;

namespace chat {

class ChatThreads;

// What a live tutor line shows: the spoken line, else its first caption line, else its text.
QString captionLine(const QStringList& captionLines, const QString& spokenLine, const QString& text);

class BrioFace : public QWidget {
public:
    BrioFace(PalettePtr palette, AppState& state, bool live, bool busy, QWidget* parent = nullptr);
    bool live() const { return live_; }
    AvatarView* avatar() const { return avatar_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    PalettePtr palette_;
    bool live_, busy_;
    AvatarView* avatar_ = nullptr;
    int spin_ = 0;
};

class Bubble : public QWidget {
public:
    static constexpr int kMaxWidth = 520;
    Bubble(PalettePtr palette, const ChatMessage& message, AppState& state, bool live, QWidget* parent = nullptr);

    // The mark a spoken line of the student's starts with.
    static inline const QString kMicMark = QStringLiteral("🎤 ");
    static constexpr int kMicWidth = 20;
    QString shownText() const;
    // A line the student said (it carries the microphone mark, drawn before the words).
    bool spoken() const;
    // "⌄  full text  ·  3 lines" / "⌃  show less"; empty without one.
    QString expandLabel() const;
    bool expanded() const { return expanded_; }
    void toggleExpanded();
    QRect boxRect() const { return box_; }
    QRect expandRect() const { return expandArea_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override { return {kMaxWidth, heightForWidth(kMaxWidth + 60)}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QRect layoutFor(int w, QRect* text, QRect* expand) const;

    PalettePtr palette_;
    ChatMessage message_;
    QString spoken_;
    bool live_;
    bool expanded_ = false;
    BrioFace* face_ = nullptr;
    QRect box_, text_, expandArea_;
};

class PictureBubble : public QWidget {
public:
    PictureBubble(PalettePtr palette, ChatThreads& threads, QString fileName, QWidget* parent = nullptr);
    ~PictureBubble() override;
    bool pending() const { return pending_; }
    bool found() const { return !image_.isNull(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override { return {320, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<void> read(QPointer<ChatThreads> threads);
    QRect boxFor(int w) const;

    PalettePtr palette_;
    QString file_;
    bool pending_ = true;
    QImage image_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ListeningRow : public QWidget {
public:
    ListeningRow(PalettePtr palette, std::function<void()> onStop, QWidget* parent = nullptr);
    QWidget* stopButton() const { return stop_; }
    QSize sizeHint() const override { return {400, 48}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    PalettePtr palette_;
    QWidget* stop_ = nullptr;
    QLabel* text_ = nullptr;
    QVariantAnimation* pulse_ = nullptr;
};

class ThinkingRow : public QWidget {
public:
    ThinkingRow(PalettePtr palette, AppState& state, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {300, 52}; }
};

} // namespace chat
} // namespace quirn
