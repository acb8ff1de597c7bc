/*
 * Turns JSON objects about a user's account, courses, goals and study progress into plain structs.
 * Each read wraps its object in a JsonFields labelled with the type's name and takes the fields by
 * key. Some keys are read with their result discarded, so they have no place in the struct. The
 * dashboard passes the readers of its subjects, tasks and levels along for its lists.
 */
#include "cadra/cadra_account_models.h"

namespace quirn {

namespace {
// A trimmed, non-blank text, else none; any other kind is none too.
std::optional<QString> blankIsNone(const CadraJson& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    // "  A-level " gives "A-level", while "   " trims to nothing and counts as none.
    const QString t = QString::fromStdString(it->get_ref<const std::string&>()).trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}
} // namespace

CadraMe CadraMe::read(const CadraJson& json) {
    JsonFields f(json, "CadraMe");
    // The goal and standard sit in the nested profile object, whereas the name is at the top
    // level.
    const CadraJson profile = f.object("profile");
    CadraMe me;
    me.name = blankIsNone(json, "name");
    me.goal = blankIsNone(profile, "goal");
    me.standard = blankIsNone(profile, "standard");
    return me;
}

CadraCourse CadraCourse::read(const CadraJson& json) {
    JsonFields f(json, "CadraCourse");
    CadraCourse c;
    c.id = f.requiredInteger("id");
    // "name" is consulted only when "title" is not found, and neither text is kept.
    if (f.find("title"))
        f.dropText("title");
    else
        f.dropText("name");
    c.examType = f.text("examType");
    return c;
}

CadraGoal CadraGoal::read(const CadraJson& json) {
    JsonFields f(json, "CadraGoal");
    CadraGoal g;
    g.id = f.integer("id", 0);
    g.goal = f.text("goal");
    g.courseId = f.optInteger("courseId");
    g.examDate = f.optText("examDate");
    g.isPrimary = f.flagTrueOnly("isPrimary");
    f.dropOptInteger("position");
    g.weekdayMins = f.integer("weekdayMins", 0);
    g.weekendMins = f.integer("weekendMins", 0);
    g.blackouts = f.texts("blackouts");
    return g;
}

CadraDashSubject CadraDashSubject::read(const CadraJson& json) {
    JsonFields f(json, "CadraDashSubject");
    // The values are matched by position, so their order must follow the struct's members.
    // Swapping the two integers would still compile and exchange completed with total.
    return {f.text("subject"), f.integer("completed", 0), f.integer("total", 0)};
}

CadraDashTask CadraDashTask::read(const CadraJson& json) {
    JsonFields f(json, "CadraDashTask");
    CadraDashTask t;
    t.itemId = f.requiredInteger("itemId");
    t.title = f.text("title");
    t.subject = f.text("subject");
    f.dropText("type");
    t.done = f.flagTrueOnly("done");
    return t;
}

CadraSubjectLevel CadraSubjectLevel::read(const CadraJson& json) {
    JsonFields f(json, "CadraSubjectLevel");
    // Both values are texts, so a swapped order would go unnoticed by the compiler.
    return {f.text("subject"), f.text("level")};
}

CadraStudyDashboard CadraStudyDashboard::read(const CadraJson& json) {
    JsonFields f(json, "CadraStudyDashboard");
    CadraStudyDashboard d;
    d.courseId = f.integer("courseId", 0);
    d.examType = f.text("examType", QStringLiteral("GENERAL"));
    f.dropText("level");
    f.dropOptText("examDate");
    d.daysToExam = f.optInteger("daysToExam");
    d.completed = f.integer("completed", 0);
    d.total = f.integer("total", 0);
    // Each list is given the element type's own read function, so a change to CadraDashSubject,
    // CadraDashTask or CadraSubjectLevel also changes what the dashboard accepts.
    d.subjects = f.strict("subjects", CadraDashSubject::read);
    d.today = f.strict("today", CadraDashTask::read);
    d.overallLevel = f.text("overallLevel");
    d.levels = f.strict("levels", CadraSubjectLevel::read);
    return d;
}

} // namespace quirn
