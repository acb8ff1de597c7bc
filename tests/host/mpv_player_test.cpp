// The players on libmpv, where this machine has it: locked-down options, narration over the
// learning-service fake's clips (positions, the next entry, completion), lesson video drawn
// through the render API with the player's bar (play and pause, position, seek, volume), a
// packaged video played from its file, and other addresses refused.
#include "platform/services/packaged_video.h"
#include "services/mpv_libraries.h"
#include "services/mpv_player.h"
#include "services/surface_video_output.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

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

// The bar along the video's foot: the position runs up to the length, the play button pauses and
// resumes, a press on the seek bar moves there, and the volume and mute reach mpv.
TEST(MpvPlayers, LessonVideoHasThePlayersControls) {
    if (!libmpv().available()) GTEST_SKIP() << libmpv().problem().toStdString();
    quirn::test::FakeCadra fake;
    SurfaceVideoOutput output(libmpv());
    QWidget host;
    host.resize(480, 270);
    auto* view = qobject_cast<MpvVideoView*>(
        output.createPlayer(QUrl(QString::fromStdString(fake.endpoint()) + "/media/motion.y4m"), &host));
    ASSERT_NE(view, nullptr);
    view->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(pumpUntil([&] { return view->framesDrawn() > 0 && view->duration() > 0; }));
    EXPECT_NEAR(view->duration(), 1.0, 0.15); // ten frames at ten a second
    ASSERT_TRUE(view->controls()->isVisible());
    EXPECT_EQ(view->controls()->geometry(), QRect(0, 270 - MpvVideoView::kBarHeight, 480, MpvVideoView::kBarHeight));
    EXPECT_TRUE(view->volumeBar()->isVisible());
    EXPECT_EQ(view->seekBar()->maximum(), int(std::lround(view->duration() * 10)));
    EXPECT_TRUE(view->timeLabel()->text().endsWith(QStringLiteral(" / 0:01")))
        << view->timeLabel()->text().toStdString();
    quirn::test::saveArtifact(view->grab().toImage(), "lesson_video_controls");

    // Pause with the bar's button, and back.
    EXPECT_EQ(view->playButton()->accessibleName(), QStringLiteral("Pause"));
    view->playButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return view->paused(); }, 2000));
    EXPECT_EQ(view->playButton()->accessibleName(), QStringLiteral("Play"));
    // A press at the middle of the seek bar moves the video to its middle.
    QTest::mousePress(view->seekBar(), Qt::LeftButton, {}, QPoint(view->seekBar()->width() / 2, 5));
    QTest::mouseRelease(view->seekBar(), Qt::LeftButton, {}, QPoint(view->seekBar()->width() / 2, 5));
    ASSERT_TRUE(pumpUntil(
        [&] { return std::abs(view->session().property("time-pos").toDouble() - view->duration() / 2) < 0.2; }, 3000))
        << view->session().property("time-pos").toStdString();
    EXPECT_TRUE(view->timeLabel()->text().startsWith(QStringLiteral("0:00 / ")))
        << view->timeLabel()->text().toStdString();
    // The volume and mute.
    view->volumeBar()->setValue(35);
    ASSERT_TRUE(pumpUntil([&] { return view->session().property("volume").toDouble() == 35; }, 2000));
    EXPECT_EQ(view->volume(), 35);
    view->muteButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return view->session().property("mute") == QLatin1String("yes"); }, 2000));
    EXPECT_EQ(view->muteButton()->accessibleName(), QStringLiteral("Unmute"));
    // A click on the picture still pauses and resumes; one on the bar does not.
    QTest::mouseClick(view->controls(), Qt::LeftButton, {}, QPoint(view->controls()->width() - 90, 20));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->paused());
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &click);
    EXPECT_TRUE(pumpUntil([&] { return !view->paused(); }, 2000));
    // Narrow, the volume bar gives way; the mute button stays.
    view->resize(300, 170);
    EXPECT_FALSE(view->volumeBar()->isVisible());
    EXPECT_TRUE(view->muteButton()->isVisible());
    EXPECT_EQ(MpvVideoView::clockText(3725), QStringLiteral("1:02:05"));
    EXPECT_EQ(MpvVideoView::clockText(65.9), QStringLiteral("1:05"));
}

// A packaged video (inside a data folder's assets/video) plays from its file; the same file
// anywhere else does not.
TEST(MpvPlayers, APackagedVideoPlaysFromItsFileAndNoOtherLocalFileDoes) {
    if (!libmpv().available()) GTEST_SKIP() << libmpv().problem().toStdString();
    quirn::test::TempDir data;
    // The fake's clip, as a file.
    ASSERT_TRUE(QDir().mkpath(data.path() + "/assets/video"));
    ASSERT_TRUE(QDir().mkpath(data.path() + "/elsewhere"));
    // Ten 64 by 48 frames of a bright bar on a dark ground, as YUV4MPEG2.
    std::string body = "YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\n";
    for (int f = 0; f < 10; ++f) {
        body += "FRAME\n";
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) body += char(std::abs(x - f * 6) < 4 ? 235 : 40);
        body += std::string(32 * 24, char(128));
        body += std::string(32 * 24, char(128));
    }
    for (const QString& path : {data.path() + "/assets/video/clip.y4m", data.path() + "/elsewhere/clip.y4m"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.data(), qint64(body.size()));
    }
    qputenv("QUIRN_ASSETS_DIR", data.path().toUtf8());
    const QUrl packaged = quirn::packagedVideoUrl(QStringLiteral("clip.y4m"));
    EXPECT_TRUE(packaged.isLocalFile()) << packaged.toString().toStdString();
    EXPECT_TRUE(quirn::packagedVideoFile(packaged).has_value());
    EXPECT_FALSE(quirn::packagedVideoUrl(QStringLiteral("../elsewhere/clip.y4m")).isValid());
    const QUrl outside = QUrl::fromLocalFile(data.path() + "/elsewhere/clip.y4m");
    EXPECT_FALSE(quirn::packagedVideoFile(outside).has_value());
    // A link inside the folder that points out of it is outside too.
    ASSERT_TRUE(QFile::link(data.path() + "/elsewhere/clip.y4m", data.path() + "/assets/video/link.y4m"));
    EXPECT_FALSE(quirn::packagedVideoFile(QUrl::fromLocalFile(data.path() + "/assets/video/link.y4m")).has_value());

    SurfaceVideoOutput output(libmpv());
    QWidget host;
    host.resize(320, 180);
    auto* view = qobject_cast<MpvVideoView*>(output.createPlayer(packaged, &host));
    ASSERT_NE(view, nullptr);
    view->setGeometry(host.rect());
    host.show();
    EXPECT_TRUE(pumpUntil([&] { return view->framesDrawn() > 0 && view->duration() > 0; }));
    EXPECT_FALSE(view->failed());
    auto* refused = qobject_cast<MpvVideoView*>(output.createPlayer(outside, &host));
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->failed());
    qunsetenv("QUIRN_ASSETS_DIR");
}

} // namespace
} // namespace quirn::host
