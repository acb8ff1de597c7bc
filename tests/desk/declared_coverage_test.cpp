// DeclaredCoverage over its file in the test application-support folder: what files read as, the
// exact bytes a save writes, one notification for two loads, a level set while the file is read,
// and an unreadable file kept aside before it is written over.
#include "desk/declared_coverage.h"

#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

struct CoverageFixture {
    QStringList lines;
    int notified = 0;
    std::unique_ptr<DeclaredCoverage> coverage;

    CoverageFixture() {
        // Test programs run side by side: each gets its own home, so its own test folder.
        static test::TempDir home;
        qputenv("HOME", home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        QDir().mkpath(QFileInfo(DeclaredCoverage::filePath()).path());
        QFile::remove(DeclaredCoverage::filePath());
        QFile::remove(DeclaredCoverage::filePath() + ".unreadable");
        fresh();
    }
    ~CoverageFixture() {
        QFile::remove(DeclaredCoverage::filePath());
        QFile::remove(DeclaredCoverage::filePath() + ".unreadable");
    }
    void fresh() {
        coverage = std::make_unique<DeclaredCoverage>();
        coverage->print = [this](const QString& l) { lines << l; };
        QObject::connect(coverage.get(), &DeclaredCoverage::changed, [this] { ++notified; });
    }
    static void write(const QByteArray& bytes) {
        QFile f(DeclaredCoverage::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray onDisk(const QString& suffix = {}) {
        QFile f(DeclaredCoverage::filePath() + suffix);
        if (!f.open(QIODevice::ReadOnly)) return "<none>";
        return f.readAll();
    }
};

TEST(DeclaredCoverage, TheFileLivesInTheApplicationSupportFolderWhateverTheDataFolder) {
    CoverageFixture f;
    qputenv("QUIRN_DATA_DIR", "/tmp/elsewhere");
    EXPECT_EQ(DeclaredCoverage::filePath(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/declared_coverage.json");
    qunsetenv("QUIRN_DATA_DIR");
}

TEST(DeclaredCoverage, FilesReadLenientlyEntryByEntry) {
    struct Row {
        const char* file;
        const char* seed12; // course 12's seed, encoded
        bool failureLine;
    };
    const Row rows[] = {
        {nullptr, "", false},
        {"[1,2]", "", false},
        {"7", "", false},
        {"{not json", "", true},
        {R"({"12":{"345":2,"346":1.7,"347":3,"348":-1,"349":"2","350":true,"x":1,"351":0}})", "345:2 346:1 351:0",
         false},
        {R"({"x":{"1":2},"12":{"9":1},"13":[1]})", "9:1", false},
        {R"({"12":{"1":2},"13":{"2":1e300}})", "1:2", true}, // what came before the failure stays
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file ? row.file : "no file");
        CoverageFixture f;
        if (row.file) CoverageFixture::write(row.file);
        test::waitTask(f.coverage->load());
        EXPECT_TRUE(f.coverage->loaded());
        EXPECT_EQ(f.notified, 1);
        QStringList seed;
        for (const auto& [topic, level] : f.coverage->seedFor(12))
            seed << QStringLiteral("%1:%2").arg(topic).arg(level);
        EXPECT_EQ(seed.join(' '), QLatin1String(row.seed12));
        EXPECT_EQ(f.lines.size(), row.failureLine ? 1 : 0);
        if (row.failureLine) {
            EXPECT_TRUE(f.lines[0].startsWith("[coverage] could not read declarations: "));
        }
        EXPECT_EQ(f.coverage->markedCount(99), 0);
    }
}

TEST(DeclaredCoverage, SavesTheExactCompactFormInDeclarationOrder) {
    CoverageFixture f;
    test::waitTask(f.coverage->load());
    f.coverage->setLevel(12, 345, DeclaredLevel::solid);
    f.coverage->setLevel(12, 346, DeclaredLevel::notStarted);
    const auto seedBefore = f.coverage->seedFor(12);
    f.coverage->setLevel(12, 345, DeclaredLevel::studiedOnce); // keeps its place
    f.coverage->setLevel(12, 345, DeclaredLevel::solid);
    f.coverage->setLevel(40, 1, std::nullopt); // an empty course entry
    test::waitTask(f.coverage->save());
    EXPECT_EQ(CoverageFixture::onDisk(), R"({"12":{"345":2,"346":0},"40":{}})");
    EXPECT_EQ(f.coverage->markedCount(12), 2);
    EXPECT_EQ(seedBefore, (std::vector<std::pair<qint64, int>>{{345, 2}, {346, 0}}));
    EXPECT_EQ(f.notified, 6); // the load, then each of the five levels set

    // A new instance reads it back; a second load changes nothing and does not notify.
    f.fresh();
    test::waitTask(f.coverage->load());
    CoverageFixture::write(R"({"12":{"1":1}})");
    test::waitTask(f.coverage->load());
    EXPECT_EQ(f.notified, 7);
    EXPECT_EQ(f.coverage->encoded(), R"({"12":{"345":2,"346":0},"40":{}})");
}

TEST(DeclaredCoverage, ALevelSetWhileTheFileIsReadSurvivesIt) {
    CoverageFixture f;
    CoverageFixture::write(R"({"12":{"1":0,"2":1,"3":2},"13":{"5":2}})");
    auto loading = f.coverage->load();
    // The read is on its way (nearly always: on a busy machine it can finish before the next line,
    // and what follows holds either way).
    f.coverage->setLevel(12, 2, DeclaredLevel::solid);
    f.coverage->setLevel(12, 3, std::nullopt);
    f.coverage->setLevel(12, 9, DeclaredLevel::notStarted);
    test::waitTask(f.coverage->whenLoaded());
    ASSERT_TRUE(f.coverage->loaded());
    EXPECT_EQ(f.coverage->levelOf(12, 1), DeclaredLevel::notStarted); // from the file
    EXPECT_EQ(f.coverage->levelOf(12, 2), DeclaredLevel::solid);      // the student's, not the file's
    EXPECT_EQ(f.coverage->levelOf(12, 3), std::nullopt);              // cleared stays cleared
    EXPECT_EQ(f.coverage->levelOf(12, 9), DeclaredLevel::notStarted);
    EXPECT_EQ(f.coverage->levelOf(13, 5), DeclaredLevel::solid);
    // A save asked for during a read waits for it, so nothing in the file is lost either.
    CoverageFixture g;
    CoverageFixture::write(R"({"7":{"70":2}})");
    auto gLoading = g.coverage->load();
    g.coverage->setLevel(8, 80, DeclaredLevel::studiedOnce);
    test::waitTask(g.coverage->save());
    // Which comes first depends on whether the read was still out when the level was set (a read
    // that finishes at once is taken in before it); what matters here is that both are kept.
    EXPECT_EQ(QJsonDocument::fromJson(CoverageFixture::onDisk()).object(),
              QJsonDocument::fromJson(R"({"8":{"80":1},"7":{"70":2}})").object());
}

TEST(DeclaredCoverage, AnUnreadableFileIsKeptAsideBeforeItIsWrittenOver) {
    CoverageFixture f;
    CoverageFixture::write("{\"12\":{\"1\":2},  garbage");
    test::waitTask(f.coverage->load());
    f.coverage->setLevel(12, 4, DeclaredLevel::solid);
    auto first = f.coverage->save();
    auto second = f.coverage->save(); // runs after the first, with what memory holds then
    f.coverage->setLevel(12, 5, DeclaredLevel::studiedOnce);
    test::waitTask(f.coverage->save());
    test::waitTask(std::move(second));
    EXPECT_EQ(CoverageFixture::onDisk(".unreadable"), "{\"12\":{\"1\":2},  garbage");
    EXPECT_EQ(CoverageFixture::onDisk(), R"({"12":{"4":2,"5":1}})");

    // A missing file is no failure: nothing is kept aside.
    CoverageFixture g;
    test::waitTask(g.coverage->load());
    g.coverage->setLevel(1, 1, DeclaredLevel::solid);
    test::waitTask(g.coverage->save());
    EXPECT_EQ(CoverageFixture::onDisk(".unreadable"), "<none>");
}

} // namespace
