// The papers window: its browsing and formatting rules as tables, and the window itself offscreen
// over a held papers list, driven with taps; its pictures land in the artifacts folder.
#include "desk/papers_browse.h"
#include "desk/papers_overlay.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_papers.h"
#include "ui/shared_views.h"

#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"

#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// Fills the four fields that grouping and lookup go by. Sections, questions and duration keep
// their defaults, so a test that needs a marks chip or fact chips sets them on the returned paper
// afterwards.
CadraPaper paper(qint64 id, const QString& exam, const QString& subject, qint64 year) {
    CadraPaper p;
    p.id = id;
    p.exam = exam;
    p.subject = subject;
    p.year = year;
    return p;
}

// The penalty is passed as a positive number: section(4, 1) means four marks for a right answer
// and one taken off for a wrong one. The minus sign appears later, when the chip's text is made.
CadraPaperSection section(double marks, double neg) {
    CadraPaperSection s;
    s.marksEach = marks;
    s.negMark = neg;
    return s;
}

// One list runs through the whole chain of browsing: exams, then the subjects of an exam, then the
// years of a subject, then the paper itself. It holds an empty subject and a repeated year so that
// both cases pass through the steps.
TEST(PapersBrowse, GroupsExamsSubjectsAndYears) {
    const std::vector<CadraPaper> papers = {
        paper(1, "JEE", "Physics", 2023),  paper(2, "NEET", "Biology", 2023),   paper(3, "NEET", "Biology", 2022),
        paper(4, "NEET", "Physics", 2023), paper(5, "NEET", "", 2021),          paper(6, "NEET", "Chemistry", 2022),
        paper(7, "NEET", "Biology", 2022), paper(8, "NEET", "Chemistry", 2020),
    };
    const std::vector<ExamGroup> exams = examGroups(papers);
    // NEET comes first although a JEE paper opens the list, so the order follows the number of
    // papers: seven against one. The seven are ids 2 to 8, and the paper without a subject counts
    // here even though it joins no subject group.
    ASSERT_EQ(exams.size(), 2u);
    EXPECT_EQ(exams[0].exam, QStringLiteral("NEET"));
    EXPECT_EQ(exams[0].papers, 7);
    const std::vector<SubjectGroup> subjects = subjectGroups(papers, QStringLiteral("NEET"));
    ASSERT_EQ(subjects.size(), 3u); // the empty subject is in no group
    EXPECT_EQ(subjects[0].subject, QStringLiteral("Biology"));
    EXPECT_EQ(subjects[0].years, 2); // 2023 and 2022, the second 2022 counted once
    // Biology, Chemistry and Physics are in order by name and by number of papers alike, so these
    // checks do not tell the two orders apart.
    EXPECT_EQ(subjects[1].subject, QStringLiteral("Chemistry"));
    EXPECT_EQ(subjects[2].subject, QStringLiteral("Physics"));
    // Years come newest first and without repeats: Biology's papers of 2023, 2022 and 2022 give
    // two entries.
    EXPECT_EQ(paperYears(papers, QStringLiteral("NEET"), QStringLiteral("Biology")), (std::vector<qint64>{2023, 2022}));
    // Two papers of one year: the first listed one.
    EXPECT_EQ(paperFor(papers, QStringLiteral("NEET"), QStringLiteral("Biology"), 2022)->id, 3);
    // A year without a paper gives a null pointer, so a caller has to check the result before
    // reading through it.
    EXPECT_EQ(paperFor(papers, QStringLiteral("NEET"), QStringLiteral("Biology"), 1999), nullptr);
    // The query is trimmed and compared without regard to case, so "  CHEM " still finds
    // Chemistry. A null query filters nothing and keeps the three groups.
    EXPECT_EQ(matchingSubjects(subjects, QStringLiteral("  CHEM ")).size(), 1u);
    EXPECT_EQ(matchingSubjects(subjects, QString()).size(), 3u);
}

TEST(PapersBrowse, MarksChipsAndNumbers) {
    // A missing text means that no chip is expected at all, which differs from a chip with an
    // empty text.
    struct Row {
        std::vector<CadraPaperSection> sections;
        std::optional<QString> text;
        bool penaltyOnly;
    };
    // The real minus sign U+2212, not the keyboard hyphen. A chip written with "-" would look much
    // the same and fail the comparison.
    const QString minus(QChar(0x2212));
    // Equal values of several sections are shown once, so two sections of +4 and 1 off give a
    // single pair. Differing marks are joined by "&" and differing penalties by "/". Whole numbers
    // have no decimals and fractions have two, hence 0.5 as "0.50". With no marks to gain, the
    // penalty stands alone and sets penaltyOnly; with neither there is no chip.
    const Row rows[] = {
        {{section(4, 1), section(4, 1)}, QStringLiteral("+4 / ") + minus + "1 marks", false},
        {{section(1, 0.25), section(2, 0.5)}, QStringLiteral("+1 & 2 / ") + minus + "0.25/0.50 marks", false},
        {{section(1, 1.0 / 3)}, QStringLiteral("+1 / ") + minus + "0.33 marks", false},
        {{section(4, 0)}, QStringLiteral("+4 marks"), false},
        {{section(0, 2)}, minus + "2", true},
        {{section(0, 0)}, std::nullopt, false},
        {{}, std::nullopt, false},
    };
    for (const Row& row : rows) {
        CadraPaper p;
        p.sections = row.sections;
        const std::optional<MarksChip> chip = marksChipOf(p);
        // Presence is compared by itself first, because the checks below are skipped when either
        // side is missing and would let a missing chip pass.
        EXPECT_EQ(chip.has_value(), row.text.has_value()) << row.text.value_or("-").toStdString();
        if (chip && row.text) {
            EXPECT_EQ(chip->text, *row.text);
            EXPECT_EQ(chip->penaltyOnly, row.penaltyOnly);
        }
    }
    EXPECT_EQ(paperMarkText(4), QStringLiteral("4"));
    EXPECT_EQ(paperMarkText(0.5), QStringLiteral("0.50"));
    EXPECT_EQ(paperMarkText(1.0 / 3), QStringLiteral("0.33"));
    // Attempt scores use one decimal at most, unlike the two of a mark: 2.26 becomes "2.3", while
    // 50 stays "50".
    EXPECT_EQ(attemptNumberText(37.5), QStringLiteral("37.5"));
    EXPECT_EQ(attemptNumberText(50), QStringLiteral("50"));
    EXPECT_EQ(attemptNumberText(2.26), QStringLiteral("2.3"));
}

// The code is made of the initials of the first two words, or the first two letters of a single
// word, in capitals. Signs such as "&", "-" and "/" separate words and are not words themselves:
// "bio-chem/lab" splits into three, and the third is dropped, giving "BC". A name with no letters
// left gives "?".
TEST(PapersBrowse, SubjectCodes) {
    const std::pair<const char*, const char*> rows[] = {
        {"Physics", "PH"},
        {"Computer Science", "CS"},
        {"Maths & Stats", "MS"},
        {"IT", "IT"},
        {"x", "X"},
        {"  &/- ", "?"},
        {"", "?"},
        {"bio-chem/lab", "BC"},
    };
    for (const auto& [name, code] : rows) EXPECT_EQ(subjectCode(QString::fromUtf8(name)), QLatin1String(code)) << name;
}

// The present moment is passed in as an argument, so the results do not depend on when the test
// runs.
TEST(PapersBrowse, HowLongAgoAnAttemptWas) {
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    // Formats a UTC time, so the stamp ends in "Z". A negative number of seconds gives a stamp in
    // the future.
    const auto ago = [&](qint64 secs) { return now.addSecs(-secs).toString(Qt::ISODate); };
    // The unit grows with the age: minutes up to 59, hours up to 23, then days. The last row is 15
    // days old and shows its date instead. A stamp ten minutes ahead, as from a clock that runs
    // fast, reads "just now" rather than a negative age, and text that is no time gives an empty
    // string.
    const std::pair<QString, QString> rows[] = {
        {ago(30), "just now"},
        {ago(-600), "just now"},
        {ago(59 * 60), "59m ago"},
        {ago(23 * 3600), "23h ago"},
        {ago(6 * 86400), "6d ago"},
        {"not a time", ""},
        {"2026-03-05T10:00:00Z", "5 Mar"},
    };
    for (const auto& [stamp, text] : rows) EXPECT_EQ(attemptWhenText(stamp, now), text) << stamp.toStdString();
}

TEST(PapersBrowse, ZonedStampsShowTheLocalDay) {
    // Late on 4 March in UTC is already 5 March east of UTC and still 4 March west of it.
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    // TZ belongs to the whole process, so its value is kept here and written back after the loop
    // for the tests that follow. The checks inside are EXPECT and not ASSERT, so a failure does
    // not leave the function before that happens.
    const QByteArray previous = qgetenv("TZ");
    // 22:30 UTC is 04:00 on 5 March in Kolkata, at +5:30, and 17:30 on 4 March in New York, at
    // -5:00.
    for (const auto& [tz, day] : {std::pair{"Asia/Kolkata", "5 Mar"}, std::pair{"America/New_York", "4 Mar"}}) {
        qputenv("TZ", tz);
        // The C library may hold on to the zone it read earlier; tzset makes it read the changed
        // variable.
        tzset();
        EXPECT_EQ(attemptWhenText(QStringLiteral("2026-03-04T22:30:00Z"), now), QLatin1String(day)) << tz;
        // A stamp without a zone is local already.
        EXPECT_EQ(attemptWhenText(QStringLiteral("2026-03-04T22:30:00"), now), QStringLiteral("4 Mar")) << tz;
    }
    qputenv("TZ", previous);
    tzset();
}

// --- the window ---------------------------------------------------------------------------------

struct WindowFixture {
    test::ScopedFakeClock clock;
    test::FakeSecureStorage secure;
    // AppState is built with a reference to the storage, so the storage has to be declared above
    // it: members are built in order and destroyed in reverse.
    AppState state{secure};
    AppStatePapers& papers = state.papers();
    // One counter for each way out of the window, raised by the callbacks that show() installs.
    int backs = 0, coaches = 0, exams = 0, signIns = 0;
    // The answer given when the window asks before deleting. The callback reads it at the moment
    // of the tap, so a test may change it after show().
    bool confirm = true;

    WindowFixture() {
        // No service in these tests: the gate refuses at once and nothing is sent.
        state.cadra().baseUrl = QStringLiteral("http://127.0.0.1:9");
        state.cadra().print = [](const QString&) {};
        papers.print = [](const QString&) {};
        // The co_return that is never reached makes this lambda a coroutine. Without it the
        // exception would leave the call itself; as it is, the exception travels in the task and
        // comes out where the task is awaited.
        state.cadra().native.freshIdToken = []() -> QCoro::Task<QString> {
            throw std::runtime_error("offline");
            co_return QString();
        };
        state.cadra().native.clearToken = [] {};
    }
    // The overlay becomes a child of the returned host, so the host's end is the overlay's end
    // too. Callers declare the host after the fixture, which makes it go first, while the state
    // and counters used by the overlay still exist.
    std::unique_ptr<QWidget> show(PalettePtr palette, int width, int height = 900) {
        auto host = std::make_unique<QWidget>();
        // Pictures are taken of the host, so it paints the palette's paper colour behind the
        // overlay.
        host->setAutoFillBackground(true);
        QPalette bg = host->palette();
        bg.setColor(QPalette::Window, palette->paper);
        host->setPalette(bg);
        host->resize(width, height);
        PapersOverlay::Actions a;
        a.back = [this] { ++backs; };
        a.signIn = [this] { ++signIns; };
        a.openCoach = [this] { ++coaches; };
        a.openExam = [this] { ++exams; };
        // Stands in for a question to the user: it returns the prepared answer at once, so nothing
        // blocks the test.
        a.confirmDelete = [this](QWidget*) { return confirm; };
        overlay = new PapersOverlay(palette, state, std::move(a), host.get());
        overlay->resize(width, height);
        host->show();
        // Lets the events queued by showing the window run, so that lookups and pictures meet a
        // window that is laid out.
        QApplication::processEvents();
        return host;
    }
    // Searches below the overlay, so show() must have run before. The result is null when no child
    // has both that name and that type, and tests use this to show that a part is absent.
    template <typename T = QWidget> T* find(const QString& name) { return overlay->findChild<T*>(name); }
    // The ASSERT in here ends this helper and not the calling test, which carries on after a
    // failed tap.
    void tap(const QString& name) {
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        // The second pass is for events that were posted while the first one ran, such as a
        // rebuild followed by a new layout.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    PapersOverlay* overlay = nullptr;
};

// Subject number s gets s % 3 + 1 papers, so the nine subjects share 18 CBSE papers with ids 1 to
// 18. The single NEET paper adds a second exam that is smaller, which leaves CBSE as the one
// selected at the start.
std::vector<CadraPaper> nineSubjects() {
    std::vector<CadraPaper> out;
    const char* subjects[] = {"Physics", "Chemistry", "Biology",   "Mathematics", "Computer Science",
                              "English", "History",   "Geography", "Economics"};
    qint64 id = 1;
    for (int s = 0; s < 9; ++s)
        for (int y = 0; y <= s % 3; ++y) out.push_back(paper(id++, "CBSE", subjects[s], 2024 - y));
    out.push_back(paper(id++, "NEET", "Science", 2023));
    return out;
}

TEST(PapersWindow, NineSubjectsGetASearchAndTheSearchKeepsItsFocus) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        WindowFixture f;
        f.papers.papers = nineSubjects();
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        auto host = f.show(palette, 760);
        ASSERT_NE(f.find("searchBox"), nullptr);
        EXPECT_EQ(f.find<QLineEdit>("subjectSearch")->placeholderText(), QStringLiteral("Search CBSE subjects…"));
        test::snapshotWidget(*host,
                             QStringLiteral("papers_nine_subjects_%1").arg(b == Brightness::dark ? "dark" : "light"));
        // The dark round is there for its picture; the behaviour below does not depend on the
        // colours.
        if (b == Brightness::dark) continue;

        QLineEdit* search = f.find<QLineEdit>("subjectSearch");
        search->setFocus();
        // Taken before typing, so that the later comparisons show whether the body was built anew.
        // A rebuild would replace the search box and lose its focus.
        const int builds = f.overlay->bodyBuilds();
        QTest::keyClicks(search, "zzz ");
        QApplication::processEvents();
        EXPECT_TRUE(search->hasFocus());
        EXPECT_EQ(f.overlay->bodyBuilds(), builds) << "typing only refilters the cards";
        // The message repeats the text as it was typed, with the trailing blank, although matching
        // ignores blanks at the ends.
        EXPECT_TRUE(f.overlay->shownTexts().contains(QStringLiteral("No subject matches “zzz ”.")));
        search->clear();
        QTest::keyClicks(search, "sci");
        QApplication::processEvents();
        // "sci" stands in the second word of Computer Science, so a match may begin anywhere in
        // the name.
        EXPECT_NE(f.find("subject:Computer Science"), nullptr);
        EXPECT_EQ(f.find("subject:Physics"), nullptr);
        // A notification that changes nothing shown rebuilds nothing.
        f.state.notifyListeners();
        QApplication::processEvents();
        EXPECT_EQ(f.overlay->bodyBuilds(), builds);

        // Tapping the selected exam again returns to the subjects and empties the search.
        f.tap("subject:Computer Science");
        EXPECT_EQ(f.overlay->selectedSubject(), QStringLiteral("Computer Science"));
        EXPECT_NE(f.find("breadcrumb"), nullptr);
        f.tap("exam:CBSE");
        EXPECT_FALSE(f.overlay->selectedSubject());
        EXPECT_TRUE(f.find<QLineEdit>("subjectSearch")->text().isEmpty());
        // Eight subjects: no search.
        f.papers.papers.erase(std::remove_if(f.papers.papers.begin(), f.papers.papers.end(),
                                             [](const CadraPaper& p) { return p.subject == "Economics"; }),
                              f.papers.papers.end());
        // Changing the list directly tells the window nothing; the notification is what makes it
        // look again.
        f.state.notifyListeners();
        QApplication::processEvents();
        // Passes when the box is gone as well as when it still exists but is hidden.
        EXPECT_FALSE(f.find("searchBox") && f.find("searchBox")->isVisibleTo(f.overlay));
    }
}

// With a single subject there is nothing to choose, so the subject step and its breadcrumb are
// left out and the years appear straight away. Tapping a year then opens its paper with the facts
// and the attempts.
TEST(PapersWindow, OneSubjectShowsTheYearsAtOnceAndAPaperWithItsAttempts) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        WindowFixture f;
        CadraPaper neet = paper(31, "NEET", "Science", 2023);
        neet.durationMins = 180;
        neet.sections = {section(4, 1)};
        CadraQuestion q;
        // Three blank questions are enough, since what is checked is their number, in "3
        // questions".
        neet.questions = {q, q, q};
        f.papers.papers = {neet, paper(30, "NEET", "Science", 2022)};
        const PalettePtr palette = resolvePalette(b, ThemeAccent::teal);
        auto host = f.show(palette, 760, 1000);
        EXPECT_EQ(f.find("breadcrumb"), nullptr);
        EXPECT_FALSE(f.overlay->shownTexts().contains(QStringLiteral("Pick a subject")));
        ASSERT_NE(f.find("year:2023"), nullptr);

        // Rows as the service gave them, for this paper.
        CadraAttemptSummary done;
        done.id = 71;
        done.status = QStringLiteral("submitted");
        done.score = 37.5;
        done.maxScore = 50;
        done.correct = 15;
        done.total = 20;
        done.startedAt = QStringLiteral("2023-11-13T22:00:00Z");
        done.submittedAt =
            QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 - 5 * 60'000, Qt::UTC).toString(Qt::ISODate);
        // An attempt still under way: it has a start but no submission time or score, and its
        // status keeps the default.
        CadraAttemptSummary open;
        open.id = 72;
        open.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 - 30'000, Qt::UTC).toString(Qt::ISODate);
        f.tap("year:2023");
        EXPECT_EQ(f.overlay->selectedYear(), 2023);
        f.papers.paperAttempts = {done, open};
        // The rows are shown because this id equals that of the open paper, 31. They are put in
        // after the tap that opened the paper, and the loading flag is cleared by hand so that the
        // list counts as arrived.
        f.papers.paperAttemptsPaperId = 31;
        f.papers.paperAttemptsLoading = false;
        f.state.notifyListeners();
        QApplication::processEvents();
        // Chips report their text with "fact:" in front, which keeps them apart from ordinary
        // labels in the list.
        const QStringList texts = f.overlay->shownTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("Your attempts"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("fact:3 questions")));
        EXPECT_TRUE(texts.contains(QStringLiteral("fact:180 min")));
        EXPECT_TRUE(texts.contains(QStringLiteral("fact:+4 / ") + QChar(0x2212) + "1 marks"));
        EXPECT_NE(f.find("attempt:71"), nullptr);
        test::snapshotWidget(*host, QStringLiteral("papers_attempts_%1").arg(b == Brightness::dark ? "dark" : "light"));
        if (b == Brightness::dark) continue;

        // The bin asks first; a "no" keeps the row and sends nothing.
        f.confirm = false;
        f.tap("delete:71");
        EXPECT_EQ(f.papers.paperAttempts.size(), 2u);
        // Another paper's rows never show under this one.
        f.papers.paperAttemptsPaperId = 30;
        f.state.notifyListeners();
        QApplication::processEvents();
        EXPECT_EQ(f.find("attempt:71"), nullptr);

        // Quick practice leaves any paper behind and opens the coach; back goes back.
        f.tap("back");
        EXPECT_EQ(f.backs, 1);
        // Filled beforehand so that the check below has something to see: quick practice has to
        // empty the list, or the coach would open on questions left from a paper.
        f.papers.coachFocusQuestions = {q};
        QTest::mouseClick(f.find<QAbstractButton>("quick"), Qt::LeftButton);
        EXPECT_EQ(f.coaches, 1);
        EXPECT_TRUE(f.papers.coachFocusQuestions.empty());
    }
}

// The kind of the empty panel follows from the error text in the state: "No papers available yet."
// gives the plain empty kind without buttons, and the text asking to sign in gives the signIn
// kind.
TEST(PapersWindow, NoPapersShowTheEmptyPanelByItsKindAndDueReviewsACard) {
    WindowFixture f;
    f.papers.papersError = QStringLiteral("No papers available yet.");
    const PalettePtr palette = resolvePalette(Brightness::light, ThemeAccent::marigold);
    auto host = f.show(palette, 700);
    auto* status = f.find<SurfaceStatus>("emptyPapers");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->kind(), SurfaceStatusKind::empty);
    EXPECT_TRUE(status->buttonLabels().isEmpty());
    EXPECT_EQ(f.find("dueReviews"), nullptr);

    f.papers.papersError = QStringLiteral("Sign in with Google to practise papers");
    CadraQuestion q;
    f.papers.dueReviews = {q, q, q};
    f.state.notifyListeners();
    QApplication::processEvents();
    // Looked up again because the notification may have replaced the panel, which would leave the
    // earlier pointer dangling.
    status = f.find<SurfaceStatus>("emptyPapers");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->kind(), SurfaceStatusKind::signIn);
    ASSERT_NE(f.find("dueReviews"), nullptr);
    test::snapshotWidget(*host, QStringLiteral("papers_empty_due_light"));
    f.tap("dueReviews");
    EXPECT_EQ(f.coaches, 1);
    // The card hands its three due questions to the coach through the shared state, where quick
    // practice hands over none.
    EXPECT_EQ(f.papers.coachFocusQuestions.size(), 3u);
}

} // namespace
