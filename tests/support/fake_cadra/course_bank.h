#pragma once
// The fake learning service's courses, made from the readable fixture fixtures/courses.json: for
// each exam its subjects, chapters and topics; for every topic a bank of questions with answer
// keys and worked solutions (numbers drawn from a template, or facts asked both ways) and a
// lesson; for the topics marked "lesson" a lesson written out in full with a narration track.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quirn::test {

struct CourseTopic {
    int64_t id = 0;
    int64_t courseId = 0;
    std::string title, subject, chapter, summary;
    int mins = 30;
    bool fullLesson = false;
};

struct CourseBank {
    using Json = nlohmann::ordered_json;

    // Reads the fixture; throws on a file that is missing or not the expected shape.
    static CourseBank load(const std::string& path);

    Json courses;                                       // [{"id","title","examType","level"}]
    std::map<int64_t, Json> outlines;                   // course id -> {"subjects":[{"id","title","chapters":[...]}]}
    std::map<int64_t, std::vector<int64_t>> topicOrder; // course id -> topic ids in course order
    std::map<int64_t, CourseTopic> topics;              // topic id -> topic
    std::vector<Json> questions;                        // every question, in the seed's question shape
    std::map<int64_t, int64_t> answerKeys;              // question id -> correct option index
    std::map<int64_t, Json> lessons;                    // topic id -> {"item", "track"?}
    std::map<std::string, double> narration;            // media name -> seconds of speech

    const CourseTopic* topic(int64_t id) const;
    std::vector<int64_t> questionsOf(int64_t topicId) const;
};

} // namespace quirn::test
