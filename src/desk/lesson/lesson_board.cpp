/*
 * Runs a lesson's board chunks on a whiteboard engine and paints the frame they give. load()
 * empties the engine, waits for the packaged runtime and then runs the chunks in order. renderAt()
 * takes the engine's frame for a time into drawList_ and emits changed(), on which the view
 * repaints from that list. generation_ and alive_ tell a load that resumes after its wait whether
 * its result is still wanted.
 */
#include "desk/lesson/lesson_board.h"

#include "log/log.h"
#include "whiteboard/filum_painter.h"
#include "whiteboard/wbc_engine.h"

#include <QtGui/QPainter>

#include <cmath>
#include <exception>

namespace quirn::lesson {

namespace {

QCoro::Task<void> loadPackagedRuntime(whiteboard::WbcEngine& engine) {
    auto task = engine.loadFromAssets();
    co_await std::move(task);
}

} // namespace

LessonBoardController::LessonBoardController(QObject* parent)
    : QObject(parent), engine_(std::make_shared<whiteboard::WbcEngine>()), loadRuntime_(loadPackagedRuntime),
      print_([](const QString& line) { debugPrint(line); }), drawList_(whiteboard::emptyDrawCmdList()) {}

LessonBoardController::~LessonBoardController() {
    *alive_ = false;
}

QCoro::Task<void> LessonBoardController::load(std::vector<CadraBoardStep> steps) {
    // Numbers this load. If it is number 1 and another load() or a dispose() comes during its
    // wait, the counter reads 2 and it stops there without touching the newer state.
    const int generation = ++generation_;
    // The engine and the liveness flag are held by this frame: the controller may be disposed or
    // deleted while the runtime is read off the UI thread.
    const auto engine = engine_;
    const auto alive = alive_;
    engine->unload();
    ready_ = false;
    skipped_ = 0;
    drawList_ = whiteboard::emptyDrawCmdList();

    std::vector<QByteArray> chunks;
    for (auto& step : steps)
        if (!step.wbc.isEmpty()) chunks.push_back(std::move(step.wbc));
    // With no chunks the runtime is not loaded and ready_ stays false, yet changed() still goes
    // out, so the view clears the old drawing.
    if (!chunks.empty()) {
        auto runtime = loadRuntime_(*engine);
        co_await std::move(runtime); // a failure ends the load here, not ready and silent
        if (!*alive || generation != generation_) co_return;
        for (const QByteArray& chunk : chunks) {
            // The catch stands inside the loop: a failing chunk is counted and the next one still
            // runs.
            try {
                engine->loadChunkBytes(
                    {reinterpret_cast<const uint8_t*>(chunk.constData()), static_cast<size_t>(chunk.size())});
            } catch (const std::exception& error) {
                ++skipped_;
                print_(QStringLiteral("[LessonBoard] chunk: ") + QString::fromUtf8(error.what()));
            }
        }
        ready_ = true;
    }
    emit changed();
}

void LessonBoardController::renderAt(double ms) {
    if (!ready_) return;
    // A time that is NaN or infinite is drawn as 0 ms.
    drawList_ = whiteboard::makeDrawCmdList(engine_->frame(std::isfinite(ms) ? ms : 0.0));
    emit changed();
}

void LessonBoardController::dispose() {
    ++generation_;
    engine_->unload();
    ready_ = false;
    drawList_ = whiteboard::emptyDrawCmdList();
}

LessonBoardView::LessonBoardView(LessonBoardController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setObjectName(QStringLiteral("lessonBoard"));
    connect(controller_, &LessonBoardController::changed, this, qOverload<>(&QWidget::update));
}

int LessonBoardView::heightForWidth(int width) const {
    // 768 / 1024 is 0.75, so a width of 500 gives a height of 375.
    return int(std::lround(width * (kBoardHeight / kBoardWidth)));
}

QSize LessonBoardView::sizeHint() const {
    const int w = width() > 0 ? width() : int(kBoardWidth) / 2;
    return {w, heightForWidth(w)};
}

void LessonBoardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.fillRect(rect(), QColor::fromRgba(kBoardPaper));
    if (!controller_) return;
    const double scale = width() / kBoardWidth;
    // No pictures on the lesson board: picture commands draw without their image.
    whiteboard::FilumPainter board;
    board.commands = controller_->drawList();
    board.boardWidth = kBoardWidth;
    board.boardHeight = kBoardHeight;
    board.paint(painter, QSizeF(kBoardWidth * scale, kBoardHeight * scale));
}

} // namespace quirn::lesson
