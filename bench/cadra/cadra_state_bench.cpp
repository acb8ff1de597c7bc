// A 200-topic syllabus from the loopback fake into AppState (goal: under 5 ms a load): the
// request over a kept-alive connection, the reply read into its model and the notifications.
// The course is resolved once before timing, as it is after the first load of a run.
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_services/fake_services.h"
#include "support/wait_task.h"

#include <benchmark/benchmark.h>

namespace {

using quirn::test::FakeCadra;

FakeCadra::Json bigSyllabus(int topics) {
    FakeCadra::Json subjects = FakeCadra::Json::array();
    const int perSubject = topics / 5;
    for (int s = 0; s < 5; ++s) {
        FakeCadra::Json list = FakeCadra::Json::array();
        for (int t = 0; t < perSubject; ++t) {
            const int id = 10'000 + s * perSubject + t;
            list.push_back({{"id", id},
                            {"title", "Topic " + std::to_string(id) + ": forces, motion and energy"},
                            {"type", "lesson"},
                            {"position", t + 1},
                            {"completed", t % 3 == 0}});
        }
        subjects.push_back(
            {{"id", s + 1}, {"title", "Subject " + std::to_string(s)}, {"completed", 0}, {"topics", list}});
    }
    return {{"courseId", 11},          {"title", "NEET"},     {"examType", "NEET"},
            {"level", "intermediate"}, {"hasProgress", true}, {"subjects", subjects}};
}

void BM_SyllabusFromTheFakeIntoState(benchmark::State& bench) {
    FakeCadra fake;
    fake.setState("syllabi", FakeCadra::Json{{"11", bigSyllabus(200)}});
    quirn::test::FakeSecureStorage secure;
    quirn::AppState state{secure};
    quirn::AppStateCadra& cadra = state.cadra();
    cadra.baseUrl = QString::fromStdString(fake.endpoint());
    cadra.print = [](const QString&) {};
    state.setUser(quirn::native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
    state.setCadraToken(QString::fromStdString(fake.mintToken(4'000'000'000)));
    cadra.cadraCourseId = 11;
    quirn::test::waitTask(cadra.loadSyllabus(true));
    if (!cadra.syllabus || cadra.syllabus->subjects.size() != 5) bench.SkipWithError("the syllabus did not load");
    for (auto _ : bench) quirn::test::waitTask(cadra.loadSyllabus(true));
    size_t topics = 0;
    for (const auto& s : cadra.syllabus->subjects) topics += s.topics.size();
    bench.counters["topics"] = double(topics);
}
BENCHMARK(BM_SyllabusFromTheFakeIntoState)->Unit(benchmark::kMillisecond);

} // namespace
