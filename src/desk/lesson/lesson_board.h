#pragma once
// The lesson board: the tutor's whiteboard drawings that come with a lesson, one compiled chunk a
// step, played in step with the narration. The controller runs the chunks on a whiteboard engine
// of its own and holds the draw commands shown at the lesson's position; the view paints them on
// a paper-coloured 1024 x 768 board scaled to its width. The labs use the same controller to turn
// one packaged chunk into its finished drawing.
//
// Chunks come from the learning service: every entry into the VM runs on the engine's step budget,
// so a chunk that loops forever is skipped (or its frame held) rather than hanging the lesson.
#include "cadra/cadra_lesson_models.h"
#include "whiteboard/draw_cmd.h"

#include <QtCore/QObject>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace quirn::whiteboard {
class WbcEngine;
}

namespace quirn::lesson {

inline constexpr double kBoardWidth = 1024;
inline constexpr double kBoardHeight = 768;
inline constexpr QRgb kBoardPaper = 0xFFF1EBDD;

class LessonBoardController : public QObject {
    Q_OBJECT
public:
    // Loads the packaged core and drawing runtime into the engine; by default its assets.
    using RuntimeLoader = std::function<QCoro::Task<void>(whiteboard::WbcEngine&)>;

    explicit LessonBoardController(QObject* parent = nullptr);
    ~LessonBoardController() override;

    void setRuntimeLoader(RuntimeLoader loader) { loadRuntime_ = std::move(loader); }
    // Where "[LessonBoard] ..." lines go; by default the debug console.
    void setPrinter(std::function<void(const QString&)> print) { print_ = std::move(print); }

    // Loads the steps' chunks in order (a failing chunk is skipped with a console line) and
    // notifies once. Throws when the packaged runtime cannot be loaded: then nothing notifies and
    // the board stays not ready. A newer load supersedes one still waiting for the runtime.
    QCoro::Task<void> load(std::vector<CadraBoardStep> steps);
    // The frame at a lesson time, while ready; nothing otherwise.
    void renderAt(double ms);
    void dispose();

    bool ready() const { return ready_; }
    const whiteboard::DrawCmdList& drawList() const { return drawList_; }
    // How many chunks the last load skipped.
    int skippedChunks() const { return skipped_; }

signals:
    void changed();

private:
    std::shared_ptr<whiteboard::WbcEngine> engine_;
    RuntimeLoader loadRuntime_;
    std::function<void(const QString&)> print_;
    whiteboard::DrawCmdList drawList_;
    bool ready_ = false;
    int skipped_ = 0;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The board at the width it is given, 3 : 4 high; repaints whenever its controller notifies.
class LessonBoardView : public QWidget {
    Q_OBJECT
public:
    explicit LessonBoardView(LessonBoardController* controller, QWidget* parent = nullptr);
    LessonBoardController* controller() const { return controller_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LessonBoardController* controller_;
};

} // namespace quirn::lesson
