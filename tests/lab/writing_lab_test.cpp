// The writing lab. Its pure parts as tables: what goes to the models, word boxes back on the ink
// area, the ghost word of a completion, where ghost ink lands, the times of accepted strokes, the
// banner's and status card's lines. Then the page offscreen on the real native core (its stand-in
// models), driven with mouse events on a fake clock, with the model calls watched on their way:
// one reading 200 ms after the last pen-up with y turned upwards and times in milliseconds; a word
// continued by ghost text and ghost ink, accepted into the line; superseded predictions dropped
// with their busy marks; a Tamil line that asks for its model, fetched from a loopback file server.
// Pictures go to build/test-artifacts/lab/.
#include "lab/writing_lab.h"

#include "bridge/api/gemma_api.h"
#include "bridge/api/genink_api.h"
#include "bridge/api/inkwrite_api.h"
#include "library/real_core.h"
#include "support/fake_clock.h"
#include "support/file_server/model_set_server.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include "real_time_wait.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtGui/QMouseEvent>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QAbstractButton>

#include <coroutine>

namespace quirn::lab {
namespace {

using native::GhostPoint;
using native::GhostStroke;

// --- the pure parts ------------------------------------------------------------------------------------

TEST(WritingLabModel, InkGoesToTheModelsWithYUpAndTimesInMilliseconds) {
    const std::vector<CapStroke> strokes = {
        {{{10, 20}, {11, 22.5}}, {0, 8.25}},
        {{}, {}},
        {{{30, 40}}, {100}},
    };
    const ModelInk all = flattenAll(strokes);
    EXPECT_EQ(all.counts, (QList<quint32>{2, 1})) << "a stroke without points is left out; a tap counts 1";
    ASSERT_EQ(all.points.size(), 3);
    EXPECT_EQ(all.points[1], (native::InkPoint{11, -22.5, 8.25}));
    EXPECT_EQ(all.points[2], (native::InkPoint{30, -40, 100}));
    // A subset goes in the order of the strokes, whatever the order asked.
    const ModelInk some = flattenStrokes(strokes, {2, 0});
    EXPECT_EQ(some.counts, (QList<quint32>{2, 1}));
    EXPECT_EQ(some.points.front(), (native::InkPoint{10, -20, 0}));
    // A word box of the model frame (y up, y its lower edge) back on the ink area.
    EXPECT_EQ(boxToScreen(native::WordBox{QStringLiteral("w"), 10, -50, 30, 20}), QRectF(10, 30, 30, 20));
}

TEST(WritingLabModel, TheGhostWordOfACompletion) {
    const struct {
        const char* completion;
        const char* word;
    } rows[] = {
        {" you are here", "you"},
        {"42 apples and pears", "apples"},             // digits give no word
        {" I don't know", "dont"},                     // one letter is not enough; the apostrophe goes
        {"x1y2 zebra", "xy"},                          // letters kept, whatever lies between
        {"வணக்கம் நண்பா", ""},                            // no ASCII letters: ghost text only
        {"abcdefghijklmnopqrst more", "abcdefghijkl"}, // 20 letters are cut to 12
        {"  ", ""},
        {"a b c", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ghostWord(QString::fromUtf8(row.completion)), QString::fromUtf8(row.word)) << row.completion;
}

// The ink of one stroke through the given points.
CapStroke ink(std::vector<QPointF> points) {
    return CapStroke{points, std::vector<double>(points.size(), 0.0)};
}

TEST(WritingLabModel, GhostInkStandsRightOfTheInkAsTallAsAllOfIt) {
    const QList<GhostStroke> generated = {GhostStroke{{GhostPoint{5, 10}, GhostPoint{15, 50}}},
                                          GhostStroke{{GhostPoint{25, 30}}}};
    // One line, 100 to 140 high, reaching x = 300: height 40, scale 1, origin (318, 100).
    const GhostInk placed = placeGhost(generated, {ink({{100, 100}, {300, 140}})});
    ASSERT_EQ(placed.size(), 2u) << "no stroke dropped, even one of a single point";
    EXPECT_EQ(placed[0], (std::vector<QPointF>{{318, 100}, {328, 140}}));
    EXPECT_EQ(placed[1], (std::vector<QPointF>{{338, 120}}));
    // Two lines: scaled to the height of both, right of the rightmost point, level with the top.
    const GhostInk twoLines = placeGhost(generated, {ink({{100, 100}, {200, 140}}), ink({{120, 180}, {260, 220}})});
    ASSERT_EQ(twoLines.size(), 2u);
    EXPECT_EQ(twoLines[0], (std::vector<QPointF>{{260 + 54, 100}, {260 + 54 + 30, 220}}));
    // Nothing to place by, or nothing placed: no ghost ink.
    EXPECT_TRUE(placeGhost(generated, {ink({{100, 120}, {300, 120}})}).empty()) << "flat ink";
    EXPECT_TRUE(placeGhost(generated, {}).empty()) << "no ink";
    EXPECT_TRUE(placeGhost({GhostStroke{{GhostPoint{0, 5}, GhostPoint{9, 5}}}}, {ink({{0, 0}, {1, 1}})}).empty())
        << "a flat word";
    EXPECT_TRUE(placeGhost({}, {ink({{0, 0}, {1, 1}})}).empty());
}

TEST(WritingLabModel, AcceptedStrokesTakeEightMillisecondsAPointCountingOn) {
    const auto points = [](int n) { return std::vector<QPointF>(size_t(n), QPointF(1, 1)); };
    const std::vector<CapStroke> strokes = acceptedStrokes({points(10), {}, points(12), points(7)}, 500);
    ASSERT_EQ(strokes.size(), 3u) << "a stroke without points is left out";
    const std::pair<double, double> spans[] = {{500, 572}, {580, 668}, {676, 724}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(strokes[i].times.front(), spans[i].first) << i;
        EXPECT_EQ(strokes[i].times.back(), spans[i].second) << i;
        EXPECT_EQ(strokes[i].times.size(), strokes[i].points.size());
    }
}

TEST(WritingLabModel, BannerAndStatusCardLines) {
    EXPECT_EQ(bannerText(QStringLiteral("recognize: boom"), false, QStringLiteral("can")), "recognize: boom");
    EXPECT_EQ(bannerText(std::nullopt, true, QString()), "Loading recognizer…");
    EXPECT_EQ(bannerText(std::nullopt, false, QString()), "Write a line — recognition runs on pen-up.");
    EXPECT_EQ(ghostTail(QStringLiteral("you are")), " you are");
    EXPECT_EQ(ghostTail(QStringLiteral(" you")), " you");

    VisionStatus v;
    EXPECT_EQ(visionStatusText(v), "Vision model not downloaded (27 MB)");
    v.fetching = true;
    EXPECT_EQ(visionStatusText(v), "Fetching 27 MB…") << "nothing is measured before the count is known";
    v.filesTotal = 3;
    v.filesDone = 1;
    EXPECT_EQ(visionStatusText(v), "Fetching 1 of 3 files…");
    v = VisionStatus{};
    v.loaded = true;
    EXPECT_EQ(visionStatusText(v), "Loaded — write something");
    v.read = true;
    v.scriptConfidence = 0.874;
    v.groupCount = 1;
    v.firstMs = 12.5;
    v.secondMs = 3.4;
    v.tokenCount = 9;
    EXPECT_EQ(visionStatusText(v), "read nothing (latin 87%, 1 part, 13 + 3 ms, 9 tok)");
    v.text = QStringLiteral("2+3 can");
    v.groupCount = 2;
    v.cutOff = true;
    EXPECT_EQ(visionStatusText(v), "2+3 can   ·   latin 87%, 2 parts, 13 + 3 ms, 9 tok · cut off");
    v.error = QStringLiteral("tamil needs its model — press Fetch");
    EXPECT_EQ(visionStatusText(v), "tamil needs its model — press Fetch");
}

// --- the page on the native core ------------------------------------------------------------------

// Holds a model call until the test opens it.
struct Gate {
    bool open = false;
    std::coroutine_handle<> waiting;
    auto wait() {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const { return gate.open; }
            void await_suspend(std::coroutine_handle<> h) { gate.waiting = h; }
            void await_resume() const {}
        };
        return Awaiter{*this};
    }
    void release() {
        open = true;
        if (auto h = std::exchange(waiting, {})) h.resume();
    }
};

// What the page sent to the models, and gates that hold the ghost models' answers.
struct Calls {
    int recognitions = 0;
    WritingLabModels::Points points;
    WritingLabModels::Counts counts;
    int completionsAsked = 0;
    int completionsAnswered = 0;
    int inksAsked = 0;
    std::shared_ptr<Gate> completionGate;
    std::shared_ptr<Gate> inkGate;
};

// Coroutines of their own, with everything they use in their frames.
QCoro::Task<native::Recognition> recordRecognize(std::shared_ptr<Calls> calls, WritingLabModels::Points p,
                                                 WritingLabModels::Counts c) {
    ++calls->recognitions;
    calls->points = p;
    calls->counts = c;
    co_return co_await native::inkwriteRecognize(p, c);
}

QCoro::Task<QString> recordComplete(std::shared_ptr<Calls> calls, QString prompt) {
    ++calls->completionsAsked;
    if (std::shared_ptr<Gate> gate = calls->completionGate) co_await gate->wait();
    QString completion = co_await native::gemmaComplete(prompt);
    ++calls->completionsAnswered;
    co_return completion;
}

QCoro::Task<QList<GhostStroke>> recordStrokes(std::shared_ptr<Calls> calls, QString word) {
    ++calls->inksAsked;
    if (std::shared_ptr<Gate> gate = calls->inkGate) co_await gate->wait();
    co_return co_await native::geninkStrokes(word);
}

QCoro::Task<void> failLoad(QByteArray, QString, QString) {
    throw std::runtime_error("the model file is damaged");
    co_return;
}

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from + u'/' + name, to + u'/' + name)) << name.toStdString();
}

class WritingLabView : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        // The generator writes the packaged font (an earlier load may have given it another).
        QDir().mkpath(support.file("font"));
        test::waitTask(native::geninkLoad(support.file("font")));
    }
    void TearDown() override { page.reset(); }

    // The two ghost models, as a person would copy them into the support folder.
    void withGhostModels() {
        const QString assets = qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/");
        copyFolder(assets + QStringLiteral("gemma-3-270m"), support.file("models/gemma-3-270m"));
        copyFolder(assets + QStringLiteral("text2ink"), support.file("models/text2ink"));
    }

    void open(WritingLabModels models = {}) {
        if (!models.inkwriteRecognize) models = watched();
        page = std::make_unique<WritingLabPage>(MockPalette::lightBase(), nullptr, std::move(models), support.path());
        page->setStopwatchSource([this] { return fake.clock.monotonicMs() * 1000; });
        page->resize(900, 620);
        page->show();
        ASSERT_TRUE(until([&] { return page->started(); }));
    }

    WritingLabModels watched() {
        WritingLabModels m = WritingLabModels::onDevice();
        std::shared_ptr<Calls> c = calls;
        m.inkwriteRecognize = [c](WritingLabModels::Points p, WritingLabModels::Counts n) {
            return recordRecognize(c, p, n);
        };
        m.gemmaComplete = [c](QString prompt) { return recordComplete(c, prompt); };
        m.geninkStrokes = [c](QString word) { return recordStrokes(c, word); };
        return m;
    }

    template <class F> bool until(F done, int limitMs = 10000) { return untilRealTime(done, limitMs); }
    void settle(int ms = 100) {
        until([] { return false; }, ms);
    }

    void mouse(QEvent::Type type, QPointF at) {
        QWidget* area = page->inkArea();
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, area->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &e);
    }
    // Writes the generator's strokes at `at`, `sampleMs` a sample and `gapMs` between strokes: by
    // default quickly enough that no reading starts before the last pen-up.
    void write(const QList<GhostStroke>& strokes, QPointF at, qint64 gapMs = 50, qint64 sampleMs = 1) {
        for (const GhostStroke& s : strokes) {
            if (s.points.isEmpty()) continue;
            mouse(QEvent::MouseButtonPress, at + QPointF(s.points[0].x, s.points[0].y));
            for (qsizetype i = 1; i < s.points.size(); ++i) {
                fake.clock.advance(sampleMs);
                mouse(QEvent::MouseMove, at + QPointF(s.points[i].x, s.points[i].y));
            }
            mouse(QEvent::MouseButtonRelease, at + QPointF(s.points.back().x, s.points.back().y));
            fake.clock.advance(gapMs);
        }
    }
    static QList<GhostStroke> written(const QString& text) { return test::waitTask(native::geninkStrokes(text)); }

    test::ScopedFakeClock fake;
    test::TempDir support;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::unique_ptr<WritingLabPage> page;
};

TEST_F(WritingLabView, ReadsTheLineOnce200MsAfterTheLastPenUp) {
    open();
    EXPECT_EQ(page->bannerLine(), "Write a line — recognition runs on pen-up.");
    EXPECT_EQ(page->statusLine(), "Vision model not downloaded (27 MB)");
    EXPECT_TRUE(page->fetchButton()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->acceptButton()->isVisibleTo(page.get()));

    const QList<GhostStroke> word = written(QStringLiteral("can"));
    ASSERT_GE(word.size(), 2);
    // Pen-ups closer than 200 ms: each restarts the wait.
    for (const GhostStroke& s : word) ASSERT_LT(s.points.size() + 50, 200);
    write(word, QPointF(120, 300));
    fake.clock.advance(200 - 50 - 1);
    settle(50);
    EXPECT_EQ(calls->recognitions, 0) << "read before 200 ms had passed since the last pen-up";
    fake.clock.advance(1);
    ASSERT_TRUE(until([&] { return page->result().has_value(); }));
    EXPECT_EQ(calls->recognitions, 1) << "several pen-ups, one reading";

    // What the model received: every sample, x as captured, y negated, t on the page's stopwatch.
    const std::vector<CapStroke>& strokes = page->strokes();
    ASSERT_EQ(calls->counts.size(), qsizetype(strokes.size()));
    qsizetype k = 0;
    for (size_t s = 0; s < strokes.size(); ++s) {
        EXPECT_EQ(calls->counts[qsizetype(s)], strokes[s].points.size());
        for (size_t i = 0; i < strokes[s].points.size(); ++i, ++k) {
            const native::InkPoint& p = calls->points[k];
            EXPECT_EQ(p.x, strokes[s].points[i].x());
            EXPECT_EQ(p.y, -strokes[s].points[i].y());
            EXPECT_EQ(p.t, strokes[s].times[i]);
        }
    }
    EXPECT_EQ(calls->points.front().t, 0.0) << "the stopwatch starts at the first pen-down";
    // The second stroke began after the first's samples and the 50 ms between them.
    EXPECT_EQ(strokes[1].times.front(), double(strokes[0].points.size() - 1) + 50);

    EXPECT_EQ(page->result()->text, "can");
    EXPECT_EQ(page->bannerLine(), "can");
    ASSERT_EQ(page->result()->words.size(), 1);
    const QRectF box = boxToScreen(page->result()->words.front());
    EXPECT_NEAR(box.left(), 120, 12) << "the word box stands on the ink";
    EXPECT_GT(box.bottom(), 300);
    test::snapshotWidget(*page, QStringLiteral("lab/writing_lab_read"));

    // A tap is a one-point stroke, sent with its count of 1.
    mouse(QEvent::MouseButtonPress, QPointF(400, 320));
    mouse(QEvent::MouseButtonRelease, QPointF(400, 320));
    fake.clock.advance(200);
    ASSERT_TRUE(until([&] { return calls->recognitions == 2 && !page->recognizing(); }));
    EXPECT_EQ(calls->counts.back(), 1u);

    // Clear: the stopwatch starts again at 0 and the reading and its boxes are gone.
    page->clearButton()->click();
    EXPECT_FALSE(page->result().has_value());
    EXPECT_TRUE(page->strokes().empty());
    fake.clock.advance(500);
    mouse(QEvent::MouseButtonPress, QPointF(200, 300));
    mouse(QEvent::MouseButtonRelease, QPointF(200, 300));
    EXPECT_EQ(page->strokes().front().times.front(), 0.0);
}

TEST_F(WritingLabView, ARecogniserThatFailsToLoadSaysSoAndReadsNothing) {
    WritingLabModels models = watched();
    models.inkwriteLoad = failLoad;
    open(std::move(models));
    EXPECT_EQ(page->bannerLine(), "load: the model file is damaged");
    write(written(QStringLiteral("on")), QPointF(120, 300));
    fake.clock.advance(200);
    settle(100);
    EXPECT_EQ(calls->recognitions, 0);
    page->clearButton()->click();
    EXPECT_EQ(page->bannerLine(), "Write a line — recognition runs on pen-up.") << "Clear removes the error";
}

TEST_F(WritingLabView, AWordIsContinuedByGhostTextAndGhostInkThatAcceptJoinsTheLine) {
    withGhostModels();
    // Written before the page loads the generator's style from its folder, as in the other tests.
    const QList<GhostStroke> can = written(QStringLiteral("can"));
    open();
    ASSERT_TRUE(page->gemmaReady());
    ASSERT_TRUE(page->generatorReady());
    write(can, QPointF(120, 300));
    fake.clock.advance(200);
    ASSERT_TRUE(until([&] { return page->result().has_value() && !page->recognizing(); }));
    ASSERT_EQ(page->result()->text, "can");
    EXPECT_EQ(calls->completionsAsked, 0);
    fake.clock.advance(kPredictDelayMs);
    ASSERT_TRUE(until([&] { return !page->ghostInk().empty() && !page->ghostBusy(); }));
    // The packaged next-word table continues "can" with "you are ...".
    EXPECT_TRUE(page->ghostText().startsWith(QStringLiteral(" you are"))) << page->ghostText().toStdString();
    EXPECT_EQ(page->bannerLine(), "can" + page->ghostText());
    EXPECT_FALSE(page->predicting());
    EXPECT_TRUE(page->acceptButton()->isVisibleTo(page.get()));

    // The ghost word stands right of the ink, level with its top and as tall as it.
    double inkRight = -1e9, inkTop = 1e9, inkBottom = -1e9;
    for (const CapStroke& s : page->strokes())
        for (const QPointF& p : s.points) {
            inkRight = std::max(inkRight, p.x());
            inkTop = std::min(inkTop, p.y());
            inkBottom = std::max(inkBottom, p.y());
        }
    double ghostLeft = 1e9, ghostTop = 1e9, ghostBottom = -1e9;
    for (const auto& g : page->ghostInk())
        for (const QPointF& p : g) {
            ghostLeft = std::min(ghostLeft, p.x());
            ghostTop = std::min(ghostTop, p.y());
            ghostBottom = std::max(ghostBottom, p.y());
        }
    const double h = inkBottom - inkTop;
    EXPECT_NEAR(ghostLeft, inkRight + 0.45 * h, 0.5);
    EXPECT_NEAR(ghostTop, inkTop, 1e-6);
    EXPECT_NEAR(ghostBottom - ghostTop, h, 1e-6);
    test::snapshotWidget(*page, QStringLiteral("lab/writing_lab_ghost"));

    // Accept writes the ghost strokes, 8 ms a point on from now, and reads the line again.
    const size_t before = page->strokes().size();
    const GhostInk ghost = page->ghostInk();
    const quint64 stamp = page->generation();
    const double now = double(fake.clock.monotonicMs());
    page->acceptButton()->click();
    EXPECT_TRUE(page->ghostInk().empty());
    EXPECT_TRUE(page->ghostText().isEmpty());
    EXPECT_GT(page->generation(), stamp);
    size_t added = 0;
    for (const auto& g : ghost) added += g.empty() ? 0 : 1;
    ASSERT_EQ(page->strokes().size(), before + added);
    EXPECT_EQ(page->strokes()[before].times.front(), now);
    EXPECT_EQ(page->strokes()[before].points, ghost.front());
    fake.clock.advance(kRecognizeDelayMs);
    ASSERT_TRUE(until([&] { return calls->recognitions == 2 && !page->recognizing(); }));
    // The accepted word is read with the line (here so close that it joins it: "can" and "you"
    // read as one word).
    const QString again = page->result()->text;
    EXPECT_TRUE(again.startsWith(QStringLiteral("can")) && again.size() > 3) << again.toStdString();
    test::snapshotWidget(*page, QStringLiteral("lab/writing_lab_accepted"));
}

TEST_F(WritingLabView, ASupersededPredictionIsDroppedAndTakesItsSpinnerWithIt) {
    withGhostModels();
    const QList<GhostStroke> can = written(QStringLiteral("can"));
    open();
    write(can, QPointF(120, 300));
    fake.clock.advance(200);
    ASSERT_TRUE(until([&] { return page->result().has_value() && !page->recognizing(); }));

    // A pen-down while the completion is out: its answer is dropped and nothing keeps spinning.
    calls->completionGate = std::make_shared<Gate>();
    fake.clock.advance(kPredictDelayMs);
    ASSERT_EQ(calls->completionsAsked, 1);
    EXPECT_TRUE(page->predicting());
    EXPECT_TRUE(page->bannerSpinning());
    mouse(QEvent::MouseButtonPress, QPointF(500, 310));
    EXPECT_FALSE(page->predicting());
    EXPECT_FALSE(page->bannerSpinning());
    calls->completionGate->release();
    ASSERT_TRUE(until([&] { return calls->completionsAnswered == 1; }));
    settle(50);
    EXPECT_TRUE(page->ghostText().isEmpty()) << "a stale completion showed";
    EXPECT_FALSE(page->predicting());
    mouse(QEvent::MouseButtonRelease, QPointF(500, 310));
    page->clearButton()->click();
    write(can, QPointF(120, 300));
    fake.clock.advance(200);
    ASSERT_TRUE(until([&] { return calls->recognitions == 2 && !page->recognizing(); }));

    // Now the ghost ink is out when the pen comes down: no ink lands, and ghostBusy clears.
    calls->completionGate.reset();
    calls->inkGate = std::make_shared<Gate>();
    fake.clock.advance(kPredictDelayMs);
    ASSERT_TRUE(until([&] { return calls->inksAsked == 1; }));
    EXPECT_TRUE(page->ghostBusy());
    EXPECT_FALSE(page->ghostText().isEmpty());
    mouse(QEvent::MouseButtonPress, QPointF(520, 310));
    EXPECT_FALSE(page->ghostBusy());
    EXPECT_FALSE(page->predicting());
    EXPECT_TRUE(page->ghostText().isEmpty()) << "a pen-down takes the ghost text away";
    calls->inkGate->release();
    settle(200);
    EXPECT_TRUE(page->ghostInk().empty()) << "stale ghost ink landed";
    EXPECT_FALSE(page->ghostBusy());
    EXPECT_FALSE(page->bannerSpinning());
    mouse(QEvent::MouseButtonRelease, QPointF(520, 310));
}

// A download that fails says why in words a student can act on when no host answers at all, and
// keeps its own line when the host answered with something that did not check out.
TEST_F(WritingLabView, AFetchWithNoHostToAnswerSaysSoAndCanBeTriedAgain) {
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed = probe.serverPort();
    }
    qputenv("QUIRN_MODELS_URL", "http://127.0.0.1:" + QByteArray::number(closed));
    open();
    page->fetchButton()->click();
    ASSERT_TRUE(until([&] { return !page->vision().fetching; }, 20000));
    qunsetenv("QUIRN_MODELS_URL");
    EXPECT_FALSE(page->vision().loaded);
    EXPECT_EQ(page->statusLine(), QString::fromUtf8(WritingLabPage::kNoModelHost));
    EXPECT_TRUE(page->fetchButton()->isVisibleTo(page.get())) << "it can be tried again";
    test::snapshotWidget(*page, QStringLiteral("lab/writing_lab_no_model_host"));
}

TEST_F(WritingLabView, AFetchTheHostSpoiltKeepsItsOwnLine) {
    test::ModelSetServer server(QStringLiteral("router.onnx"));
    open();
    page->fetchButton()->click();
    ASSERT_TRUE(until([&] { return !page->vision().fetching; }, 20000));
    EXPECT_FALSE(page->vision().loaded);
    EXPECT_EQ(page->statusLine(), QStringLiteral("router download failed"));
}

TEST_F(WritingLabView, ATamilLineAsksForItsModelWhichFetchDownloads) {
    test::ModelSetServer server;
    open();
    // Fetch: the script router, then the Latin set, with progress.
    page->fetchButton()->click();
    ASSERT_TRUE(until([&] { return page->vision().loaded && !page->vision().fetching; }, 20000))
        << page->statusLine().toStdString();
    EXPECT_TRUE(page->routerLoaded());
    EXPECT_EQ(page->statusLine(), "Loaded — write something");
    EXPECT_FALSE(page->fetchButton()->isVisibleTo(page.get()));

    // Tamil letters in our single-stroke style, from the Tamil set's glyph table.
    const QString sets = qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/sets/");
    copyFolder(sets + QStringLiteral("scribane-tamil-v0.2.1"), support.file("tamil-font"));
    test::waitTask(native::geninkLoad(support.file("tamil-font")));
    const QString tamil = QStringLiteral("டபம");
    const QList<GhostStroke> letters = written(tamil);
    test::waitTask(native::geninkLoad(support.file("font")));
    ASSERT_FALSE(letters.isEmpty());

    write(letters, QPointF(150, 300));
    fake.clock.advance(200);
    ASSERT_TRUE(until([&] { return page->vision().error.has_value() && !page->reading(); }))
        << page->statusLine().toStdString();
    EXPECT_EQ(page->vision().detectedScript, "tamil");
    EXPECT_EQ(page->statusLine(), "tamil needs its model — press Fetch");
    EXPECT_TRUE(page->fetchButton()->isVisibleTo(page.get()));
    test::snapshotWidget(*page, QStringLiteral("lab/writing_lab_tamil_needs_fetch"));

    page->fetchButton()->click();
    ASSERT_TRUE(until([&] { return page->vision().loaded && !page->vision().fetching; }, 20000))
        << page->statusLine().toStdString();
    EXPECT_EQ(page->visionScript(), "tamil");
    const std::vector<std::string> asked = server.requested();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "scribane-tamil-v0.2.1/glyphs.txt"), asked.end());
    EXPECT_TRUE(QFile::exists(support.file("models/scribane-tamil/glyphs.txt")));

    // The next reading reads the line with the Tamil model.
    page->clearButton()->click();
    write(letters, QPointF(150, 300));
    fake.clock.advance(200);
    ASSERT_TRUE(until([&] { return page->vision().read && !page->reading(); })) << page->statusLine().toStdString();
    EXPECT_EQ(page->vision().text, tamil) << page->statusLine().toStdString();
    EXPECT_TRUE(page->statusLine().startsWith(tamil + QStringLiteral("   ·   tamil ")))
        << page->statusLine().toStdString();
    test::snapshotWidget(*page, QStringLiteral("lab/writing_lab_tamil_read"));
}

} // namespace
} // namespace quirn::lab
