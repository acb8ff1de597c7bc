// The reading rules' cost over the parse itself: BM_QuestionListIntoModels against
// BM_QuestionListBareParse on the same 1 MB reply (goal: within 1.5 times). BM_GateFreshToken is
// the gate's check of a held token; BM_LessonToMarkdown converts a 200-block lesson.
#include "cadra/cadra_client.h"
#include "cadra/cadra_jwt.h"

#include <benchmark/benchmark.h>

namespace {

using quirn::CadraJson;

// Built on the first call and then shared, so both question list benchmarks read identical bytes.
// Each calls it before its timing loop, which keeps the building out of the figures.
const std::string& questionList() {
    static const std::string bytes = [] {
        // Grown in steps and measured now and then (dumping after every question would make
        // building the reply quadratic).
        CadraJson questions = CadraJson::array();
        // Holds the last measured length, not the current one. It changes only after question 64,
        // 128 and so on, so the loop can overshoot 1,000,000 bytes by up to 63 questions.
        size_t size = 0;
        for (int i = 0; size < 1'000'000; ++i) {
            CadraJson options = CadraJson::array();
            for (int o = 0; o < 4; ++o)
                options.push_back({{"label", std::string(1, char('A' + o))},
                                   {"text", "Option text number " + std::to_string(o)},
                                   {"isCorrect", o == 1}});
            questions.push_back({{"id", i},
                                 {"subject", "Physics"},
                                 {"topic", "Kinematics"},
                                 {"year", 2023},
                                 {"level", "medium"},
                                 {"marks", 4},
                                 {"questionType", "MCQ"},
                                 {"questionText", "A ball is dropped from rest; how far does it fall in 2 s?"},
                                 {"latexContent", "s = \\frac{1}{2} g t^2"},
                                 {"solution", "20 m"},
                                 {"options", options}});
            if (i % 64 == 63) size = questions.dump().size();
        }
        // The first length of at least 1 MB, as if measured after every question.
        for (;;) {
            // The trial is made on a copy, so when dropping one more question would fall below
            // 1,000,000 bytes, the list that still reaches it is kept.
            CadraJson shorter = questions;
            shorter.erase(shorter.size() - 1);
            if (shorter.dump().size() < 1'000'000) break;
            questions = std::move(shorter);
        }
        // The count is taken after the trimming, so it matches the list. This wrapper comes on top
        // of the measured length, which covers the array alone.
        return CadraJson{{"questions", questions}, {"totalCount", questions.size()}}.dump();
    }();
    return bytes;
}

void BM_QuestionListBareParse(benchmark::State& state) {
    const std::string& bytes = questionList();
    // The parsed document is a temporary, so each iteration pays for freeing it as well as for
    // building it.
    for (auto _ : state) benchmark::DoNotOptimize(CadraJson::parse(bytes));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_QuestionListBareParse)->Unit(benchmark::kMillisecond);

void BM_QuestionListIntoModels(benchmark::State& state) {
    // Converted once out here, so the copy into a QByteArray is not charged to the model reading.
    const QByteArray bytes = QByteArray::fromStdString(questionList());
    for (auto _ : state) benchmark::DoNotOptimize(quirn::readCadraObject(bytes, quirn::CadraQuestionsPage::read));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_QuestionListIntoModels)->Unit(benchmark::kMillisecond);

void BM_GateFreshToken(benchmark::State& state) {
    // A JWT's three dot-separated parts, with the payload in unpadded base64url as the format
    // requires. Its expiry is in seconds and the time passed below is in milliseconds:
    // 1,700,000,000 s against 1,900,000,000 s leaves 200,000,000 s to run.
    const QString token =
        QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
        QString::fromLatin1(QByteArray(R"({"sub":"s","exp":1900000000})")
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
        QStringLiteral(".c2ln");
    const std::optional<QString> held = token;
    for (auto _ : state) benchmark::DoNotOptimize(quirn::jwtNeedsRefresh(held, 1'700'000'000'000));
}
BENCHMARK(BM_GateFreshToken);

void BM_LessonToMarkdown(benchmark::State& state) {
    CadraJson blocks = CadraJson::array();
    // Every four blocks give one header, one list and two paragraphs, so 200 blocks hold 50, 50
    // and 100. The paragraphs put a bare < inside math next to real tags.
    for (int i = 0; i < 200; ++i) {
        if (i % 4 == 0)
            blocks.push_back({{"type", "header"}, {"data", {{"text", "Section " + std::to_string(i)}, {"level", 2}}}});
        else if (i % 4 == 1)
            blocks.push_back({{"type", "list"}, {"data", {{"style", "ordered"}, {"items", {"one <b>a</b>", "two"}}}}});
        else
            blocks.push_back({{"type", "paragraph"},
                              {"data",
                               {{"text", "Motion with <b>bold</b>, <i>italic</i>, $a<b$ and "
                                         "<a href=\"https://e.org\">a link</a>.<br>Next line."}}}});
    }
    // The lesson is read into its model once, so the loop times the Markdown conversion alone.
    const quirn::CadraLessonItem item =
        quirn::CadraLessonItem::read(CadraJson{{"id", 1}, {"title", "Lesson"}, {"content", {{"blocks", blocks}}}});
    for (auto _ : state) benchmark::DoNotOptimize(item.toMarkdown());
}
BENCHMARK(BM_LessonToMarkdown)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
