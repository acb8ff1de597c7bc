/*
 * Turns JSON objects about plans, pace, mastery and weekly progress into plain structs. Each
 * reader wraps its object in JsonFields, which checks the kinds, and larger models pass the
 * readers of smaller ones to the list calls: a study plan reads days and a day reads blocks. Lists
 * here are read leniently, so an item that is no object is left out, while an object with a text
 * or number of the wrong kind still throws. The readers share no state.
 */
#include "cadra/cadra_plan_models.h"

namespace quirn {

// Reads the blocks of a plan day and of today alike, so a changed key or fallback here affects
// both.
CadraPlanBlock CadraPlanBlock::read(const CadraJson& json) {
    JsonFields f(json, "CadraPlanBlock");
    CadraPlanBlock b;
    b.kind = f.text("kind");
    b.title = f.text("title");
    // Absent minutes read as 0, so the block stays in the list but adds nothing to totalMins().
    b.estMins = f.integer("estMins", 0);
    b.topicId = f.integer("topicId", 0);
    b.partial = f.flagTrueOnly("partial");
    b.fromMiss = f.flagTrueOnly("fromMiss");
    b.done = f.flagTrueOnly("done");
    return b;
}

CadraPlanDay CadraPlanDay::read(const CadraJson& json) {
    JsonFields f(json, "CadraPlanDay");
    CadraPlanDay d;
    d.date = f.text("date");
    f.dropOptInteger("budgetMins");
    // The fallback makes a day without a status an ordinary planned one, so isRest() is false for
    // it.
    d.status = f.text("status", QStringLiteral("planned"));
    f.dropOptInteger("phase");
    d.blocks = f.lenient("blocks", CadraPlanBlock::read);
    return d;
}

CadraStudyPlan CadraStudyPlan::read(const CadraJson& json) {
    JsonFields f(json, "CadraStudyPlan");
    CadraStudyPlan p;
    f.dropOptInteger("id");
    p.examDate = f.text("examDate");
    p.newMaterialEnds = f.text("newMaterialEnds");
    p.runwayDays = f.integer("runwayDays", 0);
    p.revisionReserveDays = f.integer("revisionReserveDays", 0);
    p.weeklyTargetTopics = f.integer("weeklyTargetTopics", 0);
    p.scheduledTopics = f.integer("scheduledTopics", 0);
    p.unscheduledTopics = f.integer("unscheduledTopics", 0);
    // A skipped item leaves no gap: an object, a null and another object give two days, so an
    // index here need not match the position in the reply.
    p.days = f.lenient("days", CadraPlanDay::read);
    return p;
}

// Adds estMins over every block, done and partial ones included: blocks of 30 and 45 minutes give
// 75 even when the first is done. No blocks give 0, and budgetMins plays no part.
qint64 CadraToday::totalMins() const {
    qint64 sum = 0;
    for (const CadraPlanBlock& b : blocks) sum += b.estMins;
    return sum;
}

CadraToday CadraToday::read(const CadraJson& json) {
    JsonFields f(json, "CadraToday");
    CadraToday t;
    t.date = f.text("date");
    t.phase = f.integer("phase", 1);
    // An absent status stays empty here, unlike the "planned" of CadraPlanDay; isRest() is false
    // in both cases.
    t.status = f.text("status");
    t.budgetMins = f.integer("budgetMins", 0);
    t.planBudgetMins = f.integer("planBudgetMins", 0);
    t.reviewOnly = f.flagTrueOnly("reviewOnly");
    t.dueCards = f.integer("dueCards", 0);
    t.blocks = f.lenient("blocks", CadraPlanBlock::read);
    return t;
}

CadraPace CadraPace::read(const CadraJson& json) {
    JsonFields f(json, "CadraPace");
    CadraPace p;
    p.daysLeft = f.integer("daysLeft", 0);
    f.dropText("examDate");
    p.newMaterialEnds = f.text("newMaterialEnds");
    f.dropOptInteger("totalTopics");
    f.dropOptInteger("coveredTopics");
    p.remainingTopics = f.integer("remainingTopics", 0);
    // Absent rates read as 0, so a caller cannot tell a missing rate from a real 0.
    p.requiredPerWeek = f.real("requiredPerWeek");
    p.actualPerWeek7 = f.real("actualPerWeek7");
    p.actualPerWeek14 = f.real("actualPerWeek14");
    // Empty when absent or null, which is what hasProjection() tests.
    p.projectedFinish = f.text("projectedFinish");
    p.spareDays = f.integer("spareDays", 0);
    p.revisionReserveDays = f.integer("revisionReserveDays", 0);
    p.revisionReserveDaysLeft = f.integer("revisionReserveDaysLeft", 0);
    p.revisionReserveIntact = f.flagTrueOnly("revisionReserveIntact");
    p.verdict = f.text("verdict", QStringLiteral("unknown"));
    (void)f.flagTrueOnly("insufficientData");
    p.historyDays = f.integer("historyDays", 0);
    return p;
}

CadraMastery CadraMastery::read(const CadraJson& json) {
    JsonFields f(json, "CadraMastery");
    CadraMastery m;
    m.topicId = f.integer("topicId", 0);
    m.coverage = f.integer("coverage", 0);
    m.retention = f.real("retention");
    // Without a source the entry counts as declared, so isDeclared() is true for it.
    m.source = f.text("source", QStringLiteral("declared"));
    f.dropOptInteger("attempts");
    (void)f.flagTrueOnly("stale");
    f.dropNumber("confidenceCalibration");
    return m;
}

CadraSubjectWeek CadraSubjectWeek::read(const CadraJson& json) {
    JsonFields f(json, "CadraSubjectWeek");
    // The values fill the members by position, so their order must stay that of the struct;
    // planned and done have the same type, and a swap would still compile.
    return {f.text("subject"), f.integer("planned", 0), f.integer("done", 0)};
}

CadraMovedTopic CadraMovedTopic::read(const CadraJson& json) {
    JsonFields f(json, "CadraMovedTopic");
    f.dropOptInteger("topicId");
    CadraMovedTopic t{f.text("title")};
    f.dropText("subject");
    return t;
}

CadraDayNote CadraDayNote::read(const CadraJson& json) {
    JsonFields f(json, "CadraDayNote");
    CadraDayNote n{f.text("date"), f.text("stuck"), f.text("slipped")};
    f.dropOptInteger("effort");
    return n;
}

CadraWeekReview CadraWeekReview::read(const CadraJson& json) {
    JsonFields f(json, "CadraWeekReview");
    CadraWeekReview w;
    w.weekOf = f.text("weekOf");
    w.weekEnd = f.text("weekEnd");
    w.plannedTopics = f.integer("plannedTopics", 0);
    w.doneTopics = f.integer("doneTopics", 0);
    f.dropOptInteger("plannedMins");
    w.plannedDays = f.integer("plannedDays", 0);
    w.activeDays = f.integer("activeDays", 0);
    w.observation = f.text("observation");
    w.observationTone = f.text("observationTone", QStringLiteral("good"));
    w.bySubject = f.lenient("bySubject", CadraSubjectWeek::read);
    // The four topic lists of a review share one reader, and a topic keeps just its title.
    w.wentStale = f.lenient("wentStale", CadraMovedTopic::read);
    w.gotSolid = f.lenient("gotSolid", CadraMovedTopic::read);
    w.notes = f.lenient("notes", CadraDayNote::read);
    w.sureAndWrong = f.lenient("sureAndWrong", CadraMovedTopic::read);
    w.unsureAndRight = f.lenient("unsureAndRight", CadraMovedTopic::read);
    w.suggestedInstruction = f.text("suggestedInstruction");
    w.partialWeek = f.flagTrueOnly("partialWeek");
    w.empty = f.flagTrueOnly("empty");
    return w;
}

CadraRevisionRow CadraRevisionRow::read(const CadraJson& json) {
    JsonFields f(json, "CadraRevisionRow");
    CadraRevisionRow r;
    r.op = f.text("op", QStringLiteral("~"));
    r.label = f.text("label");
    r.detail = f.text("detail");
    r.tag = f.text("tag");
    return r;
}

CadraTriageTopic CadraTriageTopic::read(const CadraJson& json) {
    JsonFields f(json, "CadraTriageTopic");
    f.dropOptInteger("topicId");
    CadraTriageTopic t;
    t.title = f.text("title");
    f.dropText("subject");
    t.pyqCount = f.integer("pyqCount", 0);
    t.covered = f.flagTrueOnly("covered");
    return t;
}

CadraRevision CadraRevision::read(const CadraJson& json) {
    JsonFields f(json, "CadraRevision");
    CadraRevision r;
    r.id = f.integer("id", 0);
    f.dropOptInteger("goalId");
    f.dropText("instruction");
    f.dropText("kind");
    r.lever = f.text("lever", QStringLiteral("none"));
    r.rows = f.lenient("rows", CadraRevisionRow::read);
    f.dropOptInteger("reserveBefore");
    f.dropOptInteger("reserveAfter");
    f.dropOptInteger("unscheduledAfter");
    // Works the other way round from the flags read with flagTrueOnly(): just an explicit JSON
    // false makes the revision infeasible, so a reply without the key reads as feasible.
    r.feasible = f.flagFalseOnly("feasible");
    r.triage = f.lenient("triage", CadraTriageTopic::read);
    r.triageNote = f.text("triageNote");
    return r;
}

} // namespace quirn
