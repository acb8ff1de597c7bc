// The tutor panel over an AppState that is not connected to any service: the session's flags are
// set by hand, as the tutor's events would set them, and the panel is read back and pictured.
#include "tutor/views/ai_panel.h"
#include "tutor/views/page_tutor_column.h"
#include "tutor/views/subtitle_bar.h"

#include "avatar/views/avatar_view.h"
#include "platform/frame_ticker.h"
#include "state/app_state.h"
#include "state/app_state_avatar.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_settings.h"
#include "tutor/brio_audio.h"

#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "support/wait_task.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

// Readable failures for lists of part names.
void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

using namespace quirn;

namespace {

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(1280, 800);
        state.brioEvents().installAudioCallbacks();
    }
    AiPanel& open() {
        panel = new AiPanel(
            state, [this] { ++closes; }, false, &host);
        host.show();
        settle();
        fake.clock.advance(AiPanel::kEntranceMs); // in its place
        settle();
        return *panel;
    }
    void settle() {
        QCoreApplication::processEvents();
        if (panel) panel->setGeometry(panel->placeIn(host.rect()));
    }
    void notify() {
        state.notifyListeners();
        settle();
    }
    AppStateBrio& brio() { return state.brio(); }
    AppStateBrioEvents& events() { return state.brioEvents(); }
    void chat(bool user, const QString& text) {
        ChatMessage m;
        m.isUser = user;
        m.text = text;
        events().chatMessages.push_back(m);
    }
    // The panel over the paper, saved for a person to look at.
    void picture(const QString& name) {
        settle();
        panel->adjustSize();
        QImage image(panel->size() + QSize(24, 24), QImage::Format_ARGB32_Premultiplied);
        image.fill(MockPalette::lightBase()->paper);
        panel->render(&image, QPoint(12, 12), QRegion(), QWidget::DrawChildren);
        test::saveArtifact(image, QStringLiteral("tutor_panel_") + name);
    }
    QAbstractButton* button(const char* name) { return panel->findChild<QAbstractButton*>(QString::fromLatin1(name)); }

    test::ScopedFakeClock fake;
    test::FakeSecureStorage secure;
    AppState state{secure};
    QWidget host;
    AiPanel* panel = nullptr;
    int closes = 0;
};

TEST_F(PanelTest, SituationsShowTheirParts) {
    open();
    EXPECT_EQ(panel->shownParts(),
              (QStringList{"keyboard-button", "call:Talk to Brio", "close:Close", "reply-mode:Replies: subtitle"}));
    picture(QStringLiteral("not_connected"));

    brio().brioConnected = true;
    chat(false, QStringLiteral("Hi! What are we working on?"));
    chat(true, QStringLiteral("🎤 fractions, adding halves and thirds"));
    notify();
    // Connecting while the panel is open flashes "Connected" for 2.2 s.
    EXPECT_EQ(panel->status(), QStringLiteral("Connected"));
    fake.clock.advance(2200);
    settle();
    EXPECT_EQ(panel->shownParts(),
              (QStringList{"last-said", "my-bubble", "keyboard-button", "camera:Show Brio the page", "mic:Unmute",
                           "call:End call", "close:Close", "reply-mode:Replies: subtitle"}));
    picture(QStringLiteral("connected"));

    brio().micOpen = true;
    notify();
    EXPECT_TRUE(panel->shownParts().contains(QStringLiteral("mic:Mute")));
    picture(QStringLiteral("listening"));

    // The tutor speaks its answer as a caption in the panel; the student's bubble stays while busy.
    brio().micOpen = false;
    chat(false, QStringLiteral("Make the bottoms match: halves and thirds both go into sixths."));
    events().agentSpeaking = true;
    events().showSubtitle(QStringLiteral("Make the bottoms match: halves and thirds both go into sixths."), 6000);
    settle();
    EXPECT_EQ(panel->shownParts().mid(0, 3), (QStringList{"panel-caption", "my-bubble", "keyboard-button"}));
    fake.clock.advance(400);
    picture(QStringLiteral("speaking_subtitle"));

    state.settings().setReplyMode(BrioReplyMode::text);
    settle();
    EXPECT_EQ(panel->shownParts().mid(0, 2), (QStringList{"tutor-bubble", "my-bubble"}));
    picture(QStringLiteral("speaking_text"));

    state.settings().setReplyMode(BrioReplyMode::off);
    settle();
    EXPECT_EQ(panel->shownParts().mid(0, 2), (QStringList{"last-said", "my-bubble"}));
    EXPECT_TRUE(panel->shownParts().contains(QStringLiteral("reply-mode:Replies: off")));
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("BRIO IS SAYING")), nullptr);
    // Replies off: the card says that Brio is speaking, not what; a tap opens it.
    // The card shown now (cards of earlier builds may still wait for their deletion).
    const auto shownCard = [&]() -> QWidget* {
        for (QWidget* w : panel->findChildren<QWidget*>(QStringLiteral("last-said")))
            if (w->isVisible()) return w;
        return nullptr;
    };
    QWidget* card = shownCard();
    ASSERT_NE(card, nullptr);
    picture(QStringLiteral("speaking_off"));
    EXPECT_LT(card->height(), 44) << "the card is its header alone";
    QTest::mouseClick(card, Qt::LeftButton);
    settle();
    card = shownCard();
    ASSERT_NE(card, nullptr);
    picture(QStringLiteral("speaking_off_opened"));
    EXPECT_GT(card->height(), 50) << "opened, it shows the reply";
    QTest::mouseClick(card, Qt::LeftButton);
    settle();

    events().brioPrompt = BrioPrompt{QStringLiteral("q1"),
                                     QStringLiteral("quiz"),
                                     QStringLiteral("1/2 + 1/3 = ?"),
                                     {QStringLiteral("2/5"), QStringLiteral("5/6")}};
    events().promptRevealed = true;
    state.settings().setReplyMode(BrioReplyMode::subtitle);
    settle();
    EXPECT_EQ(panel->shownParts().mid(0, 3), (QStringList{"prompt-card", "my-bubble", "keyboard-button"}));
    picture(QStringLiteral("prompt"));
}

TEST_F(PanelTest, TextModeShowsTheSubtitleThenTheLastTutorLine) {
    brio().brioConnected = true;
    state.settings().setReplyMode(BrioReplyMode::text);
    chat(false, QStringLiteral("The **last** thing I said"));
    open();
    events().showSubtitle(QStringLiteral("What I am saying now"), 2000);
    settle();
    auto* bubble = panel->findChild<QWidget*>(QStringLiteral("tutor-bubble"));
    ASSERT_NE(bubble, nullptr);
    EXPECT_NE(panel->shownParts().indexOf(QStringLiteral("tutor-bubble")), -1);
    const int rebuilds = panel->rebuilds();
    fake.clock.advance(2400); // the subtitle hides 400 ms after its time
    settle();
    EXPECT_FALSE(events().subtitleVisible);
    EXPECT_GT(panel->rebuilds(), rebuilds);
    EXPECT_NE(panel->shownParts().indexOf(QStringLiteral("tutor-bubble")), -1);
    picture(QStringLiteral("text_mode_last_line"));
}

TEST_F(PanelTest, NoChatLinesShowNoBubbles) {
    brio().brioConnected = true;
    open();
    for (const QString& part : panel->shownParts()) {
        EXPECT_NE(part, QStringLiteral("last-said"));
        EXPECT_NE(part, QStringLiteral("tutor-bubble"));
        EXPECT_NE(part, QStringLiteral("my-bubble"));
    }
}

TEST_F(PanelTest, ClosingCountdownRebuildsOnlyTheMicrophoneSlot) {
    brio().brioConnected = true;
    brio().micOpen = true;
    open();
    const int rebuilds = panel->rebuilds();
    const int micRebuilds = panel->micSlotRebuilds();
    state.brioAudio().applyServerClosing(5000);
    settle();
    EXPECT_EQ(panel->rebuilds(), rebuilds);
    EXPECT_GT(panel->micSlotRebuilds(), micRebuilds);
    EXPECT_TRUE(panel->shownParts().contains(QStringLiteral("mic-closing:Tap to keep talking")));
    EXPECT_FALSE(panel->shownParts().join(' ').contains(QStringLiteral("mic:Mute")));
    fake.clock.advance(1250);
    picture(QStringLiteral("closing"));
    state.brioAudio().clearServerClosing();
    settle();
    EXPECT_TRUE(panel->shownParts().contains(QStringLiteral("mic:Mute")));
}

TEST_F(PanelTest, ConnectionChangesFlashButTheFirstBuildDoesNot) {
    brio().brioConnected = true;
    open();
    EXPECT_FALSE(panel->status());
    brio().brioConnected = false;
    notify();
    EXPECT_EQ(panel->status(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(panel->shownParts().contains(QStringLiteral("status-chip")));
    fake.clock.advance(2199);
    EXPECT_TRUE(panel->status());
    fake.clock.advance(1);
    EXPECT_FALSE(panel->status());
    brio().brioConnected = true;
    notify();
    EXPECT_EQ(panel->status(), QStringLiteral("Connected"));
    picture(QStringLiteral("flash_connected"));
}

TEST_F(PanelTest, TypingOnlyBlanksSendsNothingAndAFailedConnectKeepsTheText) {
    open();
    const QPoint corner = panel->geometry().bottomRight();
    QTest::mouseClick(button("keyboard-button"), Qt::LeftButton);
    // The typing bubble widens the panel about its docked corner.
    EXPECT_EQ(panel->geometry().bottomRight(), corner);
    settle();
    EXPECT_TRUE(panel->typing());
    EXPECT_TRUE(panel->shownParts().contains(QStringLiteral("typing-bubble")));
    QTest::keyClicks(panel->input(), QStringLiteral("   "));
    QTest::keyClick(panel->input(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(panel->connecting());
    EXPECT_FALSE(panel->status());

    // No tutor service can be reached from here: the connection fails and the words stay.
    panel->input()->setText(QStringLiteral("what is a denominator?"));
    QTest::keyClick(panel->input(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(panel->connecting());
    EXPECT_EQ(panel->status(), QStringLiteral("Couldn't reach Brio"));
    EXPECT_EQ(panel->input()->text(), QStringLiteral("what is a denominator?"));
    picture(QStringLiteral("unreachable"));
    fake.clock.advance(3500);
    EXPECT_FALSE(panel->status());
}

TEST_F(PanelTest, BadgesCloseAndCycleTheReplyMode) {
    open();
    QTest::mouseClick(button("reply-mode"), Qt::LeftButton);
    EXPECT_EQ(state.settings().replyMode, BrioReplyMode::off);
    QTest::mouseClick(button("reply-mode"), Qt::LeftButton);
    EXPECT_EQ(state.settings().replyMode, BrioReplyMode::text);
    settle();
    EXPECT_TRUE(panel->shownParts().contains(QStringLiteral("reply-mode:Replies: text")));
    QTest::mouseClick(button("close"), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST_F(PanelTest, MessageColumnWidthFollowsTheScreenAndTheBoard) {
    open();
    host.resize(1920, 1080);
    EXPECT_DOUBLE_EQ(panel->messageColumnMaxWidth(), 380);
    host.resize(300, 800);
    EXPECT_DOUBLE_EQ(panel->messageColumnMaxWidth(), 150);
    host.resize(1920, 1080);
    events().whiteboardRevealed = true;
    events().whiteboardWidthFrac = 250.0 / 1920;
    EXPECT_DOUBLE_EQ(panel->messageColumnMaxWidth(), 150);
}

TEST_F(PanelTest, HeightIsReportedAndClearedWhenThePanelGoes) {
    open();
    settle();
    EXPECT_EQ(events().brioPanelHeight, panel->sizeHint().height());
    EXPECT_GT(events().brioPanelHeight, 90);
    delete panel;
    panel = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(events().brioPanelHeight, 0);
}

TEST(PanelText, StudentsLastLineDropsTheMicrophoneMarkAndTheTutorsSkipsBoardCards) {
    std::vector<ChatMessage> lines(3);
    lines[0].isUser = true;
    lines[0].text = QStringLiteral("first");
    lines[1].isUser = true;
    lines[1].text = QStringLiteral("🎤 halves and 🎤 thirds");
    lines[2].text = QStringLiteral("tutor");
    EXPECT_EQ(studentsLastLine(lines), QStringLiteral("halves and 🎤 thirds"));
    EXPECT_FALSE(studentsLastLine({}));
    // The tutor's last line is words it said: a board card after it is not what it said.
    ChatMessage card;
    card.text = QStringLiteral("Brio explained this");
    card.boardFromMs = 0;
    card.boardToMs = 3200;
    lines.push_back(card);
    EXPECT_EQ(tutorsLastLine(lines), QStringLiteral("tutor"));
    EXPECT_FALSE(tutorsLastLine({card}));
    EXPECT_EQ(onAccentColor(QColor(0xFFF5C542)), QColor(0xFF2A1E06));
    EXPECT_EQ(onAccentColor(QColor(0xFF1B4F8A)), QColor(Qt::white));
}

} // namespace

namespace {

// The box of what differs from the paper within `area`.
QRect inkBox(const QImage& image, QRect area) {
    const QRgb paper = MockPalette::lightBase()->paper.rgb();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != paper) box |= QRect(x, y, 1, 1);
    return box;
}

// The greeting of a new session: the face in the panel waves (the "hi" clip of the generated
// avatars) for its 2 s, plays the wave to its end, and then goes on with the state the rule gives.
TEST_F(PanelTest, TheFaceSaysHiOnTheGreeting) {
    test::waitTask(state.avatar().loadAvatars());
    ASSERT_FALSE(state.avatar().avatars.empty()) << "the build draws the avatars into data/assets/avatars";
    open();
    auto* face = dynamic_cast<AvatarView*>(panel->face());
    ASSERT_NE(face, nullptr);
    // Sheets decode on the clock's next turn, after the view asked for them.
    auto until = [&](auto done) {
        for (int i = 0; i < 20 && !done(); ++i) {
            fake.clock.flush();
            QCoreApplication::processEvents();
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return !face->playback().showsFallback(); }));
    EXPECT_EQ(face->playback().playing(), AvatarState::idle);
    auto faceShot = [&](const QString& name) {
        QImage image(face->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        face->render(&image);
        test::saveArtifact(image, QStringLiteral("tutor_panel_face_") + name);
        return image;
    };
    const QImage idle = faceShot(QStringLiteral("idle"));

    // What the connected event does: the session is live and the greeting starts.
    brio().brioConnected = true;
    state.avatar().startAvatarGreeting();
    settle();
    EXPECT_EQ(state.avatar().avatarState(), AvatarState::hi);
    ASSERT_TRUE(until([&] { return face->playback().playing() == AvatarState::hi; }));
    const AvatarClip& wave = *face->playback().clip();
    EXPECT_EQ(wave.loop, AvatarLoop::once);
    // Half way through the wave, on the face's frame ticker.
    const qint64 half = qint64(wave.frames / 2) * 1000 / wave.fps;
    for (qint64 t = 0; t <= half; t += FrameTicker::kFrameMs) fake.clock.advance(FrameTicker::kFrameMs);
    settle();
    EXPECT_GT(face->playback().frame(), 0);
    const QImage hi = faceShot(QStringLiteral("hi"));
    int differing = 0;
    for (int y = 0; y < hi.height(); ++y)
        for (int x = 0; x < hi.width(); ++x) differing += hi.pixel(x, y) != idle.pixel(x, y);
    EXPECT_GT(differing, hi.width() * hi.height() / 50) << "the wave looks like the idle face";
    picture(QStringLiteral("greeting"));

    // The wave plays once and hands over to idle; after the 2 s the rule no longer asks for hi.
    for (qint64 t = 0; t < AppStateAvatar::kGreetingMs; t += FrameTicker::kFrameMs)
        fake.clock.advance(FrameTicker::kFrameMs);
    settle();
    EXPECT_EQ(state.avatar().avatarState(), AvatarState::idle);
    ASSERT_TRUE(until([&] { return face->playback().playing() == AvatarState::idle; }));
}

// With the panel shut (a session the wake phrase opened), the page's tutor column carries the turn:
// the student's last line while the tutor has yet to answer or speaks, the caption, and the card.
TEST_F(PanelTest, ThePageColumnCarriesASessionWhileThePanelIsShut) {
    bool panelOpen = false;
    PageTutorColumn column(
        state, [&] { return panelOpen; }, &host);
    column.setGeometry(1280 - 24 - 300, 200, 300, 400);
    host.show();
    brio().brioConnected = true;
    EXPECT_EQ(column.youSaid(), std::nullopt);

    chat(true, QStringLiteral("🎤 what is seven times eight"));
    notify();
    EXPECT_EQ(column.youSaid(), QStringLiteral("what is seven times eight")) << "waiting for the answer";

    chat(false, QStringLiteral("Fifty-six. Want another one?"));
    events().agentSpeaking = true;
    events().showSubtitle(QStringLiteral("Fifty-six. Want another one?"), 3000);
    settle();
    EXPECT_EQ(column.youSaid(), QStringLiteral("what is seven times eight")) << "while the tutor speaks";
    EXPECT_TRUE(column.caption()->visible()) << "subtitle replies caption the page";
    fake.clock.advance(300);
    column.adjustSize();
    test::snapshotWidget(column, QStringLiteral("page_tutor_column_speaking"));

    events().agentSpeaking = false;
    notify();
    EXPECT_EQ(column.youSaid(), std::nullopt) << "answered and quiet";

    // A long spoken line keeps its words but shows in at most three lines within the column.
    chat(true, QStringLiteral("\U0001F3A4 ") + QStringLiteral("a very long spoken line ").repeated(20));
    notify();
    EXPECT_TRUE(column.youSaid() && column.youSaid()->startsWith(QStringLiteral("a very long")))
        << "no microphone mark";
    auto* chip = column.findChild<QWidget*>(QStringLiteral("you-said"));
    ASSERT_TRUE(chip);
    EXPECT_LE(chip->sizeHint().width(), column.width());
    // Three lines of 13.5 px type and the padding fit in 120 px; the dozen lines of the whole text would not.
    EXPECT_LT(chip->sizeHint().height(), 120) << "three lines at most";
    chat(false, QStringLiteral("That was a long one."));
    notify();

    chat(true, QStringLiteral("quiz me"));
    events().brioPrompt = BrioPrompt{QStringLiteral("q1"),
                                     QStringLiteral("quiz"),
                                     QStringLiteral("7 x 8 = ?"),
                                     {QStringLiteral("54"), QStringLiteral("56")}};
    events().promptRevealed = true;
    notify();
    EXPECT_NE(column.promptCard(), nullptr);
    EXPECT_EQ(column.youSaid(), std::nullopt) << "the card has the column";

    events().brioPrompt.reset();
    events().promptRevealed = false;
    panelOpen = true;
    notify();
    EXPECT_EQ(column.promptCard(), nullptr);
    EXPECT_EQ(column.youSaid(), std::nullopt) << "the panel shows the student's line itself";
}

// Hung up and woken again with the panel shut: the new call's greeting is not shown as the answer
// to what the student said in the call before; what she says in this call is echoed again.
TEST_F(PanelTest, TheGreetingOfACallAgainEchoesNoLineOfTheCallBefore) {
    PageTutorColumn column(
        state, [] { return false; }, &host);
    column.setGeometry(1280 - 24 - 300, 200, 300, 400);
    host.show();
    brio().brioConnected = true;
    chat(true, QStringLiteral("🎤 teach me how it works"));
    chat(false, QStringLiteral("Let's build it up on the board."));
    events().agentSpeaking = true;
    notify();
    ASSERT_EQ(column.youSaid(), QStringLiteral("teach me how it works")) << "the first call echoes its line";

    // The call ends; the next one connects where the chat now ends (as the connected event sets it).
    events().agentSpeaking = false;
    brio().brioConnected = false;
    notify();
    brio().brioConnected = true;
    events().callFirstMessage = events().chatMessages.size();
    chat(false, QStringLiteral("Hi, I'm Brio! What shall we work on today?"));
    events().agentSpeaking = true;
    events().showSubtitle(QStringLiteral("Hi, I'm Brio! What shall we work on today?"), 3000);
    settle();
    EXPECT_EQ(column.youSaid(), std::nullopt) << "the greeting echoed a line of the call before";
    EXPECT_TRUE(column.caption()->visible()) << "the greeting is captioned on the page";

    events().agentSpeaking = false;
    chat(true, QStringLiteral("🎤 give me a quiz please"));
    notify();
    EXPECT_EQ(column.youSaid(), QStringLiteral("give me a quiz please")) << "this call's line";
}

TEST_F(PanelTest, ItFadesInAndSlidesUpIntoItsPlace) {
    state.brio().brioConnected = true;
    panel = new AiPanel(
        state, [] {}, false, &host);
    host.show();
    settle();
    const QRect place = panel->geometry();
    auto shot = [&](const QString& name) {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(MockPalette::lightBase()->paper);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        test::saveArtifact(image.copy(place.adjusted(-10, -10, 10, 30)),
                           QStringLiteral("tutor_panel_entrance_") + name);
        return inkBox(image, place.adjusted(0, 0, 0, 24) & image.rect());
    };
    ASSERT_TRUE(panel->entering());
    EXPECT_DOUBLE_EQ(panel->entranceProgress(), 0);
    EXPECT_TRUE(shot(QStringLiteral("start")).isEmpty()) << "transparent when first shown";

    fake.clock.advance(40); // eased: 1 - (1 - 40/220)^3 = 0.45, so 9.9 px below
    settle();
    EXPECT_NEAR(panel->entranceProgress(), 0.4523, 1e-3);
    const QRect coming = shot(QStringLiteral("coming"));

    fake.clock.advance(AiPanel::kEntranceMs);
    settle();
    EXPECT_FALSE(panel->entering()) << "the effect goes once the panel stands in place";
    EXPECT_EQ(panel->graphicsEffect(), nullptr);
    const QRect done = shot(QStringLiteral("done"));
    ASSERT_FALSE(done.isEmpty());
    ASSERT_FALSE(coming.isEmpty());
    EXPECT_NEAR(coming.top() - done.top(), 10, 1) << "drawn lower on its way up";
    EXPECT_EQ(panel->geometry(), place) << "the host's layout keeps the panel's place throughout";
}

} // namespace
