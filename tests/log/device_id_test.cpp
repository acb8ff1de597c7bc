// The device id: stored once, MAC first, secure random otherwise, and the log context.
#include "log/device_id.h"

#include "log/log.h"
#include "platform/preferences.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace quirn;
using quirn::test::TempDir;

namespace {

// Checks how one id for the device is chosen, kept and added to log records. DeviceId::ensure
// answers from memory if it can, then from the preferences, then from the MAC provider, and
// otherwise makes sixteen random hex digits; a new choice is stored before it counts. The
// remembered id and the log context belong to the whole process, so the fixture resets the id
// around each test and empties the context afterwards.
class DeviceIdTest : public testing::Test {
protected:
    void SetUp() override { DeviceId::resetForTesting(); }
    void TearDown() override {
        DeviceId::resetForTesting();
        Log::setContext(nlohmann::ordered_json::object());
    }
    TempDir tmp;
    QString file() const { return tmp.file("preferences.json"); }
};

// A MAC with its colons never fits this pattern, so a match also shows that the random path was
// taken.
bool isRandomForm(const QString& id) {
    static const QRegularExpression hex("^[0-9a-f]{16}$");
    return hex.match(id).hasMatch();
}

} // namespace

TEST_F(DeviceIdTest, WithoutAMacARandomIdIsStoredAndReadBackOnTheNextStart) {
    QString first;
    {
        // The inner block ends the first store's life, so the second one has to read the id from
        // the file.
        PreferenceStore prefs(file(), PreferenceStore::kDefaultPrefix);
        first = DeviceId::ensure(prefs, [] { return std::optional<QString>(); });
        EXPECT_TRUE(isRandomForm(first)) << first.toStdString();
        EXPECT_EQ(prefs.getString("device_id"), first);
        EXPECT_EQ(DeviceId::cached(), first);
    }
    DeviceId::resetForTesting(); // the next start of the program
    PreferenceStore prefs(file(), PreferenceStore::kDefaultPrefix);
    // Counts calls of a provider that offers a usable MAC; had it been asked, the answer could
    // have differed from the stored id.
    int asked = 0;
    EXPECT_EQ(DeviceId::ensure(prefs,
                               [&] {
                                   ++asked;
                                   return std::optional<QString>("00:11:22:33:44:55");
                               }),
              first);
    EXPECT_EQ(asked, 0); // a stored id is used as is
}

TEST_F(DeviceIdTest, TwoCallsInOneRunAnswerTheSameIdAndWriteOnce) {
    PreferenceStore prefs(file(), PreferenceStore::kDefaultPrefix);
    QSignalSpy writes(&prefs, &PreferenceStore::changed);
    const QString a = DeviceId::ensure(prefs);
    prefs.remove("device_id"); // the second call must not look at the store again
    const QString b = DeviceId::ensure(prefs);
    EXPECT_EQ(a, b);
    // If the second call had stored an id again, the count would be 3.
    EXPECT_EQ(writes.count(), 2); // the first store and the removal above
    EXPECT_FALSE(prefs.contains("device_id"));
}

TEST_F(DeviceIdTest, TheMacIsTheFirstChoiceAndItsFailuresFallBack) {
    struct Row {
        const char* what;
        DeviceId::MacProvider mac;
        std::optional<QString> expected; // none: the random form
    };
    const Row rows[] = {
        {"MAC used unchanged", [] { return std::optional<QString>("A4:5E:60:E8:1B:07"); },
         QString("A4:5E:60:E8:1B:07")},
        {"empty MAC", [] { return std::optional<QString>(""); }, std::nullopt},
        {"no MAC", [] { return std::optional<QString>(); }, std::nullopt},
        {"MAC lookup throws", []() -> std::optional<QString> { throw std::runtime_error("no core"); }, std::nullopt},
        {"no provider", DeviceId::MacProvider(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this reset and the new folder below, each row after the first would get the id
        // remembered or stored by the row before it.
        DeviceId::resetForTesting();
        TempDir dir;
        PreferenceStore prefs(dir.file("preferences.json"), PreferenceStore::kDefaultPrefix);
        const QString id = DeviceId::ensure(prefs, row.mac);
        if (row.expected)
            EXPECT_EQ(id, *row.expected);
        else
            EXPECT_TRUE(isRandomForm(id)) << id.toStdString();
        // Whichever source supplied the id, the same text has to end up in the preferences.
        EXPECT_EQ(prefs.getString("device_id"), id);
    }
}

TEST_F(DeviceIdTest, RandomIdsDiffer) {
    // Sixteen hex digits allow 2^64 values, so equal ids here point to a broken generator, not to
    // chance.
    EXPECT_NE(DeviceId::randomId(), DeviceId::randomId());
    EXPECT_TRUE(isRandomForm(DeviceId::randomId()));
}

TEST_F(DeviceIdTest, EnsureSetsTheLogContext) {
    ScopedLogCapture capture;
    PreferenceStore prefs(file(), PreferenceStore::kDefaultPrefix);
    prefs.setString("device_id", "0123456789abcdef");
    Log::i("Boot", "before");
    EXPECT_EQ(DeviceId::ensure(prefs), "0123456789abcdef");
    Log::i("Boot", "app start");
    ASSERT_EQ(capture.records().size(), 2u);
    // A record keeps the context that was set when it was logged; setting one later does not reach
    // back to it.
    EXPECT_FALSE(capture.records()[0].context.has_value());
    const auto json = capture.records()[1].toJson();
    EXPECT_EQ(json.begin().key(), "dev");
    EXPECT_EQ(json.at("dev"), "0123456789abcdef");
    EXPECT_EQ(json.at("plat"), "windows");
    EXPECT_EQ(DeviceId::platform(), "windows");
}

TEST_F(DeviceIdTest, AFailedStoreWriteReachesTheCaller) {
    QFile blocker(tmp.file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path leads through a plain file as if it were a folder, so the preferences cannot be
    // written there.
    PreferenceStore prefs(tmp.file("blocker/preferences.json"), PreferenceStore::kDefaultPrefix);
    EXPECT_THROW(DeviceId::ensure(prefs), std::runtime_error);
    // The id is not remembered when storing fails; otherwise later calls would hand out an id that
    // the next start could not find.
    EXPECT_EQ(DeviceId::cached(), std::nullopt);
}
