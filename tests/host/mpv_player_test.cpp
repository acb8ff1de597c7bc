// The players on libmpv, where this machine has it: locked-down options, narration over the
// learning-service fake's clips (positions, the next entry, completion), lesson video drawn
// through the render API, and addresses other than http and https refused.
#include "services/mpv_libraries.h"
#include "services/mpv_player.h"
#include "services/surface_video_output.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/snapshot.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace quirn::host {
namespace {

template <typename F> bool pumpUntil(F done, int limitMs = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

MpvLibraries& libmpv() {
    static MpvLibraries mpv;
    return mpv;
}

TEST(MpvPlayers, RunWithoutScriptsResolversOrLocalProtocols) {
    if (!libmpv().available()) GTEST_SKIP() << libmpv().problem().toStdString();
    MpvAudioPlayer player(libmpv().api());
    ASSERT_TRUE(player.ready());
    for (const auto& [option, value] :
         {std::pair{"ytdl", "no"}, std::pair{"load-scripts", "no"}, std::pair{"access-references", "no"},
          std::pair{"osc", "no"}, std::pair{"input-default-bindings", "no"}})
        EXPECT_EQ(player.session().property(option), value) << option;
    EXPECT_TRUE(player.session().property("demuxer-lavf-o").contains("protocol_whitelist")) << "web protocols only";

    // A playlist naming a local file, or any other protocol, does not open.
    for (const QString& bad : {QStringLiteral("file:///etc/hostname"), QStringLiteral("/etc/hostname"),
                               QStringLiteral("smb://host/clip.wav"), QStringLiteral("http:///nohost")}) {
        std::optional<bool> opened;
        player.open({bad}, 0, [&](bool ok) { opened = ok; });
        ASSERT_TRUE(pumpUntil([&] { return opened.has_value(); })) << bad.toStdString();
        EXPECT_FALSE(*opened) << bad.toStdString();
    }
    EXPECT_FALSE(isPlayableMediaUrl("javascript:alert(1)"));
    EXPECT_TRUE(isPlayableMediaUrl("https://example.org/a.ogg"));
}

TEST(MpvPlayers, NarrationPlaysItsPlaylistOnceThrough) {
    if (!libmpv().available()) GTEST_SKIP() << libmpv().problem().toStdString();
    quirn::test::FakeCadra fake; // serves each beat's clip, as long as the beat
    const QString base = QString::fromStdString(fake.endpoint()) + "/media/";
    const QStringList playlist = {base + "beat_beat1_asha.wav", base + "beat_beat2_asha.wav"};
    std::unique_ptr<MediaPlayer> made = libmpv().createAudioPlayer();
    ASSERT_NE(made, nullptr);
    MediaPlayer& player = *made;
    std::vector<qint64> positions;
    std::vector<int> completedAt;
    player.onPosition = [&](qint64 us) { positions.push_back(us); };
    player.onCompleted = [&](bool done) {
        if (done) completedAt.push_back(player.currentIndex());
    };

    // Open at the first clip (2 s), near its end, and play on into the second.
    std::optional<bool> opened;
    player.open(playlist, 0, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(pumpUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    EXPECT_EQ(player.currentIndex(), 0);
    bool sought = false;
    player.seek(1850, [&] { sought = true; });
    ASSERT_TRUE(pumpUntil([&] { return sought; }));
    positions.clear();
    player.play();
    ASSERT_TRUE(
        pumpUntil([&] { return player.currentIndex() == 1 && !positions.empty() && positions.back() < 500'000; }));
    ASSERT_FALSE(completedAt.empty());
    EXPECT_EQ(completedAt.front(), 0);
    player.pause();

    // The last clip from near its end: it completes and the index stays on it.
    opened.reset();
    completedAt.clear();
    player.open(playlist, 1, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(pumpUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    sought = false;
    player.seek(2850, [&] { sought = true; });
    ASSERT_TRUE(pumpUntil([&] { return sought; }));
    player.play();
    ASSERT_TRUE(pumpUntil([&] { return !completedAt.empty(); }));
    EXPECT_EQ(completedAt.back(), 1);
    EXPECT_EQ(player.currentIndex(), 1);
}

TEST(MpvPlayers, LessonVideoIsDrawnThroughTheRenderApi) {
    if (!libmpv().available()) GTEST_SKIP() << libmpv().problem().toStdString();
    quirn::test::FakeCadra fake;
    SurfaceVideoOutput output(libmpv());
    EXPECT_TRUE(output.rendersVideo());
    QWidget host;
    host.resize(320, 180);
    QWidget* made = output.createPlayer(QUrl(QString::fromStdString(fake.endpoint()) + "/media/motion.y4m"), &host);
    auto* view = qobject_cast<MpvVideoView*>(made);
    ASSERT_NE(view, nullptr);
    view->setGeometry(host.rect());
    host.show();
    // The bar sweeping across the frames is bright on a dark ground.
    const auto shows = [&] {
        int bright = 0, dark = 0;
        const QImage f = view->frame().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < f.height(); y += 4)
            for (int x = 0; x < f.width(); x += 2) {
                bright += qGray(f.pixel(x, y)) > 180;
                dark += qGray(f.pixel(x, y)) < 80;
            }
        return bright > 0 && dark > bright;
    };
    ASSERT_TRUE(pumpUntil([&] { return view->framesDrawn() > 0 && shows(); }));
    EXPECT_FALSE(view->failed());
    EXPECT_EQ(view->session().property("ytdl"), "no");
    quirn::test::saveArtifact(view->grab().toImage(), "lesson_video_mpv");

    // A click pauses it.
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &click);
    EXPECT_TRUE(pumpUntil([&] { return view->paused(); }, 2000));

    // Only web addresses play.
    auto* local = qobject_cast<MpvVideoView*>(output.createPlayer(QUrl("file:///etc/hostname"), &host));
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->failed());
    EXPECT_EQ(local->framesDrawn(), 0);
}

} // namespace
} // namespace quirn::host
