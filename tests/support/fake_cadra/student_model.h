#pragma once
// One model of the student, from which the fake learning service answers every window: the
// goals (exam date, weekly minutes, days off), what was completed, practised, declared and
// closed, and each goal's plan settings. Dashboards, syllabi, the plan, today, pace, mastery,
// the week review, revisions and notifications are all worked out from it on request, so they
// agree with each other and a change shows everywhere at once.
//
// Everything is kept in the service's JSON state under "history" and "planSettings", so a test
// can read it back (FakeCadra::state) or seed it (fixtures/seed.json, FakeCadra::setState).
#include "support/fake_cadra/course_bank.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace quirn::test {

using StudyDay = std::chrono::sys_days;

StudyDay localToday();
std::string isoDay(StudyDay day);
std::optional<StudyDay> parseDay(const std::string& text);

class StudentModel {
public:
    using Json = nlohmann::ordered_json;

    // Makes every entry the model writes before it reads any: the state's objects keep their order
    // in a vector, so an entry added later would move the others under a pointer into them.
    StudentModel(Json& state, const CourseBank& bank, StudyDay today);

    // Replies, in the wire's shapes. An empty Json (null) means "no such thing" (a 404).
    Json dashboard(int64_t courseId);
    Json syllabus(int64_t courseId);
    Json plan(int64_t goalId, const Json& declared, bool accept);
    Json today(int64_t goalId, std::optional<int> budgetMins);
    Json pace(int64_t goalId);
    Json mastery(int64_t goalId);
    Json weekReview(int64_t goalId, std::optional<std::string> weekOf);
    Json propose(int64_t goalId, const std::string& instruction, int64_t revisionId);
    bool apply(int64_t goalId, const Json& revision);
    Json notifications(int64_t courseId);
    Json placementCheck(int64_t courseId);

    // What the student does.
    void completeTopic(int64_t courseId, int64_t topicId);
    void closeDay(int64_t goalId, const Json& body);
    void practised(int64_t topicId, int correct, int total);
    void placementTaken(int64_t courseId, const std::string& level, int correct, int total);
    void goalAdded(const Json& goal);
    // A change that the plan must be worked out again for (goal minutes, days off, exam date).
    void goalChanged(int64_t goalId);

    // The course of an exam name, compared in upper case; 0 when there is none.
    int64_t courseForExam(const std::string& exam) const;

private:
    struct Block {
        std::string kind, title;
        int mins = 0;
        int64_t topicId = 0;
        bool partial = false, fromMiss = false;
    };
    struct Day {
        StudyDay date;
        int budget = 0;
        int phase = 1;
        std::vector<Block> blocks;
        bool rest() const { return budget <= 0; }
    };
    struct Schedule {
        std::vector<Day> days; // from today on, to the exam (or a horizon without one)
        StudyDay examDate, newMaterialEnds;
        bool hasExamDate = false;
        int reserve = 0;
        int total = 0, covered = 0, remaining = 0, scheduled = 0;
        std::optional<StudyDay> lastNew;
    };

    Json* goal(int64_t goalId);
    Json& history();
    Json& settings(int64_t goalId);
    std::vector<int64_t> courseTopics(int64_t courseId, int64_t goalId);
    bool isCovered(int64_t topicId, int64_t goalId);
    bool completedOn(int64_t topicId, std::optional<StudyDay> day);
    bool practisedOn(int64_t topicId, StudyDay day);
    int budgetOn(const Json& goal, StudyDay day);
    Schedule schedule(int64_t goalId);
    std::vector<Block> composeToday(int64_t goalId, const Schedule& s);
    std::vector<Block> todayBlocks(int64_t goalId);
    Json blockJson(const Block& b, bool withDone);
    std::optional<StudyDay> joined();
    void event(int64_t courseId, const std::string& kind, const std::string& title, const std::string& body,
               std::optional<int64_t> itemId, const std::string& action);

    Json& state_;
    const CourseBank& bank_;
    StudyDay today_;
};

} // namespace quirn::test
