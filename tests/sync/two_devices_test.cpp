// Two devices of one student, each a process of its own (the native core holds one library per
// process) with its own application state, data folder, preferences and credential store, meeting
// only at the loopback fake of the sync service that this process runs:
// - A holds the master key and backs a notebook up; B pairs (the student confirms the words on both
//   screens), takes the key and imports the notebook;
// - both write on the same pages apart, each rubs out different ink, and A deletes a page B writes on;
// - syncing asks "which version of this page?" and "keep this page?"; once the student has answered
//   on one device, both hold the same notebook: every stroke of either side, the chosen erasures,
//   and nothing left to ask;
// - the service never held the notebook's name or a notebook file it could read.
//
// This process drives each device through a line protocol on its standard input; the device answers
// on its standard output with lines that begin "@reply ".
#include "bridge/api/storage_api.h"
#include "ink/ink_types.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "state/app_state_strokes.h"
#include "state/app_state_sync.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_sync_service/fake_sync_service.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "sync/pairing_controller.h"
#include "sync/sync_engine.h"
#include "sync/sync_engine_test_access.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace quirn {
namespace {

using test::waitTask;

constexpr char kReply[] = "@reply ";
constexpr char kAccount[] = "student-token-1";
constexpr char kNotebookName[] = "Chemistry — Year 11 revision";

// Ink of a device is told apart by a tag in its colour's low byte.
Argb colourOf(int tag) {
    return 0xFF204000u | Argb(tag & 0xFF);
}
int tagOf(Argb colour) {
    return int(colour & 0xFF);
}

// --- one device ---------------------------------------------------------------------------------

class ChildDevice {
public:
    ChildDevice(const QString& folder, const QString& endpoint) : folder_(folder) {
        QDir().mkpath(folder + "/data");
        prefs_ = std::make_unique<PreferenceStore>(folder + "/prefs.json", QStringLiteral("quirn_test."));
        state_ = std::make_unique<AppState>(secure_);
        state_->setPreferenceSource([this] { return prefs_.get(); });
        state_->cadra().baseUrl = endpoint;
        waitTask(state_->init(folder + "/data"));
        waitTask(state_->library().openLibrary(folder + "/data"));
        state_->setCadraToken(QString::fromLatin1(kAccount));
        SyncEngineTestAccess::enable(engine());
    }
    ~ChildDevice() { native::storageClose(); }

    // One command line; its answer.
    std::string run(const QStringList& words) {
        const QString verb = words.value(0);
        const auto arg = [&](int i) { return words.value(i); };
        if (verb == "rename") {
            waitTask(library().renameNotebook(openId(), words.mid(1).join(' ')));
            return "ok";
        }
        if (verb == "adopt") {
            waitTask(state_->keyManager().adopt(QByteArray::fromHex(arg(1).toLatin1())));
            return "ok";
        }
        if (verb == "upload") {
            settleUploads(); // one its debounce started runs to its end first
            waitTask(engine().syncNow(openId()));
            return statusName(engine().statusFor(openId()));
        }
        if (verb == "join") {
            const PairingHandshake hand = waitTask(pairing().startPairing(QStringLiteral("quirn on Windows")));
            return (hand.code + ' ' + hand.words).toStdString();
        }
        if (verb == "approve") {
            const PairingApproval approval = waitTask(pairing().lookUpCode(arg(1)));
            waitTask(pairing().approvePairing(approval));
            return approval.words.toStdString();
        }
        if (verb == "words") return waitTask(pairing().ownWords()).toStdString();
        if (verb == "collect") {
            // Poll ticks until the holder's key has come.
            for (int tick = 0; tick < 10 && !pairing().offer(); ++tick) {
                clock_.clock.advance(PairingController::kPollMs);
                QElapsedTimer t;
                t.start();
                while ((pairing().collecting() || t.elapsed() < 20) && t.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            return pairing().offer() ? pairing().offer()->words.toStdString() : "none";
        }
        if (verb == "confirm") {
            const bool adopted = waitTask(pairing().confirmOffer());
            // Pairing re-evaluates sync, which the product keeps off; this device syncs on.
            SyncEngineTestAccess::enable(engine());
            return adopted ? "adopted" : "refused: " + pairing().problem().toStdString();
        }
        if (verb == "catchup") {
            waitTask(engine().catchUp());
            QStringList names;
            for (const auto& nb : library().notebooks) names << nb.name;
            return names.join('|').toStdString();
        }
        if (verb == "open") {
            const QString name = words.mid(1).join(' ');
            for (const auto& nb : library().notebooks)
                if (nb.name == name) {
                    waitTask(library().openNotebook(nb));
                    return openId().toStdString();
                }
            return "no such notebook";
        }
        if (verb == "advance") {
            clock_.clock.advance(arg(1).toLongLong());
            settleUploads();
            return "ok";
        }
        if (verb == "addpage") {
            waitTask(state_->pages().addPage());
            changed();
            return std::to_string(state_->pageCount);
        }
        if (verb == "write") { // write <page> <tag>...
            const int page = arg(1).toInt();
            waitTask(state_->pages().loadPage(page));
            for (int i = 2; i < words.size(); ++i) {
                const int tag = words[i].toInt();
                std::vector<SP> points;
                for (int p = 0; p < 10; ++p) points.push_back(SP{60.0 + 9 * p + tag, 80.0 + 11 * tag, 0.6});
                state_->strokes().addCommittedStroke(
                    page, CommittedStroke::make(std::move(points), colourOf(tag), BrushTool::pen, 1.0));
            }
            changed();
            return "ok";
        }
        if (verb == "erase") { // erase <page> <tag>: the stroke eraser on the stroke of that tag
            const int page = arg(1).toInt();
            waitTask(state_->pages().loadPage(page));
            const StrokeList list = state_->strokes().strokes(page);
            for (int i = 0; list && i < int(list->size()); ++i)
                if (tagOf((*list)[i]->color()) == arg(2).toInt()) {
                    const int at[] = {i};
                    state_->strokes().removeStrokesAt(page, at);
                    changed();
                    return "ok";
                }
            return "no such stroke";
        }
        if (verb == "deletepage") {
            waitTask(state_->pages().deletePage(arg(1).toInt()));
            changed();
            return std::to_string(state_->pageCount);
        }
        if (verb == "decisions") { // kind:pageId:first device:second device, ";" between them
            waitTask(library().refreshPendingDecisions());
            QStringList out;
            for (const auto& d : library().pendingPageDecisions)
                out << (d.kind == native::PendingDecisionKind::erasuresDisagree ? QStringLiteral("erasuresDisagree:")
                                                                                : QStringLiteral("pageDeleted:")) +
                           d.pageId + ':' + d.firstDevice + ':' + d.secondDevice;
            return out.isEmpty() ? "none" : out.join(';').toStdString();
        }
        if (verb == "settle") {
            // "keep": the first device's version (or the page); "other": the second's.
            waitTask(library().resolvePageDecision(arg(1), arg(2) == "keep"));
            return "ok";
        }
        if (verb == "dump") return dump();
        if (verb == "shown") { // the ink tags the canvas holds for a page (loaded when it is not), sorted
            waitTask(state_->pages().loadPage(arg(1).toInt()));
            const StrokeList list = state_->strokes().strokes(arg(1).toInt());
            std::vector<int> tags;
            for (int i = 0; list && i < int(list->size()); ++i) tags.push_back(tagOf((*list)[i]->color()));
            std::sort(tags.begin(), tags.end());
            QStringList t;
            for (int tag : tags) t << QString::number(tag);
            return t.join(',').toStdString();
        }
        return "unknown command " + verb.toStdString();
    }

private:
    AppStateLibrary& library() { return state_->library(); }
    SyncEngine& engine() { return *state_->sync().engine(); }
    PairingController& pairing() { return *state_->sync().pairing(); }
    QString openId() const { return state_->library().currentNotebook->id; }
    void settleUploads() {
        QElapsedTimer t;
        t.start();
        while (!SyncEngineTestAccess::idle(engine()) && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void changed() {
        waitTask(state_->strokes().settle());
        state_->markDocumentChanged();
    }
    static std::string statusName(SyncStatus s) {
        switch (s) {
        case SyncStatus::localOnly:
            return "localOnly";
        case SyncStatus::synced:
            return "synced";
        case SyncStatus::dirty:
            return "dirty";
        case SyncStatus::syncing:
            return "syncing";
        case SyncStatus::conflict:
            return "conflict";
        case SyncStatus::failed:
            return "failed";
        case SyncStatus::tooLarge:
            return "tooLarge";
        }
        return "?";
    }
    // The open notebook as the store holds it: each page's ink tags, sorted, pages in order.
    std::string dump() {
        waitTask(state_->strokes().settle());
        waitTask(library().reloadOpenDocument());
        QStringList out;
        for (int p = 0; p < state_->pageCount; ++p) {
            std::vector<int> tags;
            for (const native::RawStrokeDto& s : waitTask(native::storageLoadStrokes(quint32(p))))
                tags.push_back(tagOf(Argb(0xFF000000u | (s.colorR << 16) | (s.colorG << 8) | s.colorB)));
            std::sort(tags.begin(), tags.end());
            QStringList t;
            for (int tag : tags) t << QString::number(tag);
            out << t.join(',');
        }
        return out.join('|').toStdString();
    }

    QString folder_;
    test::ScopedFakeClock clock_;
    test::FakeSecureStorage secure_;
    std::unique_ptr<PreferenceStore> prefs_;
    std::unique_ptr<AppState> state_;
};

// The device's side: started by the test below with its folder and the service's address.
TEST(TwoDevicesChild, Device) {
    const QString folder = qEnvironmentVariable("QUIRN_SYNC_DEVICE_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "runs in the processes that TwoDevices starts";
    ASSERT_TRUE(test::openRealCore());
    ChildDevice device(folder, qEnvironmentVariable("QUIRN_SYNC_DEVICE_ENDPOINT"));
    std::cout << kReply << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "quit") break;
        std::string answer;
        try {
            answer = device.run(QString::fromStdString(line).split(' ', Qt::SkipEmptyParts));
        } catch (const std::exception& e) {
            answer = std::string("failed: ") + e.what();
        }
        std::cout << kReply << answer << std::endl;
    }
}

// --- the test, driving both -----------------------------------------------------------------------

class DeviceProcess {
public:
    DeviceProcess(const QString& name, const QString& folder, const std::string& endpoint) : name_(name) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUIRN_SYNC_DEVICE_DIR", folder);
        env.insert("QUIRN_SYNC_DEVICE_ENDPOINT", QString::fromStdString(endpoint));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TwoDevicesChild.Device"});
        ready_ = process_.waitForStarted(10000) && answer() == "ready";
    }
    ~DeviceProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.write("quit\n");
        if (!process_.waitForFinished(20000)) process_.kill();
    }
    bool ready() const { return ready_; }

    // Sends one command and waits for its answer.
    std::string operator()(const std::string& command) {
        process_.write((command + "\n").c_str());
        const std::string got = answer();
        log_ += name_.toStdString() + "> " + command + " = " + got + "\n";
        return got;
    }
    const std::string& log() const { return log_; }
    std::string errors() { return process_.readAllStandardError().right(4000).toStdString(); }

private:
    std::string answer() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith(kReply)) return line.mid(int(sizeof(kReply)) - 1).toStdString();
            }
            if (process_.state() == QProcess::NotRunning) return "the device process ended";
            process_.waitForReadyRead(100);
        }
        return "no answer";
    }

    QString name_;
    QProcess process_;
    bool ready_ = false;
    std::string log_;
};

// The kinds of the decisions a device asks for, sorted; "none" when it asks nothing.
std::string kindsOf(const std::string& decisions) {
    if (decisions == "none") return decisions;
    QStringList kinds;
    for (const QString& d : QString::fromStdString(decisions).split(';')) kinds << d.section(':', 0, 0);
    kinds.sort();
    return kinds.join(' ').toStdString();
}
std::string pageIdOf(const std::string& decisions, const std::string& kind) {
    for (const QString& d : QString::fromStdString(decisions).split(';'))
        if (d.section(':', 0, 0).toStdString() == kind) return d.section(':', 1, 1).toStdString();
    return {};
}

TEST(TwoDevices, WriteApartThenSettleOnceAndBothHoldTheSameNotebook) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::TempDir temp;
    test::FakeSyncService fake;
    DeviceProcess a("A", temp.file("a"), fake.endpoint());
    DeviceProcess b("B", temp.file("b"), fake.endpoint());
    ASSERT_TRUE(a.ready()) << a.errors();
    ASSERT_TRUE(b.ready()) << b.errors();
    const auto trail = [&] { return "\n" + a.log() + b.log(); };

    // A holds the account's key and backs up a notebook of two pages (ink 1-4, and 5-6).
    ASSERT_EQ(a("adopt " + std::string(64, '7')), "ok");
    ASSERT_EQ(a(std::string("rename ") + kNotebookName), "ok");
    ASSERT_EQ(a("write 0 1 2 3 4"), "ok");
    ASSERT_EQ(a("addpage"), "2");
    ASSERT_EQ(a("write 1 5 6"), "ok");
    ASSERT_EQ(a("upload"), "synced") << trail();

    // B joins with the code it shows; each device shows the other's safety words, the student
    // sees that they match and confirms on B, which takes the key and imports the notebook.
    const std::string joined = b("join");
    const std::string code = joined.substr(0, joined.find(' '));
    ASSERT_EQ(code.size(), 6u) << trail();
    EXPECT_EQ(a("approve " + code), joined.substr(code.size() + 1)) << trail();
    EXPECT_EQ(b("collect"), a("words")) << trail();
    ASSERT_EQ(b("confirm"), "adopted") << trail();
    EXPECT_NE(b("catchup").find(kNotebookName), std::string::npos) << trail();
    ASSERT_NE(b(std::string("open ") + kNotebookName), "no such notebook");
    ASSERT_EQ(b("dump"), "1,2,3,4|5,6") << trail();

    // Apart: both write on both pages; A rubs out 1 and B rubs out 2; A deletes the second page,
    // and B writes on it later.
    ASSERT_EQ(a("advance 10000"), "ok");
    ASSERT_EQ(a("write 0 11"), "ok");
    ASSERT_EQ(a("write 1 12"), "ok");
    ASSERT_EQ(a("erase 0 1"), "ok");
    ASSERT_EQ(a("deletepage 1"), "1");
    ASSERT_EQ(b("advance 60000"), "ok");
    ASSERT_EQ(b("write 0 21"), "ok");
    ASSERT_EQ(b("erase 0 2"), "ok");
    ASSERT_EQ(b("write 1 22"), "ok");

    // Syncing: A first, then B meets A's copy, then A meets the merged one. Both lots of ink of the
    // first page stay for now on both, and the deleted page is back with the ink B wrote on it.
    ASSERT_EQ(a("upload"), "synced") << trail();
    ASSERT_EQ(b("upload"), "synced") << trail();
    ASSERT_EQ(a("upload"), "synced") << trail();
    const std::string asked = b("decisions");
    EXPECT_EQ(kindsOf(asked), "erasuresDisagree pageDeleted") << trail();
    EXPECT_EQ(kindsOf(a("decisions")), kindsOf(asked)) << trail();
    EXPECT_EQ(a("dump"), "1,2,3,4,11,21|5,6,12,22") << trail();
    EXPECT_EQ(b("dump"), "1,2,3,4,11,21|5,6,12,22") << trail();

    ASSERT_EQ(b("shown 0"), "1,2,3,4,11,21");

    // The student answers on B only: A's version of the first page (1 rubbed out), and the page kept.
    ASSERT_EQ(b("settle " + pageIdOf(asked, "erasuresDisagree") + " other"), "ok");
    ASSERT_EQ(b("settle " + pageIdOf(asked, "pageDeleted") + " keep"), "ok");
    EXPECT_EQ(b("shown 0"), "2,3,4,11,21") << "the canvas still shows the ink rubbed out";
    ASSERT_EQ(b("upload"), "synced") << trail();
    ASSERT_EQ(a("upload"), "synced") << trail();

    // One notebook on both: every stroke of either side but the rubbed-out 1, and nothing to ask.
    EXPECT_EQ(a("dump"), "2,3,4,11,21|5,6,12,22") << trail();
    EXPECT_EQ(b("dump"), a("dump")) << trail();
    EXPECT_EQ(a("decisions"), "none") << trail();
    EXPECT_EQ(b("decisions"), "none") << trail();

    // The service held only what it cannot read.
    const std::string sqliteHeader("SQLite format 3\0", 16);
    const std::string name = kNotebookName;
    const auto rows = fake.notebooks(kAccount);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows)
        for (const std::string* held : {&row.ciphertext, &row.encryptedMeta, &row.wrappedDek}) {
            EXPECT_EQ(held->find(sqliteHeader), std::string::npos);
            EXPECT_EQ(held->find(name), std::string::npos);
        }
    for (const auto& request : fake.received()) {
        EXPECT_EQ(request.body.find(sqliteHeader), std::string::npos) << request.method << ' ' << request.path;
        EXPECT_EQ(request.body.find(name), std::string::npos) << request.method << ' ' << request.path;
        EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kAccount);
    }
}

} // namespace
} // namespace quirn
