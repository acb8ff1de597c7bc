#pragma once
// A signed-in state against the in-process learning-service fake, on a fake clock, for the exam
// and coach tests.
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_papers.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/wait_task.h"
#include "theme/mock_palette.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QWidget>

namespace quirn::test {

// A window under test stands alone, so it would show on the toolkit's grey; the shell shows it on
// the palette's paper, and so do the pictures.
inline void onPaper(QWidget& window, const MockPalette& palette) {
    QPalette p = window.palette();
    p.setColor(QPalette::Window, palette.paper);
    window.setPalette(p);
}

struct ExamFixture {
    ScopedFakeClock clock;
    FakeCadra fake;
    FakeSecureStorage secure;
    AppState state{secure};
    QStringList lines;
    bool connected = false;
    QStringList controls;

    ExamFixture() {
        state.cadra().baseUrl = QString::fromStdString(fake.endpoint());
        state.cadra().print = [this](const QString& l) { lines << l; };
        state.papers().print = [this](const QString& l) { lines << l; };
        state.papers().brioConnected = [this] { return connected; };
        state.papers().sendControl = [this](const QString& json) { controls << json; };
        state.cadra().native.freshIdToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("idt-good"); };
        state.cadra().native.saveToken = [](const QString&) {};
        state.cadra().native.clearToken = [] {};
        fake.acceptedIdTokens.insert("idt-good");
        state.setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
        state.setCadraToken(QString::fromStdString(fake.mintToken(1'700'000'000 + 3600)));
    }
    // Runs the event loop until `done`, for replies of the fake that take real time; at most 10 s.
    template <typename Done> bool pumpUntil(Done done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    void pump(int turns = 20) {
        for (int i = 0; i < turns; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Opens paper 31 as a tracked mock and loads its questions.
    qint64 openMock(qint64 paper = 31) {
        waitTask(state.papers().openPaper(paper, QStringLiteral("mock")));
        waitTask(state.cadra().loadExamQuestions());
        return state.papers().trackedAttemptId.value_or(-1);
    }
    std::string attemptPath(qint64 id) const { return "/paper-attempts/" + std::to_string(id); }
    FakeCadra::Json lastBody(const std::string& method, const std::string& path) const {
        const auto got = fake.received(method, path);
        return got.empty() ? FakeCadra::Json() : FakeCadra::Json::parse(got.back().body);
    }
};

} // namespace quirn::test
