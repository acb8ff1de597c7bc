#pragma once
// The notifications window: the learner's notifications (the checklist nudge and the learning
// service's notices, from AppStateCadra) in a panel at the top right, and, while the tutor has an
// open question for the student, the tutor's prompt card at the bottom left. A card can be
// dismissed, or tapped to go where it points, through the shell's callbacks. Everything it shows
// comes from AppState and is rebuilt on its notifications; the one thing it does itself is a
// forced load after its first frame.
#include "theme/mock_palette.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace quirn {

class AppState;
class GlassPane;

struct NotificationsActions {
    std::function<void()> onExam;
    std::function<void(qint64 itemId)> onLesson;
    std::function<void()> onDiagnostic;
    std::function<void()> onTodos;
    std::function<void()> onSignIn; // sign in, then reload the notifications
};

class NotificationsOverlay : public QWidget {
public:
    static constexpr int kPanelWidth = 374, kPanelMargin = 34;
    // The desktop window has caption buttons over its top right corner (always on the desktop
    // platforms Quirn runs on); the panel then starts this far down, below them.
    static constexpr bool kCaptionButtonsOverCorner = true;
    static constexpr int kBelowCaptionButtons = 58;
    static constexpr int kPromptWidth = 344, kPromptMargin = 40;

    NotificationsOverlay(PalettePtr palette, AppState& state, NotificationsActions actions, QWidget* parent = nullptr);

    // Runs a notification's action: "exam", "lesson" (with an item id), "diagnostic", "todos".
    void runAction(const QString& action, std::optional<qint64> itemId);
    void rebuild();

    // For tests: the panel's texts top to bottom (header, eyebrow, then each card's title and
    // body, or the status panel's title), and the prompt card's texts (empty without one).
    QStringList shownTexts() const;
    QStringList promptTexts() const;
    GlassPane* panel() const { return panel_; }
    QWidget* promptCard() const { return prompt_; }
    // The notification cards in order; the first is featured.
    QList<QWidget*> cards() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void scheduleRebuild();
    void place();
    QWidget* buildBody();
    void buildPrompt();

    PalettePtr palette_;
    AppState& state_;
    NotificationsActions actions_;
    bool rebuildPending_ = false;
    bool opened_ = false;
    GlassPane* panel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* prompt_ = nullptr;
};

} // namespace quirn
