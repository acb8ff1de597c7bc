#pragma once
// AiPanel: the tutor's floating panel in a lower corner of a writing surface. It is the student's
// whole control of a live tutor turn outside chat mode: start and end the call, mute and unmute,
// type to the tutor, show it the paper page, answer its prompt cards, switch the reply mode, and see
// what the tutor says (bubble, caption or last-said card), what the student said last and the
// tutor's face. It owns no tutor state: it reads the app state and calls the session's operations.
//
// One row, bottom-aligned: the message column, the icon cluster, the avatar with its badges. The
// row is rebuilt only when something it shows changed; the turn-closing countdown changes only the
// microphone slot, and a pen move only the face.
#include "avatar/avatar_playback.h"
#include "theme/mock_palette.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;

namespace quirn {

class AppState;
class AvatarBubble;
class FrameTicker;
class PanelEntrance;
class HudButton;
class MicClosingHudButton;
class StatusChip;
class SubtitleBar;
class TimerHandle;
struct ChatMessage;

// The student's last line without the microphone mark spoken lines carry; none without one.
std::optional<QString> studentsLastLine(const std::vector<ChatMessage>& messages);
// What the tutor said last: its newest line that is words, not a board card or a picture.
std::optional<QString> tutorsLastLine(const std::vector<ChatMessage>& messages);
// The text on an accent fill: dark brown on a light accent (relative luminance above 0.55), else white.
QColor onAccentColor(const QColor& accent);
QColor myQuestionBubbleFill(const MockPalette& palette);
// Lines of `text` in `font` wrapped at `width`, at most `maxLines`, the last ended with an ellipsis
// when more text follows.
QStringList clampedLines(const QString& text, const QFont& font, double width, int maxLines);

class AiPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEdge = 22;      // distance from the host's bottom and side
    static constexpr int kAvatar = 96;    // the avatar bubble's side
    static constexpr int kFlashMs = 2200; // "Connected" / "Disconnected"
    static constexpr int kFailMs = 3500;  // "Couldn't reach Brio"
    static constexpr int kEntranceMs = 220;

    // The camera hooks: take a photo (none when the student cancels) and send it. By default the
    // app's camera page (AppStateCapture::takeCameraPhoto, when set) and capturePhotoForBrio.
    using TakePhoto = std::function<QCoro::Task<std::optional<QByteArray>>()>;
    using SendPhoto = std::function<QCoro::Task<void>(QByteArray jpeg)>;
    // What fills the avatar bubble (the avatar view); without one the bubble shows a plain face.
    using FaceFactory = std::function<QWidget*(AppState& state, QWidget* parent)>;

    AiPanel(AppState& state, std::function<void()> onClose, bool dockLeft, QWidget* parent = nullptr);
    ~AiPanel() override;

    void setCamera(TakePhoto take, SendPhoto send);
    void setFaceFactory(FaceFactory factory);
    bool dockLeft() const { return dockLeft_; }
    void setDockLeft(bool left) { dockLeft_ = left; }

    // Where the host puts the panel in a surface of `host` size. The entrance draws the panel up
    // into this place; the place itself stays put.
    QRect placeIn(const QRect& host) const;

    // --- what it shows, for its host and its tests ---------------------------------------------
    // The object names of the shown parts, in order: message column, icon cluster, badges.
    QStringList shownParts() const;
    bool connecting() const { return connecting_; }
    std::optional<QString> status() const { return status_; }
    bool typing() const { return typing_; }
    QLineEdit* input() const { return input_; }
    double messageColumnMaxWidth() const;
    int rebuilds() const { return rebuilds_; }
    int micSlotRebuilds() const { return micRebuilds_; }
    // The entrance: 0 when first shown, 1 once it stands in its place (220 ms, ease-out cubic).
    double entranceProgress() const;
    bool entering() const { return entrance_ != nullptr; }
    QWidget* face() const;

    // Runs the panel's controls as their taps do.
    QCoro::Task<void> talk();
    QCoro::Task<void> send();
    QCoro::Task<void> camera();
    QCoro::Task<bool> ensureConnected(bool greet = false);

public slots:
    // Re-reads the app state; rebuilds what changed.
    void refresh();

protected:
    void showEvent(QShowEvent*) override;

private:
    struct Shown;
    Shown readState() const;
    void rebuild(const Shown& shown);
    void refreshMicSlot();
    void flashStatus(const QString& text, int ms);
    void reportHeight();
    void setTyping(bool on);
    QWidget* makeMessageItem(const QString& name, const Shown& shown);
    void clearDynamic();
    AvatarPlayback::Settings faceSettings() const;
    void updateFace();
    void stepEntrance();

    AppState& state_;
    std::function<void()> onClose_;
    bool dockLeft_;
    TakePhoto takePhoto_;
    SendPhoto sendPhoto_;
    PalettePtr palette_;

    bool connecting_ = false;
    bool typing_ = false;
    bool lastSaidExpanded_ = false;
    std::optional<QString> status_;
    std::unique_ptr<TimerHandle> statusTimer_;
    std::optional<bool> seenConnected_;
    std::unique_ptr<Shown> shown_;
    int rebuilds_ = 0;
    int micRebuilds_ = 0;
    qint64 shownAt_ = -1;
    PanelEntrance* entrance_ = nullptr; // the panel's effect while it comes in
    std::unique_ptr<FrameTicker> entranceTicker_;

    QHBoxLayout* row_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    std::vector<QWidget*> dynamic_; // the column's items rebuilt with the state
    StatusChip* statusChip_ = nullptr;
    SubtitleBar* caption_ = nullptr;
    QWidget* typingBubble_ = nullptr;
    QLineEdit* input_ = nullptr;
    QWidget* keyboardButton_ = nullptr;
    HudButton* cameraButton_ = nullptr;
    HudButton* micButton_ = nullptr;
    MicClosingHudButton* micClosing_ = nullptr;
    HudButton* callButton_ = nullptr;
    AvatarBubble* avatar_ = nullptr;
    QWidget* closeBadge_ = nullptr;
    QWidget* modeBadge_ = nullptr;
};

} // namespace quirn
