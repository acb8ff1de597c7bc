// The host window and the Qt implementations of the platform services, in-process under the
// offscreen platform.
#include "arguments.h"
#include "host_window.h"
#include "services/desktop_url_launcher.h"
#include "services/host_services.h"
#include "services/host_window_manager.h"
#include "services/keychain_storage.h"
#include "services/mpv_libraries.h"
#include "services/qt_audio_recording.h"
#include "services/qt_screen_metrics.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtTest/QTest>

#include <qt6keychain/keychain.h>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace quirn::host {
namespace {

// The tests call the host classes directly in this process and pump the event loop, with
// processEvents() or QCoro::waitFor(), where a result arrives on a later turn. CountingListener
// tallies callbacks, so a test can tell one notification from two. SlowKeychain replaces only the
// begin() step of KeychainStorage, which leaves the storage's own time limit and result handling
// under test. Tests that depend on the machine either accept both outcomes, as for libmpv, or skip
// themselves, as for a microphone or a session bus.
struct CountingListener : WindowListener {
    int maximized = 0;
    int unmaximized = 0;
    void onWindowMaximize() override { ++maximized; }
    void onWindowUnmaximize() override { ++unmaximized; }
};

TEST(HostWindow, OpensHiddenAndItsFirstChildFillsIt) {
    HostWindow window;
    EXPECT_EQ(window.windowTitle(), "Quirn");
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_FALSE(window.isVisible());

    auto* content = new QWidget(&window);
    window.showWhenReady();
    EXPECT_FALSE(window.isVisible()); // only on the next turn of the event loop
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.childContent(), content);
    EXPECT_EQ(content->geometry(), window.rect());
    window.resize(900, 640);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 900, 640));

    // Deleting a child takes it out of its parent's list, so childContent() must go back to null
    // and not keep the old pointer.
    delete content;
    EXPECT_EQ(window.childContent(), nullptr);
}

TEST(HostWindowManager, DrivesTheWindowAndTellsListenersAboutMaximising) {
    HostWindow window;
    HostWindowManager wm(window);
    CountingListener listener;
    wm.addListener(&listener);
    wm.addListener(&listener); // once only

    wm.setFrameless(true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    wm.setSize({1536, 885});
    wm.setMinimumSize({800, 600});
    wm.setTitle("Quirn");
    EXPECT_EQ(wm.size(), QSize(1536, 885));
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_EQ(wm.title(), "Quirn");
    wm.setSize({300, 200});
    EXPECT_EQ(wm.size(), QSize(800, 600)); // the minimum holds

    wm.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isVisible());
    // Qt hides a widget when its window flags are set, so the manager has to show the window again
    // after changing the frame.
    wm.setFrameless(false);
    EXPECT_TRUE(window.isVisible()); // changing the frame keeps a shown window shown

    wm.maximize();
    EXPECT_TRUE(wm.isMaximized());
    // The system's own gesture reaches the listeners the same way.
    window.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(wm.isMaximized());
    // Exactly 1 although the listener was added twice: a second registration would have made it 2.
    EXPECT_EQ(listener.maximized, 1);
    EXPECT_EQ(listener.unmaximized, 1);

    // One removal must undo both addListener() calls, or the next maximise would raise the count
    // to 2. The listener is also destroyed before the manager and the window, since locals go in
    // reverse order.
    wm.removeListener(&listener);
    wm.maximize();
    EXPECT_EQ(listener.maximized, 1);

    wm.close();
    EXPECT_FALSE(window.isVisible());
}

TEST(HostServices, RegistersAllEightServices) {
    HostWindow window;
    HostServices services(window);
    EXPECT_TRUE(services.services().complete());
    EXPECT_EQ(PlatformServices::kNames.front(), std::string("camera"));
    EXPECT_EQ(PlatformServices::kNames.back(), std::string("window_manager"));
}

TEST(UrlLauncher, OpensOnlyWebAndMailAddresses) {
    struct Row {
        const char* url;
        bool launchable;
    };
    const Row rows[] = {
        {"https://example.org/lesson?id=3", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:teacher@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"https://", false},
        {"/relative/path", false},
        {"mailto:", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(UrlLauncherService::isLaunchable(QUrl(QString::fromUtf8(row.url))), row.launchable);
    }
    // open() must refuse by itself, so a caller that never asked isLaunchable() still gets false.
    DesktopUrlLauncher launcher;
    EXPECT_FALSE(launcher.open(QUrl("file:///etc/passwd")));
}

TEST(ScreenMetrics, ReportsPhysicalSizesOfEveryScreen) {
    const auto displays = QtScreenMetrics().displays();
    // Without this an empty list would pass, since the loop below would check nothing.
    ASSERT_FALSE(displays.empty());
    for (const DisplayInfo& display : displays) {
        EXPECT_GT(display.physicalSize.width(), 0);
        EXPECT_GT(display.physicalSize.height(), 0);
        EXPECT_GT(display.devicePixelRatio, 0);
    }
}

TEST(MediaLibraries, FindsLibmpvOrSaysWhy) {
    MpvLibraries mpv;
    // Both outcomes pass, but they must not mix: either a version and no problem, or a problem and
    // no version.
    if (mpv.available()) {
        EXPECT_TRUE(mpv.version().contains('.'));
        EXPECT_TRUE(mpv.problem().isEmpty());
    } else {
        EXPECT_TRUE(mpv.version().isEmpty());
        EXPECT_FALSE(mpv.problem().isEmpty());
    }
}

TEST(AudioRecording, WithoutAMicrophoneStartFailsCleanly) {
    QtAudioRecording recording;
    // With a microphone present, start() could succeed and the failure path below would not be
    // reached.
    if (recording.hasMicrophone()) GTEST_SKIP() << "this machine has a microphone";
    QString error;
    EXPECT_FALSE(recording.start([](const QByteArray&) {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(recording.isRecording());
    recording.stop(); // idle stop does nothing
}

TEST(Arguments, DropTheProgramNameAndEmptyInvalidText) {
    // The space after \xfe ends the hex escape; without it the letters of "bad" would be read as
    // more hex digits. "\xe2\x82\xac" is a valid three-byte character, while "\xed\xa0\x80"
    // encodes a surrogate, which UTF-8 forbids.
    const char* argv[] = {"quirn_app", "one", "zwei drei", "\xff\xfe bad", "\xe2\x82\xac", "\xed\xa0\x80", nullptr};
    const auto args = readArguments(6, argv);
    // Six entries give five results: the program name goes, and each invalid argument becomes an
    // empty string in its own place, so the ones after it keep their positions.
    EXPECT_EQ(args, (std::vector<std::string>{"one", "zwei drei", "", "\xe2\x82\xac", ""}));
    EXPECT_TRUE(readArguments(1, argv).empty());
}

} // namespace
} // namespace quirn::host

namespace quirn::host {
namespace {

// Without a session bus there is no credential store: a read must fail as "try later", never as
// "no such entry" (which would make a caller create a new key over the one it cannot reach), and
// nothing may fall back to a plain file.
TEST(SecureStorage, WithoutACredentialStoreReadsFailTransiently) {
    // With a bus running, a real keyring might answer, and the write below could leave an entry in
    // it.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a session bus is running";
    KeychainStorage storage(QStringLiteral("quirn-test"));
    const SecretResult read = QCoro::waitFor(storage.read(QStringLiteral("quirn_master_key_v1")));
    EXPECT_TRUE(read.transient()) << int(read.status) << " " << read.error.toStdString();
    const SecretResult write = QCoro::waitFor(storage.write(QStringLiteral("k"), QByteArray("secret")));
    EXPECT_FALSE(write.ok());
}

// A keyring that answers late or never (a locked wallet waiting on a prompt nobody sees) must not
// hold start-up: each job answers unavailable once its time is up, and a late answer is dropped.
class SlowKeychain final : public KeychainStorage {
public:
    enum class Answer { never, notFoundAtOnce };
    SlowKeychain(Answer answer, qint64 limitMs)
        : KeychainStorage(QStringLiteral("quirn-test"), limitMs), answer_(answer) {}
    // A QPointer turns null when its job is destroyed, which lets a test see whether a job has
    // deleted itself.
    std::vector<QPointer<QKeychain::Job>> jobs;

protected:
    // Runs in place of the step that would hand the job to the keyring, so no real store is
    // touched. The answer is queued and arrives on a later turn of the event loop, after begin()
    // has returned. With the job as context object, Qt drops the queued call if the job is deleted
    // first, so the captured reference is not used afterwards.
    void begin(QKeychain::Job& job) override {
        jobs.emplace_back(&job);
        if (answer_ == Answer::notFoundAtOnce)
            QMetaObject::invokeMethod(
                &job, [&job] { job.emitFinishedWithError(QKeychain::EntryNotFound, QString()); }, Qt::QueuedConnection);
    }

private:
    Answer answer_;
};

TEST(SecureStorage, AKeyringThatNeverAnswersCountsAsUnavailableOnceItsTimeIsUp) {
    // Three jobs one after another at 40 ms each take roughly 120 ms. The 10 second bound further
    // down only has to catch a wait that ignores the limit.
    SlowKeychain hung(SlowKeychain::Answer::never, 40);
    QElapsedTimer took;
    took.start();
    const SecretResult read = QCoro::waitFor(hung.read(QStringLiteral("quirn_master_key_v1")));
    const SecretResult write = QCoro::waitFor(hung.write(QStringLiteral("quirn_device_secret_v1"), "c2VjcmV0"));
    const SecretResult removal = QCoro::waitFor(hung.remove(QStringLiteral("k")));
    for (const SecretResult& r : {read, write, removal}) {
        EXPECT_EQ(r.status, SecretStatus::unavailable);
        EXPECT_EQ(r.error, QStringLiteral("the credential store did not answer in time"));
        EXPECT_TRUE(r.transient()) << "a caller would take a locked keyring for a missing key";
    }
    EXPECT_LT(took.elapsed(), 10000);

    // The keyring answers after all: the answer goes nowhere and the job deletes itself.
    ASSERT_EQ(hung.jobs.size(), 3u);
    // The jobs must outlive their time limit: giving up on one does not delete it, because the
    // keyring may still finish it.
    for (auto& job : hung.jobs) {
        ASSERT_FALSE(job.isNull());
        job->emitFinished();
    }
    // A job's deletion is only posted as an event, which plain event processing may hold back
    // outside a running loop. Sending these events explicitly destroys the jobs before the check
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto& job : hung.jobs) EXPECT_TRUE(job.isNull()) << "a late job was left behind";
}

TEST(SecureStorage, AnAnswerInTimeIsTakenAsItIs) {
    // The limit of 60 seconds is far longer than one queued call needs, so the answer wins. It
    // must stay notFound and not transient, the one case in which a caller may take the key as
    // missing.
    SlowKeychain quick(SlowKeychain::Answer::notFoundAtOnce, 60'000);
    const SecretResult read = QCoro::waitFor(quick.read(QStringLiteral("quirn_master_key_v1")));
    EXPECT_EQ(read.status, SecretStatus::notFound);
    EXPECT_FALSE(read.transient());
}

} // namespace
} // namespace quirn::host
