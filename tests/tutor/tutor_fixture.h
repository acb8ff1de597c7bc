#pragma once
// An AppState initialised against the real native core, on the fake clock, with a simulated tutor
// at QUIRN_TUTOR_URL, a fake microphone and a fake playback engine. Real traffic with the tutor is
// waited for with `until` (which drains the tutor's events directly, without moving fake time);
// product timers move only with `fake.clock.advance`.
#include "bridge/api/auth_api.h"
#include "bridge/api/brio_api.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "sim_tutor/sim_tutor.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "tutor/brio_audio.h"
#include "tutor/clock_wait.h"
#include "tutor/fake_playback_engine.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quirn::test {

class TutorFixture : public ::testing::Test {
protected:
    // `options` for the simulated tutor; `token` stored as the session token before connecting
    // (none: the guest sign-in runs).
    void start(SimTutor::Options options = {}, std::optional<QString> token = QStringLiteral("tok-test")) {
        if (!openRealCore()) GTEST_SKIP() << "the native core was not built";
        tutor = std::make_unique<SimTutor>(options);
        qputenv("QUIRN_TUTOR_URL", QByteArray::fromStdString(tutor->url()));
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return prefs.get(); });
        state->setTutorAudio(&mic, &engine);
        waitTask(state->init(temp.path()));
        native::authClearToken();
        if (token) native::authSaveToken(*token);
        brio().freshGoogleIdToken = []() -> QCoro::Task<QString> { co_return QString(); };
    }

    void TearDown() override {
        if (state) {
            native::brioDisconnect();
            until([&] { return !brio().brioConnected; }, 2000);
        }
        state.reset();
        if (tutor) forgetNativeTutorEvents();
        qunsetenv("QUIRN_TUTOR_URL");
    }

    // The native tutor transport is one per process and answers a disconnect with a disconnected
    // event, later, from its own thread. Left in its queue, that event would reach the next test's
    // state and end its first connect wait as though the tutor had hung up. So: one more disconnect,
    // and its answer and everything before it read and dropped, until the queue has stayed empty a
    // while.
    static void forgetNativeTutorEvents() {
        native::brioDisconnect();
        using Steady = std::chrono::steady_clock;
        const auto end = Steady::now() + std::chrono::seconds(2);
        bool answered = false;
        auto lastEvent = Steady::now();
        while (Steady::now() < end) {
            if (const std::optional<native::BrioEventDto> e = native::brioPollEvent()) {
                answered = answered || std::holds_alternative<native::BrioDisconnected>(e->value);
                lastEvent = Steady::now();
            } else if (answered && Steady::now() - lastEvent > std::chrono::milliseconds(100)) {
                return;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    AppStateBrio& brio() { return state->brio(); }
    AppStateBrioEvents& events() { return state->brioEvents(); }

    // Drains tutor events and runs Qt's queue until `done` or `limitMs` of real time passed.
    template <class F> bool until(F done, int limitMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            QCoreApplication::processEvents();
            events().drainBrioEvents();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Lets traffic settle for a short real while (for checking that nothing more arrives).
    void settle(int ms = 150) {
        until([] { return false; }, ms);
    }

    // The messages the tutor received as (type, detail): control messages by their "type", context
    // packets by theirs, others by their own type.
    std::vector<std::string> tutorLog() const {
        std::vector<std::string> out;
        for (const nlohmann::json& m : tutor->received()) {
            const std::string type = m.value("type", std::string());
            std::string detail;
            if (type == "control" || type == "context") {
                const auto inner = nlohmann::json::parse(m.value(type == "control" ? "message" : "json", std::string()),
                                                         nullptr, false);
                if (inner.is_object()) detail = inner.value("type", std::string());
            }
            out.push_back(detail.empty() ? type : type + " " + detail);
        }
        return out;
    }

    ScopedFakeClock fake;
    TempDir temp;
    FakeSecureStorage secure;
    FakeAudioRecording mic;
    FakePlaybackEngine engine;
    std::unique_ptr<SimTutor> tutor;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
};

// Starts a task and keeps it; `done()` tells whether it finished.
template <class T> struct Started {
    explicit Started(QCoro::Task<T>&& t) : task(std::move(t)) {}
    bool done() const { return task.isReady(); }
    QCoro::Task<T> task;
};

} // namespace quirn::test
