// Reading "avatar.json", the sheet cache, the frame sequences of each loop kind and the watch
// smoothing, the face's state rule on the fake clock, and the picker.
#include "avatar/avatar_atlas_cache.h"
#include "avatar/avatar_catalogue.h"
#include "avatar/avatar_playback.h"
#include "avatar/avatar_spec.h"
#include "avatar/views/avatar_picker.h"
#include "avatar/views/avatar_view.h"
#include "state/app_state.h"
#include "state/app_state_avatar.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_strokes.h"

#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"

#include <QtCore/QBuffer>
#include <QtCore/QSet>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <map>

using namespace quirn;
using quirn::test::ScopedFakeClock;

namespace {

QByteArray json(const char* text) {
    return QByteArray(text);
}

// Uses EXPECT because a function returning a value cannot use ASSERT; a parse failure is reported
// and the test goes on with an empty spec. The id is fixed to "x", which therefore appears in
// asset paths.
AvatarSpec parse(const char* text) {
    QString error;
    auto spec = AvatarSpec::tryParse(QStringLiteral("x"), json(text), &error);
    EXPECT_TRUE(spec) << error.toStdString();
    return spec.value_or(AvatarSpec{});
}

// The clip's fields without their braces, so a test can append "loop" or others before closing.
// Four 10 by 10 cells in a row make a 40 by 10 sheet, the default size in Sheets::add.
const char* kClip = R"("file":"s.png","size":[10,10],"grid":[4,1],"frames":4,"fps":8)";

// rest is placed directly before "states", so it must bring its own trailing comma, as
// "focus":[0.4], does.
std::string withStates(const std::string& states, const std::string& rest = "") {
    return "{" + rest + "\"states\":{" + states + "}}";
}

TEST(AvatarSpec, ReadsFocusAndDefaults) {
    struct Row {
        std::string focus;
        QPointF want;
        double scale;
    } rows[] = {
        {"[0.4]", {0.5, 0.3}, 1.0},
        {"[0.4, 0.2]", {0.4, 0.2}, 1.0},
        {"[0.4, 0.2, 1.5]", {0.4, 0.2}, 1.5},
    };
    for (const Row& r : rows) {
        const std::string text = withStates(std::string("\"idle\":{") + kClip + "}", "\"focus\":" + r.focus + ",");
        const AvatarSpec spec = parse(text.c_str());
        EXPECT_EQ(spec.focus, r.want) << r.focus;
        EXPECT_DOUBLE_EQ(spec.focusScale, r.scale) << r.focus;
    }
    // With neither name nor voice given, the id serves as the name and the voice is female.
    const AvatarSpec plain = parse(withStates(std::string("\"idle\":{") + kClip + "}").c_str());
    EXPECT_EQ(plain.id, QStringLiteral("x"));
    EXPECT_EQ(plain.name, QStringLiteral("x"));
    EXPECT_EQ(plain.voice, QStringLiteral("female"));
    EXPECT_FALSE(plain.tile);
}

TEST(AvatarSpec, ClipFieldsAndUnreadableFiles) {
    const AvatarSpec spec = parse(R"({"states":{
        "hi":{"file":"h.png","size":[64,80],"grid":[3,2],"frames":7.9,"fps":12,"loop":"once","then":"Idle"},
        "explain":{"file":"e.png","size":[64,80],"grid":[4,1],"frames":4,"fps":8,"loop":"spin"},
        "watch":{"file":"w.png","size":[64,80],"grid":[3,1],"frames":3,"fps":0.5}}})");
    ASSERT_EQ(spec.states.size(), 2u) << "an fps of 0.5 reads as 0 and drops the clip";
    const AvatarClip& hi = spec.clipFor(AvatarState::hi);
    // 7.9 is cut, not rounded, and the count is not limited to the 3 by 2 grid's six cells.
    EXPECT_EQ(hi.frames, 7);
    EXPECT_EQ(hi.loop, AvatarLoop::once);
    EXPECT_FALSE(hi.then) << "state names match exactly";
    // Frames run along the rows: with 3 columns, frame 4 is column 1, row 1, so its origin is 1 *
    // 64 and 1 * 80.
    EXPECT_EQ(hi.frameOrigin(4), QPointF(64, 80));
    // An unknown loop word such as "spin" does not reject the clip; it plays as a plain loop.
    EXPECT_EQ(spec.clipFor(AvatarState::explain).loop, AvatarLoop::loop);
    EXPECT_EQ(spec.assetPath(hi), QStringLiteral("assets/avatars/x/h.png"));

    // Apart from the first two, each text has a single defect, such as a numeric name, a
    // one-number size or zero columns. "[1,2]" is valid JSON but not an object. All of them must
    // give no spec rather than a partly filled one.
    const char* unreadable[] = {
        "not json",
        "[1,2]",
        R"({"states":{"Idle":{"file":"s.png","size":[1,1],"grid":[1,1],"frames":1,"fps":1}}})",
        R"({"states":{"idle":{"file":"s.png","size":[1],"grid":[1,1],"frames":1,"fps":1}}})",
        R"({"name":7,"states":{"idle":{"file":"s.png","size":[1,1],"grid":[1,1],"frames":1,"fps":1}}})",
        R"({"focus":"middle","states":{"idle":{"file":"s.png","size":[1,1],"grid":[1,1],"frames":1,"fps":1}}})",
        R"({"states":{"idle":{"file":"s.png","size":"big","grid":[1,1],"frames":1,"fps":1}}})",
        R"({"states":{"idle":{"file":"s.png","size":[1,1],"grid":[0,1],"frames":1,"fps":1}}})",
    };
    for (const char* text : unreadable) EXPECT_FALSE(AvatarSpec::tryParse(QStringLiteral("x"), json(text))) << text;
}

TEST(AvatarSpec, ClipForFallsBackToListenIdleThenTheFirst) {
    const AvatarSpec onlyHi = parse(withStates(std::string("\"hi\":{") + kClip + ",\"loop\":\"once\"}").c_str());
    // The casts cover the six states by number; the once loop marks the hi clip, the only one
    // there is to fall back to.
    for (int s = 0; s < 6; ++s) EXPECT_EQ(onlyHi.clipFor(AvatarState(s)).loop, AvatarLoop::once);
    // Pingpong marks the listen clip, so the check shows that listen is tried before idle even
    // when both exist.
    const std::string two =
        withStates(std::string("\"idle\":{") + kClip + "},\"listen\":{" + kClip + ",\"loop\":\"pingpong\"}");
    EXPECT_EQ(parse(two.c_str()).clipFor(AvatarState::watch).loop, AvatarLoop::pingpong);
}

// Sheets made in memory: a plain colour per path, counted as they are read.
struct Sheets {
    std::map<QString, QByteArray> files;
    // Counts attempts, including those for a missing path, so a test can tell a shared load from a
    // repeated one.
    int reads = 0;
    void add(const QString& path, QColor color, QSize size = {40, 10}) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        // The buffer writes straight into the map's entry, so the PNG is in place once save
        // returns.
        QBuffer buffer(&files[path]);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // Captures this, so the Sheets must outlive any cache that holds the reader. A missing path is
    // reported by throwing, which the cache has to turn into an empty result.
    AvatarAtlasCache::Reader reader() {
        return [this](const QString& path) {
            ++reads;
            auto it = files.find(path);
            if (it == files.end()) throw std::runtime_error("missing");
            return it->second;
        };
    }
};

TEST(AvatarAtlasCache, EvictsTheLeastRecentlyUsedAndSharesDecodes) {
    ScopedFakeClock fake;
    Sheets sheets;
    for (const char* p : {"one", "two", "three", "four"}) sheets.add(QString::fromLatin1(p), Qt::red);
    AvatarAtlasCache cache(3, sheets.reader());
    // Each load finishes before the next starts, which fixes the order of use as one, two, three.
    for (const char* p : {"one", "two", "three"}) {
        auto loading = cache.load(QString::fromLatin1(p));
        fake.clock.flush();
        ASSERT_TRUE(loading.isReady());
    }
    // peek counts as a use. It moves "one" behind "three", which leaves "two" as the oldest, and
    // so the fourth sheet pushes out "two".
    EXPECT_TRUE(cache.peek(QStringLiteral("one")));
    auto fourth = cache.load(QStringLiteral("four"));
    fake.clock.flush();
    EXPECT_TRUE(cache.holds(QStringLiteral("one")));
    EXPECT_FALSE(cache.holds(QStringLiteral("two")));
    EXPECT_EQ(cache.size(), 3);

    // Two loads at once decode once and share the pixels.
    AvatarAtlasCache shared(3, sheets.reader());
    // No flush between the two calls, so the second arrives while the first is still loading.
    auto a = shared.load(QStringLiteral("one"));
    auto b = shared.load(QStringLiteral("one"));
    fake.clock.flush();
    ASSERT_TRUE(a.isReady() && b.isReady());
    std::optional<QImage> ia, ib;
    // The task must already be ready: then co_await does not suspend and out is filled before the
    // return. With an unfinished task, the inner coroutine would write to out after this function
    // had ended.
    auto take = [](QCoro::Task<std::optional<QImage>>& t) -> std::optional<QImage> {
        std::optional<QImage> out;
        [&]() -> QCoro::Task<void> { out = co_await t; }();
        return out;
    };
    ia = take(a);
    ib = take(b);
    ASSERT_TRUE(ia && ib);
    EXPECT_EQ(shared.decodes(), 1);
    // Equal addresses show one shared pixel buffer. constBits is needed, since bits() would detach
    // a shared QImage and give each its own copy.
    EXPECT_EQ(ia->constBits(), ib->constBits());

    // A sheet that is not there gives none and leaves nothing in flight.
    auto missing = shared.load(QStringLiteral("nowhere"));
    fake.clock.flush();
    EXPECT_FALSE(take(missing));
    EXPECT_FALSE(shared.loading(QStringLiteral("nowhere")));
}

// A playback over in-memory sheets, driven tick by tick.
struct Player {
    // Member order matters: the clock is replaced before anything uses it, the sheets exist before
    // the cache that reads them, and the cache before the playback. Destruction runs the other
    // way.
    ScopedFakeClock fake;
    Sheets sheets;
    AvatarAtlasCache cache{3, sheets.reader()};
    int changes = 0;
    AvatarPlayback playback{cache, [this] { ++changes; }};
    std::shared_ptr<const AvatarSpec> spec;

    explicit Player(const std::string& states) {
        spec = std::make_shared<AvatarSpec>(parse(withStates(states).c_str()));
        // Every sheet gets the same default size whatever its clip's grid says; these tests look
        // at frame numbers, not pixels.
        for (const auto& [s, clip] : spec->states) sheets.add(spec->assetPath(clip), Qt::blue);
    }
    void start(AvatarState state, std::optional<double> anchor = std::nullopt) {
        playback.start({spec, state, false, anchor});
        // Without this flush the sheet would still be loading and the first ticks would not play
        // the requested clip.
        fake.clock.flush(); // the sheet decodes
        playback.setTickerRunning(true);
    }
    // Frames shown at each time (ms since the ticker started).
    std::vector<int> framesAt(std::initializer_list<int> ms) {
        std::vector<int> out;
        for (int t : ms) {
            // tick takes microseconds, so 125 ms is passed as 125000. Widening to qint64 first
            // keeps the product out of int range trouble.
            playback.tick(qint64(t) * 1000);
            fake.clock.flush();
            out.push_back(playback.frame());
        }
        return out;
    }
};

// Puts all frames in one row and names the sheet after the state, so each clip in a spec has its
// own path to load.
std::string clip(const char* state, int frames, int fps, const char* loop, const char* then = nullptr) {
    std::string s = std::string("\"") + state + "\":{\"file\":\"" + state + ".png\",\"size\":[10,10],\"grid\":[" +
                    std::to_string(frames) + ",1],\"frames\":" + std::to_string(frames) +
                    ",\"fps\":" + std::to_string(fps) + ",\"loop\":\"" + loop + "\"";
    if (then) s += std::string(",\"then\":\"") + then + "\"";
    return s + "}";
}

TEST(AvatarPlayback, LoopPingpongAndOnceSequences) {
    Player loop(clip("idle", 4, 8, "loop"));
    loop.start(AvatarState::idle);
    // At 8 fps a frame lasts 125 ms: 499 ms is still step 3, and 500 ms is step 4, which wraps to
    // 0.
    EXPECT_EQ(loop.framesAt({0, 125, 250, 375, 499, 500}), (std::vector<int>{0, 1, 2, 3, 3, 0}));

    Player pp(clip("idle", 4, 8, "pingpong"));
    pp.start(AvatarState::idle);
    // The end frames are not shown twice, so 4 frames make a cycle of 6 steps, 0 1 2 3 2 1. 750 ms
    // is step 6, frame 0 again.
    EXPECT_EQ(pp.framesAt({0, 125, 250, 375, 500, 625, 750, 875}), (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1}));

    Player once(clip("hi", 3, 6, "once", "listen") + "," + clip("listen", 2, 2, "loop"));
    once.start(AvatarState::hi);
    // At 6 fps a frame lasts about 167 ms, so 170 and 340 ms fall just inside frames 1 and 2. The
    // clip ends at 3 / 6 s.
    EXPECT_EQ(once.framesAt({0, 170, 340}), (std::vector<int>{0, 1, 2}));
    once.framesAt({499});
    EXPECT_EQ(once.playback.playing(), AvatarState::hi);
    once.framesAt({500});
    EXPECT_EQ(once.playback.playing(), AvatarState::listen) << "hands over 0.5 s after its start";

    Player single(clip("hi", 1, 6, "once") + "," + clip("idle", 2, 2, "loop"));
    single.start(AvatarState::hi);
    // Its one frame would last 167 ms, but the first tick at 0 already moves on, and without
    // `then` to idle.
    single.framesAt({0});
    EXPECT_EQ(single.playback.playing(), AvatarState::idle) << "a one-frame once clip hands over at once";
}

TEST(AvatarPlayback, OnceClipPlaysToItsEndBeforeARequestIsTaken) {
    Player p(clip("hi", 3, 6, "once") + "," + clip("explain", 2, 4, "loop") + "," + clip("idle", 2, 2, "loop"));
    p.start(AvatarState::hi);
    p.framesAt({100});
    // The request arrives 100 ms into a 500 ms clip. It has to be kept and then win over idle, the
    // usual successor when there is no `then`.
    p.playback.update({p.spec, AvatarState::explain, false, std::nullopt});
    p.framesAt({200, 400});
    EXPECT_EQ(p.playback.playing(), AvatarState::hi);
    p.framesAt({500});
    EXPECT_EQ(p.playback.playing(), AvatarState::explain);

    // Without a new request and without `then`, hi continues with idle.
    Player q(clip("hi", 3, 6, "once") + "," + clip("idle", 2, 2, "loop"));
    q.start(AvatarState::hi);
    q.framesAt({500});
    EXPECT_EQ(q.playback.playing(), AvatarState::idle);
}

TEST(AvatarPlayback, ALoadingSheetIsAskedForOnce) {
    Player p(clip("idle", 2, 2, "loop") + "," + clip("listen", 2, 2, "loop") + "," + clip("watch", 2, 2, "loop"));
    p.start(AvatarState::idle);
    // Taken after start, so the read of the idle sheet is not counted.
    const int reads = p.sheets.reads;
    p.playback.update({p.spec, AvatarState::listen, false, std::nullopt});
    p.playback.update({p.spec, AvatarState::watch, false, std::nullopt});
    // listen is asked for again while its first load is still running; this must change the
    // pending state without a second read.
    p.playback.update({p.spec, AvatarState::listen, false, std::nullopt});
    EXPECT_EQ(p.playback.playing(), AvatarState::idle) << "the old clip stays until the sheet is ready";
    EXPECT_EQ(p.playback.pendingState(), AvatarState::listen);
    p.fake.clock.flush();
    EXPECT_EQ(p.sheets.reads - reads, 2) << "listen and watch, each once";
    // The watch sheet finishes loading too, but only the latest request may be shown.
    EXPECT_EQ(p.playback.playing(), AvatarState::listen);
}

TEST(AvatarPlayback, WatchAnchorSmoothsAndIgnoresOnceClips) {
    Player p(clip("watch", 9, 8, "loop"));
    p.start(AvatarState::watch, 1.0);
    p.framesAt({0});
    // Anchor 1.0 aims at the last of 9 frames, index 8. The first tick covers 18 percent of the
    // distance from 0: 0.18 * 8 = 1.44.
    EXPECT_NEAR(p.playback.smoothed(), 1.44, 1e-9);
    EXPECT_EQ(p.playback.frame(), 1);
    for (int i = 1; i < 60; ++i) p.framesAt({i * 16});
    // If each tick covers that same share, 60 ticks leave about 0.00005 to go, so reaching frame 8
    // takes rounding to the nearest frame; cutting would show 7.
    EXPECT_EQ(p.playback.frame(), 8);

    // hi names itself as its successor, so no other clip can take over during the check.
    Player once(clip("hi", 3, 6, "once", "hi"));
    once.start(AvatarState::hi, 1.0);
    once.framesAt({0, 170});
    EXPECT_DOUBLE_EQ(once.playback.smoothed(), 0);
    EXPECT_EQ(once.playback.frame(), 1) << "time, not the anchor";

    // The anchor is 1 - x, here 1 - 0.25, and y plays no part. Other states or a missing point
    // give no anchor, which leaves the clip to run on time.
    EXPECT_EQ(avatarWatchAnchor(AvatarState::watch, QPointF(0.25, 0.9)), 0.75);
    EXPECT_FALSE(avatarWatchAnchor(AvatarState::idle, QPointF(0.25, 0.9)));
    EXPECT_FALSE(avatarWatchAnchor(AvatarState::watch, std::nullopt));
}

TEST(AvatarPainter, CropsTheFaceSquare) {
    AvatarClip c;
    c.size = QSizeF(200, 300);
    c.columns = 2;
    // The side is the cell's shorter edge, 200. Centred on the focus point (100, 90) the square
    // would start at y = -10, so it is moved to 0 to stay within the frame.
    EXPECT_EQ(avatarSourceRect(c, 0, {0.5, 0.3}, 1.0), QRectF(0, 0, 200, 200));
    // Frame 3 of 2 columns starts at (200, 300). Scale 2 halves the side to 100, and centring on
    // (100, 90) gives the offset 50, 40.
    EXPECT_EQ(avatarSourceRect(c, 3, {0.5, 0.3}, 2.0), QRectF(200 + 50, 300 + 40, 100, 100));
    // Scale 0 would divide by zero. Raised to 0.01 it asks for a side of 20000, which is then
    // limited to the cell's 200.
    EXPECT_EQ(avatarSourceRect(c, 0, {0.5, 0.3}, 0.0).width(), 200) << "the scale is raised to 0.01";
}

class AvatarStateTest : public ::testing::Test {
protected:
    // Declared before state so that AppState is built on the fake clock; secure likewise must
    // exist before state takes it.
    ScopedFakeClock fake;
    test::FakeSecureStorage secure;
    AppState state{secure};
    AppStateAvatar& avatar() { return state.avatar(); }
};

TEST_F(AvatarStateTest, RuleFollowsTheSessionOnTheClock) {
    EXPECT_EQ(avatar().avatarState(), AvatarState::idle);
    state.strokes().addCommittedStroke(
        0, CommittedStroke::make({SP{1, 1, 1}, SP{5, 5, 1}}, 0xFF000000, BrushTool::pen, 1));
    EXPECT_EQ(avatar().avatarState(), AvatarState::idle) << "not connected";
    state.brio().brioConnected = true;
    // The same stroke that was ignored while unconnected now counts. It still gives watch after 5
    // s and no longer does at 7 s.
    fake.clock.advance(5000);
    EXPECT_EQ(avatar().avatarState(), AvatarState::watch);
    fake.clock.advance(2000);
    EXPECT_EQ(avatar().avatarState(), AvatarState::idle);
    state.brio().micOpen = true;
    EXPECT_EQ(avatar().avatarState(), AvatarState::listen);
    avatar().filumDrawing = [] { return true; };
    // The mic is still open, so this also shows that drawing ranks above listening. The greeting
    // below in turn ranks above drawing.
    EXPECT_EQ(avatar().avatarState(), AvatarState::write);

    int notified = 0;
    QObject::connect(&state, &AppState::changed, [&] { ++notified; });
    avatar().startAvatarGreeting();
    EXPECT_EQ(avatar().avatarState(), AvatarState::hi);
    fake.clock.advance(1999);
    EXPECT_EQ(avatar().avatarState(), AvatarState::hi);
    fake.clock.advance(1);
    EXPECT_EQ(avatar().avatarState(), AvatarState::write);
    // Two notices fit one at the greeting's start and one at its end; without the second,
    // listeners would keep showing hi after the state had moved on.
    EXPECT_EQ(notified, 2);

    state.brioEvents().agentSpeaking = true;
    // An empty drawing hook is allowed and means not drawing. The mic stays open, so explain is
    // also shown to rank above listen.
    avatar().filumDrawing = nullptr;
    avatar().startAvatarGreeting();
    EXPECT_EQ(avatar().avatarState(), AvatarState::explain) << "no greeting over the tutor's speech";
}

// Returns three specs: a and c share the default female voice and b is male, so tests can switch
// avatar with and without a voice change.
std::vector<AvatarSpec> twoAvatars() {
    AvatarSpec a = parse(withStates(std::string("\"idle\":{") + kClip + "}").c_str());
    a.id = QStringLiteral("a");
    AvatarSpec b = a;
    b.id = QStringLiteral("b");
    b.voice = QStringLiteral("male");
    AvatarSpec c = a;
    c.id = QStringLiteral("c");
    return {a, b, c};
}

TEST_F(AvatarStateTest, ChoosingSetsTheVoice) {
    const auto specs = twoAvatars();
    // A voice is returned only when it differs from the current one; an empty result means leave
    // it alone. An unknown id is judged by the first avatar, and an empty list changes nothing.
    EXPECT_EQ(voiceForSelection(QStringLiteral("b"), specs, QStringLiteral("female")), QStringLiteral("male"));
    EXPECT_FALSE(voiceForSelection(QStringLiteral("a"), specs, QStringLiteral("female")));
    EXPECT_FALSE(voiceForSelection(QStringLiteral("zz"), specs, QStringLiteral("female"))) << "the first is a";
    EXPECT_FALSE(voiceForSelection(QStringLiteral("a"), {}, QStringLiteral("male")));

    AvatarCatalogue catalogue([](const QString& path) -> QByteArray {
        if (path.contains(QLatin1String("/b/")))
            return QByteArray(R"({"voice":"male","states":{"idle":{)") + kClip + "}}}";
        if (path.contains(QLatin1String("/a/")) || path.contains(QLatin1String("/c/")))
            return QByteArray(R"({"states":{"idle":{)") + kClip + "}}}";
        // Every other path throws, so just the three avatars a, b and c can be loaded however many
        // ids the catalogue tries.
        throw std::runtime_error("missing");
    });
    avatar().setCatalogue(&catalogue);
    avatar().avatarId = QStringLiteral("gone");
    // The state is passed as an argument, not captured, because the closure is gone at the end of
    // this line while parameters live in the coroutine. The checks that follow need the load to be
    // finished by then.
    [](AppStateAvatar& a) -> QCoro::Task<void> { co_await a.loadAvatars(); }(avatar());
    ASSERT_EQ(avatar().avatars.size(), 3u);
    EXPECT_EQ(avatar().avatar()->id, QStringLiteral("a")) << "a stored id of a missing avatar shows the first";

    int notified = 0;
    QObject::connect(&state, &AppState::changed, [&] { ++notified; });
    avatar().avatarId = QStringLiteral("a");
    // Choosing the current avatar again must not notify.
    auto same = avatar().setAvatar(QStringLiteral("a"));
    EXPECT_EQ(notified, 0);
    auto other = avatar().setAvatar(QStringLiteral("c"));
    EXPECT_EQ(notified, 1);
    // Avatar and voice both change here, yet listeners are told once: the count goes from 1 to 2.
    auto male = avatar().setAvatar(QStringLiteral("b"));
    EXPECT_EQ(state.brioEvents().voiceGender, QStringLiteral("male"));
    EXPECT_EQ(notified, 2);

    // The picker: one tile per avatar, the chosen one selected; a tap chooses.
    AvatarPicker picker(state, MockPalette::lightBase());
    picker.resize(348, picker.sizeHint().height());
    picker.show();
    ASSERT_EQ(picker.tiles().size(), 3u);
    EXPECT_TRUE(picker.tiles()[1]->selected());
    QTest::mouseClick(picker.tiles()[2], Qt::LeftButton);
    // Runs whatever the tap queued before the result is read. The tiles are then fetched anew, so
    // no tile pointer from before the tap is relied on.
    QCoreApplication::processEvents();
    EXPECT_EQ(avatar().avatarId, QStringLiteral("c"));
    // Going from b back to c has to undo the male voice, not just move the selection.
    EXPECT_EQ(state.brioEvents().voiceGender, QStringLiteral("female"));
    ASSERT_EQ(picker.tiles().size(), 3u);
    EXPECT_TRUE(picker.tiles()[2]->selected());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    // The enter event is sent directly, so the hover does not depend on where the real mouse is.
    // The enlarged scale must apply at once, as no time passes here.
    QCoreApplication::sendEvent(picker.tiles()[0], &enter);
    EXPECT_DOUBLE_EQ(picker.tiles()[0]->scale(), 1.12);
    test::snapshotWidget(picker, QStringLiteral("avatar_picker"));
}

TEST(AvatarCatalogue, TheGeneratedAvatarsCoverEveryStateAndLoopKind) {
    ScopedFakeClock fake;
    // Built without a reader, so it loads the real assets from the build rather than texts made in
    // the test.
    AvatarCatalogue catalogue;
    std::vector<AvatarSpec> specs;
    // specs is reached through a temporary closure, so the load has to finish within this line.
    [&]() -> QCoro::Task<void> { specs = co_await catalogue.load(); }();
    ASSERT_EQ(specs.size(), 7u) << "the build draws them into data/assets/avatars";
    // Later loads answer from what the first read, and never empty it.
    for (int again = 0; again < 2; ++again) {
        std::vector<AvatarSpec> cached;
        [&]() -> QCoro::Task<void> { cached = co_await catalogue.load(); }();
        EXPECT_EQ(cached.size(), 7u);
    }
    ASSERT_TRUE(catalogue.loaded());
    EXPECT_EQ(catalogue.loaded()->size(), 7u);
    QSet<QString> voices;
    for (const auto& spec : specs) {
        voices.insert(spec.voice);
        // Six means every state has its own clip and none of these avatars relies on the clipFor
        // fallback.
        EXPECT_EQ(spec.states.size(), 6u) << spec.id.toStdString();
        EXPECT_TRUE(spec.tile);
    }
    EXPECT_GT(voices.size(), 1);
    const AvatarSpec& a = specs.front();
    EXPECT_EQ(a.clipFor(AvatarState::hi).loop, AvatarLoop::once);
    EXPECT_EQ(a.clipFor(AvatarState::hi).then, AvatarState::idle);
    EXPECT_EQ(a.clipFor(AvatarState::explain).loop, AvatarLoop::pingpong);
    // Nine frames give the watch anchor the indexes 0 to 8.
    EXPECT_EQ(a.clipFor(AvatarState::watch).frames, 9);

    // The face plays the real sheets: a few frames of the wave, pictured.
    AvatarAtlasCache cache(3);
    auto spec = std::make_shared<const AvatarSpec>(a);
    AvatarView view({spec, AvatarState::hi, false, std::nullopt}, Qt::gray, &cache);
    view.resize(96, 96);
    view.show();
    // Lets the sheet decode; the fallback check below would otherwise see a view that is still
    // waiting for it.
    fake.clock.flush();
    EXPECT_FALSE(view.playback().showsFallback());
    view.tickAt(260'000);
    // 260 ms into the wave. Counted from time zero, frame 2 fits a whole frame rate from 8 to 11
    // fps, so changing the generated clip's fps can break this line and the picture.
    EXPECT_EQ(view.playback().frame(), 2);
    test::snapshotWidget(view, QStringLiteral("avatar_view_hi"));
}

} // namespace
