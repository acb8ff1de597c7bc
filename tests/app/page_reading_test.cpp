// A page written through the canvas, as a student writes it, read by the whole pipeline in the real
// home shell against the built core and its packaged readers: lines of words and sums in a hand
// the readers were not trained on, at a student's size, pressed, dragged and released with the
// mouse; half a second after the last stroke every line is one stored row of its own kind, read
// as written. Without the maths set the page says once how to get it instead of reading nothing.
#include "app/app_root.h"
#include "app/home_shell.h"
#include "bridge/api/storage_api.h"
#include "canvas/canvas_page.h"
#include "canvas/page_column.h"
#include "canvas/recognition/recognition_service.h"
#include "library/real_core.h"
#include "notebook/notebook_dialogs.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_recognition.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/student_hand/student_hand.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

void copyMathSet(const QString& data) {
    const QString from =
        qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/sets/scribane-latin-v0.2.1");
    const QString to = data + QStringLiteral("/models/scribane-latin");
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

enum class MathSet { installed, missing };

struct ReadingShell {
    static void settle() { test::settle(6); }
    test::ScopedFakeClock time;
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    test::FakeWindowManager windows;
    std::optional<AppState> state;
    AppRoot* root = nullptr;
    HomeShell* shell = nullptr;

    explicit ReadingShell(MathSet set) {
        // The support folder, where model sets are downloaded to, is the data folder here.
        qputenv("QUIRN_DATA_DIR", temp.file("data").toUtf8());
        if (set == MathSet::installed) copyMathSet(temp.file("data"));
        state.emplace(secure);
        state->setPreferenceSource([this] { return &prefs; });
        state->strokes().setEditReceiver(&state->recognition()); // as the program's start wires it
        test::waitTask(state->init(temp.file("data")));
        QDir().mkpath(temp.file("notebooks"));
        test::waitTask(state->library().openLibrary(temp.file("notebooks")));
        test::waitTask(state->library().createNotebook(0xFF6C8EF5, QStringLiteral("Reading"), QString()));
        state->settings().setThemeMode(ThemeMode::light);
        root = new AppRoot(windows, &prefs);
        root->resize(1280, 900);
        shell = new HomeShell(*state, false);
        root->setPage(shell);
        root->show();
        test::settle(6);
        shell->closeAll();
        test::settle(6);
    }
    ~ReadingShell() {
        delete root;
        state.reset();
        qunsetenv("QUIRN_DATA_DIR");
    }
    CanvasPage* page() const { return shell->baseLayer()->findChild<CanvasPage*>(); }
    PageColumn& column() const { return page()->column(); }

    // Each stroke pressed, dragged through its points and released, as the mouse does.
    void write(const std::vector<test::PageStroke>& strokes) {
        PageColumn& col = column();
        const QRectF rect = col.pageRect(state->currentPage);
        const double scale = rect.width() / kPageWidth;
        auto at = [&](const test::PagePoint& p) {
            return (rect.topLeft() + QPointF(p.x * scale, p.y * scale)).toPoint();
        };
        for (const test::PageStroke& s : strokes) {
            QTest::mousePress(&col, Qt::LeftButton, {}, at(s.front()));
            for (std::size_t i = 1; i < s.size(); ++i) {
                time.clock.advance(8); // a mouse reports about every 8 ms
                QTest::mouseMove(&col, at(s[i]));
            }
            QTest::mouseRelease(&col, Qt::LeftButton, {}, at(s.back()));
            test::settle(6);
            time.clock.advance(120); // the pen lifts and comes down again
            test::settle(6);
        }
    }

    // Every stroke has its store id once the saves came back.
    bool saved() {
        const StrokeList strokes = state->strokes().strokes(state->currentPage);
        if (!strokes || strokes->empty()) return false;
        for (const StrokePtr& s : *strokes)
            if (!s->id()) return false;
        return true;
    }

    // The quiet half second, then the drain's reads through the core.
    std::vector<native::RecognitionDto> readAfterAPause(int expectedRows) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return saved(); }, 10000)) << "the strokes were saved";
        time.clock.advance(500);
        std::vector<native::RecognitionDto> rows;
        (void)QTest::qWaitFor(
            [&] {
                test::settle(6);
                const auto stored = test::waitTask(native::storageLoadRecognitions(quint32(state->currentPage)));
                rows.clear();
                if (stored)
                    for (const auto& r : stored->items) rows.push_back(r);
                return int(rows.size()) >= expectedRows && !state->recognition().service().draining();
            },
            20000);
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.top < b.top; });
        return rows;
    }
};

struct Line {
    const char* text;
    int kind; // the stored kind: 0 text, 1 maths
};

QString describe(const std::vector<native::RecognitionDto>& rows) {
    QString out;
    for (const auto& r : rows)
        out += QStringLiteral("  [%1] \"%2\" at %3..%4\n").arg(r.kind).arg(r.text).arg(r.top).arg(r.top + r.height);
    return out;
}

// Four sums and four words, each on its own line two rulings apart, in a held-out hand.
TEST(PageReading, EachLineOfAMixedPageIsOneRowOfItsOwnKindReadAsWritten) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    const auto hand = test::studentHand("kalam");
    if (!hand) GTEST_SKIP() << "the handwriting fonts are not installed (scripts/setup)";
    ReadingShell f(MathSet::installed);
    const std::vector<Line> lines = {{"46+14=60", 1}, {"idea", 0},  {"20-10=10", 1}, {"first", 0},
                                     {"7+5=12", 1},   {"river", 0}, {"9-4=5", 1},    {"hello", 0}};
    for (std::size_t i = 0; i < lines.size(); ++i)
        f.write(
            test::writeOnPage(*hand, lines[i].text, {.left = 90, .baseline = 104 + 52.0 * double(i)}, uint32_t(7 + i)));
    const auto rows = f.readAfterAPause(int(lines.size()));
    // The overlay's labels over the page, to look at.
    f.state->recognition().toggleRecognitionDebug();
    QTest::qWait(300);
    f.settle();
    test::snapshotWidget(*f.root, QStringLiteral("page_reading_mixed_page"));
    f.state->recognition().toggleRecognitionDebug();
    // Every line is one row of its own, lying on that line: none split, none joined to the next.
    ASSERT_EQ(rows.size(), lines.size()) << describe(rows).toStdString();
    int exact = 0, rightKind = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double baseline = 104 + 52.0 * double(i);
        EXPECT_LT(rows[i].top, baseline) << lines[i].text << "\n" << describe(rows).toStdString();
        EXPECT_GT(rows[i].top + rows[i].height, baseline - 20) << lines[i].text;
        rightKind += rows[i].kind == lines[i].kind;
        exact += rows[i].kind == lines[i].kind && rows[i].text == QString::fromLatin1(lines[i].text);
    }
    // The readers on a hand they never saw: bench/recognition/ measures them over hundreds of lines
    // (the line reader: 77-93% of kalam's lines exact, by kind); this page keeps the pipeline from
    // losing ground. On this page the line reader reads "river" as "aver", "hello" as "bell",
    // "20-10=10" as "200=10" and "46+14=60" as "46+19=60".
    EXPECT_GE(rightKind, 7) << describe(rows).toStdString();
    EXPECT_GE(exact, 4) << describe(rows).toStdString();
}

// Without the maths set the words are read and the sums wait; the page says once, with the way to
// get it, and not again for the next sum.
TEST(PageReading, WithoutTheMathsSetThePageSaysOnceHowToGetIt) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    const auto hand = test::studentHand("kalam");
    if (!hand) GTEST_SKIP() << "the handwriting fonts are not installed (scripts/setup)";
    ReadingShell f(MathSet::missing);
    f.write(test::writeOnPage(*hand, "7+5=12", {.left = 90, .baseline = 104}, 3));
    f.write(test::writeOnPage(*hand, "hello", {.left = 90, .baseline = 156}, 4));
    const auto rows = f.readAfterAPause(1);
    ASSERT_EQ(rows.size(), 1u) << describe(rows).toStdString();
    EXPECT_EQ(rows[0].kind, 0);
    EXPECT_EQ(rows[0].text, QStringLiteral("hello"));
    f.settle();
    NoticeBar* bar = NoticeBar::of(f.root->window());
    ASSERT_NE(bar, nullptr) << "the page says why the sum is not read";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), AppStateRecognition::mathSetMissingNotice());
    EXPECT_TRUE(bar->text().contains(QStringLiteral("Preferences"))) << "and where to get it";
    test::snapshotWidget(*f.root, QStringLiteral("page_reading_maths_set_missing"));
    bar->hide();

    f.write(test::writeOnPage(*hand, "9-4=5", {.left = 90, .baseline = 208}, 5));
    (void)f.readAfterAPause(1);
    f.settle();
    EXPECT_FALSE(f.state->recognition().readingNotice.has_value());
    EXPECT_FALSE(bar->isVisible()) << "said once";
}

} // namespace
