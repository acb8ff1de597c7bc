// The preference store (types, prefix, clear, write-through, damaged files) and the key table.
#include "platform/preference_keys.h"
#include "platform/preferences.h"

#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

using namespace quirn;
using quirn::test::TempDir;

namespace {

// A file that cannot be opened reads as empty bytes, so a caller that parses the result as JSON
// gets a parse error rather than a value.
QByteArray storedBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folder too, so tests can plant a file at a nested path before a store opens
// it.
void plant(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(PreferenceStore, TypedValuesSurviveAReopen) {
    TempDir tmp;
    const QString file = tmp.file("p/preferences.json");
    {
        PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
        // Neither the file nor its folder exists yet. That is a normal first run, not a load
        // problem, and the first setter creates both.
        EXPECT_TRUE(s.loadProblem().isEmpty());
        EXPECT_TRUE(s.setBool("b", true));
        EXPECT_TRUE(s.setInt("i", -42));
        EXPECT_TRUE(s.setDouble("d", 2.5));
        EXPECT_TRUE(s.setString("s", QString::fromUtf8("Kavya \xe0\xae\x95")));
        EXPECT_TRUE(s.setStringList("l", {"n1", "n2"}));
    }
    // The first store has gone out of scope, so these values can only come from the file.
    PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
    EXPECT_EQ(s.getBool("b"), true);
    EXPECT_EQ(s.getInt("i"), -42);
    EXPECT_EQ(s.getDouble("d"), 2.5);
    EXPECT_EQ(s.getString("s"), QString::fromUtf8("Kavya \xe0\xae\x95"));
    EXPECT_EQ(s.getStringList("l"), (QStringList{"n1", "n2"}));
    // Keys come back sorted and without the "quirn." prefix, although they were set in the order
    // b, i, d, s, l.
    EXPECT_EQ(s.keys(), (QStringList{"b", "d", "i", "l", "s"}));

    // A value of another type reads as absent; an integer also reads as a double.
    EXPECT_EQ(s.getInt("s"), std::nullopt);
    EXPECT_EQ(s.getString("i"), std::nullopt);
    // The conversion goes one way: 2.5 is not cut down to 2, it reads as absent.
    EXPECT_EQ(s.getInt("d"), std::nullopt);
    EXPECT_EQ(s.getDouble("i"), -42.0);
    EXPECT_EQ(s.getBool("missing"), std::nullopt);
    // JSON has no way to write NaN, so the setter refuses it. Unlike a failed disk write, which
    // leaves the value in memory, this leaves no trace of the key.
    EXPECT_FALSE(s.setDouble("nan", std::nan("")));
    EXPECT_FALSE(s.contains("nan"));

    EXPECT_TRUE(s.remove("b"));
    EXPECT_FALSE(s.contains("b"));
    // A new store reads the file again, which shows that the removal reached the disk and not only
    // the memory of s.
    EXPECT_FALSE(PreferenceStore(file, PreferenceStore::kDefaultPrefix).contains("b"));
}

TEST(PreferenceStore, EverySetterNotifiesEvenWithoutAChange) {
    TempDir tmp;
    PreferenceStore s(tmp.file("preferences.json"), PreferenceStore::kDefaultPrefix);
    QSignalSpy spy(&s, &PreferenceStore::changed);
    s.setInt("pref_accent", 2);
    s.setInt("pref_accent", 2);
    s.remove("pref_accent");
    s.clear();
    // Four signals: two from identical setInt calls, one from remove and one from clear. A
    // listener must not take a signal as proof that a value differs.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toString(), "pref_accent");
    // clear sends one signal with an empty key instead of one per key, so a listener that filters
    // by key has to treat the empty one as "anything may have changed".
    EXPECT_EQ(spy.at(3).at(0).toString(), QString());
}

TEST(PreferenceStore, ValuesSetTogetherAreWrittenTogetherAndEachNotifies) {
    TempDir tmp;
    const QString file = tmp.file("preferences.json");
    {
        PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
        s.setString("sync:nb:etag", "\"v1\"");
        QSignalSpy spy(&s, &PreferenceStore::changed);
        // The signals follow the order of the list, one per value. The timestamp 1700000000123 is
        // far beyond 32 bits (about 2.1 billion), so integers have to be kept as 64-bit through
        // memory and file.
        EXPECT_TRUE(s.setValues({{"sync:nb:etag", "\"v2\""}, {"sync:nb:synced_at", 1700000000123LL}, {"flag", true}}));
        ASSERT_EQ(spy.count(), 3);
        EXPECT_EQ(spy.at(0).at(0).toString(), "sync:nb:etag");
        EXPECT_EQ(spy.at(2).at(0).toString(), "flag");
    }
    PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
    EXPECT_EQ(s.getString("sync:nb:etag"), QString("\"v2\""));
    EXPECT_EQ(s.getInt("sync:nb:synced_at"), 1700000000123LL);
    EXPECT_EQ(s.getBool("flag"), true);

    // A write that fails is reported, and memory holds every value for the rest of the run.
    plant(tmp.file("blocker"), "x");
    // "blocker" is a regular file, so the folder for the preferences can never be made and each
    // write fails.
    PreferenceStore blocked(tmp.file("blocker/preferences.json"), PreferenceStore::kDefaultPrefix);
    EXPECT_FALSE(blocked.setValues({{"a", "x"}, {"b", 2}}));
    EXPECT_FALSE(blocked.lastWriteError().isEmpty());
    EXPECT_EQ(blocked.getString("a"), QString("x"));
    EXPECT_EQ(blocked.getInt("b"), 2);
}

TEST(PreferenceStore, ValuesWrittenBehindAreInMemoryAtOnceAndOnDiskInTheOrderOfTheCalls) {
    TempDir tmp;
    const QString file = tmp.file("preferences.json");
    const auto onDisk = [&] { return nlohmann::json::parse(storedBytes(file).toStdString()); };
    {
        PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
        QSignalSpy spy(&s, &PreferenceStore::changed);
        s.setValuesBehind({{"sync:nb:etag", "\"v1\""}, {"sync:nb:synced_at", 5}});
        // Memory and signals are already up to date when the call returns; only the disk may lag.
        // That is why the flush comes before the file is looked at, as parsing a file not yet
        // written would throw.
        EXPECT_EQ(s.getString("sync:nb:etag"), QString("\"v1\""));
        EXPECT_EQ(spy.count(), 2);
        s.flush();
        EXPECT_EQ(onDisk().at("quirn.sync:nb:etag"), "\"v1\"");

        // A write behind and one through right after it, many times over: the text written behind
        // holds only the first value, and must never land over the later whole file.
        for (int i = 0; i < 200; ++i) {
            s.setValuesBehind({{"behind", i}});
            s.setInt("through", i);
        }
        s.flush();
        // In the last round the text written behind holds behind = 199 but still through = 198. If
        // it landed after the write-through, the file would show 198 for "through", so both
        // numbers have to be 199.
        EXPECT_EQ(onDisk().at("quirn.behind"), 199);
        EXPECT_EQ(onDisk().at("quirn.through"), 199);

        // The last write is behind: the store writes it before it goes.
        s.setInt("through", 1000);
        // No flush follows: the scope ends with writes still pending. The last value is 1000 + 49
        // = 1049, and finding it on disk shows that the destructor finished the work.
        for (int i = 0; i < 50; ++i) s.setValuesBehind({{"behind", 1000 + i}});
    }
    EXPECT_EQ(onDisk().at("quirn.behind"), 1049);
    EXPECT_EQ(onDisk().at("quirn.through"), 1000);
    // Only the preferences file remains, so the many overlapping writes left no temporary file
    // behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"preferences.json"});
}

TEST(PreferenceStore, PrefixSeparatesInstallsAndClearTouchesOnlyItsOwn) {
    TempDir tmp;
    const QString file = tmp.file("preferences.json");
    PreferenceStore real(file, PreferenceStore::kDefaultPrefix);
    real.setString("device_id", "real");
    real.setBool("launched", true);
    // Opened once the other store has done its writing, so it loads the "quirn." keys as well. It
    // does not show them, but has to carry them along each time it rewrites the shared file.
    PreferenceStore test(file, PreferenceStore::kTestPrefix);
    EXPECT_FALSE(test.contains("device_id"));
    test.setString("device_id", "test");
    test.setInt("pref_accent", 3);

    const auto onDisk = nlohmann::json::parse(storedBytes(file).toStdString());
    EXPECT_EQ(onDisk.at("quirn_test.device_id"), "test");
    EXPECT_EQ(onDisk.at("quirn.device_id"), "real");

    EXPECT_TRUE(test.clear());
    EXPECT_TRUE(test.keys().isEmpty());
    // A fresh store is needed here, because "real" would answer from its own memory whatever the
    // clear had done to the file.
    PreferenceStore reopened(file, PreferenceStore::kDefaultPrefix);
    EXPECT_EQ(reopened.getString("device_id"), QString("real"));
    EXPECT_EQ(reopened.getBool("launched"), true);
}

TEST(PreferenceStore, ADamagedFileIsPutAsideAndTheStoreStartsEmpty) {
    struct Row {
        const char* what;
        QByteArray content;
    };
    // Damaged covers more than broken syntax: the list and the bare string are valid JSON, but the
    // top level must be an object. In the last row the text parses except for the bytes 0xFF and
    // 0xFE, which never occur in UTF-8.
    const Row rows[] = {
        {"not JSON", "{\"quirn.pref_accent\": 2,"},
        {"a list", "[1, 2]"},
        {"a bare string", "\"hello\""},
        {"empty file", ""},
        {"broken UTF-8", "{\"quirn.profile_name\": \"\xff\xfe\"}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder per row keeps the ".bad" name free; in a shared one the second row would
        // get a numbered name instead.
        TempDir tmp;
        const QString file = tmp.file("preferences.json");
        plant(file, row.content);
        PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
        EXPECT_FALSE(s.loadProblem().isEmpty());
        EXPECT_TRUE(s.keys().isEmpty());
        EXPECT_EQ(storedBytes(file + ".bad"), row.content);
        // The store is fully usable after the damage: this write makes a new file under the normal
        // name, and the copy put aside must stay byte for byte as it was.
        EXPECT_TRUE(s.setInt("pref_accent", 1));
        EXPECT_EQ(PreferenceStore(file, PreferenceStore::kDefaultPrefix).getInt("pref_accent"), 1);
        EXPECT_EQ(storedBytes(file + ".bad"), row.content);
    }
}

TEST(PreferenceStore, EachDamagedFileIsKeptAsideWithoutReplacingAnEarlierOne) {
    TempDir tmp;
    const QString file = tmp.file("preferences.json");
    const QByteArray first = "{\"quirn.pref_accent\": 2,";
    const QByteArray second = "[\"second\"]";
    plant(file, first);
    { PreferenceStore s(file, PreferenceStore::kDefaultPrefix); }
    plant(file, second);
    PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
    // ".bad" is already taken by the first file, so the second gets ".bad.2". The message names
    // the exact path, so the user can be told where the old settings went.
    EXPECT_TRUE(s.loadProblem().contains(file + ".bad.2"));
    EXPECT_EQ(storedBytes(file + ".bad"), first);
    EXPECT_EQ(storedBytes(file + ".bad.2"), second);
}

// A value nested thousands deep (a damaged or crafted file) is left out; the other settings stay,
// the file as it was is kept aside, and what is written back is compact and small.
TEST(PreferenceStore, AValueNestedTooDeeplyIsLeftOutAndTheRestKept) {
    TempDir tmp;
    const QString file = tmp.file("preferences.json");
    // 20000 opening and 20000 closing brackets: valid JSON, but deep enough to overflow the stack
    // of code that recurses once per level.
    const int depth = 20000;
    QByteArray deep = "{\"quirn.pref_accent\": 3, \"quirn.deep\": ";
    deep += QByteArray(depth, '[') + QByteArray(depth, ']');
    deep += ", \"quirn.launched\": true, \"quirn.fine\": [[1, [2]], {\"k\": [3]}]}";
    plant(file, deep);
    PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
    EXPECT_TRUE(s.loadProblem().contains("deep"));
    EXPECT_FALSE(s.contains("deep"));
    EXPECT_EQ(s.getInt("pref_accent"), 3);
    EXPECT_EQ(s.getBool("launched"), true);
    // "fine" is nested three levels deep and stays, so the limit drops only extreme values and not
    // lists and objects as such.
    EXPECT_TRUE(s.contains("fine"));
    EXPECT_EQ(storedBytes(file + ".bad"), deep);

    ASSERT_TRUE(s.setInt("pref_theme_mode", 2));
    const QByteArray written = storedBytes(file);
    // The deep value alone took 40000 bytes. A result under 200 bytes shows that it was not
    // written back, and the clean reopen below confirms that the file no longer reports a problem.
    EXPECT_LT(written.size(), 200);
    EXPECT_FALSE(written.contains('\n'));
    PreferenceStore reopened(file, PreferenceStore::kDefaultPrefix);
    EXPECT_TRUE(reopened.loadProblem().isEmpty());
    EXPECT_EQ(reopened.getInt("pref_theme_mode"), 2);
    EXPECT_EQ(reopened.getInt("pref_accent"), 3);
}

// Damaged content is put aside and writing goes on, but a path that exists and cannot be read
// makes the write fail instead. The session then runs from memory alone.
TEST(PreferenceStore, AnUnreadableFileIsNeverOverwritten) {
    TempDir tmp;
    const QString file = tmp.file("preferences.json");
    QDir().mkpath(file); // a folder where the file should be: it exists but cannot be read
    PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
    EXPECT_FALSE(s.loadProblem().isEmpty());
    EXPECT_FALSE(s.setBool("launched", true));
    EXPECT_EQ(s.getBool("launched"), true); // memory keeps it for this run
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST(PreferenceStore, AFailedWriteIsReportedAndMemoryKeepsTheValue) {
    TempDir tmp;
    plant(tmp.file("blocker"), "x");
    PreferenceStore s(tmp.file("blocker/preferences.json"), PreferenceStore::kDefaultPrefix);
    EXPECT_FALSE(s.setString("device_id", "abc"));
    EXPECT_FALSE(s.lastWriteError().isEmpty());
    // The caller can go on using the value it just set, but a later start will not find it, so the
    // false result is the only warning that it will be lost.
    EXPECT_EQ(s.getString("device_id"), QString("abc"));
}

TEST(PreferenceStore, UnknownValuesOfTheFileAreKeptOnRewrite) {
    TempDir tmp;
    const QString file = tmp.file("preferences.json");
    // Neither value fits a typed getter: one is an object, the other a null under a foreign
    // prefix. Setting an unrelated key rewrites the whole file, so both must be carried through
    // that rewrite.
    plant(file, R"({"quirn.cadra": {"nested": [1, 2]}, "other.app": null})");
    PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
    EXPECT_TRUE(s.loadProblem().isEmpty());
    s.setBool("launched", true);
    const auto onDisk = nlohmann::json::parse(storedBytes(file).toStdString());
    EXPECT_EQ(onDisk.at("quirn.cadra").at("nested"), nlohmann::json({1, 2}));
    EXPECT_TRUE(onDisk.contains("other.app"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"preferences.json"});
}

// Each value is serialised once per change and the file put together from the pieces: it must
// stay byte for byte the compact dump of the whole object, through changes, removals and a clear.
TEST(PreferenceStore, TheFileIsAlwaysTheWholeObjectWrittenCompactly) {
    TempDir tmp;
    const QString file = tmp.file("preferences.json");
    // The planted text is deliberately not in the store's own form: it has spaces, "é" as an
    // escape and a quote inside a key. The first change has to bring all of it into compact form,
    // with the key's quote still escaped.
    plant(file, "{\"other.app\": {\"k\": [1, \"\\u00e9\"]}, \"quirn.a\\\"quoted\": 2}");
    PreferenceStore s(file, PreferenceStore::kDefaultPrefix);
    // Parsing and dumping again gives the same bytes only if the file has sorted keys, no spaces
    // and the library's own escaping. It says nothing about which values are there, so separate
    // checks look at those.
    const auto wholeDump = [&] {
        const QByteArray text = storedBytes(file);
        return text.toStdString() == nlohmann::json::parse(text.toStdString()).dump();
    };
    // The value is itself JSON text, so its quotes must be escaped inside the file, while the dash
    // stays as plain UTF-8.
    s.setString("lesson_ann_3", QStringLiteral("[{\"p\":[[1,2,3]],\"b\":\"p1\"}] — ink"));
    EXPECT_TRUE(wholeDump());
    s.setInt("count", 4);
    s.setString("lesson_ann_3", QStringLiteral("[]"));
    EXPECT_TRUE(wholeDump());
    EXPECT_EQ(nlohmann::json::parse(storedBytes(file).toStdString()).at("quirn.lesson_ann_3"), "[]");
    s.remove("count");
    EXPECT_TRUE(wholeDump());
    EXPECT_FALSE(nlohmann::json::parse(storedBytes(file).toStdString()).contains("quirn.count"));
    s.clear();
    EXPECT_TRUE(wholeDump());
    // Only the foreign key survives the clear. Its "é" is now the two raw bytes C3 A9 instead of
    // the escape it was planted with.
    EXPECT_EQ(storedBytes(file), QByteArray("{\"other.app\":{\"k\":[1,\"\xc3\xa9\"]}}"));
    s.setBool("launched", true);
    EXPECT_TRUE(wholeDump());
}

TEST(PreferenceKeys, ReadsApplyDefaultsAndClampEnumerations) {
    TempDir tmp;
    PreferenceStore s(tmp.file("preferences.json"), PreferenceStore::kDefaultPrefix);
    struct Row {
        const char* what;
        prefs::EnumKey key;
        std::optional<nlohmann::json> stored;
        int expected;
    };
    // A stored integer outside the range goes to the nearest end: reply mode 5 gives 2 and -3
    // gives 0. A value of the wrong type is neither converted nor clamped but replaced by the
    // default, so both the text "2" and the double 2.0 give 1.
    const Row rows[] = {
        {"reply mode absent: subtitle", prefs::kReplyMode, std::nullopt, 1},
        {"reply mode 5: off", prefs::kReplyMode, 5, 2},
        {"reply mode negative: text", prefs::kReplyMode, -3, 0},
        {"reply mode as text: default", prefs::kReplyMode, "2", 1},
        {"reply mode as double: default", prefs::kReplyMode, 2.0, 1},
        {"accent 7: sky", prefs::kAccent, 7, 4},
        {"accent absent: marigold", prefs::kAccent, std::nullopt, 0},
        {"accent 3: violet", prefs::kAccent, 3, 3},
        {"theme mode -1: system", prefs::kThemeMode, -1, 0},
        {"theme mode huge: dark", prefs::kThemeMode, 9'000'000'000LL, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString key = prefs::keyName(row.key.key);
        // The rows share one store. Without this, "accent absent" would read the 7 left by the row
        // before it and give 4 instead of 0.
        s.remove(key);
        if (row.stored) {
            // Each JSON type goes through its matching setter, because the type is what some rows
            // test: 2.0 sent through setInt would read back as a valid 2.
            if (row.stored->is_number_integer()) s.setInt(key, row.stored->get<qint64>());
            if (row.stored->is_number_float()) s.setDouble(key, row.stored->get<double>());
            if (row.stored->is_string()) s.setString(key, QString::fromStdString(row.stored->get<std::string>()));
        }
        EXPECT_EQ(prefs::read(s, row.key), row.expected);
    }
}

TEST(PreferenceKeys, AFreshStoreAnswersTheDefaults) {
    TempDir tmp;
    PreferenceStore s(tmp.file("preferences.json"), PreferenceStore::kDefaultPrefix);
    EXPECT_EQ(prefs::read(s, prefs::kBrioLanguage), QString("en"));
    EXPECT_EQ(prefs::read(s, prefs::kReplyMode), 1);
    EXPECT_TRUE(prefs::read(s, prefs::kRememberLastPage));
    EXPECT_FALSE(prefs::read(s, prefs::kTouchDrawDefault));
    EXPECT_EQ(prefs::read(s, prefs::kThemeMode), 0);
    EXPECT_EQ(prefs::read(s, prefs::kAccent), 0);
    EXPECT_FALSE(prefs::read(s, prefs::kLaunched));
    EXPECT_FALSE(prefs::read(s, prefs::kOnboarded));
    EXPECT_FALSE(prefs::read(s, prefs::kWakeWord));
    EXPECT_EQ(prefs::read(s, prefs::kAvatar), QString("a"));
    // These three keys have no default, so absent stays visible as nullopt and the caller has to
    // decide what it means.
    EXPECT_EQ(prefs::read(s, prefs::kProfileName), std::nullopt);
    EXPECT_EQ(prefs::read(s, prefs::kDeviceId), std::nullopt);
    EXPECT_EQ(prefs::read(s, prefs::kNotificationsSeen), std::nullopt);

    // The default is true, so this checks that a stored false is not mistaken for an absent value.
    prefs::write(s, prefs::kRememberLastPage, false);
    prefs::write(s, prefs::kBrioLanguage, "ta");
    prefs::write(s, prefs::kNotificationsSeen, {"n-1"});
    EXPECT_FALSE(prefs::read(s, prefs::kRememberLastPage));
    EXPECT_EQ(prefs::read(s, prefs::kBrioLanguage), QString("ta"));
    EXPECT_EQ(prefs::read(s, prefs::kNotificationsSeen), QStringList{"n-1"});
    // Keys kept per item are a fixed stem plus the id: "nb-7" gives "nb_last_page_nb-7" and 12
    // gives "lesson_ann_12". Changing a stem would orphan the values already stored under it.
    EXPECT_EQ(prefs::kNotebookLastPage.keyFor("nb-7"), "nb_last_page_nb-7");
    EXPECT_EQ(prefs::kLessonInk.keyFor(12), "lesson_ann_12");
}

TEST(PreferenceKeys, StructuredValuesAreJsonText) {
    TempDir tmp;
    PreferenceStore s(tmp.file("preferences.json"), PreferenceStore::kDefaultPrefix);
    const QString key = prefs::kLessonInk.keyFor(12);
    EXPECT_EQ(prefs::readJson(s, key), std::nullopt);
    // The innermost braces are a pair that starts with a string, which the JSON library turns into
    // an object member; the result is a list holding one object, [{"s":1}].
    EXPECT_TRUE(prefs::writeJson(s, key, nlohmann::json::array({{{"s", 1}}})));
    EXPECT_EQ(s.getString(key), QString(R"([{"s":1}])"));
    EXPECT_EQ(prefs::readJson(s, key), nlohmann::json::array({{{"s", 1}}}));
    // Cut-off JSON text and a value that is not text both answer nullopt, the same as an absent
    // key, so a caller needs only one fallback path.
    s.setString(key, "[1, 2");
    EXPECT_EQ(prefs::readJson(s, key), std::nullopt);
    s.setInt(key, 3);
    EXPECT_EQ(prefs::readJson(s, key), std::nullopt);
}

TEST(PreferenceKeys, TheTableNamesEveryKeyOnce) {
    std::set<std::string_view> seen;
    for (const auto& row : prefs::kPreferenceTable) {
        // insert reports false for a key already in the set, so a duplicate row fails here and
        // prints its name.
        EXPECT_TRUE(seen.insert(row.key).second) << row.key;
        EXPECT_LE(row.clampMin, row.clampMax);
    }
    // The count is fixed on purpose: adding or removing a preference has to change this number
    // too.
    EXPECT_EQ(prefs::kPreferenceTable.size(), 31u);
    const auto accent = std::find_if(prefs::kPreferenceTable.begin(), prefs::kPreferenceTable.end(),
                                     [](const prefs::PrefRow& r) { return r.key == "pref_accent"; });
    // ASSERT rather than EXPECT, since the next lines dereference the iterator and must not run
    // when the row is missing.
    ASSERT_NE(accent, prefs::kPreferenceTable.end());
    EXPECT_EQ(accent->clampMax, 4);
    // The table holds defaults as text, while reading the same key from a fresh store gives the
    // number 0.
    EXPECT_EQ(accent->fallback, "0");
}
