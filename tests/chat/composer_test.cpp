// The composer against the simulated tutor and the real native core: ink alone on the open pad
// sends its picture line "my working" and then "Here is my working." (the tutor shown the working
// first, also when it was drawn before the session opened), typed text keeps its words,
// a microphone that does not open within 600 ms says so, and dictation joins the typed text with
// one space.
#include "canvas/scratch_pad.h"
#include "chat/chat_threads.h"
#include "chat/conversations_page.h"
#include "state/app_state_board_sessions.h"
#include "support/snapshot.h"
#include "tutor/tutor_fixture.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace quirn {
namespace {

using test::Started;

class Composer : public test::TutorFixture {
protected:
    void TearDown() override {
        host.reset();
        if (store) store->dispose();
        store.reset();
        TutorFixture::TearDown();
        qunsetenv("QUIRN_DATA_DIR");
    }
    chat::ConversationsPage& open(int width = 1000) {
        start();
        qputenv("QUIRN_DATA_DIR", temp.file("support").toUtf8());
        store = std::make_unique<chat::ChatThreads>(*state);
        test::waitTask(store->load());
        host = std::make_unique<QWidget>();
        host->resize(width, 760);
        page = new chat::ConversationsPage(*state, *store, MockPalette::lightBase(), {}, host.get());
        page->setGeometry(host->rect());
        host->show();
        QCoreApplication::processEvents();
        return *page;
    }
    void stroke(QWidget* on) {
        const auto send = [on](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, on->mapToGlobal(at), Qt::LeftButton, buttons, {});
            QCoreApplication::sendEvent(on, &e);
        };
        send(QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton);
        for (int i = 1; i <= 10; ++i) send(QEvent::MouseMove, {40.0 + 12 * i, 40.0 + 6 * i}, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {160, 100}, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    bool sendAndWait(chat::ConversationsPage& p) {
        Started sending(p.send());
        return until([&] { return sending.done(); }, 15000);
    }
    std::unique_ptr<chat::ChatThreads> store;
    std::unique_ptr<QWidget> host;
    chat::ConversationsPage* page = nullptr;
};

TEST_F(Composer, InkAloneOnTheOpenPadSendsItsPictureThenHereIsMyWorking) {
    chat::ConversationsPage& p = open();
    // Nothing to send: an empty composer, with the pad closed and with the pad open but empty.
    ASSERT_TRUE(sendAndWait(p));
    p.togglePad();
    // The pad glides open before it is drawn on.
    fake.clock.advance(chat::ConversationsPage::kSurfaceMs);
    ASSERT_TRUE(p.pad());
    ASSERT_TRUE(sendAndWait(p));
    EXPECT_TRUE(events().chatMessages.empty());
    EXPECT_FALSE(brio().brioConnected);

    stroke(p.pad());
    ASSERT_TRUE(p.padHasInk());
    test::snapshotWidget(*host, QStringLiteral("chat_composer_pad_open"));
    ASSERT_TRUE(sendAndWait(p));
    ASSERT_GE(events().chatMessages.size(), 2u);
    const ChatMessage& picture = events().chatMessages[0];
    EXPECT_EQ(picture.text, "my working");
    EXPECT_TRUE(picture.isUser);
    EXPECT_TRUE(picture.isAttachment);
    ASSERT_TRUE(picture.inkFile);
    EXPECT_TRUE(picture.inkFile->startsWith(QStringLiteral("chat_ink_")));
    EXPECT_EQ(events().chatMessages[1].text, "Here is my working.");
    EXPECT_TRUE(events().chatBoardRecording);
    // The picture is a PNG in the store, and the pad stays open with its ink.
    const auto png = test::waitTask(store->pictureBytes(*picture.inkFile));
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    // The picture is the working, large and dark on its paper: the ink spans most of it and stands
    // out from the background, rather than a thin grey mark in a corner of the wide pad.
    {
        QImage sent;
        ASSERT_TRUE(sent.loadFromData(*png, "PNG"));
        test::saveArtifact(sent, "chat_composer_pad_picture");
        const QRgb paper = sent.pixel(2, 2);
        QRect ink;
        int darkest = 255;
        for (int y = 0; y < sent.height(); ++y)
            for (int x = 0; x < sent.width(); ++x) {
                const QRgb c = sent.pixel(x, y);
                if (std::abs(qGray(c) - qGray(paper)) < 40) continue;
                ink |= QRect(x, y, 1, 1);
                darkest = std::min(darkest, qGray(c));
            }
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GT(ink.width(), sent.width() / 2) << sent.width() << "x" << sent.height();
        EXPECT_GT(ink.height(), sent.height() / 3) << sent.width() << "x" << sent.height();
        EXPECT_GE(std::max(ink.width(), ink.height()), 300) << "the working is drawn too small to read";
        EXPECT_LT(darkest, 80) << "the ink is pale";
        EXPECT_GT(qGray(paper), 200);
    }
    EXPECT_TRUE(p.padOpen());
    EXPECT_TRUE(p.padHasInk());
    ASSERT_TRUE(until([&] { return tutorLog().size() > 0 && !p.sending(); }));
    // The working drawn before the session opened reaches the tutor, ahead of the words about it.
    const auto pictureThenWords = [&] {
        int picture = -1, words = -1, i = 0;
        for (const nlohmann::json& m : tutor->received()) {
            const std::string type = m.value("type", std::string());
            if (type == "context" && picture < 0) {
                const auto inner = nlohmann::json::parse(m.value("json", std::string()), nullptr, false);
                if (inner.is_object() && inner.contains("image") && inner.contains("text")) picture = i;
            }
            if (type == "text" && m.value("text", std::string()) == "Here is my working.") words = i;
            ++i;
        }
        return picture >= 0 && words > picture;
    };
    EXPECT_TRUE(until(pictureThenWords, 5000)) << "the tutor was not shown the working it was sent";

    // Typed text with ink sends the typed words after another picture line.
    p.composer()->setText(QStringLiteral("  is this right?  "));
    ASSERT_TRUE(sendAndWait(p));
    const auto& lines = events().chatMessages;
    auto it =
        std::find_if(lines.rbegin(), lines.rend(), [](const ChatMessage& m) { return m.isUser && !m.isAttachment; });
    ASSERT_NE(it, lines.rend());
    EXPECT_EQ(it->text, "is this right?");
    EXPECT_TRUE(p.composer()->text().isEmpty());
}

TEST_F(Composer, AMicrophoneThatDoesNotOpenIn600MsSaysSoAndDictationJoinsWithOneSpace) {
    chat::ConversationsPage& p = open();
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    Started note(p.voiceNote());
    ASSERT_TRUE(note.done());
    EXPECT_TRUE(brio().dictationMode);
    fake.clock.advance(chat::ConversationsPage::kMicNoticeMs - 1);
    EXPECT_FALSE(p.notice());
    fake.clock.advance(1);
    if (!brio().micOpen) {
        ASSERT_TRUE(p.notice());
        EXPECT_EQ(*p.notice(), "Couldn't open the microphone");
    }
    test::snapshotWidget(*host, QStringLiteral("chat_composer_mic_notice"));

    struct Row {
        const char* typed;
        const char* dictated;
        const char* result;
    };
    const Row rows[] = {{"", "two plus three", "two plus three"},
                        {"   ", "two", "two"},
                        {"what is", "two plus three", "what is two plus three"},
                        {"what is \t  ", "two", "what is two"}};
    for (const Row& r : rows) {
        p.composer()->setText(QString::fromUtf8(r.typed));
        ASSERT_TRUE(brio().onDictation);
        brio().onDictation(QString::fromUtf8(r.dictated));
        EXPECT_EQ(p.composer()->text(), QString::fromUtf8(r.result));
        EXPECT_EQ(p.composer()->cursorPosition(), int(p.composer()->text().size()));
    }
    // The page gone, dictation is off and no longer reaches it.
    host.reset();
    EXPECT_FALSE(brio().dictationMode);
    EXPECT_FALSE(brio().onDictation);
}

TEST_F(Composer, ASendThatCannotReachBrioKeepsTheText) {
    chat::ConversationsPage& p = open();
    tutor.reset(); // nobody listens any more
    p.composer()->setText(QStringLiteral("hello?"));
    Started sending(p.send());
    EXPECT_TRUE(p.sending());
    EXPECT_FALSE(p.sendButton()->isEnabled());
    for (int i = 0; i < 200 && !sending.done(); ++i) {
        fake.clock.advance(100);
        until([] { return false; }, 5);
    }
    ASSERT_TRUE(sending.done());
    EXPECT_EQ(p.composer()->text(), "hello?");
    EXPECT_TRUE(p.sendButton()->isEnabled());
    ASSERT_TRUE(p.notice());
    EXPECT_TRUE(p.notice()->startsWith(QStringLiteral("Couldn't reach Brio")));
}

} // namespace
} // namespace quirn
