/*
 * Works out a student's study plan, progress and course views from one JSON record handed to the
 * constructor. What the student does is written to the record's history and settings, and
 * schedule() lays the uncovered topics over the days ahead from scratch, which the plan, pace,
 * week and proposal views then read. Of that plan, just today's blocks are stored, under
 * todayDate, so a change to a goal or its settings has to erase that key before the next read.
 * Planning takes its day from today_; the clock is read for event timestamps.
 */
#include "support/fake_cadra/student_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

namespace quirn::test {

using Json = StudentModel::Json;
using namespace std::chrono;

// The calendar date is taken in local time and then held as a plain day count, so half past
// midnight already belongs to the new local day whatever the UTC date is. tm counts years from
// 1900 and months from 0, so tm_mon 4 becomes month 5, May.
StudyDay localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return sys_days{year{local.tm_year + 1900} / month{unsigned(local.tm_mon + 1)} / day{unsigned(local.tm_mday)}};
}

// The fixed width matters: the text is compared as a string with the stored todayDate and closed
// days, and parseDay refuses anything under ten characters.
std::string isoDay(StudyDay d) {
    const year_month_day ymd{d};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return text;
}

// Missing dates reach this as an empty string and come back as nullopt, which callers rely on
// instead of checking the key first. Text after the date is ignored, so a full timestamp parses to
// its day. Ten characters are the minimum, so an unpadded month and day are refused, and ok()
// turns away days that do not exist, such as 30 February.
std::optional<StudyDay> parseDay(const std::string& text) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (text.size() < 10 || std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return std::nullopt;
    const year_month_day ymd{year{y} / month{m} / day{d}};
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd};
}

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed. Such bytes occur in titles with dashes or
// accents.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lowered(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// Signed: the result is negative when the second day is the earlier one. The spare days in pace()
// and the slip in propose() depend on that sign.
int daysBetween(StudyDay from, StudyDay to) {
    return int((to - from).count());
}
bool weekend(StudyDay d) {
    const weekday w{d};
    return w == Saturday || w == Sunday;
}
// ISO numbering runs from Monday 1 to Sunday 7, so Thursday (4) goes back 3 days and Sunday goes
// back 6 to the Monday before it, not on to the next.
StudyDay mondayOf(StudyDay d) {
    return d - days{(weekday{d}.iso_encoding() - 1)};
}
// "2 May" for the texts the service writes itself.
std::string shortDate(StudyDay d) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const year_month_day ymd{d};
    return std::to_string(unsigned(ymd.day())) + " " + months[unsigned(ymd.month()) - 1];
}

// A missing or non-numeric courseId gives 0, which the callers treat as no course.
int64_t courseOf(const Json& goal) {
    const auto it = goal.find("courseId");
    return it != goal.end() && it->is_number() ? it->get<int64_t>() : 0;
}
std::optional<StudyDay> examOf(const Json& goal) {
    const auto it = goal.find("examDate");
    return it != goal.end() && it->is_string() ? parseDay(it->get<std::string>()) : std::nullopt;
}

// Set aside from a study day's budget before anything else is placed, so a 60-minute day has 55
// minutes to fill.
constexpr int kCloseMins = 5;
constexpr int kPracticeMins = 15;
// Without an exam the loop in schedule() still needs an end, and this supplies it.
constexpr int kHorizonDays = 120; // the plan's reach for a goal without an exam date

} // namespace

// --- the record ------------------------------------------------------------------------------------

StudentModel::StudentModel(Json& state, const CourseBank& bank, StudyDay today)
    : state_(state), bank_(bank), today_(today) {
    // The record may arrive empty or with values of the wrong type. Replacing those with empty
    // containers here lets the other methods loop over goals and courses without testing the shape
    // first.
    if (!state_.is_object()) state_ = Json::object();
    for (const char* list : {"goals", "courses"})
        if (!state_.contains(list) || !state_[list].is_array()) state_[list] = Json::array();
    for (const char* map : {"planSettings", "assessmentHistory"})
        if (!state_.contains(map) || !state_[map].is_object()) state_[map] = Json::object();
    history();
}

// Checks and repairs the shape on each call, not just at construction, so the lists can be looped
// over or appended to straight from the returned reference. Writing through it changes the record
// itself.
Json& StudentModel::history() {
    Json& h = state_["history"];
    if (!h.is_object()) h = Json::object();
    for (const char* list : {"completed", "closed", "practice", "events"})
        if (!h[list].is_array()) h[list] = Json::array();
    if (!h["declared"].is_object()) h["declared"] = Json::object();
    return h;
}

// Creates the goal's settings on first use, so even a read leaves an empty object behind for that
// id. The key is the id as text because JSON object keys are strings.
Json& StudentModel::settings(int64_t goalId) {
    Json& all = state_["planSettings"];
    if (!all.is_object()) all = Json::object();
    Json& s = all[std::to_string(goalId)];
    if (!s.is_object()) s = Json::object();
    return s;
}

// The pointer leads into the goals array, so it lets callers edit the goal in place, but it must
// not be kept across anything that adds or removes goals. An id that is not there gives nullptr,
// which the views turn into a null result.
Json* StudentModel::goal(int64_t goalId) {
    for (Json& g : state_["goals"])
        if (g.value("id", int64_t(-1)) == goalId) return &g;
    return nullptr;
}

std::optional<StudyDay> StudentModel::joined() {
    return parseDay(history().value("joined", std::string()));
}

// Case is ignored on both sides and the first match wins. An empty exam name returns 0 at once,
// and courses without an exam type are passed over, so a blank can never match a blank.
int64_t StudentModel::courseForExam(const std::string& exam) const {
    const std::string wanted = upper(exam);
    if (wanted.empty()) return 0;
    for (const Json& c : state_["courses"])
        if (c.is_object() && !c.value("examType", std::string()).empty() &&
            upper(c.value("examType", std::string())) == wanted)
            return c.value("id", int64_t(0));
    return 0;
}

// The result keeps the bank's order, on which the plan's order within a subject rests. A goalId of
// 0 means no goal: nothing is filtered out and no settings entry is created. Collecting the
// dropped ids in a set makes a topic dropped twice harmless.
std::vector<int64_t> StudentModel::courseTopics(int64_t courseId, int64_t goalId) {
    const auto it = bank_.topicOrder.find(courseId);
    if (it == bank_.topicOrder.end()) return {};
    std::set<int64_t> dropped;
    if (goalId)
        for (const Json& t : settings(goalId).value("dropped", Json::array())) dropped.insert(t.get<int64_t>());
    std::vector<int64_t> out;
    for (int64_t t : it->second)
        if (!dropped.count(t)) out.push_back(t);
    return out;
}

// With no day given, a completion on whatever date counts; with a day, the dates must be equal. A
// record whose date cannot be read therefore matches the first kind of question but not the
// second.
bool StudentModel::completedOn(int64_t topicId, std::optional<StudyDay> day) {
    for (const Json& c : history()["completed"])
        if (c.value("topicId", int64_t(0)) == topicId && (!day || parseDay(c.value("on", std::string())) == day))
            return true;
    return false;
}

bool StudentModel::practisedOn(int64_t topicId, StudyDay day) {
    for (const Json& p : history()["practice"])
        if (p.value("topicId", int64_t(0)) == topicId && parseDay(p.value("on", std::string())) == day) return true;
    return false;
}

// A topic is covered once its lesson was completed, whichever goal that was for, or once the
// student declared it at level 2 or higher for this goal. A declared level of 1 leaves it in the
// plan.
bool StudentModel::isCovered(int64_t topicId, int64_t goalId) {
    if (completedOn(topicId, std::nullopt)) return true;
    const Json& declared = history()["declared"];
    const std::string key = std::to_string(goalId);
    return declared.contains(key) && declared[key].value(std::to_string(topicId), 0) >= 2;
}

// A blackout date overrides the weekday and weekend minutes. Zero is also what a goal without
// those fields gives, and callers read zero as a day without study.
int StudentModel::budgetOn(const Json& g, StudyDay d) {
    for (const Json& off : g.value("blackouts", Json::array()))
        if (off.is_string() && parseDay(off.get<std::string>()) == d) return 0;
    return int(weekend(d) ? g.value("weekendMins", 0) : g.value("weekdayMins", 0));
}

// --- the plan --------------------------------------------------------------------------------------

StudentModel::Schedule StudentModel::schedule(int64_t goalId) {
    Schedule s;
    Json* g = goal(goalId);
    if (!g) return s;
    const int64_t courseId = courseOf(*g);
    const std::vector<int64_t> topics = courseTopics(courseId, goalId);
    const std::optional<StudyDay> exam = examOf(*g);
    // An exam today or in the past counts as no exam date, which keeps examDate later than today
    // and the day loop below from being empty.
    s.hasExamDate = exam.has_value() && *exam > today_;
    s.examDate = s.hasExamDate ? *exam : today_ + days{kHorizonDays};
    const int daysLeft = daysBetween(today_, s.examDate);
    Json& set = settings(goalId);
    // Unless settings fix it, a quarter of the days left is held back for revision, up to 45: an
    // exam 100 days away reserves 25, one 200 days away reserves 45. Without an exam the next line
    // sets it to 0, so new material may run to the horizon.
    s.reserve = set.contains("reserveDays") ? set["reserveDays"].get<int>() : std::clamp(daysLeft / 4, 0, 45);
    if (!s.hasExamDate) s.reserve = 0;
    s.newMaterialEnds = s.examDate - days{s.reserve};
    s.total = int(topics.size());

    // The order the topics are taken in: the subjects in turn, each in its course order, a
    // subject the student asked more time for coming up twice as often.
    std::map<std::string, std::vector<int64_t>> bySubject;
    std::vector<std::string> subjects;
    for (int64_t t : topics) {
        const CourseTopic* topic = bank_.topic(t);
        if (!topic) continue;
        // Covered topics are counted but never queued. This is how completing a lesson or
        // declaring a level shortens the plan the next time it is worked out.
        if (isCovered(t, goalId)) {
            ++s.covered;
            continue;
        }
        if (!bySubject.count(topic->subject)) subjects.push_back(topic->subject);
        bySubject[topic->subject].push_back(t);
    }
    s.remaining = s.total - s.covered;
    const Json weights = set.value("subjectWeight", Json::object());
    std::vector<int64_t> queue;
    // Each pass takes up to `weight` topics from each subject in turn and the loop ends after a
    // pass that took nothing. With Physics at weight 2 and Chemistry at 1 the queue runs P1, P2,
    // C1, P3, P4, C2. When one subject runs out, the others carry on without it.
    for (bool any = true; any;) {
        any = false;
        for (const std::string& subject : subjects) {
            const int weight = weights.value(subject, 1);
            for (int k = 0; k < weight && !bySubject[subject].empty(); ++k) {
                queue.push_back(bySubject[subject].front());
                bySubject[subject].erase(bySubject[subject].begin());
                any = true;
            }
        }
    }

    const std::optional<StudyDay> reviewOnlyUntil = parseDay(set.value("reviewOnlyUntil", std::string()));
    std::vector<std::pair<StudyDay, int64_t>> learned; // what the plan teaches, for its practice later
    // Index of the first queued topic not yet placed whole. It moves forward across days, so the
    // queue itself is never changed while the days are filled.
    size_t next = 0;
    // A closed day teaches nothing more: what it left undone is the first thing tomorrow.
    bool closedToday = false;
    for (const Json& c : history()["closed"])
        closedToday = closedToday ||
                      (c.value("goalId", int64_t(0)) == goalId && parseDay(c.value("on", std::string())) == today_);
    // The practice a closed day left undone comes first on the next study day.
    std::vector<int64_t> practiceLeft;
    // The stored blocks are used only if todayDate is today, since a list kept from an earlier day
    // says nothing about what was left undone now.
    if (closedToday && set.value("todayDate", std::string()) == isoDay(today_) && set.contains("todayBlocks") &&
        set["todayBlocks"].is_array())
        for (const Json& b : set["todayBlocks"])
            if (b.value("kind", "") == "practice" && !practisedOn(b.value("topicId", int64_t(0)), today_))
                practiceLeft.push_back(b.value("topicId", int64_t(0)));
    // Days that get no blocks are pushed too, so the list has one entry per date from today to the
    // day before the exam. Its first entry is therefore today, which composeToday() and plan()
    // count on.
    for (StudyDay d = today_; d < s.examDate; d += days{1}) {
        Day day;
        day.date = d;
        day.budget = budgetOn(*g, d);
        day.phase = d < s.newMaterialEnds ? 1 : 3;
        // Today, once closed, is listed without blocks. New topics in the queue then start from
        // the next study day.
        if (day.rest() || (closedToday && d == today_)) {
            s.days.push_back(std::move(day));
            continue;
        }
        // The close is paid for first, and what remains is shared out in the order of the steps
        // below: practice left over, practice falling due, then new topics or a mock.
        int left = day.budget - kCloseMins;
        const bool reviewOnly = reviewOnlyUntil && d <= *reviewOnlyUntil;
        for (int64_t t : practiceLeft)
            if (const CourseTopic* topic = bank_.topic(t); topic && left >= kPracticeMins) {
                day.blocks.push_back({"practice", "Practice: " + topic->title, kPracticeMins, t});
                left -= kPracticeMins;
            }
        // Leftover practice is offered to the first study day only. What does not fit there is let
        // go, so it cannot pile up on the days that follow.
        practiceLeft.clear();
        // Practice two days after a topic was taught.
        for (const auto& [on, t] : learned)
            if (on + days{2} == d && left >= kPracticeMins) {
                day.blocks.push_back({"practice", "Practice: " + bank_.topic(t)->title, kPracticeMins, t});
                left -= kPracticeMins;
                break;
            }
        if (day.phase == 1 && !reviewOnly) {
            while (next < queue.size() && left > 0) {
                const CourseTopic* topic = bank_.topic(queue[next]);
                const bool fits = topic->mins <= left;
                // A topic is cut short only when no new topic stands just before it. With 40
                // minutes left, topics of 25 and 30 give one block of 25 and the day ends there,
                // as the second would have to be split. A 60-minute topic coming first gets a
                // partial block of 40.
                if (!fits && !day.blocks.empty() && day.blocks.back().kind == "new") break;
                Block b{"new", topic->title, fits ? topic->mins : left, topic->id};
                b.partial = !fits;
                day.blocks.push_back(b);
                left -= b.mins;
                if (fits) {
                    // A topic counts as taught, and sets lastNew, only on the day it fits whole; a
                    // partial block does neither. So `scheduled` can stay below `remaining`, and
                    // the difference is what plan() reports as unscheduled.
                    learned.emplace_back(d, topic->id);
                    s.lastNew = d;
                    ++next;
                    ++s.scheduled;
                } else {
                    break; // the rest of it comes first tomorrow
                }
            }
        } else if (day.phase == 3) {
            // In the revision phase the timed paper takes whatever practice has left. The max
            // keeps its length from going below zero on a budget smaller than the close.
            day.blocks.push_back({"mock", "A timed paper", std::max(0, left), 0});
            left = 0;
        }
        day.blocks.push_back({"close", "Close the day", kCloseMins, 0});
        s.days.push_back(std::move(day));
    }
    return s;
}

// Today as first worked out, kept for the day so that finishing a lesson marks it done instead
// of moving the plan under the student's feet. A change of the plan itself works it out again.
std::vector<StudentModel::Block> StudentModel::todayBlocks(int64_t goalId) {
    Json& set = settings(goalId);
    const std::string key = isoDay(today_);
    // A new day or an erased todayDate makes the stored list out of date. The schedule is worked
    // out before the list is replaced because schedule() itself may read the old one.
    if (set.value("todayDate", std::string()) != key || !set["todayBlocks"].is_array()) {
        const Schedule s = schedule(goalId);
        std::vector<Block> blocks = composeToday(goalId, s);
        Json list = Json::array();
        // Stored without the done flag. Callers add it when they build their answer, so a lesson
        // finished later shows as done although the stored blocks stay the same.
        for (const Block& b : blocks) list.push_back(blockJson(b, false));
        set["todayDate"] = key;
        set["todayBlocks"] = list;
    }
    std::vector<Block> out;
    for (const Json& b : set["todayBlocks"]) {
        Block block{b.value("kind", ""), b.value("title", ""), int(b.value("estMins", 0)),
                    b.value("topicId", int64_t(0))};
        block.partial = b.value("partial", false);
        block.fromMiss = b.value("fromMiss", false);
        out.push_back(block);
    }
    return out;
}

// Fills today by order of claim: topics yesterday's close missed, a revise, one practice, then the
// schedule's own blocks as far as the time goes. A rest day gives an empty list, without even a
// close.
std::vector<StudentModel::Block> StudentModel::composeToday(int64_t goalId, const Schedule& s) {
    std::vector<Block> blocks;
    if (s.days.empty() || s.days.front().date != today_) return blocks;
    const Day& d = s.days.front();
    if (d.rest()) return blocks;
    // What yesterday's close left: topics not finished first, then a revise of what did not stick.
    std::set<int64_t> carried;
    // With a budget of 60 there are 55 minutes. A missed topic of 40 leaves 15, a revise takes
    // those, and then neither practice nor scheduled blocks find room, so the day is those two and
    // the close.
    int left = d.budget - kCloseMins;
    for (const Json& c : history()["closed"]) {
        if (c.value("goalId", int64_t(0)) != goalId || parseDay(c.value("on", std::string())) != today_ - days{1})
            continue;
        for (const Json& t : c.value("missed", Json::array())) {
            const CourseTopic* topic = bank_.topic(t.get<int64_t>());
            if (!topic || isCovered(topic->id, goalId) || left <= 0) continue;
            Block b{"new", topic->title, std::min(topic->mins, left), topic->id};
            // Must be set before `left` is reduced, as it compares the topic's full length with
            // the time that was still free.
            b.partial = topic->mins > left;
            blocks.push_back(b);
            // The schedule, which knows nothing of what was carried over, may offer the same topic
            // again. The set keeps it from appearing twice when the schedule's blocks are added
            // below.
            carried.insert(topic->id);
            left -= b.mins;
        }
        const int64_t first = c.value("firstTopic", int64_t(0));
        // A revise needs three things from yesterday's record: some text in `slipped`, a first new
        // topic that the bank still knows, and 15 free minutes.
        if (!c.value("slipped", std::string()).empty() && first && bank_.topic(first) && left >= kPracticeMins) {
            blocks.push_back({"revise", "Revise: " + bank_.topic(first)->title, kPracticeMins, first});
            left -= kPracticeMins;
        }
    }
    // Practice for something of this goal's course learned two days or more ago and not practised
    // since.
    const Json* g = goal(goalId);
    const int64_t courseId = g ? courseOf(*g) : 0;
    for (const Json& c : history()["completed"]) {
        const std::optional<StudyDay> on = parseDay(c.value("on", std::string()));
        const int64_t t = c.value("topicId", int64_t(0));
        const CourseTopic* topic = bank_.topic(t);
        if (!on || !topic || topic->courseId != courseId || *on > today_ - days{2} || left < kPracticeMins) continue;
        bool since = false;
        // Practice on the day of the lesson or later counts. The comparison is between optionals,
        // and an empty one sorts before any date, so a practice record with an unreadable date
        // does not count as done.
        for (const Json& p : history()["practice"])
            since = since || (p.value("topicId", int64_t(0)) == t && parseDay(p.value("on", std::string())) >= on);
        if (since) continue;
        blocks.push_back({"practice", "Practice: " + topic->title, kPracticeMins, t});
        // Questions of it that went wrong last time come back first.
        for (const Json& p : history()["practice"])
            if (p.value("topicId", int64_t(0)) == t)
                blocks.back().fromMiss = p.value("correct", 0) < p.value("total", 0);
        left -= kPracticeMins;
        break;
    }
    for (const Block& b : d.blocks) {
        // The schedule's practice blocks are left out because today's practice was chosen above
        // from what the student really completed, not from what the plan expected. The close is
        // added once at the end.
        if (b.kind == "close" || b.kind == "practice" || carried.count(b.topicId)) continue;
        if (left <= 0) break;
        Block kept = b;
        if (kept.mins > left) {
            kept.mins = left;
            kept.partial = true;
        }
        left -= kept.mins;
        blocks.push_back(kept);
    }
    blocks.push_back({"close", "Close the day", kCloseMins, 0});
    return blocks;
}

// A topicId of 0 means the block belongs to no topic, and the key is then left out. Done is looked
// up in the history by kind: a completion today for new topics, a practice record today for
// practice and revise. A mock has no such record and stays not done.
Json StudentModel::blockJson(const Block& b, bool withDone) {
    Json out{{"kind", b.kind}, {"title", b.title}, {"estMins", b.mins}};
    if (b.topicId) out["topicId"] = b.topicId;
    out["partial"] = b.partial;
    out["fromMiss"] = b.fromMiss;
    if (withDone) {
        bool done = false;
        if (b.kind == "new")
            done = completedOn(b.topicId, today_);
        else if (b.kind == "practice" || b.kind == "revise")
            done = practisedOn(b.topicId, today_);
        else if (b.kind == "close") {
            for (const Json& c : history()["closed"]) done = done || parseDay(c.value("on", std::string())) == today_;
        }
        out["done"] = done;
    }
    return out;
}

Json StudentModel::plan(int64_t goalId, const Json& declared, bool accept) {
    Json* g = goal(goalId);
    if (!g) return nullptr;
    Json& record = history()["declared"][std::to_string(goalId)];
    // The declared levels are written into the real record so that schedule() and isCovered() see
    // them. This copy is what a preview puts back, and it has to be taken before the merge below.
    const Json before = record;
    if (!record.is_object()) record = Json::object();
    // Merges by topic: a level given now replaces the earlier one, and topics not mentioned keep
    // theirs.
    for (const auto& [topic, level] : declared.items()) record[topic] = level;
    const Schedule s = schedule(goalId);
    const std::vector<Block> todays = todayBlocks(goalId);
    if (!accept) {
        record = before.is_null() ? Json::object() : before; // a preview changes nothing
    } else {
        settings(goalId)["accepted"] = true;
        settings(goalId).erase("todayDate"); // the accepted plan decides today afresh
        const int64_t courseId = courseOf(*g);
        event(courseId, "plan", "Your plan is ready",
              std::to_string(s.remaining) + " topics to cover" +
                  (s.hasExamDate ? " by " + shortDate(s.newMaterialEnds) : std::string()) + ", then revision.",
              std::nullopt, "today");
    }
    Json dayList = Json::array();
    for (size_t i = 0; i < s.days.size() && i < 14; ++i) {
        const Day& d = s.days[i];
        Json blocks = Json::array();
        // The first day shows the kept blocks with their done flags, so this view and today()
        // agree even after lessons were finished. Later days come straight from the schedule.
        if (i == 0) {
            for (const Block& b : todays) blocks.push_back(blockJson(b, true));
        } else {
            for (const Block& b : d.blocks) blocks.push_back(blockJson(b, false));
        }
        dayList.push_back(Json{{"date", isoDay(d.date)},
                               {"budgetMins", d.budget},
                               {"status", d.rest() ? "rest" : "planned"},
                               {"phase", d.phase},
                               {"blocks", blocks}});
    }
    // The weekly target is rounded up. With 40 days of new material that is 5 whole weeks, and 23
    // topics give (23 + 4) / 5 = 5 a week. The minimum of 1 avoids a division by zero when less
    // than a week is left.
    const int weeks = std::max(1, daysBetween(today_, s.newMaterialEnds) / 7);
    return Json{{"id", 4000 + goalId},
                {"examDate", s.hasExamDate ? Json(isoDay(s.examDate)) : Json()},
                {"newMaterialEnds", isoDay(s.newMaterialEnds)},
                {"runwayDays", daysBetween(today_, s.examDate)},
                {"revisionReserveDays", s.reserve},
                {"weeklyTargetTopics", (s.remaining + weeks - 1) / weeks},
                {"scheduledTopics", s.scheduled},
                {"unscheduledTopics", s.remaining - s.scheduled},
                {"days", dayList}};
}

Json StudentModel::today(int64_t goalId, std::optional<int> budgetMins) {
    Json* g = goal(goalId);
    if (!g) return nullptr;
    const int planBudget = budgetOn(*g, today_);
    std::vector<Block> blocks = todayBlocks(goalId);
    const Json& set = settings(goalId);
    const std::optional<StudyDay> reviewOnlyUntil = parseDay(set.value("reviewOnlyUntil", std::string()));
    const bool reviewOnly = reviewOnlyUntil && today_ <= *reviewOnlyUntil;
    int budget = planBudget;
    // The asked minutes can only shorten the day; zero, a negative number or more than the plan's
    // budget leaves the blocks as they are. This works on a copy, so the kept list for today is
    // not touched.
    if (budgetMins && *budgetMins > 0 && *budgetMins < planBudget) {
        // Less time: review stays, new material waits, the close stays.
        budget = *budgetMins;
        std::vector<Block> kept;
        // Asked for 30 minutes on a 60-minute day, 25 remain after the close. A practice of 15 is
        // kept whole, since review is never cut, and a new topic of 40 is shortened to the last 10
        // and marked partial.
        int left = budget - kCloseMins;
        for (const Block& b : blocks)
            if ((b.kind == "practice" || b.kind == "revise") && b.mins <= left) {
                kept.push_back(b);
                left -= b.mins;
            }
        for (const Block& b : blocks)
            if (b.kind == "new" && left > 0) {
                Block k = b;
                if (k.mins > left) {
                    k.mins = left;
                    k.partial = true;
                }
                left -= k.mins;
                kept.push_back(k);
            }
        kept.push_back({"close", "Close the day", kCloseMins, 0});
        blocks = kept;
    }
    Json list = Json::array();
    for (const Block& b : blocks) list.push_back(blockJson(b, true));
    const Schedule s = schedule(goalId);
    int dueCards = 0;
    for (const Block& b : blocks) dueCards += b.kind == "practice" || b.kind == "revise" ? 1 : 0;
    return Json{{"date", isoDay(today_)},
                {"phase", s.hasExamDate && today_ >= s.newMaterialEnds ? 3 : 1},
                {"status", planBudget <= 0 ? "rest" : "planned"},
                {"budgetMins", budget},
                {"planBudgetMins", planBudget},
                {"reviewOnly", reviewOnly},
                {"dueCards", dueCards},
                {"blocks", planBudget <= 0 ? Json::array() : list}};
}

Json StudentModel::pace(int64_t goalId) {
    Json* g = goal(goalId);
    if (!g) return nullptr;
    const Schedule s = schedule(goalId);
    // Pace is measured against a date, so a goal without a future exam has none and gets null.
    if (!s.hasExamDate) return nullptr;
    int last7 = 0, last14 = 0;
    for (const Json& c : history()["completed"]) {
        const std::optional<StudyDay> on = parseDay(c.value("on", std::string()));
        const CourseTopic* topic = bank_.topic(c.value("topicId", int64_t(0)));
        if (!on || !topic || topic->courseId != g->value("courseId", int64_t(0))) continue;
        const int ago = daysBetween(*on, today_);
        if (ago < 7) ++last7;
        if (ago < 14) ++last14;
    }
    const std::optional<StudyDay> since = joined();
    // Counts the joining day itself and stops at 14: joined today is 1, joined six days ago is 7
    // and the first value that is enough for a verdict. Without a joining date it is 0.
    const int history = since ? std::clamp(daysBetween(*since, today_) + 1, 0, 14) : 0;
    const bool insufficient = history < 7;
    // The value is a number of days, which is why the next line multiplies by 7: 20 topics over 40
    // days need 3.5 a week, rounded to a tenth. The minimum of 1 covers the time when new material
    // has already ended.
    const int weeksLeft = std::max(1, daysBetween(today_, s.newMaterialEnds));
    const double required = std::round(s.remaining * 7.0 / weeksLeft * 10) / 10;
    const double actual7 = last7, actual14 = last14 / 2.0;
    // With a week of history the last seven days' rate is carried forward: 10 topics at 4 a week
    // take 17.5 days, rounded up to 18. With less history the plan's own last day is used, but
    // only if every remaining topic found a place. Otherwise there is no projection.
    std::optional<StudyDay> finish;
    if (s.remaining == 0)
        finish = today_;
    else if (!insufficient && actual7 > 0)
        finish = today_ + days{int(std::ceil(s.remaining / actual7 * 7))};
    else if (insufficient && s.lastNew && s.scheduled == s.remaining)
        finish = *s.lastNew; // as planned
    std::string verdict = "unknown";
    int spare = 0;
    // Positive when the projected finish comes before new material should end, negative when it
    // runs into the revision reserve.
    if (finish) spare = daysBetween(*finish, s.newMaterialEnds);
    if (s.remaining == 0)
        verdict = "complete";
    else if (!insufficient && actual7 == 0)
        verdict = "stalled";
    else if (!insufficient)
        verdict = actual7 + 1e-9 < required ? "behind" : spare >= 7 ? "ahead" : "on_track";
    // An overrun eats into the reserve and spare days do not add to it: a reserve of 25 with a
    // spare of -4 leaves 21, with a spare of 10 it stays 25.
    const int reserveLeft = s.reserve + std::min(0, spare);
    return Json{{"daysLeft", daysBetween(today_, s.examDate)},
                {"examDate", isoDay(s.examDate)},
                {"newMaterialEnds", isoDay(s.newMaterialEnds)},
                {"totalTopics", s.total},
                {"coveredTopics", s.covered},
                {"remainingTopics", s.remaining},
                {"requiredPerWeek", required},
                {"actualPerWeek7", actual7},
                {"actualPerWeek14", actual14},
                {"projectedFinish", finish ? isoDay(*finish) : std::string()},
                {"spareDays", finish ? spare : 0},
                {"revisionReserveDays", s.reserve},
                {"revisionReserveDaysLeft", std::max(0, reserveLeft)},
                {"revisionReserveIntact", reserveLeft >= s.reserve},
                {"verdict", verdict},
                {"insufficientData", insufficient},
                {"historyDays", history}};
}

// Rates each topic by the best evidence there is: practice results first, then a completed lesson,
// then the declared level. A topic with none of these is left out of the list.
Json StudentModel::mastery(int64_t goalId) {
    Json* g = goal(goalId);
    if (!g) return nullptr;
    Json out = Json::array();
    const int64_t courseId = courseOf(*g);
    const Json& declared = history()["declared"].value(std::to_string(goalId), Json::object());
    for (int64_t t : courseTopics(courseId, goalId)) {
        int correct = 0, total = 0;
        std::optional<StudyDay> last;
        for (const Json& p : history()["practice"])
            if (p.value("topicId", int64_t(0)) == t) {
                correct += p.value("correct", 0);
                total += p.value("total", 0);
                const auto on = parseDay(p.value("on", std::string()));
                if (on && (!last || *on > *last)) last = on;
            }
        std::optional<StudyDay> learned;
        for (const Json& c : history()["completed"])
            if (c.value("topicId", int64_t(0)) == t) learned = parseDay(c.value("on", std::string()));
        const int level = declared.value(std::to_string(t), 0);
        if (!total && !learned && !level) continue;
        const std::optional<StudyDay> seen = last ? last : learned;
        // What was learned fades by a factor e about every 30 days since it was last seen.
        // Practice at 8 of 10 from 30 days ago gives 0.8 * 0.37, about 0.29. A topic merely
        // declared has no date and takes a flat 0.5, so level 2 gives 0.5 * 0.5 = 0.25.
        const double decay = seen ? std::exp(-daysBetween(*seen, today_) / 30.0) : 0.5;
        const double score = total ? double(correct) / total : learned ? 0.6 : 0.3 + 0.1 * level;
        out.push_back(Json{{"topicId", t},
                           {"coverage", total && score >= 0.7 ? 3
                                        : learned             ? 2
                                                              : std::min(level, 2)},
                           {"retention", std::round(score * decay * 100) / 100},
                           {"source", total     ? "practice"
                                      : learned ? "lesson"
                                                : "declared"},
                           {"attempts", total},
                           {"stale", seen && daysBetween(*seen, today_) > 14},
                           {"confidenceCalibration", 0}});
    }
    return out;
}

Json StudentModel::weekReview(int64_t goalId, std::optional<std::string> weekOf) {
    Json* g = goal(goalId);
    if (!g) return nullptr;
    StudyDay start = mondayOf(today_);
    // A date that cannot be read is ignored and the current week is reviewed.
    if (weekOf)
        if (const auto asked = parseDay(*weekOf)) start = mondayOf(*asked);
    const StudyDay end = start + days{6};
    const std::optional<StudyDay> since = joined();
    // Days before the student joined are not held against them: for someone who joined on
    // Wednesday the study days are counted from Wednesday on.
    const StudyDay from = since && *since > start ? *since : start;
    const int64_t courseId = courseOf(*g);
    const Schedule s = schedule(goalId);
    std::map<std::string, std::pair<int, int>> bySubject; // planned, done
    std::vector<std::string> order;
    auto count = [&](int64_t topicId, bool done) {
        const CourseTopic* t = bank_.topic(topicId);
        if (!t || t->courseId != courseId) return;
        if (!bySubject.count(t->subject)) order.push_back(t->subject);
        bySubject[t->subject].first += 1;
        if (done) bySubject[t->subject].second += 1;
    };
    int planned = 0, done = 0, plannedMins = 0, plannedDays = 0;
    // A set of dates, so a lesson, a practice and a close on the same day make one active day.
    std::set<StudyDay> active;
    Json gotSolid = Json::array(), wentStale = Json::array(), notes = Json::array();
    for (const Json& c : history()["completed"]) {
        const auto on = parseDay(c.value("on", std::string()));
        if (!on || *on < start || *on > end) continue;
        ++planned;
        ++done;
        active.insert(*on);
        count(c.value("topicId", int64_t(0)), true);
    }
    for (const Day& d : s.days) {
        if (d.date < start || d.date > end) continue;
        // Today comes from the kept blocks and the other days from the fresh schedule. Topics
        // already completed are passed over because the loop above counts this week's completions.
        for (const Block& b : d.date == today_ ? todayBlocks(goalId) : d.blocks)
            if (b.kind == "new" && !completedOn(b.topicId, std::nullopt)) {
                ++planned;
                count(b.topicId, false);
            }
    }
    for (StudyDay d = from; d <= end; d += days{1}) {
        const int budget = budgetOn(*g, d);
        if (budget > 0) {
            ++plannedDays;
            plannedMins += budget;
        }
    }
    for (const Json& p : history()["practice"]) {
        const auto on = parseDay(p.value("on", std::string()));
        if (!on || *on < start || *on > end) continue;
        active.insert(*on);
        const CourseTopic* t = bank_.topic(p.value("topicId", int64_t(0)));
        // Seven in ten, worked in whole numbers: 7 of 10 passes as 70 >= 70, 2 of 3 fails as 20 <
        // 21. The check on total keeps an empty session, 0 of 0, from passing.
        if (t && p.value("total", 0) > 0 && p.value("correct", 0) * 10 >= p.value("total", 0) * 7)
            gotSolid.push_back(Json{{"topicId", t->id}, {"title", t->title}, {"subject", t->subject}});
    }
    for (const Json& c : history()["closed"]) {
        const auto on = parseDay(c.value("on", std::string()));
        if (c.value("goalId", int64_t(0)) != goalId || !on || *on < start || *on > end) continue;
        active.insert(*on);
        notes.push_back(Json{{"date", isoDay(*on)},
                             {"stuck", c.value("stuck", "")},
                             {"slipped", c.value("slipped", "")},
                             {"effort", c.value("effort", 0)}});
    }
    for (const Json& m : mastery(goalId))
        if (m.value("stale", false))
            if (const CourseTopic* t = bank_.topic(m["topicId"].get<int64_t>()))
                wentStale.push_back(Json{{"topicId", t->id}, {"title", t->title}, {"subject", t->subject}});
    const bool empty = (since && *since > end) || plannedDays == 0;
    // The days still to come are not counted, so a review read on Tuesday speaks of two study days
    // at most and does not scold for the rest of the week.
    const StudyDay through = std::min(end, today_);
    int daysSoFar = 0;
    for (StudyDay d = from; d <= through; d += days{1}) daysSoFar += budgetOn(*g, d) > 0 ? 1 : 0;
    std::string observation, tone = "good", suggestion;
    if (!empty && daysSoFar > 0) {
        const int a = int(active.size());
        observation = a == 0           ? "Nothing done yet this week — one short lesson today gets it going."
                      : daysSoFar == 1 ? "You studied today, your first study day of the week."
                                       : "You studied on " + std::to_string(a) + " of the " +
                                             std::to_string(daysSoFar) + " study days so far.";
        // A warning needs fewer than half of the study days so far: 2 of 5 warns, 2 of 4 does not.
        if (a * 2 < daysSoFar) tone = "warn";
    }
    Json subjects = Json::array();
    std::string lagging;
    int worst = 0;
    for (const std::string& subject : order) {
        const auto [p, d] = bySubject[subject];
        subjects.push_back(Json{{"subject", subject}, {"planned", p}, {"done", d}});
        if (p - d > worst && today_ > end) {
            worst = p - d;
            lagging = subject;
        }
    }
    if (!lagging.empty()) suggestion = "Give me more time on " + lagging + " next week.";
    return Json{{"weekOf", isoDay(start)},
                {"weekEnd", isoDay(end)},
                {"plannedTopics", planned},
                {"doneTopics", done},
                {"plannedMins", plannedMins},
                {"plannedDays", plannedDays},
                {"activeDays", int(active.size())},
                {"observation", observation},
                {"observationTone", tone},
                {"bySubject", subjects},
                {"wentStale", wentStale},
                {"gotSolid", gotSolid},
                {"notes", notes},
                {"sureAndWrong", Json::array()},
                {"unsureAndRight", Json::array()},
                {"suggestedInstruction", suggestion},
                {"partialWeek", today_ < end || from > start},
                {"empty", empty}};
}

// --- revisions -------------------------------------------------------------------------------------

Json StudentModel::propose(int64_t goalId, const std::string& instruction, int64_t revisionId) {
    Json* g = goal(goalId);
    if (!g) return nullptr;
    // The instruction is matched by plain lowercase text search, and the first branch that applies
    // decides alone. The result is a proposal only; the record is as it was before when this
    // returns.
    const std::string said = lowered(instruction);
    const Schedule before = schedule(goalId);
    Json change = Json::object();
    Json rows = Json::array();
    Json triage = Json::array();
    std::string lever = "none", note;
    auto has = [&](const char* word) { return said.find(word) != std::string::npos; };
    const int64_t courseId = courseOf(*g);

    // A subject or a topic named in the instruction.
    std::string subject;
    const CourseTopic* named = nullptr;
    // The first subject and the first topic title, in course order, that occur in the text are
    // taken. They are found independently, so one instruction can name both.
    for (int64_t t : courseTopics(courseId, goalId)) {
        const CourseTopic* topic = bank_.topic(t);
        if (!topic) continue;
        if (subject.empty() && has(lowered(topic->subject).c_str())) subject = topic->subject;
        if (!named && has(lowered(topic->title).c_str())) named = topic;
    }
    if (has("exam") || has("busy") || has("test") || has("away") || has("ill")) {
        lever = "reserve";
        // Six days on, because schedule() includes the last day in the pause: today and the six
        // after it make the week the row speaks of.
        change["reviewOnlyUntil"] = isoDay(today_ + days{6});
        rows.push_back(Json{{"op", "-"}, {"label", "New material"}, {"detail", "paused for a week"}, {"tag", "cost"}});
        rows.push_back(Json{{"op", "="}, {"label", "Review"}, {"detail", "goes on, 15 minutes a day"}, {"tag", ""}});
    } else if ((has("skip") || has("drop")) && named) {
        lever = "topics";
        change["drop"] = named->id;
        rows.push_back(
            Json{{"op", "-"}, {"label", named->title}, {"detail", "dropped from the plan"}, {"tag", "cost"}});
        triage.push_back(Json{{"topicId", named->id},
                              {"title", named->title},
                              {"subject", named->subject},
                              {"pyqCount", int(bank_.questionsOf(named->id).size())},
                              {"covered", isCovered(named->id, goalId)}});
        note = "Its questions stay in practice if you want them later.";
    } else if (!subject.empty() && (has("more") || has("extra"))) {
        // Tested before the minutes branch, so "more time on Physics" gives that subject more
        // turns and leaves the length of the day alone.
        lever = "topics";
        change["weight"] = subject;
        rows.push_back(Json{{"op", "+"}, {"label", subject}, {"detail", "comes up twice as often"}, {"tag", ""}});
        rows.push_back(
            Json{{"op", "-"}, {"label", "Other subjects"}, {"detail", "wait a little longer"}, {"tag", "cost"}});
    } else if (has("less time") || has("fewer") || has("more time") || has("minutes") || has("hour")) {
        lever = "minutes";
        const bool less = has("less") || has("fewer");
        const int step = 15;
        // Steps of 15 minutes with 15 as the floor: 60 becomes 45, while 20 stops at 15 instead of
        // 5. So asking for less never turns a day into a rest day.
        const int weekday = std::max(15, int(g->value("weekdayMins", 0)) + (less ? -step : step));
        const int weekendMins = std::max(15, int(g->value("weekendMins", 0)) + (less ? -step : step));
        change["weekdayMins"] = weekday;
        change["weekendMins"] = weekendMins;
        rows.push_back(Json{{"op", less ? "-" : "+"},
                            {"label", "Time a day"},
                            {"detail", std::to_string(weekday) + " minutes on weekdays, " +
                                           std::to_string(weekendMins) + " at weekends"},
                            {"tag", less ? "cost" : ""}});
    } else {
        note = "Nothing in that changes the plan. Try “I have exams next week”, “more time on " +
               (before.total ? bank_.topic(courseTopics(courseId, goalId).front())->subject : std::string("Physics")) +
               "” or “I have less time”.";
    }
    // What the change costs: work the plan out with it, then put things back.
    const Json savedGoal = *g;
    // Together with the goal's copy this covers everything apply() can change, including the
    // todayDate it erases. A new kind of change that writes elsewhere would need its own copy
    // here, or a mere proposal would leave a trace.
    const Json savedSettings = settings(goalId);
    Json proposal{{"id", revisionId}, {"goalId", goalId}, {"instruction", instruction},
                  {"kind", "revise"}, {"lever", lever},   {"change", change}};
    apply(goalId, proposal);
    const Schedule after = schedule(goalId);
    *g = savedGoal;
    settings(goalId) = savedSettings;
    // How many days later the last new topic falls with the change in place. If either plan places
    // no topic whole, there is nothing to compare and the slip is 0.
    const int slip = before.lastNew && after.lastNew ? daysBetween(*before.lastNew, *after.lastNew) : 0;
    const int reserveAfter = std::max(0, before.reserve - std::max(0, slip));
    if (slip > 0 && lever != "none") {
        // The slip is paid from the reserve first: with 25 days in reserve and a slip of 7 the row
        // says 7 days fewer and reserveAfter is 18. With no reserve at all, as without an exam
        // date, the row says how much later new material ends.
        const int spent = std::min(slip, before.reserve);
        if (spent > 0)
            rows.push_back(Json{{"op", "-"},
                                {"label", "Revision reserve"},
                                {"detail", std::to_string(spent) + (spent == 1 ? " day" : " days") + " fewer"},
                                {"tag", "cost"}});
        else
            rows.push_back(Json{{"op", "-"},
                                {"label", "New material"},
                                {"detail", "ends " + std::to_string(slip) + (slip == 1 ? " day" : " days") + " later"},
                                {"tag", "cost"}});
    }
    proposal["rows"] = rows;
    proposal["reserveBefore"] = before.reserve;
    proposal["reserveAfter"] = reserveAfter;
    proposal["unscheduledAfter"] = after.remaining - after.scheduled;
    proposal["feasible"] = after.remaining == after.scheduled;
    proposal["triage"] = triage;
    proposal["triageNote"] = note;
    return proposal;
}

// Serves both propose(), which undoes it, and a revision that is to last. Keys the change does not
// hold leave their settings alone, so one revision can be applied on top of another. An unknown
// goal returns false and changes nothing.
bool StudentModel::apply(int64_t goalId, const Json& revision) {
    Json* g = goal(goalId);
    if (!g) return false;
    const Json change = revision.value("change", Json::object());
    Json& set = settings(goalId);
    if (change.contains("reviewOnlyUntil")) set["reviewOnlyUntil"] = change["reviewOnlyUntil"];
    if (change.contains("drop")) {
        if (!set["dropped"].is_array()) set["dropped"] = Json::array();
        set["dropped"].push_back(change["drop"]);
    }
    // Set to 2, not doubled, so asking again for the same subject does not push the others back
    // further.
    if (change.contains("weight")) set["subjectWeight"][change["weight"].get<std::string>()] = 2;
    if (change.contains("weekdayMins")) (*g)["weekdayMins"] = change["weekdayMins"];
    if (change.contains("weekendMins")) (*g)["weekendMins"] = change["weekendMins"];
    // Makes the next todayBlocks() work today out again with the new settings.
    set.erase("todayDate");
    return true;
}

// --- what the student does ----------------------------------------------------------------------

void StudentModel::completeTopic(int64_t courseId, int64_t topicId) {
    // The first completion date is kept when a lesson is completed again, since practice falling
    // due and the pace are counted from it. The event below is posted each time.
    if (!completedOn(topicId, std::nullopt))
        history()["completed"].push_back(Json{{"courseId", courseId}, {"topicId", topicId}, {"on", isoDay(today_)}});
    if (const CourseTopic* t = bank_.topic(topicId))
        event(courseId, "lesson", "Lesson done", t->title + " — marked done in your syllabus.", topicId, "lesson");
}

void StudentModel::closeDay(int64_t goalId, const Json& body) {
    Json missed = Json::array();
    int64_t first = 0;
    // Read before the close is recorded: once today counts as closed, schedule() gives it no
    // blocks, and if the list were not yet stored there would be nothing to find as missed.
    for (const Block& b : todayBlocks(goalId)) {
        if (b.kind != "new") continue;
        // Kept whether or not it was finished. Tomorrow's composeToday() offers it for revision if
        // the student wrote something in `slipped`.
        if (!first) first = b.topicId;
        if (!completedOn(b.topicId, std::nullopt)) missed.push_back(b.topicId);
    }
    Json& closed = history()["closed"];
    // Closing the day again replaces the earlier record for the same goal and day, so its missed
    // topics are not carried over twice. The i-- makes the loop look at the element that moved
    // into the gap; at index 0 the unsigned wrap is undone by the ++i.
    for (size_t i = 0; i < closed.size(); ++i)
        if (closed[i].value("goalId", int64_t(0)) == goalId && closed[i].value("on", std::string()) == isoDay(today_))
            closed.erase(closed.begin() + long(i--));
    closed.push_back(Json{{"goalId", goalId},
                          {"on", isoDay(today_)},
                          {"stuck", body.value("stuck", "")},
                          {"slipped", body.value("slipped", "")},
                          {"effort", body.value("effort", 0)},
                          {"missed", missed},
                          {"firstTopic", first}});
    Json* g = goal(goalId);
    const int64_t courseId = g ? courseOf(*g) : 0;
    const std::string carried = missed.empty() ? std::string("Tomorrow picks up where the plan goes next.")
                                               : std::to_string(missed.size()) +
                                                     (missed.size() == 1 ? " topic moves" : " topics move") +
                                                     " to tomorrow, first thing.";
    event(courseId, "plan", "Day closed", carried, std::nullopt, "today");
}

void StudentModel::practised(int64_t topicId, int correct, int total) {
    // One record per session, never merged: mastery() adds the sessions up, while composeToday()
    // looks at the last one.
    history()["practice"].push_back(
        Json{{"topicId", topicId}, {"on", isoDay(today_)}, {"correct", correct}, {"total", total}});
}

void StudentModel::placementTaken(int64_t courseId, const std::string& level, int correct, int total) {
    event(courseId, "assessment", "Your level: " + level,
          std::to_string(correct) + " of " + std::to_string(total) + " right in the placement check.", std::nullopt,
          "diagnostic");
}

void StudentModel::goalAdded(const Json& g) {
    // Set by the first goal and not moved by later ones, as pace() and weekReview() measure the
    // student's history from it.
    if (!joined()) history()["joined"] = isoDay(today_);
    const int64_t courseId = courseOf(g);
    if (courseId)
        event(courseId, "plan", "A course for " + g.value("goal", std::string()),
              std::to_string(courseTopics(courseId, 0).size()) + " topics. Today's plan starts with the first of them.",
              std::nullopt, "today");
}

void StudentModel::goalChanged(int64_t goalId) {
    // The stored blocks may stay, because todayBlocks() does not trust them without a matching
    // todayDate.
    settings(goalId).erase("todayDate");
}

void StudentModel::event(int64_t courseId, const std::string& kind, const std::string& title, const std::string& body,
                         std::optional<int64_t> itemId, const std::string& action) {
    // Ids are numbered from the length of the list, so they stay unique as long as events are only
    // ever appended.
    Json& events = history()["events"];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The timestamp is in UTC, as its Z says, whereas study days follow local time. Near midnight
    // the two can show different dates.
    gmtime_r(&now, &utc);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
    events.push_back(Json{{"id", "n-" + std::to_string(events.size() + 1)},
                          {"courseId", courseId},
                          {"kind", kind},
                          {"title", title},
                          {"body", body},
                          {"time", time},
                          {"itemId", itemId ? Json(*itemId) : Json()},
                          {"action", action}});
}

Json StudentModel::notifications(int64_t courseId) {
    Json out = Json::array();
    const Json& events = history()["events"];
    // Walks backwards so that the newest comes first. The courseId is removed from a copy, as the
    // stored event still needs it for this very filter.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->value("courseId", int64_t(0)) == courseId) {
            Json n = *it;
            n.erase("courseId");
            out.push_back(n);
        }
    return out;
}

// --- course views --------------------------------------------------------------------------------

Json StudentModel::syllabus(int64_t courseId) {
    const auto outline = bank_.outlines.find(courseId);
    if (outline == bank_.outlines.end()) return nullptr;
    std::string title, exam, level;
    for (const Json& c : bank_.courses)
        if (c["id"].get<int64_t>() == courseId) {
            title = c["title"];
            exam = c["examType"];
            level = c["level"];
        }
    // Stays 0 when no goal has this course. Then no topic is filtered out as dropped, and
    // completed lessons are what counts as progress.
    int64_t goalId = 0;
    for (const Json& g : state_["goals"])
        if (courseOf(g) == courseId) goalId = g.value("id", int64_t(0));
    Json subjects = Json::array();
    bool any = false;
    for (const Json& s : outline->second["subjects"]) {
        Json topics = Json::array();
        // Positions are given out after dropped topics are skipped, so the numbers run on without
        // gaps across the chapters of a subject.
        int done = 0, position = 0;
        std::set<int64_t> kept;
        for (int64_t t : courseTopics(courseId, goalId)) kept.insert(t);
        for (const Json& chapter : s["chapters"])
            for (const Json& id : chapter["topics"]) {
                const CourseTopic* t = bank_.topic(id.get<int64_t>());
                if (!t || !kept.count(t->id)) continue;
                const bool completed = isCovered(t->id, goalId);
                done += completed ? 1 : 0;
                any = any || completed;
                topics.push_back(Json{{"id", t->id},
                                      {"title", t->title},
                                      {"type", "lesson"},
                                      {"position", ++position},
                                      {"completed", completed}});
            }
        subjects.push_back(Json{{"id", s["id"]}, {"title", s["title"]}, {"completed", done}, {"topics", topics}});
    }
    return Json{{"courseId", courseId}, {"title", title},     {"examType", exam},
                {"level", level},       {"hasProgress", any}, {"subjects", subjects}};
}

Json StudentModel::dashboard(int64_t courseId) {
    const Json syl = syllabus(courseId);
    if (syl.is_null()) return nullptr;
    Json subjects = Json::array();
    int completed = 0, total = 0;
    for (const Json& s : syl["subjects"]) {
        const int n = int(s["topics"].size()), d = s["completed"].get<int>();
        subjects.push_back(Json{{"subject", s["title"]}, {"completed", d}, {"total", n}});
        completed += d;
        total += n;
    }
    Json today = Json::array();
    std::optional<int> daysToExam;
    std::string examDate;
    // The first goal for this course decides and the loop then stops.
    for (const Json& g : state_["goals"]) {
        if (courseOf(g) != courseId) continue;
        const int64_t goalId = g.value("id", int64_t(0));
        if (const auto exam = examOf(g)) {
            daysToExam = daysBetween(today_, *exam);
            examDate = isoDay(*exam);
        }
        // The exam date is read before this point, so a rest day still shows it and just leaves
        // the task list empty.
        if (budgetOn(g, today_) <= 0) break;
        std::set<int64_t> listed;
        for (const Block& b : todayBlocks(goalId)) {
            // Each topic is listed once, even if today holds both a new block and a revise for it;
            // the first one sets its type. Blocks without a topic, such as the close and a timed
            // paper, are not tasks here.
            if (!b.topicId || listed.count(b.topicId) || b.kind == "close") continue;
            listed.insert(b.topicId);
            const CourseTopic* t = bank_.topic(b.topicId);
            Json task{{"itemId", b.topicId},
                      {"title", b.kind == "new" ? b.title : b.title},
                      {"subject", t ? t->subject : ""},
                      {"type", b.kind == "new" ? "lesson" : "practice"},
                      {"done", blockJson(b, true)["done"]}};
            today.push_back(task);
        }
        break;
    }
    std::string overall;
    Json levels = Json::array();
    const Json& history = state_["assessmentHistory"].value(std::to_string(courseId), Json::array());
    if (!history.empty()) {
        // The last entry of the assessment history is taken as the current one. With no assessment
        // the overall level stays empty and the list of levels too.
        overall = history.back().value("level", "");
        for (const Json& s : history.back().value("subjects", Json::array()))
            levels.push_back(Json{{"subject", s.value("subject", "")}, {"level", s.value("level", "")}});
    }
    Json out{{"courseId", courseId}, {"examType", syl["examType"]}, {"level", syl["level"]}};
    if (!examDate.empty()) out["examDate"] = examDate;
    out["daysToExam"] = daysToExam ? Json(*daysToExam) : Json();
    out["completed"] = completed;
    out["total"] = total;
    out["subjects"] = subjects;
    out["today"] = today;
    out["overallLevel"] = overall;
    out["levels"] = levels;
    return out;
}

Json StudentModel::placementCheck(int64_t courseId) {
    const auto outline = bank_.outlines.find(courseId);
    if (outline == bank_.outlines.end()) return nullptr;
    // Two questions from each of the first two topics of every subject: a short check across
    // the whole course.
    Json out = Json::array();
    for (const Json& s : outline->second["subjects"]) {
        // Starts again for each subject and stops the picking at two, so the length of the check
        // grows with the number of subjects, not with the size of their chapters. Topics without
        // questions add nothing to it, and the search moves on to the next.
        int taken = 0;
        for (const Json& chapter : s["chapters"])
            for (const Json& id : chapter["topics"]) {
                if (taken >= 2) break;
                const std::vector<int64_t> qs = bank_.questionsOf(id.get<int64_t>());
                for (size_t k = 0; k < qs.size() && k < 2 && taken < 2; k += 1) {
                    for (const Json& q : bank_.questions)
                        if (q["id"].get<int64_t>() == qs[k * 3 % qs.size()]) {
                            out.push_back(q);
                            break;
                        }
                    ++taken;
                }
            }
    }
    return out;
}

} // namespace quirn::test
