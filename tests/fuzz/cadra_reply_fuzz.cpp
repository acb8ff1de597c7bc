// libFuzzer target over the learning-service readers: any bytes go through the JSON parse and
// every model's reader, and lesson items through the Markdown conversion; only CadraFormatError
// may come out.
#include "cadra/cadra_account_models.h"
#include "cadra/cadra_catalog_models.h"
#include "cadra/cadra_lesson_models.h"
#include "cadra/cadra_notification_models.h"
#include "cadra/cadra_plan_models.h"
#include "cadra/cadra_question_models.h"

#include <cstddef>
#include <cstdint>

namespace {
// Only CadraFormatError is an accepted refusal. Another exception type passes through here and out
// of the fuzz target, which libFuzzer reports as a crash. The value read is dropped, since the
// reading itself is the test.
template <typename Read> void attempt(const quirn::CadraJson& json, Read read) {
    try {
        (void)read(json);
    } catch (const quirn::CadraFormatError&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quirn;
    CadraJson json;
    try {
        json = parseCadraJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const CadraFormatError&) {
        // Bytes that are not acceptable JSON are a normal result, so the run ends without reaching
        // the readers.
        return 0;
    }
    // The same value goes to each reader whatever its shape; attempt absorbs a refusal, so one
    // reader's error does not keep the next from running.
    attempt(json, CadraMe::read);
    attempt(json, CadraGoal::read);
    attempt(json, CadraStudyDashboard::read);
    attempt(json, CadraStudyPlan::read);
    attempt(json, CadraToday::read);
    attempt(json, CadraPace::read);
    attempt(json, CadraWeekReview::read);
    attempt(json, CadraRevision::read);
    attempt(json, CadraSyllabus::read);
    attempt(json, CadraPublicCourseDetail::read);
    attempt(json, CadraQuestionsPage::read);
    attempt(json, CadraPaper::read);
    attempt(json, CadraAttempt::read);
    attempt(json, CadraLesson::read);
    attempt(json, CadraLessonBoard::read);
    attempt(json, CadraNotification::read);
    // The conversion runs only on an item that was read successfully.
    attempt(json, [](const CadraJson& j) { return CadraLessonItem::read(j).toMarkdown(); });
    return 0;
}
