// Photo-to-ink's model side: cubics sampled into strokes, the model copy and the shared
// initialisation of the native vectoriser.
#include "capture/models/photo_vector_runner.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace quirn {
namespace {

// The inner control points are set off from the ends by (1, 2), so the segment isn't simply a
// straight line evenly sampled. The tests rely on the end points alone.
native::PvCubicDto cubic(double x0, double y0, double x3, double y3) {
    return native::PvCubicDto{x0, y0, x0 + 1, y0 + 2, x3 - 1, y3 - 2, x3, y3};
}

TEST(PhotoToInk, SamplesEachCubicTwelveTimesSharingTheJoints) {
    // Each cubic starts where the one before it ends. A shared joint is stored once, so three
    // cubics give 3 * 12 + 1 = 37 points, with the joints at 12 and 24.
    const QList<native::PvCubicDto> cubics = {cubic(10, 10, 20, 30), cubic(20, 30, 40, 30), cubic(40, 30, 50, 10)};
    const StrokePtr stroke = strokeFromCubics(cubics);
    ASSERT_TRUE(stroke);
    ASSERT_EQ(stroke->points().size(), 37u);
    const auto& p = stroke->points();
    EXPECT_EQ(p[0], (SP{10, 10, 1.5}));
    EXPECT_EQ(p[12], (SP{20, 30, 1.5}));
    EXPECT_EQ(p[24], (SP{40, 30, 1.5}));
    EXPECT_EQ(p[36], (SP{50, 10, 1.5}));
    EXPECT_EQ(stroke->color(), 0xFF0D0D0Du);
    EXPECT_EQ(stroke->tool(), BrushTool::pen);
    EXPECT_EQ(stroke->opacity(), 1.0);
    EXPECT_FALSE(stroke->id());
    EXPECT_FALSE(strokeFromCubics({})) << "a stroke without segments is dropped";
}

TEST(PhotoToInk, CopiesTheModelOnceAndReplacesACopyOfAnotherSize) {
    test::TempDir dir;
    const QByteArray asset("model bytes of the packaged file");
    const QString path = copyPhotoVectorModel(dir.path(), asset);
    EXPECT_EQ(path, dir.path() + "/photo_vector/PP-OCRv5_mobile_det.mnn");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), asset);
    file.close();
    // A copy of the same size stays as it is; a torn one is written again.
    {
        // The inner scope closes the file, which writes its bytes out, before the copy step looks
        // at its size.
        QFile same(path);
        ASSERT_TRUE(same.open(QIODevice::WriteOnly));
        same.write(QByteArray(asset.size(), 'x'));
    }
    copyPhotoVectorModel(dir.path(), asset);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The x bytes survive because a copy is judged by its size, not its content.
    EXPECT_EQ(file.readAll(), QByteArray(asset.size(), 'x'));
    file.close();
    {
        QFile torn(path);
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
        // Three bytes against the asset's 32 make the sizes differ, so the whole file must be
        // written again.
        torn.write("mod");
    }
    copyPhotoVectorModel(dir.path(), asset);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), asset);
}

// A vectoriser whose init completes when the test says so.
struct GatedVectoriser {
    // The runner's callbacks capture this, so the object must stay where it was built and outlive
    // any task still running. The counters show how often each native call was really made.
    int inits = 0, resets = 0, captures = 0;
    bool failNext = false;
    bool release = false;
    PhotoVectorRunner runner{PhotoVectorRunner::Native{
        [this](QString) -> QCoro::Task<void> {
            ++inits;
            // Polling with a short sleep leaves the event loop running, so other callers can
            // arrive while the initialisation is still pending.
            while (!release) {
                auto tick = QCoro::sleepFor(std::chrono::milliseconds(1));
                co_await tick;
            }
            // The exchange clears the flag as it reads it, so one attempt fails and the next
            // succeeds.
            if (std::exchange(failNext, false)) throw std::runtime_error("model refused");
        },
        [this](QByteArray) -> QCoro::Task<native::PvCaptureDto> {
            ++captures;
            native::PvCaptureDto dto;
            dto.step = 2;
            dto.message = QStringLiteral("traced");
            // The second stroke has no segments, to show that the runner drops it.
            dto.strokes = {native::PvStrokeDto{{cubic(1, 1, 5, 5)}}, native::PvStrokeDto{}};
            co_return dto;
        },
        [this]() -> QCoro::Task<void> {
            ++resets;
            co_return;
        },
        [] { return QStringLiteral("/model"); },
    }};
};

TEST(PhotoVectorRunner, SharesOneInitialisationAndRetriesAfterAFailure) {
    GatedVectoriser v;
    v.failNext = true;
    // Both calls are made while the gate is shut, so the second has to join the first attempt;
    // that is why inits is 1 further down.
    auto first = v.runner.ensureInitialized();
    auto second = v.runner.ensureInitialized();
    EXPECT_TRUE(v.runner.initialising());
    // The gate must open before the waits below, as nothing else in the test ends the polling.
    v.release = true;
    EXPECT_THROW(test::waitTask(std::move(first)), std::runtime_error);
    // A plain try block is used because the message is checked as well as the type: the joined
    // caller must get the original error.
    try {
        test::waitTask(std::move(second));
        ADD_FAILURE() << "the waiting caller fails with the attempt";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "model refused");
    }
    EXPECT_EQ(v.inits, 1);
    EXPECT_EQ(v.runner.initError().value_or(QString()), QStringLiteral("model refused"));
    // Not initialised: reset does nothing.
    test::waitTask(v.runner.reset());
    EXPECT_EQ(v.resets, 0);

    // Capture initialises by itself when needed. The gate is still open and failNext was used up,
    // so this second attempt succeeds and clears the stored error.
    const PhotoVectorCaptureResult result = test::waitTask(v.runner.capture(QByteArray("jpeg")));
    EXPECT_EQ(v.inits, 2) << "a later call starts afresh";
    EXPECT_TRUE(v.runner.initialised());
    EXPECT_FALSE(v.runner.initError());
    EXPECT_EQ(result.step, 2);
    EXPECT_EQ(result.message, QStringLiteral("traced"));
    EXPECT_EQ(result.strokes.size(), 1u) << "the stroke without segments is not kept";
    // The same call that did nothing before now reaches the native reset, because the runner is
    // initialised.
    test::waitTask(v.runner.reset());
    EXPECT_EQ(v.resets, 1);
}

} // namespace
} // namespace quirn
