// Building and refining courses through the frame against a loopback course builder: the request
// bodies, the answers, the builder's own error texts and the requests refused before sending.
#include "frame/frame.h"
#include "ops/ops.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace quirn::core {
namespace {

using json = nlohmann::json;
using wire::Bytes8;

// The web API's course builder: answers with `answer` (status and body) and records the bodies.
class FakeCourseBuilder {
public:
    // Binding comes before the thread starts, so the port is known and endpoint() is valid once
    // construction ends. The final loop waits until the server is running, because a test may send
    // its first request right away.
    FakeCourseBuilder() {
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            // Requests are handled on the server's threads, so recording one and answering it
            // happen under the lock.
            std::lock_guard lock(mutex_);
            // Exceptions are turned off for parsing: a malformed body is recorded as a discarded
            // JSON value instead of throwing inside the handler.
            requests.push_back({req.path, json::parse(req.body, nullptr, false)});
            res.status = status;
            res.set_content(body, "application/json");
        };
        server_.Post("/curriculum/build", handle);
        server_.Post("/curriculum/refine", handle);
        // The system picks a free port, so parallel runs don't collide.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~FakeCourseBuilder() {
        // Stopping makes the listening call return, without which the join would never finish. The
        // join itself is required, since destroying a thread that is still joinable ends the
        // process.
        server_.stop();
        thread_.join();
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The status and body of the next answers; tests change them between calls.
    int status = 200;
    std::string body = R"({"courseId": 4242, "title": "Algebra from my notes", "chapters": 6})";
    // Path and parsed body of each request, in order of arrival.
    std::vector<std::pair<std::string, json>> requests;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
};

class CurriculumTest : public ::testing::Test {
protected:
    void SetUp() override { registerCurriculumOps(frame_.registry()); }

    // Holds a result on success and an error text on failure. The error is empty on success, so
    // comparing it with "" tells whether a call was refused.
    struct Outcome {
        std::optional<CurriculumResultDto> result;
        std::string error;
    };
    Outcome run(OpId id, const Bytes8& request) {
        const Bytes8 reply = frame_.run(static_cast<int32_t>(id), request.data(), request.size());
        wire::Reader r(reply);
        const uint8_t action = r.u8();
        if (action == 0) return {r.read<CurriculumResultDto>(), ""};
        // The text is read even if this check fails, so the test goes on with whatever error could
        // be decoded.
        EXPECT_EQ(action, 1) << "declared errors only";
        return {std::nullopt, r.str()};
    }
    Outcome build(const std::string& endpoint, const std::string& goal, const std::string& text,
                  std::optional<std::string> mime = std::nullopt, std::optional<Bytes8> file = std::nullopt) {
        wire::Writer w;
        w.str(endpoint);
        w.str(goal);
        w.str(text);
        // An absent value still takes one byte, its zero flag, so the type and the file are
        // written in every request.
        w.write<Opt<Str>>(mime);
        w.write<Opt<Bytes>>(file);
        const Bytes8 request = w.take();
        if (!mime && !file) {
            // With both left out, the request must end in exactly two zero flags. This pins the
            // wire form that callers without a file have to send.
            EXPECT_EQ(Bytes8(request.end() - 2, request.end()), (Bytes8{0, 0}));
        }
        return run(OpId::brioBuildCurriculum, request);
    }
    Outcome refine(const std::string& endpoint, uint64_t id, const std::string& instruction) {
        wire::Writer w;
        w.str(endpoint);
        w.u64(id);
        w.str(instruction);
        return run(OpId::brioRefineCurriculum, w.take());
    }

    Frame frame_;
    FakeCourseBuilder api_;
};

TEST_F(CurriculumTest, BuildsFromTextOrAFileAndRefines) {
    const Outcome fromText = build(api_.endpoint(), "GCSE Maths", "Chapter 1: fractions\nChapter 2: ratio");
    // Stops the test when there is no result, as the lines below dereference it; the error text is
    // printed as the reason.
    ASSERT_TRUE(fromText.result) << fromText.error;
    EXPECT_EQ(fromText.result->courseId, 4242u);
    EXPECT_EQ(fromText.result->title, "Algebra from my notes");
    EXPECT_EQ(fromText.result->chapters, 6u);
    // The whole body is compared, so this also proves that no "file" member is sent when there is
    // no file.
    EXPECT_EQ(api_.requests.at(0).second,
              (json{{"goal", "GCSE Maths"}, {"text", "Chapter 1: fractions\nChapter 2: ratio"}}));

    // This id is the largest unsigned 64-bit number. Passing it through a signed integer or a
    // floating-point value on the way would change it.
    api_.body = R"({"courseId": 18446744073709551615, "title": "Big", "chapters": 2})";
    const Outcome fromFile = build(api_.endpoint(), "Physics", "", "application/pdf", Bytes8{'%', 'P', 'D', 'F'});
    ASSERT_TRUE(fromFile.result) << fromFile.error;
    EXPECT_EQ(fromFile.result->courseId, UINT64_MAX) << "the core passes the id through; callers clamp";
    const json& sent = api_.requests.at(1).second;
    // With a file the text may be empty, but it is still sent.
    EXPECT_EQ(sent["text"], "");
    EXPECT_EQ(sent["file"]["mime"], "application/pdf");
    // The file travels as base64: the four bytes "%PDF" become this text.
    EXPECT_EQ(sent["file"]["data"], "JVBERg==");

    // The endpoint ends in a slash here, and the path must still come out with a single one.
    const Outcome refined = refine(api_.endpoint() + "/", 4242, "Fewer chapters, more practice");
    ASSERT_TRUE(refined.result) << refined.error;
    EXPECT_EQ(api_.requests.at(2).first, "/curriculum/refine");
    EXPECT_EQ(api_.requests.at(2).second, (json{{"courseId", 4242}, {"instruction", "Fewer chapters, more practice"}}));
}

TEST_F(CurriculumTest, FailuresComeAsTexts) {
    struct Row {
        int status;
        std::string body;
        std::string error;
    };
    // An error text from the builder is passed on word for word; without one, the status code is
    // named. A 200 whose body has no usable id counts as unreadable, and -3 is refused rather than
    // wrapped into a huge unsigned id.
    const Row rows[] = {
        {422, R"({"error": "That file has no text we can read."})", "That file has no text we can read."},
        {500, "", "the course could not be built (HTTP 500)"},
        {200, R"({"title": "no id"})", "the course builder sent an unreadable answer"},
        {200, "not json", "the course builder sent an unreadable answer"},
        {200, R"({"courseId": -3})", "the course builder sent an unreadable answer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        api_.status = row.status;
        api_.body = row.body;
        EXPECT_EQ(build(api_.endpoint(), "Goal", "some notes").error, row.error);
    }
    api_.status = 404;
    api_.body = "";
    // The fallback text names the operation: "refined" here, "built" in the row above.
    EXPECT_EQ(refine(api_.endpoint(), 1, "shorter").error, "the course could not be refined (HTTP 404)");
    // Only the start is compared, so whatever detail follows may differ between systems.
    EXPECT_EQ(build("http://127.0.0.1:1", "Goal", "notes").error.rfind("could not reach the course builder", 0), 0u);
}

TEST_F(CurriculumTest, RequestsWithoutWhatTheyNeedAreNotSent) {
    struct Row {
        std::string goal, text;
        std::optional<std::string> mime;
        std::optional<Bytes8> file;
    };
    // In turn: no goal, a text of blanks only, a type without a file, a file without a type, and a
    // file with no bytes. The last three leave the text empty, so only a complete file could have
    // made them valid.
    const Row rows[] = {
        {"", "notes", std::nullopt, std::nullopt}, {"Goal", "  \n", std::nullopt, std::nullopt},
        {"Goal", "", "text/plain", std::nullopt},  {"Goal", "", std::nullopt, Bytes8{1}},
        {"Goal", "", "text/plain", Bytes8{}},
    };
    for (const Row& row : rows) EXPECT_NE(build(api_.endpoint(), row.goal, row.text, row.mime, row.file).error, "");
    EXPECT_NE(refine(api_.endpoint(), 7, " ").error, "");
    // The builder is running and would have recorded any request, so an empty list shows that the
    // refusals came before sending.
    EXPECT_TRUE(api_.requests.empty());
}

} // namespace
} // namespace quirn::core
