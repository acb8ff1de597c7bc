#pragma once
// ConversationsPage: the whole window of chat mode. It shows the active conversation of the chat
// store as a transcript of the live chat (bubbles, pictures, board cards, the live board and the
// thinking row, only the rows in view built), the thread rail or sheet, a header with the account
// dot, settings and the mode switch, the notice line, and the input surface: a composer with a
// voice note, a writing pad and photos. Every action that needs Brio connects first.
#include "theme/mock_palette.h"
#include "tutor/brio_prompt.h"
#include "ui/desk_header.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QAbstractButton;

namespace quirn {

class AppState;
class CameraService;
class NotebookPaper;
class ScratchPad;
class TimerHandle;
class GlassPane;
class TurnClosingOverlay;
struct ChatMessage;

namespace chat {

class ChatThreads;
class LazyColumn;
class ThreadRail;
class ListeningRow;
class EasedValue;

struct ChatChip {
    QString label;
    std::function<void()> action;
    bool enabled = true;
};

struct ConversationsPageArgs {
    std::function<void(AppMode)> onMode;
    QList<ChatChip> chips;
    bool covered = false;
    std::function<void()> onSettings;
    // The camera the "Photo of your working" action uses; none leaves that action without effect.
    std::function<CameraService*()> camera;
};

class ConversationsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 720;
    static constexpr int kRailWidth = 280;
    static constexpr qint64 kMicNoticeMs = 600;
    static constexpr qint64 kScrollMs = 220;
    // The input surface's change of shape and the pad area's height, on an ease-out curve.
    static constexpr qint64 kSurfaceMs = 220;
    static constexpr int kPadHeight = 180;

    ConversationsPage(AppState& state, ChatThreads& threads, PalettePtr palette, ConversationsPageArgs args,
                      QWidget* parent = nullptr);
    ~ConversationsPage() override;

    void setCovered(bool covered);
    bool covered() const { return args_.covered; }

    // --- what the page shows, for tests ----------------------------------------------------------
    bool wide() const { return width() >= kWideFrom; }
    bool railShown() const;
    bool railHidden() const { return railHidden_; }
    QWidget* header() const { return header_; }
    QWidget* conversationsButton() const { return conversationsButton_; }
    QWidget* railPane() const { return railPane_; }
    ThreadRail* rail() const { return rail_; }
    LazyColumn* transcript() const { return transcript_; }
    QWidget* emptyState() const { return empty_; }
    QList<QAbstractButton*> chipButtons() const { return chipButtons_; }
    QLineEdit* composer() const { return edit_; }
    QAbstractButton* sendButton() const { return send_; }
    QAbstractButton* padToggle() const { return padToggle_; }
    QAbstractButton* attachButton() const { return attach_; }
    QList<QAbstractButton*> composerActions() const { return actions_; }
    ScratchPad* pad() const { return pad_; }
    QWidget* inputSurface() const { return surface_; }
    TurnClosingOverlay* closingOverlay() const { return closing_; }
    bool padOpen() const { return padOpen_; }
    bool padHasInk() const { return padHasInk_; }
    bool sending() const { return sending_; }
    const std::optional<QString>& notice() const { return notice_; }
    static inline const QString kDeafMicNotice = QString::fromUtf8(
        "The microphone is on but no sound is reaching it \u2014 check which input your system is using");
    ListeningRow* listeningRow() const { return listening_; }
    // The tutor's revealed question with its choices (none while there is none).
    QWidget* promptCard() const { return promptCard_; }
    static constexpr int kPromptWidth = 460;
    QString subtitleText() const;
    QWidget* accountDot() const { return dot_; }
    // The open attach sheet (narrow windows); its rows by title.
    QWidget* attachSheet() const { return attachSheet_; }

    // --- actions ---------------------------------------------------------------------------------
    QCoro::Task<bool> ensureConnected();
    QCoro::Task<void> send();
    QCoro::Task<void> voiceNote();
    QCoro::Task<void> photoFromFile();
    QCoro::Task<void> photoFromCamera();
    QCoro::Task<void> attachPhoto(std::optional<QByteArray> bytes);
    std::optional<QByteArray> rasterisePad();
    // A line whose row is rebuilt as the turn goes on: a text bubble, not a board card or a picture.
    static bool followsSpeech(const ChatMessage& line);
    void togglePad();
    void showConversations();
    void openAttachSheet();
    void hideRail();
    void dictated(const QString& text);

    // Picks one image file and gives its bytes (none when cancelled); replaced in tests.
    using ImagePicker = std::function<QCoro::Task<std::optional<QByteArray>>()>;
    static void setImagePicker(ImagePicker picker);

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuild();
    void buildHeader();
    void layoutPage();
    void onStateChanged();
    void refreshTranscript(bool force);
    QWidget* buildRow(int index, QWidget* parent);
    void setNotice(std::optional<QString> notice);
    void watchForADeafMic();
    // The revealed prompt's card over the input, rebuilt when the prompt changes.
    void refreshPrompt();
    void toBottom();
    void updateHeaderLive();
    int liveItemKind() const; // 0 none, 1 live board, 2 thinking

    AppState& state_;
    QPointer<ChatThreads> threads_;
    PalettePtr palette_;
    ConversationsPageArgs args_;

    NotebookPaper* paper_ = nullptr;
    QWidget* railPane_ = nullptr;
    ThreadRail* rail_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* conversationsButton_ = nullptr;
    QWidget* titleLabel_ = nullptr;
    QWidget* subtitle_ = nullptr;
    QWidget* dot_ = nullptr;
    QWidget* settings_ = nullptr;
    QWidget* modeSwitch_ = nullptr;
    LazyColumn* transcript_ = nullptr;
    QWidget* empty_ = nullptr;
    QList<QAbstractButton*> chipButtons_;
    ListeningRow* listening_ = nullptr;
    QWidget* promptCard_ = nullptr;
    std::optional<BrioPrompt> shownPrompt_;
    QWidget* noticeLabel_ = nullptr;
    QWidget* surface_ = nullptr;
    ScratchPad* pad_ = nullptr;
    QWidget* padLine_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QAbstractButton* send_ = nullptr;
    QAbstractButton* padToggle_ = nullptr;
    QAbstractButton* attach_ = nullptr;
    QList<QAbstractButton*> actions_;
    QPointer<QWidget> attachSheet_;
    TurnClosingOverlay* closing_ = nullptr;

    bool sending_ = false;
    std::optional<QString> notice_;
    int seenLines_ = 0;
    bool seenFolding_ = false;
    bool railHidden_ = false;
    bool padOpen_ = false;
    bool padHasInk_ = false;
    int shownCount_ = -1;
    int shownLive_ = -1;
    bool builtWide_ = false;
    bool refreshQueued_ = false;
    bool shownOnce_ = false;
    QString shownDot_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<TimerHandle> micTimer_;
    std::unique_ptr<EasedValue> padArea_;
};

} // namespace chat
} // namespace quirn
