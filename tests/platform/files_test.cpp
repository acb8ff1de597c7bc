// File helpers: what each answers on failure, folder creation, atomic replacement, listings.
#include "platform/files.h"

#include "env_guard.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using namespace quirn;
using quirn::test::TempDir;
using quirn::test::waitTask;

namespace {

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed ASSERT returns from this helper only; the calling test carries on, so its own
    // checks then fail as well.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(FileHelpers, ReadsAnswerNoneOnEveryFailure) {
    TempDir tmp;
    // A lone 0xE9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that never
    // follows. The same file must therefore fail as text and still succeed as bytes.
    put(tmp.file("latin1.txt"), QByteArray("caf\xe9"));
    put(tmp.file("good.txt"), QByteArray("ol\xc3\xa1"));
    QDir().mkpath(tmp.file("folder"));

    struct Row {
        const char* what;
        QString path;
        bool textExpected;
        bool bytesExpected;
    };
    const Row rows[] = {
        {"missing file", tmp.file("nope.txt"), false, false},
        {"a folder", tmp.file("folder"), false, false},
        {"bad UTF-8", tmp.file("latin1.txt"), false, true},
        {"good UTF-8", tmp.file("good.txt"), true, true},
        {"empty path", QString(), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto text = waitTask(readFileString(row.path));
        const auto bytes = waitTask(readFileBytes(row.path));
        EXPECT_EQ(text.has_value(), row.textExpected);
        EXPECT_EQ(bytes.has_value(), row.bytesExpected);
        // The blocking reader must agree with the coroutine on each row, so a change to the
        // failure rules has to reach both.
        EXPECT_EQ(readFileStringNow(row.path).has_value(), row.textExpected);
    }
    EXPECT_EQ(waitTask(readFileString(tmp.file("good.txt"))), QString::fromUtf8("ol\xc3\xa1"));
}

TEST(FileHelpers, WritesAndAppendsLetFailuresThrough) {
    TempDir tmp;
    put(tmp.file("plain"), "x");
    QDir().mkpath(tmp.file("folder"));
    struct Row {
        const char* what;
        QString path;
    };
    // The first row blocks creation of the parent folder, because "plain" is a regular file. The
    // second has a usable parent but a folder where the file should go. Between them they fail at
    // different stages of a write.
    const Row rows[] = {
        {"parent is a file", tmp.file("plain/child.txt")},
        {"target is a folder", tmp.file("folder")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_THROW(waitTask(writeFileString(row.path, "a")), FileError);
        EXPECT_THROW(waitTask(writeFileBytes(row.path, "a")), FileError);
        EXPECT_THROW(waitTask(appendFileString(row.path, "a")), FileError);
        EXPECT_THROW(waitTask(appendFileBytes(row.path, "a")), FileError);
        EXPECT_THROW(writeFileStringNow(row.path, "a"), FileError);
    }
    // Ten failed calls later the blocking file still holds its one byte, so a failure neither
    // truncates it nor swaps it for a folder.
    EXPECT_EQ(contentOf(tmp.file("plain")), "x");
    EXPECT_TRUE(QFileInfo(tmp.file("folder")).isDir());
}

TEST(FileHelpers, DeleteIgnoresEveryFailureAndSparesFolders) {
    TempDir tmp;
    put(tmp.file("a.txt"), "a");
    QDir().mkpath(tmp.file("keep/inner"));
    EXPECT_NO_THROW(waitTask(deleteFile(tmp.file("missing"))));
    // "keep" is a folder with another inside it. The call must stay silent and leave both, which
    // the last line checks through "keep/inner".
    EXPECT_NO_THROW(waitTask(deleteFile(tmp.file("keep"))));
    EXPECT_NO_THROW(waitTask(deleteFile(QString())));
    waitTask(deleteFile(tmp.file("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("a.txt")));
    EXPECT_TRUE(QFileInfo(tmp.file("keep/inner")).isDir());
}

TEST(FileHelpers, WritesCreateFoldersAndReplaceWholeFiles) {
    TempDir tmp;
    const QString path = tmp.file("new/deeper/notes.txt");
    waitTask(writeFileString(path, QString::fromUtf8("first and longer \xe2\x9c\x93")));
    EXPECT_EQ(contentOf(path), QByteArray("first and longer \xe2\x9c\x93"));
    // The second text is shorter on purpose: writing it over the old bytes without truncating
    // would leave "short" followed by the tail of the first text.
    waitTask(writeFileString(path, "short"));
    EXPECT_EQ(contentOf(path), "short");
    // The replacement went through a temporary file that is gone now.
    EXPECT_EQ(QDir(tmp.file("new/deeper")).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});

    const QString bin = tmp.file("other/blob.bin");
    // The length is given because the data starts with a zero byte; measured as a C string it
    // would come out empty.
    const QByteArray bytes("\x00\x01\xff", 3);
    waitTask(writeFileBytes(bin, bytes));
    EXPECT_EQ(contentOf(bin), bytes);
}

TEST(FileHelpers, AppendsCreateTheFileAndExtendIt) {
    TempDir tmp;
    const QString path = tmp.file("log/lines.txt");
    // Neither the "log" folder nor the file exists yet, so this first append has to make both. The
    // next two calls mix the text, byte and blocking variants on the same file to show that they
    // extend it alike.
    waitTask(appendFileString(path, "one\n"));
    waitTask(appendFileBytes(path, "two\n"));
    appendFileStringNow(path, "three\n");
    EXPECT_EQ(contentOf(path), "one\ntwo\nthree\n");
}

TEST(FileHelpers, ListDirFilesKeepsPlainJsonFilesSortedByText) {
    TempDir tmp;
    for (const char* name : {"b.json", "a.json", "C.json", "x.JSON", "notes.txt", "a.json.bak", ".json"})
        put(tmp.file(name), "{}");
    QDir().mkpath(tmp.file("folder.json"));
    put(tmp.file("folder.json/inner.json"), "{}");

    const QString d = tmp.path();
    // The order goes by character code: '.' (0x2E), 'C' (0x43), 'a' (0x61), 'b' (0x62). "x.JSON"
    // is missing because the suffix match is case-sensitive, "a.json.bak" because it only contains
    // the suffix, and "folder.json" because it is a folder, whose inner file is not listed either.
    const QStringList expected{d + "/.json", d + "/C.json", d + "/a.json", d + "/b.json"};
    EXPECT_EQ(waitTask(listDirFiles(d)), expected);
    EXPECT_EQ(listDirFilesNow(d + "/"), expected); // a trailing slash gives the same paths

    EXPECT_TRUE(waitTask(listDirFiles(tmp.file("missing"))).isEmpty());
    // A path that names a file answers with an empty list, just like a missing folder, so callers
    // cannot tell these cases apart from the result.
    EXPECT_TRUE(waitTask(listDirFiles(tmp.file("notes.txt"))).isEmpty());
    EXPECT_TRUE(waitTask(listDirFiles(QString())).isEmpty());
}

TEST(FileHelpers, EnvVarReturnsEmptyValuesUnchanged) {
    test::EnvGuard env;
    env.unset("QUIRN_TEST_VAR");
    EXPECT_EQ(envVar("QUIRN_TEST_VAR"), std::nullopt);
    env.set("QUIRN_TEST_VAR", "");
    // This passes only if the optional holds a value: an empty QString is not equal to nullopt, so
    // set-but-empty stays distinct from unset.
    EXPECT_EQ(envVar("QUIRN_TEST_VAR"), QString());
    env.set("QUIRN_TEST_VAR", "/tmp/wake");
    EXPECT_EQ(envVar("QUIRN_TEST_VAR"), QString("/tmp/wake"));
}

TEST(FileHelpers, SaveBytesAsWritesOnlyWhenAPlaceWasChosen) {
    TempDir tmp;
    QString askedTitle, askedName;
    std::optional<QString> answer;
    setSaveDialog([&](QString title, QString name) -> QCoro::Task<std::optional<QString>> {
        askedTitle = title;
        askedName = name;
        std::optional<QString> reply = answer;
        co_return reply;
    });

    // "answer" is still nullopt here, which plays the part of a dismissed dialog: the result is
    // nullopt and the folder stays empty.
    EXPECT_EQ(waitTask(saveBytesAs("%PDF", "Save Maths as PDF", "Maths.pdf")), std::nullopt);
    EXPECT_EQ(askedTitle, "Save Maths as PDF");
    EXPECT_EQ(askedName, "Maths.pdf");
    EXPECT_TRUE(QDir(tmp.path()).isEmpty());

    answer = tmp.file("out/Maths.pdf");
    // The "out" folder does not exist until this save, so the write creates it. The returned path
    // is the one the dialog gave, not the suggested name.
    EXPECT_EQ(waitTask(saveBytesAs("%PDF-1.7", "Save Maths as PDF", "Maths.pdf")), answer);
    EXPECT_EQ(contentOf(*answer), "%PDF-1.7");

    answer = tmp.file("out"); // a folder: the write fails and the caller hears of it
    EXPECT_THROW(waitTask(saveBytesAs("%PDF", "t", "n.pdf")), FileError);
    // The installed handler captures this test's locals by reference, so it must be removed before
    // they go out of scope.
    setSaveDialog(nullptr);
}
