// The chat store: its stored document (exact text, reading rules, damaged files kept aside),
// titles and previews, switching and removing threads with their files, the board card a finished
// turn becomes with its clips written once (once the board has drawn what the turn sent, and below
// the board a conversation had when it goes on on a fresh one), the picture cache, the debounced
// save and the final save when the store goes.
#include "chat_fixture.h"

#include "chat/chat_thread.h"
#include "whiteboard/board_replay.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtCore/QTimeZone>

namespace quirn {
namespace {

using chat::ChatThread;
using chat::ChatThreads;
using chat::Json;
using test::waitTask;

// Text without an offset is read as local time, the same reading the stored stamps have. A text Qt
// cannot parse gives an invalid QDateTime instead of failing, so a typing slip shows up later as a
// wrong comparison.
QDateTime localAt(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Names the suite for the tests that need an AppState and a data folder. gtest builds a new
// fixture per test, so each starts with its own clock, temporary folder and no store.
class ChatStore : public test::ChatFixture {};

// Does the same as the fixture's line(), for the plain TEST cases, which have no fixture to
// inherit from.
ChatMessage said(bool user, const QString& text) {
    ChatMessage m;
    m.isUser = user;
    m.text = text;
    return m;
}

// Compares the file with one exact string, so a change in key order, spacing or number format
// fails here even if the JSON would mean the same. The second half loads the file through a new
// store to show that nothing was lost in writing.
TEST_F(ChatStore, WritesTheCompactDocumentWithItsKeyOrderLocalDatesAndOptionalKeys) {
    ChatThreads& s = loadedStore();
    const QString id = *s.activeId();
    ChatMessage q = line(true, QStringLiteral("Why is the sky blue?"));
    q.at = localAt("2025-03-14T09:26:53.589");
    ChatMessage card = line(false, QStringLiteral("Brio explained this"));
    card.at = localAt("2025-03-14T09:27:00.000");
    // A start of 0 is a real value and has to be written as "boardFrom":0.0. Treating zero as
    // absent would lose the range of a conversation's first card; the same goes for clipFrom.
    card.boardFromMs = 0;
    card.boardToMs = 5120;
    card.clipFrom = 0;
    card.clipTo = 2;
    ChatMessage pic = line(true, QStringLiteral("my working"));
    pic.at = localAt("2025-03-14T09:28:01.007");
    pic.inkFile = QStringLiteral("chat_ink_%1_1").arg(id);
    pic.isAttachment = true;
    live() = {q, card, pic};
    s.snapshot();
    // Set after snapshot() has moved the live messages into the thread, and it must survive
    // save(), since the expected text holds this exact time.
    s.active()->updatedAt = localAt("2025-03-14T09:28:01.007");
    waitTask(s.save());
    // One arg(id) fills each %1: the active id, the thread's id and the one inside the ink name.
    // Board times carry a decimal part (5120.0) while clip indexes are whole numbers, and a
    // message without a board, a picture or the attachment mark has no keys for them.
    const QString expected =
        QStringLiteral(
            R"({"activeId":"%1","threads":[{"id":"%1","title":"Why is the sky blue?","updatedAt":"2025-03-14T09:28:01.007",)"
            R"("messages":[{"text":"Why is the sky blue?","isUser":true,"at":"2025-03-14T09:26:53.589"},)"
            R"({"text":"Brio explained this","isUser":false,"at":"2025-03-14T09:27:00.000","boardFrom":0.0,"boardTo":5120.0,"clipFrom":0,"clipTo":2},)"
            R"({"text":"my working","isUser":true,"at":"2025-03-14T09:28:01.007","ink":"chat_ink_%1_1","attach":true}]}]})")
            .arg(id);
    EXPECT_EQ(readFile(QStringLiteral("chat_threads.json")), expected);
    // The second argument adds microseconds behind the milliseconds, padded to three digits: 589
    // ms and 42 µs give .589042, not .58942.
    EXPECT_EQ(chat::localStamp(localAt("2025-03-14T09:26:53.589"), 42), "2025-03-14T09:26:53.589042");

    // And it reads back as it was.
    store.reset();
    // The live list belongs to the AppState, which outlives the store. Without clearing it the
    // checks below could pass on the old messages instead of those read from the file.
    live().clear();
    ChatThreads& again = loadedStore();
    ASSERT_EQ(again.threads().size(), 1u);
    ASSERT_EQ(live().size(), 3u);
    EXPECT_EQ(live()[1].boardToMs, 5120.0);
    EXPECT_EQ(live()[1].clipTo, 2);
    EXPECT_EQ(live()[2].inkFile, pic.inkFile);
    EXPECT_TRUE(live()[2].isAttachment);
    EXPECT_EQ(live()[0].at, q.at);
}

// Missing, null, empty and wrongly typed members are four different cases here. A missing title
// falls back to "Conversation" and an empty one stays empty, but a title of the wrong type makes
// the whole thread unreadable, as does a missing, empty, null or non-string id.
TEST(ChatThreadJson, ReadsEachThreadAndMessageByItsRules) {
    struct Row {
        const char* json;
        bool readable;
        const char* title;
        int messages;
    };
    // In the row with {"text":7}, "no" and {"isUser":true}, the entries lacking a string text fall
    // out and one message of four stays. In the row with "at":5, "boardTo":"far" and "ink":3,
    // those three messages go and "w" stays, while the thread itself remains readable.
    const Row rows[] = {
        {R"({"id":"a1","title":"T","updatedAt":"2025-01-02T03:04:05.000","messages":[]})", true, "T", 0},
        {R"({"title":"T"})", false, "", 0},
        {R"({"id":"","title":"T"})", false, "", 0},
        {R"({"id":null})", false, "", 0},
        {R"({"id":"a1"})", true, "Conversation", 0},
        {R"({"id":"a1","title":""})", true, "", 0},
        {R"({"id":"a1","messages":null})", true, "Conversation", 0},
        {R"({"id":"a1","messages":[{"text":"x"},{"text":7},"no",{"isUser":true}]})", true, "Conversation", 1},
        // A wrongly typed member skips only what it belongs to.
        {R"({"id":"a1","title":5})", false, "", 0},
        {R"({"id":"a1","messages":[{"text":"x","at":5},{"text":"y","boardTo":"far"},{"text":"z","ink":3},{"text":"w"}]})",
         true, "Conversation", 1},
        {R"({"id":7})", false, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.json);
        auto t = ChatThread::fromJson(Json::parse(r.json));
        ASSERT_EQ(t.has_value(), r.readable);
        // Unreadable rows carry an empty title and a count of 0 as fillers, which are not
        // compared.
        if (!t) continue;
        EXPECT_EQ(t->title, QString::fromUtf8(r.title));
        EXPECT_EQ(int(t->messages.size()), r.messages);
    }
    // Member readings of one message.
    auto m = chat::messageFromJson(Json::parse(
        R"({"text":"c","isUser":1,"attach":"yes","at":"bad","boardFrom":12,"boardTo":99.5,"clipFrom":2.9,"clipTo":-1.5,"extra":1})"));
    // Flags count as set for a JSON true, so 1 and "yes" both read as false. Clip indexes drop
    // their fraction toward zero: 2.9 becomes 2 and -1.5 becomes -1. The unknown member "extra"
    // does no harm.
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->isUser);
    EXPECT_FALSE(m->isAttachment);
    EXPECT_EQ(m->boardFromMs, 12.0);
    EXPECT_EQ(m->boardToMs, 99.5);
    EXPECT_EQ(m->clipFrom, 2);
    EXPECT_EQ(m->clipTo, -1);
    EXPECT_FALSE(m->inkFile);
    EXPECT_TRUE(m->captionLines.isEmpty());
    // A string that is no stamp keeps the message and gives it the current time, whereas a number
    // in "at" drops the message. The 5 s leave room for a slow run, as the comparison uses the
    // real clock.
    EXPECT_LE(std::abs(m->at.secsTo(QDateTime::currentDateTime())), 5);
}

// The expected times are built from date and time parts instead of parsed, so the parser is not
// checked against itself. Stamps with an offset are compared after conversion to local time, which
// lets the test hold in whatever time zone it runs.
TEST(ChatThreadJson, ReadsStampsAsLocalTimesOrNotAtAll) {
    const QDateTime local = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 589));
    const QDateTime utc = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC);
    struct Row {
        const char* text;
        std::optional<QDateTime> at;
    };
    // A fraction is read as a decimal part: ".5" is 500 ms, hence 589 - 89. An offset is taken off
    // to reach UTC, so 09:26:53.250+01:00 is 08:26:53.250 UTC and 09:26:53-0530 is 14:56:53 UTC. A
    // bare dot, ten fraction digits, a space for the T, 30 February, hour 24, a one-digit offset
    // and trailing text are refused outright, not repaired.
    const Row rows[] = {
        {"2025-03-14T09:26:53.589", local},
        {"  2025-03-14T09:26:53.589  ", local},
        {"2025-03-14T09:26:53.589042", local},
        {"2025-03-14T09:26:53.5", local.addMSecs(-89)},
        {"2025-03-14T09:26:53", local.addMSecs(-589)},
        {"2025-03-14T09:26:53Z", utc.toLocalTime()},
        {"2025-03-14T09:26:53.250+01:00", utc.addSecs(-3600).addMSecs(250).toLocalTime()},
        {"2025-03-14T09:26:53-0530", utc.addSecs(5 * 3600 + 30 * 60).toLocalTime()},
        {"2025-03-14T09:26:53.", std::nullopt},
        {"2025-03-14T09:26:53.1234567890", std::nullopt},
        {"2025-03-14 09:26:53", std::nullopt},
        {"2025-02-30T09:26:53", std::nullopt},
        {"2025-03-14T24:00:00", std::nullopt},
        {"2025-03-14T09:26:53+1", std::nullopt},
        {"2025-03-14T09:26:53Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) {
        const std::optional<QDateTime> at = chat::parseLocalStamp(QString::fromUtf8(r.text));
        // Must be an ASSERT: it ends the test on a mismatch, so r.at is not dereferenced below
        // when it is empty.
        ASSERT_EQ(at.has_value(), r.at.has_value()) << r.text;
        if (at) {
            // Compares instants, so two values that name the same moment in different time
            // specifications count as equal.
            EXPECT_EQ(at->toMSecsSinceEpoch(), r.at->toMSecsSinceEpoch()) << r.text;
        }
    }
}

TEST(ChatThreadText, TitlesSkipGreetingsAndCutLongLines) {
    struct Row {
        std::vector<std::pair<bool, QString>> lines;
        QString title;
    };
    const QString sixty = QStringLiteral("How do I find the area under a curve between two points pls?");
    // Guards the sample itself. The cut checked below depends on the text being longer than 48
    // characters, so an edit that shortens it should fail here first.
    ASSERT_EQ(sixty.size(), 60);
    // The title comes from the student's lines, so a chat where only the tutor spoke keeps "New
    // conversation". Greetings are passed over while a better line follows, yet one that stands
    // alone is used as it is ("Hey!!"). A line that merely begins with a greeting, such as "hello
    // world", counts as a real one. Runs of white space shrink to one space and the leading
    // microphone sign is removed.
    const Row rows[] = {
        {{}, QStringLiteral("New conversation")},
        {{{false, QStringLiteral("Hello there, I am Brio")}}, QStringLiteral("New conversation")},
        {{{true, QStringLiteral("hi")}, {true, QStringLiteral("ok!  ")}, {true, QStringLiteral("Fractions please")}},
         QStringLiteral("Fractions please")},
        {{{true, QStringLiteral("Hey!!")}}, QStringLiteral("Hey!!")},
        {{{true, QStringLiteral("abc")},
          {true, QStringLiteral("Vanakkam.")},
          {true, QStringLiteral("  why   so \n slow ")}},
         QStringLiteral("why so slow")},
        {{{true, QStringLiteral("🎤 explain photosynthesis")}}, QStringLiteral("explain photosynthesis")},
        {{{true, QStringLiteral("   ")}, {true, QStringLiteral("yo")}}, QStringLiteral("yo")},
        {{{true, QStringLiteral("hello world")}}, QStringLiteral("hello world")},
        {{{true, sixty}}, sixty.left(47) + QChar(0x2026)},
    };
    for (const Row& r : rows) {
        std::vector<ChatMessage> ms;
        for (const auto& [user, text] : r.lines) {
            ChatMessage m;
            m.isUser = user;
            m.text = text;
            ms.push_back(m);
        }
        EXPECT_EQ(ChatThread::titleFrom(ms), r.title);
    }
    // 47 kept characters and the one-character ellipsis make 48, which is the longest title this
    // sample may give.
    EXPECT_EQ(ChatThread::titleFrom({said(true, sixty)}).size(), 48);
}

TEST(ChatThreadText, PreviewsPreferTheNewestSpokenLineThenACardThenTheStudent) {
    ChatMessage student = said(true, QStringLiteral("what is a prime?"));
    ChatMessage newer = said(true, QStringLiteral("and 9?"));
    ChatMessage answer = said(false, QStringLiteral("last said"));
    // Of several caption lines the last is wanted, with its white space tidied: "  last   said "
    // must come out as "last said", and "first said" must not appear.
    answer.captionLines = {QStringLiteral("first said"), QStringLiteral("  last   said ")};
    ChatMessage card = said(false, QStringLiteral("Brio explained this"));
    card.boardFromMs = 0;
    card.boardToMs = 100;
    ChatMessage blank = said(false, QStringLiteral("   "));
    struct Row {
        std::vector<ChatMessage> messages;
        QString preview;
    };
    // Position alone does not decide. In the second row the card is newer than the answer, yet the
    // spoken line wins. A blank tutor line counts as nothing said, so that row falls through to
    // the student's question, and among student lines the newest is taken.
    const Row rows[] = {
        {{}, QString()},
        {{student, answer, card}, QStringLiteral("last said")},
        {{student, card}, QStringLiteral("Brio explained this")},
        {{student, newer}, QStringLiteral("and 9?")},
        {{student, blank}, QStringLiteral("what is a prime?")},
        {{student, said(false, QStringLiteral("only text"))}, QStringLiteral("only text")},
    };
    for (const Row& r : rows) EXPECT_EQ(ChatThread::previewFrom(r.messages), r.preview);
}

TEST_F(ChatStore, FirstStartOpensOneFreshThreadAndWritesNothingUntilAChange) {
    ChatThreads& s = loadedStore();
    ASSERT_EQ(s.threads().size(), 1u);
    ASSERT_TRUE(s.active());
    EXPECT_EQ(s.active()->title, "New conversation");
    EXPECT_TRUE(ChatThreads::isFileSafeId(s.active()->id));
    EXPECT_TRUE(live().empty());
    // Loading creates a thread in memory but leaves the folder empty, so merely starting the app
    // leaves no file behind.
    EXPECT_TRUE(files(QStringLiteral("*")).isEmpty());
    // A burst of changes costs one write, 2 s after the last.
    for (int i = 0; i < 5; ++i) {
        live().push_back(line(true, QStringLiteral("line %1").arg(i)));
        s.scheduleSave();
        // 1500 ms is less than the 2 s wait, so each scheduleSave() has to start the wait afresh.
        // If the first call's wait kept running, it would end at 2000 ms, during the second pass,
        // and the count below would not be 0.
        fake.clock.advance(1500);
    }
    // Lets any file work finish before the count is read, so that 0 means no write was due, not
    // that one was still under way.
    settle();
    EXPECT_EQ(s.writes(), 0);
    // The loop ended 1500 ms after the last change; these 500 ms complete the 2 s.
    fake.clock.advance(500);
    settle();
    EXPECT_EQ(s.writes(), 1);
    EXPECT_TRUE(readFile(QStringLiteral("chat_threads.json")).contains(QStringLiteral("line 4")));
}

// Follows the live list through each switch: leaving a thread must store its messages there, and
// entering one must put that thread's messages in the live list. It also shows that the store
// holds a thread at each step, even after the last one is removed.
TEST_F(ChatStore, StartNewOpenAndRemoveSwitchTheLiveChat) {
    ChatThreads& s = loadedStore();
    const QString first = *s.activeId();
    s.startNew(); // the active thread is empty: nothing changes
    EXPECT_EQ(s.threads().size(), 1u);
    EXPECT_EQ(*s.activeId(), first);

    live().push_back(line(true, QStringLiteral("Question one")));
    fake.clock.advance(5);
    // No snapshot() is called before this, so startNew() itself has to take the live line into the
    // thread being left. The title "Question one" below shows that it did.
    s.startNew();
    ASSERT_EQ(s.threads().size(), 2u);
    const QString second = *s.activeId();
    EXPECT_NE(second, first);
    EXPECT_TRUE(live().empty());
    EXPECT_EQ(s.threads()[0]->title, "Question one");

    // Another empty thread is opened instead of making a third.
    s.open(first);
    EXPECT_EQ(live().size(), 1u);
    s.startNew();
    EXPECT_EQ(*s.activeId(), second);
    EXPECT_EQ(s.threads().size(), 2u);
    live().push_back(line(true, QStringLiteral("Question two")));
    s.snapshot();
    // An unknown id is ignored and the current thread stays active.
    s.open(QStringLiteral("nosuch"));
    EXPECT_EQ(*s.activeId(), second);

    // Removing the active thread makes the most recently updated one active.
    s.active()->updatedAt = QDateTime::currentDateTime().addSecs(60);
    // The other thread was just dated 60 s ahead, so it is the most recently updated one whatever
    // time opening this one may record.
    s.open(first);
    s.remove(first);
    ASSERT_EQ(s.threads().size(), 1u);
    EXPECT_EQ(*s.activeId(), second);
    ASSERT_EQ(live().size(), 1u);
    EXPECT_EQ(live()[0].text, "Question two");
    // Removing the only thread leaves a fresh one.
    s.remove(second);
    ASSERT_EQ(s.threads().size(), 1u);
    EXPECT_EQ(s.active()->title, "New conversation");
    EXPECT_TRUE(live().empty());
}

TEST_F(ChatStore, RemovingAThreadDeletesItsBoardClipsAndPictures) {
    ChatThreads& s = loadedStore();
    const QString id = *s.activeId();
    // The thread needs a message, since startNew() stays on an empty one and both ids would then
    // be the same.
    live().push_back(line(true, QStringLiteral("keep me")));
    s.startNew();
    const QString other = *s.activeId();
    // An ASSERT inside a lambda leaves just the lambda, not the test, and needs it to return void.
    // A failed open is therefore reported while the test goes on.
    auto write = [&](const QString& name) {
        QFile f(temp.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    // Both threads get the same four kinds of file, so a removal that matched by kind instead of
    // by thread id would also take the second thread's files.
    for (const QString& owner : {id, other}) {
        write(ChatThreads::boardFileName(owner));
        write(QStringLiteral("chat_clip_%1_5_0").arg(owner));
        write(QStringLiteral("chat_photo_%1_6").arg(owner));
        write(QStringLiteral("chat_ink_%1_7").arg(owner));
    }
    s.remove(id);
    // The files are deleted on the pool, so the folder can be checked once that work has finished.
    settle();
    // QDir sorts by name, which is why the expected list runs board, clip, ink, photo. The pattern
    // would match chat_threads.json too; it is absent because a scheduled save waits on the fake
    // clock, which this test does not advance.
    EXPECT_EQ(files(QStringLiteral("chat_*")),
              QStringList({ChatThreads::boardFileName(other), QStringLiteral("chat_clip_%1_5_0").arg(other),
                           QStringLiteral("chat_ink_%1_7").arg(other), QStringLiteral("chat_photo_%1_6").arg(other)}));
}

TEST_F(ChatStore, ADamagedDocumentIsKeptAsideAndItsReadableThreadsStay) {
    // Damage at both levels: thread a1 keeps one of its two messages, b2 fails on its numeric
    // title, the third has no id and c3 is sound. The active id points at b2, so the store cannot
    // reopen the thread it names.
    const QByteArray doc =
        R"({"activeId":"b2","threads":[{"id":"a1","title":"Good","messages":[{"text":"ok line"},{"text":"bad","at":9}]},)"
        R"({"id":"b2","title":42},{"title":"no id"},{"id":"c3","title":"Also good"}]})";
    {
        QFile f(temp.file(QStringLiteral("chat_threads.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(doc);
    }
    ChatThreads& s = loadedStore();
    // Two readable threads, and a fresh one since the active id names an unreadable thread.
    ASSERT_EQ(s.threads().size(), 3u);
    EXPECT_EQ(s.threads()[0]->title, "Good");
    EXPECT_EQ(s.threads()[0]->messages.size(), 1u);
    EXPECT_EQ(s.threads()[1]->title, "Also good");
    EXPECT_EQ(s.active()->title, "New conversation");
    EXPECT_TRUE(files(QStringLiteral("*.unreadable-*")).isEmpty()); // nothing moves before a save
    // The first save moves the damaged file aside before the new one takes its name. Writing
    // straight over it would lose what the reader had to skip.
    waitTask(s.save());
    const QStringList aside = files(QStringLiteral("chat_threads.json.unreadable-*"));
    ASSERT_EQ(aside.size(), 1);
    // The copy holds the original bytes, including the threads and the message that could not be
    // read.
    EXPECT_EQ(readFile(aside[0]).toUtf8(), doc);
    EXPECT_TRUE(readFile(QStringLiteral("chat_threads.json")).contains(QStringLiteral("Also good")));
    // The next save replaces only the new file.
    waitTask(s.save());
    EXPECT_EQ(files(QStringLiteral("chat_threads.json.unreadable-*")).size(), 1);
}

TEST_F(ChatStore, ADocumentThatIsNoJsonIsKeptAsideToo) {
    // Four ways to fail as a whole: broken syntax, an array at the top, "threads" of the wrong
    // type, and bytes that are not valid UTF-8.
    const QByteArray rows[] = {"{not json", "[1,2]", "{\"threads\":{}}", "\xff\xfe{}"};
    for (const QByteArray& doc : rows) {
        SCOPED_TRACE(doc.toStdString());
        // The passes share one temporary folder, so the last pass's files have to go, or its kept
        // copy would be counted again below.
        for (const QString& f : files(QStringLiteral("*"))) QFile::remove(temp.file(f));
        QFile f(temp.file(QStringLiteral("chat_threads.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(doc);
        // f lives until the end of the pass, so it is closed by hand. Otherwise the bytes could
        // still sit in its buffer when the store reads the file.
        f.close();
        ChatThreads& s = loadedStore();
        EXPECT_EQ(s.threads().size(), 1u);
        waitTask(s.save());
        const QStringList aside = files(QStringLiteral("chat_threads.json.unreadable-*"));
        ASSERT_EQ(aside.size(), 1);
        // Read as raw bytes instead of through readFile(), whose UTF-8 conversion would replace
        // \xff and \xfe and break the comparison.
        QFile kept(temp.file(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), doc);
        // Ends this store before the next pass clears the folder. makeStore() alone would build
        // the new store while the old one still existed.
        store.reset();
    }
}

// Walks one conversation through four closings. A card needs both a board step counted for the
// turn and something newly drawn; the middle two closings each lack one of these. Each new card
// then starts where the last one ended, in board time and in clips.
TEST_F(ChatStore, AFinishedTurnThatDrewBecomesACardAndItsClipsAreWrittenOnce) {
    ChatThreads& s = loadedStore();
    const QString id = *s.activeId();
    AppStateBoardSessions& boards = state->boardSessions();
    AppStateBrioEvents& ev = state->brioEvents();
    live().push_back(line(true, QStringLiteral("show me on the board")));
    ASSERT_TRUE(boards.beginChatBoardRecording(QStringLiteral("show me on the board")));
    EXPECT_FALSE(boards.beginChatBoardRecording(QStringLiteral("again"))); // one board per conversation
    drawTo(3);
    boards.noteChatNarration(QByteArray("ogg-one"), 900);
    ev.turnBoardSteps = 1;
    ev.chatBoardTurn = true;
    s.closeTurn();
    settle();
    EXPECT_FALSE(ev.chatBoardTurn);
    ASSERT_EQ(live().size(), 2u);
    // A copy, not a reference, because the live list grows later and may move its elements while
    // this card is still compared with the second.
    const ChatMessage first = live()[1];
    EXPECT_EQ(first.text, "Brio explained this");
    EXPECT_EQ(first.boardFromMs, 0.0);
    EXPECT_GT(*first.boardToMs, 0.0);
    EXPECT_EQ(first.clipFrom, 0);
    // clipTo is one past the last clip, so 0 and 1 mean the single clip 0.
    EXPECT_EQ(first.clipTo, 1);
    ASSERT_TRUE(s.active()->board);
    EXPECT_EQ(files(QStringLiteral("chat_clip_*")).size(), 1);
    auto stored = whiteboard::BoardSession::decode(readFile(ChatThreads::boardFileName(id)).toStdString());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->cmds->size(), 3u);
    ASSERT_EQ(stored->clips->size(), 1u);
    EXPECT_TRUE(stored->clips->at(0).name.startsWith(QStringLiteral("chat_clip_%1_").arg(id)));
    EXPECT_TRUE(stored->clips->at(0).name.endsWith(QStringLiteral("_0")));

    // The same turn closing again drew nothing new: no card, no file changes.
    const QString boardText = readFile(ChatThreads::boardFileName(id));
    // turnBoardSteps is still 1 here, so it is the lack of new drawing that keeps a card from
    // being added.
    s.closeTurn();
    settle();
    EXPECT_EQ(live().size(), 2u);
    // A turn that drew without a step of its own adds no card either.
    drawTo(4);
    // The reverse case: a fourth line was drawn but no step is counted. The board file stays as it
    // was too, and the line falls into the stretch of the next card.
    ev.turnBoardSteps = 0;
    s.closeTurn();
    settle();
    EXPECT_EQ(live().size(), 2u);
    EXPECT_EQ(readFile(ChatThreads::boardFileName(id)), boardText);

    // The second card covers the new stretch and the new clip only; the first clip keeps its file.
    boards.noteChatNarration(QByteArray("ogg-two"), 700);
    drawTo(5);
    ev.turnBoardSteps = 2;
    s.closeTurn();
    settle();
    ASSERT_EQ(live().size(), 3u);
    // The second card starts at the first card's end, not at the last closing, so no board time
    // between the cards is lost.
    EXPECT_EQ(live()[2].boardFromMs, first.boardToMs);
    EXPECT_EQ(live()[2].clipFrom, 1);
    EXPECT_EQ(live()[2].clipTo, 2);
    EXPECT_EQ(files(QStringLiteral("chat_clip_*")).size(), 2);
    stored = whiteboard::BoardSession::decode(readFile(ChatThreads::boardFileName(id)).toStdString());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->clips->size(), 2u);
    EXPECT_EQ(waitTask(s.clipBytes(stored->clips->at(1).name)), QByteArray("ogg-two"));
    // A name that is not a clip's own file name is refused and gives an empty result, even though
    // ../chat_threads.json has a readable-looking form.
    EXPECT_FALSE(waitTask(s.clipBytes(QStringLiteral("../chat_threads.json"))));

    // After a restart the thread's board comes back from its file.
    waitTask(s.save());
    store.reset();
    live().clear();
    ChatThreads& again = loadedStore();
    ASSERT_TRUE(again.active()->board);
    EXPECT_EQ(again.active()->board->clips->size(), 2u);
    EXPECT_EQ(live().size(), 3u);
}

TEST_F(ChatStore, AConversationTakenUpOnAFreshBoardKeepsItsEarlierCardsAndGoesOnBelowThem) {
    ChatThreads& s = loadedStore();
    AppStateBoardSessions& boards = state->boardSessions();
    AppStateBrioEvents& ev = state->brioEvents();
    live().push_back(line(true, QStringLiteral("show me 7 times 8 on the board")));
    ASSERT_TRUE(boards.beginChatBoardRecording(QStringLiteral("show me 7 times 8 on the board")));
    drawTo(3);
    boards.noteChatNarration(QByteArray("ogg-one"), 900);
    ev.turnBoardSteps = 1;
    s.closeTurn();
    settle();
    ASSERT_EQ(live().size(), 2u);
    const ChatMessage first = live()[1];
    // Kept as the measure for the rest of the test: what the first card shows at its end time must
    // stay the same however much is added after it.
    const whiteboard::DrawCmdList firstDrawn = s.active()->board->commandsAt(*first.boardToMs);
    ASSERT_EQ(firstDrawn->size(), 3u);

    // The connection ends and a new one draws on a fresh board, from its top and its time 0.
    boards.endChatBoardRecording();
    // drawTo() starts a board when none is started, so the old one has to stop before a new frame
    // source can begin from time 0.
    state->filum().stopFilum();
    // drawTo() can raise this count but not lower it. Left at 3, the drawTo(2) below would draw
    // three lines.
    drawn = 0;
    live().push_back(line(true, QStringLiteral("draw photosynthesis on the board")));
    ASSERT_TRUE(boards.beginChatBoardRecording(QStringLiteral("draw photosynthesis on the board")));
    drawTo(2);
    boards.noteChatNarration(QByteArray("ogg-two"), 700);
    ev.turnBoardSteps = 2;
    s.closeTurn();
    settle();
    ASSERT_EQ(live().size(), 4u);
    const ChatMessage second = live()[3];
    const whiteboard::BoardSession& board = *s.active()->board;
    // The first card shows what it showed; the second starts where the first ended, with its own
    // clip, and its drawing stands below the first.
    EXPECT_EQ(*board.commandsAt(*first.boardToMs), *firstDrawn);
    EXPECT_EQ(second.boardFromMs, first.boardToMs);
    const whiteboard::DrawCmdList all = board.commandsAt(*second.boardToMs);
    // Three lines from the first board and two from the second, in one recording.
    ASSERT_EQ(all->size(), 5u);
    // The fresh board draws at y 50 and 90, where the first already has lines at 50, 90 and 130.
    // Joined unchanged they would overlap, so the second board's commands must be shifted past the
    // lowest point written so far.
    const double firstBottom = whiteboard::boardWrittenExtent(*firstDrawn);
    for (std::size_t i = 3; i < all->size(); ++i)
        EXPECT_GT(std::get<whiteboard::DrawCmd_Line>((*all)[i]).y1, firstBottom) << i;
    EXPECT_EQ(second.clipFrom, 1);
    EXPECT_EQ(second.clipTo, 2);
    ASSERT_EQ(board.clips->size(), 2u);
    // The clip was noted on the new board's own clock, which began again at 0, so its time has to
    // be shifted as well, or it would play during the first card.
    EXPECT_GE(board.clips->at(1).atMs, *first.boardToMs);
    // And the next card of the same board goes on from there.
    drawTo(3);
    ev.turnBoardSteps = 3;
    s.closeTurn();
    settle();
    ASSERT_EQ(live().size(), 5u);
    EXPECT_EQ(live()[4].boardFromMs, second.boardToMs);
    // The fresh board now has three lines, and with the first three that makes 6. The earlier
    // lines must be joined in once, not again with each card.
    EXPECT_EQ(s.active()->board->commandsAt(*live()[4].boardToMs)->size(), 6u);
    EXPECT_EQ(*s.active()->board->commandsAt(*first.boardToMs), *firstDrawn);
}

TEST_F(ChatStore, ATurnsCardWaitsForTheBoardToFinishDrawingWhatTheTurnSent) {
    ChatThreads& s = loadedStore();
    AppStateBoardSessions& boards = state->boardSessions();
    AppStateBrioEvents& ev = state->brioEvents();
    live().push_back(line(true, QStringLiteral("show me 7 times 8 on the board")));
    ASSERT_TRUE(boards.beginChatBoardRecording(QStringLiteral("show me 7 times 8 on the board")));
    // The turn's steps take 4 s of board time to draw: a line every 100 ms, 40 in all.
    state->filum().liveBoard().start(
        [](double ms) {
            whiteboard::DrawCmds cmds;
            // One line at 0 ms, 21 at 2000 ms and 40 from 3900 ms on, where the cap holds the
            // count.
            const int n = std::min(40, int(ms / 100) + 1);
            for (int i = 0; i < n; ++i) cmds.push_back(test::lineAt(50 + 20 * i));
            return cmds;
        },
        [](double ms) { return ms >= 4000; });
    fake.clock.advance(16);
    ev.turnBoardSteps = 3;
    ev.chatBoardTurn = true;
    // The tutor ends its turn at once and says nothing more: the speech is settled in 1.5 s, while
    // the board is still drawing.
    ASSERT_TRUE(ev.onTurnOver);
    // Goes through the hook the store has put on the events instead of calling closeTurn(), since
    // the waiting being tested lies between the two.
    ev.onTurnOver();
    // 125 steps of 16 ms make 2 s, past the 1.5 s for the speech but well short of the 4 s of
    // drawing. Small steps let the board run frame by frame.
    for (int t = 0; t < 2000 / 16; ++t) fake.clock.advance(16);
    settle();
    EXPECT_EQ(live().size(), 1u) << "the card came while the board was still drawing";
    // Another 375 steps bring the total to about 8 s, well past the end of the drawing.
    for (int t = 0; t < 6000 / 16; ++t) fake.clock.advance(16);
    settle();
    ASSERT_EQ(live().size(), 2u);
    ASSERT_TRUE(live()[1].boardToMs);
    ASSERT_TRUE(s.active()->board);
    EXPECT_EQ(s.active()->board->commandsAt(*live()[1].boardToMs)->size(), 40u) << "the card shows the whole board";
}

TEST_F(ChatStore, NarrationBeforeTheFirstMessageIsDroppedAndABoardThatCannotBeNumberedStillSaves) {
    ChatThreads& s = loadedStore();
    AppStateBoardSessions& boards = state->boardSessions();
    boards.noteChatNarration(QByteArray("early"), 100);
    // No recording has begun yet, so there is no board time to tie the clip to and it is dropped.
    EXPECT_TRUE(boards.boardClips().empty());
    ASSERT_TRUE(boards.beginChatBoardRecording(QStringLiteral("q")));
    // JSON has no way to write NaN. The clip noted at such a time is placed at 0 instead, which
    // keeps the board file writable and readable, as the decode at the end checks.
    boards.boardMs = std::nan("");
    boards.noteChatNarration(QByteArray("late"), 100);
    ASSERT_EQ(boards.boardClips().size(), 1u);
    EXPECT_EQ(boards.boardClips()[0].atMs, 0.0);
    // A clip alone does not make a board: without drawn commands there is no snapshot.
    EXPECT_FALSE(boards.snapshotChatBoard()); // nothing drawn yet
    live().push_back(line(true, QStringLiteral("q")));
    drawTo(2);
    state->brioEvents().turnBoardSteps = 1;
    s.closeTurn();
    settle();
    EXPECT_TRUE(whiteboard::BoardSession::decode(readFile(ChatThreads::boardFileName(*s.activeId())).toStdString()));
}

TEST_F(ChatStore, PicturesAreStoredForTheActiveThreadAndTheSeventhReadDropsTheFirst) {
    ChatThreads& s = loadedStore();
    std::vector<QString> names;
    for (int i = 0; i < 7; ++i) {
        auto name =
            waitTask(s.attachPicture(QByteArray::number(i), i % 2 ? QStringLiteral("ink") : QStringLiteral("photo")));
        ASSERT_TRUE(name);
        names.push_back(*name);
    }
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("chat_photo_%1_").arg(*s.activeId())));
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("chat_ink_")));
    // The kind becomes part of the file name, so a kind that is not a known one is refused and
    // yields no name.
    EXPECT_FALSE(waitTask(s.attachPicture(QByteArray("x"), QStringLiteral("../evil"))));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(waitTask(s.pictureBytes(names[i])), QByteArray::number(i));
    EXPECT_EQ(s.cachedPictures(), 6);
    // A cached picture is answered from the cache, even once its file is gone.
    QFile::remove(temp.file(names[0]));
    // This read does not renew the picture's place: the next new picture still pushes it out. The
    // cache drops by order of entry, not by last use.
    EXPECT_EQ(waitTask(s.pictureBytes(names[0])), QByteArray("0"));
    EXPECT_EQ(waitTask(s.pictureBytes(names[6])), QByteArray("6"));
    EXPECT_FALSE(s.pictureCached(names[0]));
    EXPECT_TRUE(s.pictureCached(names[1]));
    // Neither cache nor disk has it now, so the result is empty.
    EXPECT_FALSE(waitTask(s.pictureBytes(names[0])));
    EXPECT_FALSE(waitTask(s.pictureBytes(QStringLiteral("/etc/passwd"))));
}

TEST_F(ChatStore, TheLastSaveBeforeTheStoreGoesLandsWhileAnEarlierWriteIsStillOnItsWay) {
    ChatThreads& s = loadedStore();
    // The pool is busy, so the first write waits there; the second save parks behind it.
    QThreadPool& pool = *QThreadPool::globalInstance();
    // Starts with no permits, so each job blocks in acquire(). The jobs hold the semaphore by
    // reference, so they must be done before it goes out of scope; waitForDone() below sees to
    // that.
    QSemaphore gate;
    const int busy = pool.maxThreadCount();
    // One blocked job per pool thread leaves none free, so a write handed to the pool has to
    // queue.
    for (int i = 0; i < busy; ++i) pool.start([&gate] { gate.acquire(); });
    live() = {line(true, QStringLiteral("the first question"))};
    auto first = s.save();
    live() = {line(true, QStringLiteral("the first question")), line(false, QStringLiteral("an answer")),
              line(true, QStringLiteral("the last words"))};
    auto last = s.save();
    // The app quits: the store goes before the pool has written anything.
    store.reset();
    // Exactly one permit for each blocked job; with fewer, waitForDone() would hang.
    gate.release(busy);
    pool.waitForDone();
    QCoreApplication::processEvents();
    const QString stored = readFile(QStringLiteral("chat_threads.json"));
    // The longer chat must be what ends up on disk. If the parked save were dropped with the
    // store, or the first write landed after it, the file would hold just the first question.
    EXPECT_TRUE(stored.contains(QStringLiteral("the last words"))) << stored.toStdString();
}

TEST_F(ChatStore, DisposeReleasesOnlyItsOwnTurnOverHook) {
    ChatThreads& s = loadedStore();
    EXPECT_TRUE(bool(state->brioEvents().onTurnOver));
    s.scheduleSave();
    // Called with a save still waiting: dispose() has to cancel that wait as well as let go of the
    // hook.
    s.dispose();
    EXPECT_FALSE(bool(state->brioEvents().onTurnOver));
    EXPECT_FALSE(s.savePending());
    ChatThreads other(*state);
    // Stands for another owner that has taken over the hook in the meantime. Clearing it without
    // checking whose it is would cut that owner off from the end of turns.
    state->brioEvents().onTurnOver = [] {};
    other.dispose();
    EXPECT_TRUE(bool(state->brioEvents().onTurnOver));
}

} // namespace
} // namespace quirn
