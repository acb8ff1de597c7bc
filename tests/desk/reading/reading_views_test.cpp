// The reading views offscreen: the every-block lesson, narration highlights, the answers note,
// passage actions, link opening, and the lesson Markdown with its video card.
#include "desk/reading/block_widgets.h"
#include "desk/reading/editor_js_view.h"
#include "desk/reading/inline_text_view.h"
#include "desk/reading/lesson_markdown_view.h"
#include "desk/reading/link_opener.h"
#include "platform/services/url_launcher_service.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QPainter>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolButton>

#include <QtCore/QPointer>

#include <gtest/gtest.h>

namespace quirn::reading {
namespace {

const char* kEveryBlockLesson = R"json({"blocks": [
  {"id": "h1", "type": "header", "data": {"text": "Cells and energy", "level": 1}},
  {"id": "p1", "type": "paragraph", "data": {"text": "Cells are <b>small</b>. Energy is $E=mc^2$ and see <a href=\"https://e.org\">the table</a>."}},
  {"id": "l1", "type": "list", "data": {"style": "ordered", "items": ["Nucleus", {"content": "Cell <i>wall</i>"}]}},
  {"id": "q1", "type": "quote", "data": {"text": "Life is cells.", "caption": "A biologist"}},
  {"id": "c1", "type": "code", "data": {"code": "for cell in body:\n    grow(cell)"}},
  {"id": "d1", "type": "delimiter", "data": {}},
  {"id": "i1", "type": "image", "data": {"url": "file:///etc/passwd", "caption": "A cell"}},
  {"id": "a1", "type": "alert", "data": {"type": "warning", "message": "Mind the units."}},
  {"id": "z1", "type": "quiz", "data": {"passingThreshold": 70.5, "questions": [
     {"text": "Cells are small?", "questionType": "TRUE_FALSE"},
     {"text": "Pick one", "options": {"options": ["<b>a</b>", "b", "$x^2$"]}}]}},
  {"id": "e1", "type": "experiment", "data": {"title": "Osmosis", "bytecode": "V0JDAA=="}},
  {"id": "e2", "type": "experiment", "data": {"title": "Broken", "bytecode": "%%%"}},
  {"id": "h2", "type": "header", "data": {"text": "Try this yourself", "level": 2}},
  {"id": "x1", "type": "list", "data": {"items": ["Count the cells", "Name a part"]}},
  {"id": "h3", "type": "header", "data": {"text": "Answers", "level": 2}},
  {"type": "paragraph", "data": {"text": "About a hundred."}}
]})json";

struct Launcher : UrlLauncherService {
    std::vector<QUrl> opened;
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};

EditorJsInputs lessonInputs() {
    EditorJsInputs in;
    in.document = CadraJson::parse(kEveryBlockLesson);
    in.splitSections = true;
    in.onAskExercise = [](const QString&) {};
    return in;
}

TEST(EditorJsView, ShowsEveryBlockKind) {
    auto in = lessonInputs();
    in.highlighted = {"p1", "q1"};
    in.sentences = {{"p1", "Cells are small."}};
    EditorJsView view(in);
    view.resize(760, 400);
    view.resize(760, view.heightForWidth(760) > 0 ? view.heightForWidth(760) : view.sizeHint().height());
    view.adjustSize();
    view.resize(760, view.sizeHint().height());
    const QImage shot = quirn::test::snapshotWidget(view, "reading_every_block_lesson");
    EXPECT_GT(shot.height(), 600);

    // Body ids in order; the broken experiment and the refused image still have ids.
    EXPECT_EQ(view.blockIds().size(), 13u);
    EXPECT_EQ(view.blockIds()[12], "x1");
    EXPECT_EQ(view.blockWidget("e2"), nullptr);
    EXPECT_NE(view.blockWidget("e1"), nullptr);
    ASSERT_NE(view.figureOf("i1"), nullptr);
    // Only web addresses are fetched: the file URL fails at once to its caption.
    EXPECT_EQ(static_cast<NetworkPicture*>(view.figureOf("i1"))->state(), NetworkPicture::State::failed);

    // The sentence highlight is on the accent; the frame then has no fill but keeps its border.
    const auto paragraphs = view.paragraphsOf("p1");
    ASSERT_EQ(paragraphs.size(), 1u);
    const auto& spans = paragraphs[0]->paragraph().spans();
    ASSERT_FALSE(spans.empty());
    EXPECT_TRUE(spans.front().style.background.isValid());
    const auto* p1 = static_cast<BoxWidget*>(view.blockWidget("p1"));
    const auto* q1 = static_cast<BoxWidget*>(view.blockWidget("q1"));
    EXPECT_EQ(p1->look().fill.alpha(), 0);
    EXPECT_EQ(p1->look().leftBorder, MockPalette::lightBase()->accentDeep);
    EXPECT_GT(q1->look().fill.alpha(), 0);
    // Exercise items carry the ask button, the body list does not.
    EXPECT_EQ(view.blockWidget("x1")->findChildren<QToolButton*>("askExercise").size(), 2);
    EXPECT_EQ(view.blockWidget("l1")->findChildren<QToolButton*>("askExercise").size(), 0);
}

// A view taller than its blocks keeps every block at its own height: the room goes below them.
TEST(EditorJsView, ATallViewLeavesItsBlocksTheirHeights) {
    EditorJsInputs in;
    in.document = CadraJson::parse(R"json({"blocks": [
      {"id": "p1", "type": "paragraph", "data": {"text": "Cells grow."}},
      {"id": "c1", "type": "code", "data": {"code": "for cell in body:\n    grow(cell)"}}]})json");
    EditorJsView view(in);
    view.resize(600, 100);
    view.show();
    QApplication::processEvents();
    const int code = view.blockWidget("c1")->height(), text = view.blockWidget("p1")->height();
    view.resize(600, 1400);
    QApplication::processEvents();
    EXPECT_EQ(view.blockWidget("c1")->height(), code);
    EXPECT_EQ(view.blockWidget("p1")->height(), text);
    EXPECT_LT(view.blockWidget("c1")->geometry().bottom(), 400);
}

TEST(EditorJsView, AnswersStayFoldedUntilTheHeaderIsTapped) {
    EditorJsView view(lessonInputs());
    view.resize(760, 2000);
    view.show();
    AnswerNote* note = view.answerNote();
    ASSERT_NE(note, nullptr);
    auto* action = note->findChild<QLabel*>("answersAction");
    EXPECT_EQ(action->text(), "Reveal");
    EXPECT_FALSE(note->answers()->isVisible());
    QTest::mouseClick(note->header(), Qt::LeftButton);
    EXPECT_EQ(action->text(), "Hide");
    EXPECT_TRUE(note->answers()->isVisible());
    // The answer fallback id never meets a body id.
    ASSERT_EQ(note->answers()->blockIds().size(), 2u);
    EXPECT_EQ(note->answers()->blockIds()[1], "ans_1");
    EXPECT_NE(view.blockWidget("ans_1"), nullptr);
    quirn::test::snapshotWidget(*note, "reading_answers_revealed");
}

TEST(EditorJsView, BoardStandsAfterItsAnchorAndSurvivesRebuilds) {
    auto* board = new QLabel("board");
    {
        auto in = lessonInputs();
        in.board = board;
        in.boardAnchor = "p1";
        EditorJsView view(in);
        EXPECT_EQ(board->parentWidget(), &view);
        in.boardAnchor = std::nullopt;
        view.rebuild(in);
        EXPECT_EQ(board->parentWidget(), nullptr);
        in.boardAnchor = "q1";
        view.rebuild(in);
        EXPECT_EQ(board->parentWidget(), &view);
    }
    // The view handed the board back instead of deleting it.
    EXPECT_EQ(board->parentWidget(), nullptr);
    delete board;
}

// An experiment block shows the view its maker made from the decoded bundle. The view is the same
// one after every rebuild (another block selected, the board moved, the block lit by the
// narration), so what the student set in it stays; it tells the document when a control changed;
// a document without the block drops it. Bytecode that is not Base64 never reaches the maker.
TEST(EditorJsView, AnExperimentKeepsItsLiveViewThroughRebuilds) {
    struct Made {
        QByteArray bytes;
        QString title;
        std::function<void()> onChange;
    };
    std::vector<Made> made;
    std::vector<QString> changed, selected;
    auto in = lessonInputs();
    in.experimentView = [&](const PalettePtr&, const QByteArray& bytes, const QString& title,
                            std::function<void()> onChange) -> QWidget* {
        made.push_back({bytes, title, std::move(onChange)});
        return new QLabel(QStringLiteral("live ") + title);
    };
    in.onExperimentChanged = [&](const QString& id) { changed.push_back(id); };
    in.onSelectExperiment = [&](const QString& id) { selected.push_back(id); };
    EditorJsView view(in);
    view.resize(760, 3000);
    view.show();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].bytes, QByteArray("WBC\0", 4));
    EXPECT_EQ(made[0].title, "Osmosis");
    const QPointer<QWidget> live = view.experimentOf("e1");
    ASSERT_TRUE(live);
    EXPECT_TRUE(view.blockWidget("e1")->isAncestorOf(live));

    const auto rebuiltWith = [&](auto change) {
        change(in);
        view.rebuild(in);
        QApplication::processEvents();
        return view.experimentOf("e1") == live.data() && live && view.blockWidget("e1")->isAncestorOf(live) &&
               live->isVisible();
    };
    EXPECT_TRUE(rebuiltWith([](EditorJsInputs& i) { i.selectedBlock = QStringLiteral("e1"); })) << "selected";
    EXPECT_TRUE(rebuiltWith([](EditorJsInputs& i) { i.selectedBlock.reset(); })) << "deselected";
    EXPECT_TRUE(rebuiltWith([](EditorJsInputs& i) { i.highlighted = {QStringLiteral("e1")}; })) << "narrated";
    EXPECT_TRUE(rebuiltWith([](EditorJsInputs& i) { i.boardAnchor = QStringLiteral("p1"); })) << "board moved";
    EXPECT_EQ(made.size(), 1u) << "made once";

    // A tap on the card round it (not on the experiment's own controls) selects it.
    QTest::mouseClick(live->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(selected, (std::vector<QString>{"e1"}));
    made[0].onChange();
    EXPECT_EQ(changed, (std::vector<QString>{"e1"}));

    in.document =
        CadraJson::parse(R"json({"blocks": [{"id": "p1", "type": "paragraph", "data": {"text": "Gone."}}]})json");
    view.rebuild(in);
    EXPECT_TRUE(live.isNull()) << "a view no block shows is deleted";
    EXPECT_EQ(view.experimentOf("e1"), nullptr);
}

// A narration tick lights other blocks: only the blocks whose light or sentence changed are
// made again, in their places; a changed document builds everything again.
TEST(EditorJsView, ATickRebuildsOnlyTheBlocksItLightsOrDims) {
    auto in = lessonInputs();
    in.highlighted = {"p1"};
    EditorJsView view(in);
    view.resize(760, 2000);
    const auto look = [&](const char* id) { return static_cast<BoxWidget*>(view.blockWidget(id))->look(); };
    const QColor lit = in.palette->accentDeep;
    EXPECT_EQ(look("p1").leftBorder, lit);
    // Guarded: a block made again may be allocated where the deleted one stood.
    const QPointer<QWidget> p1 = view.blockWidget("p1");
    const QPointer<QWidget> quote = view.blockWidget("q1");
    const int quoteIndex = view.layout()->indexOf(quote);
    const auto madeAgain = [&](const char* id, const QPointer<QWidget>& before) {
        return before.isNull() || view.blockWidget(id) != before.data();
    };

    in.highlighted = {"l1"};
    in.sentences = {{"l1", "Nucleus"}};
    view.rebuild(in);
    EXPECT_EQ(view.blockWidget("q1"), quote.data()) << "an untouched block keeps its widgets";
    EXPECT_EQ(view.layout()->indexOf(quote), quoteIndex);
    EXPECT_TRUE(madeAgain("p1", p1));
    EXPECT_NE(look("p1").leftBorder, lit);
    EXPECT_EQ(look("l1").leftBorder, lit);
    EXPECT_EQ(view.layout()->indexOf(view.blockWidget("l1")), view.layout()->indexOf(view.blockWidget("p1")) + 2);
    EXPECT_EQ(view.paragraphsOf("l1").size(), 2u);
    quirn::test::snapshotWidget(view, "reading_tick_restyled");

    // The same ids in a new document: every block is new.
    auto changed = CadraJson::parse(kEveryBlockLesson);
    changed["blocks"][3]["data"]["text"] = "Life is made of cells.";
    in.document = changed;
    view.rebuild(in);
    EXPECT_TRUE(madeAgain("q1", quote));
    EXPECT_EQ(view.blockIds(),
              (std::vector<QString>{"h1", "p1", "l1", "q1", "c1", "d1", "i1", "a1", "z1", "e1", "e2", "h2", "x1"}));
}

TEST(EditorJsView, PassagesAskWithTheirVisibleText) {
    std::vector<std::pair<QString, QString>> asked;
    auto in = lessonInputs();
    in.onAskPassage = [&](const QString& id, const QString& text) { asked.emplace_back(id, text); };
    EditorJsView view(in);
    view.resize(760, 2000);
    view.show();
    // Text blocks are askable; code, images, alerts, quizzes and experiments are not.
    EXPECT_EQ(view.blockWidget("p1")->findChildren<QToolButton*>("askPassage").size(), 1);
    EXPECT_EQ(view.blockWidget("c1")->findChildren<QToolButton*>("askPassage").size(), 0);
    EXPECT_EQ(view.blockWidget("a1")->findChildren<QToolButton*>("askPassage").size(), 0);
    auto* ask = view.blockWidget("p1")->findChild<QToolButton*>("askPassage");
    EXPECT_FALSE(ask->isVisible());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(ask->parentWidget(), &enter);
    EXPECT_TRUE(ask->isVisible());
    ask->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "p1");
    EXPECT_EQ(asked[0].second, "Cells are small. Energy is  and see the table.");
}

TEST(InlineTextView, OpensOnlyWebAndMailLinks) {
    Launcher launcher;
    setLinkLauncher(&launcher);
    for (const char* url :
         {"https://e.org/a", "mailto:a@b.org", "file:///etc/passwd", "javascript:alert(1)", "not a url", "quirn://x"})
        openLessonLink(url);
    setLinkLauncher(nullptr);
    ASSERT_EQ(launcher.opened.size(), 2u);
    EXPECT_EQ(launcher.opened[0], QUrl("https://e.org/a"));
    EXPECT_EQ(launcher.opened[1], QUrl("mailto:a@b.org"));

    // A click on the link object calls the handler with its URL.
    auto* view = InlineTextView::ofMarkup("see [the table](https://e.org/t) now",
                                          documentBodyStyle(*MockPalette::lightBase()), *MockPalette::lightBase());
    QString clicked;
    view->setLinkHandler([&](const QString& url) { clicked = url; });
    view->resize(400, view->heightForWidth(400));
    view->show();
    const auto box = selectionBoxUnion(view->laidOut(), 4, 5);
    ASSERT_TRUE(box);
    QTest::mouseClick(view, Qt::LeftButton, {}, box->center().toPoint());
    EXPECT_EQ(clicked, "https://e.org/t");
    delete view;
}

TEST(LessonMarkdownView, VideoCardShowsPosterThenThePlayer) {
    int plays = 0;
    int made = 0;
    LessonMarkdownView view(
        "# Photosynthesis\nPlants make **food** with $CO_2$ and [light](https://e.org).\n\n- water\n- light\n3. sugar\n"
        "> Leaves are green.\n\n$$6CO_2 + 6H_2O \\to C_6H_{12}O_6$$\n---\n```\ncode "
        "here\n```\n@video[](https://v.example/a.mp4)\n"
        "@video[Local](file:///tmp/x.mp4)",
        [&] { ++plays; },
        [&](const QUrl&, QWidget* parent) {
            ++made;
            auto* w = new QLabel("player", parent);
            return w;
        });
    view.resize(760, 1300);
    view.show();
    const auto cards = view.videoCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->poster()->title(), "Video");
    quirn::test::snapshotWidget(view, "reading_lesson_markdown");

    QTest::mouseClick(cards[0]->poster(), Qt::LeftButton);
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(cards[0]->playing());
    // A local file never reaches the player: the card shows the unavailable state.
    QTest::mouseClick(cards[1]->poster(), Qt::LeftButton);
    EXPECT_EQ(plays, 2);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(cards[1]->player()->objectName(), "videoUnavailable");
}

// The built-in sample names the video the build packaged, by its file address: that one plays.
TEST(LessonMarkdownView, APackagedVideoPlays) {
    const quirn::test::TempDir data;
    ASSERT_TRUE(QDir().mkpath(data.path() + "/assets/video"));
    QFile clip(data.path() + "/assets/video/first_law.mp4");
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write("not really a video");
    clip.close();
    qputenv("QUIRN_ASSETS_DIR", data.path().toUtf8());
    const QString url = QUrl::fromLocalFile(clip.fileName()).toString();
    EXPECT_TRUE(isPlayableVideoUrl(url));
    EXPECT_FALSE(isPlayableVideoUrl(QUrl::fromLocalFile(data.path() + "/first_law.mp4").toString()));
    int made = 0;
    LessonMarkdownView view(
        "@video[First law](" + url + ")", [] {},
        [&](const QUrl& asked, QWidget* parent) {
            ++made;
            EXPECT_EQ(asked.toString(), url);
            return new QLabel("player", parent);
        });
    view.resize(760, 600);
    view.show();
    const auto cards = view.videoCards();
    ASSERT_EQ(cards.size(), 1u);
    QTest::mouseClick(cards[0]->poster(), Qt::LeftButton);
    EXPECT_EQ(made, 1);
    ASSERT_NE(cards[0]->player(), nullptr);
    EXPECT_NE(cards[0]->player()->objectName(), "videoUnavailable");
    qunsetenv("QUIRN_ASSETS_DIR");
}

TEST(NetworkPicture, ShowsBytesOrItsCaption) {
    const MockPalette& palette = *MockPalette::lightBase();
    NetworkPicture svg("https://127.0.0.1:1/x.svg", true, "A cell", palette, 14);
    svg.showBytes(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="red"/></svg>)");
    EXPECT_EQ(svg.state(), NetworkPicture::State::shown);
    EXPECT_EQ(svg.heightForWidth(200), 100);
    NetworkPicture broken("https://127.0.0.1:1/x.png", false, "", palette, 14);
    broken.showBytes("not an image");
    EXPECT_EQ(broken.state(), NetworkPicture::State::failed);
    EXPECT_EQ(broken.heightForWidth(200), 120);
}

// A loopback HTTP server of one picture: its reply names a length or none, and sends the body
// (or, endless, keeps sending) while the client reads. It counts what it sent.
class PictureServer : public QObject {
public:
    PictureServer(QByteArray body, bool sayLength, bool endless)
        : body_(std::move(body)), sayLength_(sayLength), endless_(endless) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                if (!s->readAll().contains("\r\n\r\n") || answered_) return;
                answered_ = true;
                QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
                if (sayLength_)
                    head += "Content-Length: " + QByteArray::number(endless_ ? qint64(1) << 40 : body_.size()) + "\r\n";
                s->write(head + "\r\n");
                feed(s);
            });
            connect(s, &QTcpSocket::bytesWritten, s, [this, s] { feed(s); });
            connect(s, &QTcpSocket::disconnected, s, [this, s] {
                closed_ = true;
                s->deleteLater();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/p.png").arg(server_.serverPort()); }
    qint64 sent() const { return sent_; }
    bool closed() const { return closed_; }

private:
    void feed(QTcpSocket* s) {
        if (s->bytesToWrite() > 256 * 1024 || s->state() != QAbstractSocket::ConnectedState) return;
        if (!endless_) {
            if (sent_ >= body_.size()) {
                if (s->bytesToWrite() == 0) s->disconnectFromHost();
                return;
            }
            const QByteArray part = body_.mid(sent_, 512 * 1024);
            sent_ += s->write(part);
            return;
        }
        const QByteArray chunk(512 * 1024, 'x');
        sent_ += s->write(chunk);
    }
    QTcpServer server_;
    QByteArray body_;
    bool sayLength_, endless_;
    bool answered_ = false, closed_ = false;
    qint64 sent_ = 0;
};

template <typename F> bool pumpFor(F done, int limitMs = 20000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A picture is read as it arrives: a small one shows; one that says it is past 16 MB is dropped at
// once; one that never says and never ends is dropped once 16 MB have come, and the connection
// closes there instead of the whole reply being held.
TEST(NetworkPicture, AppliesItsLimitWhileReading) {
    const MockPalette& palette = *MockPalette::lightBase();
    QByteArray png;
    {
        QImage dot(8, 6, QImage::Format_RGB32);
        dot.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        dot.save(&buffer, "PNG");
    }
    {
        PictureServer server(png, true, false);
        NetworkPicture picture(server.url(), false, "", palette, 14);
        ASSERT_TRUE(pumpFor([&] { return picture.state() != NetworkPicture::State::loading; }));
        EXPECT_EQ(picture.state(), NetworkPicture::State::shown);
        EXPECT_EQ(picture.image().size(), QSize(8, 6));
    }
    {
        PictureServer server({}, true, true); // says a terabyte is coming
        NetworkPicture picture(server.url(), false, "", palette, 14);
        ASSERT_TRUE(pumpFor([&] { return picture.state() != NetworkPicture::State::loading; }));
        EXPECT_EQ(picture.state(), NetworkPicture::State::failed);
        ASSERT_TRUE(pumpFor([&] { return server.closed(); }));
        EXPECT_LT(server.sent(), NetworkPicture::kMaxBytes);
    }
    {
        PictureServer server({}, false, true); // no length, no end
        NetworkPicture picture(server.url(), false, "", palette, 14);
        ASSERT_TRUE(pumpFor([&] { return picture.state() != NetworkPicture::State::loading; }));
        EXPECT_EQ(picture.state(), NetworkPicture::State::failed);
        ASSERT_TRUE(pumpFor([&] { return server.closed(); }));
        // Dropped soon after the limit: what was in flight, not the rest of an endless reply.
        EXPECT_LT(server.sent(), NetworkPicture::kMaxBytes + 8 * 1024 * 1024);
        EXPECT_GT(server.sent(), NetworkPicture::kMaxBytes);
    }
}

} // namespace
} // namespace quirn::reading
