#pragma once
// One signed-in student against the in-process learning-service fake, a fake clock, and a host
// for one planning window offscreen at a given width; the calendar and file dialogs answer what
// the test sets.
#include "desk/planning/planning_window.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "ui/desk_dialogs.h"
#include "ui/shared_views.h"

#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "support/wait_task.h"
#include "support/wrapped_text.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

namespace quirn::test {

struct PlanningFixture {
    ScopedFakeClock clock; // wall time 1'700'000'000'000
    FakeCadra fake;
    FakeSecureStorage secure;
    AppState state{secure};
    AppStateCadra& cadra = state.cadra();
    std::optional<QDate> nextDay;
    std::optional<QString> nextFile;
    int dayPicks = 0;
    DayRange lastRange;

    explicit PlanningFixture(bool signedIn = true) {
        cadra.baseUrl = QString::fromStdString(fake.endpoint());
        cadra.print = [](const QString&) {};
        fake.acceptedIdTokens.insert("idt-good");
        fake.tokenExp = [] { return int64_t(1'700'000'000 + 3600); };
        cadra.native.freshIdToken = [signedIn]() -> QCoro::Task<QString> {
            if (!signedIn) throw std::runtime_error("no Google user is signed in");
            co_return QStringLiteral("idt-good");
        };
        cadra.native.saveToken = [](const QString&) {};
        cadra.native.clearToken = [] {};
        if (signedIn)
            state.setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
        setDayPicker([this](QWidget*, const DayRange& range) {
            ++dayPicks;
            lastRange = range;
            return nextDay;
        });
        setFilePicker([this](QWidget*, const QString&, const QStringList&) { return nextFile; });
        // A signed-in student holds a service token before any window opens (loads without a
        // gate of their own, such as the week review's, rely on it).
        if (signedIn) waitTask(cadra.ensureCadraAuth());
    }
    // The week of 14 December 2026 as the service reviews it, whatever today is: a week with
    // something in every box (a topic gone stale, one got solid, one sure and wrong), for checks of
    // how the window draws a review rather than of what the service works out.
    void pinWeekReview() {
        fake.setState("weekReviews", FakeCadra::Json::parse(R"({"1": {"weekOf": "2026-12-14",
            "weekEnd": "2026-12-20", "plannedTopics": 4, "doneTopics": 3, "plannedMins": 420, "plannedDays": 6,
            "activeDays": 5, "observation": "You kept going on five days out of six.", "observationTone": "good",
            "bySubject": [{"subject": "Physics", "planned": 2, "done": 2},
                          {"subject": "Biology", "planned": 2, "done": 1}],
            "wentStale": [{"topicId": 503, "title": "The cell", "subject": "Biology"}],
            "gotSolid": [{"topicId": 501, "title": "Motion in a straight line", "subject": "Physics"}],
            "notes": [{"date": "2026-12-15", "stuck": "graphs", "slipped": "", "effort": 3}],
            "sureAndWrong": [{"topicId": 502, "title": "Laws of motion", "subject": "Physics"}],
            "unsureAndRight": [], "suggestedInstruction": "Give me more time on Biology next week.",
            "partialWeek": true, "empty": false}})"));
    }
    ~PlanningFixture() {
        setDayPicker(nullptr);
        setFilePicker(nullptr);
    }

    // Lets queued refreshes and replies land until `done` holds (or a few seconds pass).
    template <typename F> bool settle(F done) {
        for (int i = 0; i < 400; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done()) {
                QApplication::processEvents();
                QApplication::processEvents();
                return true;
            }
            QTest::qWait(5);
        }
        return false;
    }
    bool goalsLoaded() {
        auto loading = cadra.loadGoals();
        return settle([this] { return cadra.goalsLoaded && !cadra.goalsLoading; });
    }
    void turn() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    template <typename W> std::unique_ptr<QWidget> host(W* window, PalettePtr palette, int width, int height = 900) {
        auto h = std::make_unique<QWidget>();
        h->setAutoFillBackground(true);
        QPalette bg = h->palette();
        bg.setColor(QPalette::Window, palette->paper);
        h->setPalette(bg);
        h->resize(width, height);
        window->setParent(h.get());
        window->resize(width, height);
        h->show();
        turn();
        return h;
    }

    static nlohmann::ordered_json body(const FakeCadra::Request& r) { return nlohmann::ordered_json::parse(r.body); }
};

inline void tapWidget(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

template <typename T = QWidget> T* named(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

inline const char* shade(Brightness b) {
    return b == Brightness::dark ? "dark" : "light";
}

} // namespace quirn::test
