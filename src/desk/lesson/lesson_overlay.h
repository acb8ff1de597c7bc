#pragma once
// The lesson window: loads the lesson it was pointed at, shows a pulsing placeholder while it
// loads, a status panel (sign in, locked, or the error with "Try again") when it cannot, and the
// lesson surface once the text is there. Every panel offers the built-in sample lesson.
#include "desk/lesson/lesson_canvas.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace quirn {
class AppState;
}

namespace quirn::lesson {

// The built-in sample lesson's Markdown; `videoUrl` is its video line's address.
QString sampleLessonMarkdown(const QString& videoUrl);

enum class LessonErrorCase { signIn, locked, other };
LessonErrorCase classifyLessonError(const QString& error);

class LessonOverlay : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onBack;
        // Signs in, then runs the follow-up when it succeeded.
        std::function<void(std::function<void()> followUp)> onSignIn;
        std::function<void()> onDesk;
    };
    enum class Showing { skeleton, status, lesson, sample };

    LessonOverlay(PalettePtr palette, AppState& state, Actions actions, LessonCanvasOptions options = {},
                  QWidget* parent = nullptr);
    ~LessonOverlay() override;

    Showing showing() const { return showing_; }
    LessonCanvas* canvas() const { return canvas_; }
    QWidget* current() const { return current_; }
    void openSample();
    void reload();

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuild();
    void rebuildOnce();
    QWidget* buildStatus(const QString& error);
    QWidget* buildSkeleton();

    PalettePtr palette_;
    AppState& state_;
    Actions actions_;
    LessonCanvasOptions options_;
    std::optional<qint64> target_;
    bool sample_ = false;
    bool loadAsked_ = false;
    bool rebuilding_ = false, rebuildAgain_ = false;
    Showing showing_ = Showing::skeleton;
    std::optional<qint64> canvasItem_;
    QString shownError_;
    QWidget* current_ = nullptr;
    LessonCanvas* canvas_ = nullptr;
    QMetaObject::Connection stateConnection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn::lesson
