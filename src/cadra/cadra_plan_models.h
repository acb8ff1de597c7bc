/*
 * Plain value types filled from JSON by their static read methods and then used as ordinary data.
 * Member defaults equal the fallbacks the readers use, so a default-built object and one read from
 * an empty JSON object hold the same values; change the two together. The small const methods
 * derive their answers from the stored fields and keep no state of their own.
 */
#pragma once
// Models of study plans and progress: plan preview, today's plan, pace, mastery, week review and
// plan revisions. Reading rules: json_fields.h.
#include "cadra/json_fields.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn {

struct CadraPlanBlock {
    QString kind, title;
    qint64 estMins = 0, topicId = 0;
    bool partial = false, fromMiss = false;
    bool done = false; // today's work that the student already did (a lesson finished, the day closed)
    static CadraPlanBlock read(const CadraJson& json);
};

struct CadraPlanDay {
    QString date;
    QString status = QStringLiteral("planned");
    std::vector<CadraPlanBlock> blocks;
    // Compares the exact text, so "Rest" or an empty status is not a rest day.
    bool isRest() const { return status == QLatin1String("rest"); }
    static CadraPlanDay read(const CadraJson& json);
};

struct CadraStudyPlan {
    QString examDate, newMaterialEnds;
    qint64 runwayDays = 0, revisionReserveDays = 0, weeklyTargetTopics = 0, scheduledTopics = 0, unscheduledTopics = 0;
    std::vector<CadraPlanDay> days;
    static CadraStudyPlan read(const CadraJson& json);
};

struct CadraToday {
    QString date;
    qint64 phase = 1;
    QString status;
    qint64 budgetMins = 0, planBudgetMins = 0;
    bool reviewOnly = false;
    qint64 dueCards = 0;
    std::vector<CadraPlanBlock> blocks;
    // Same test as CadraPlanDay::isRest(), on this type's own status; keep the two in step.
    bool isRest() const { return status == QLatin1String("rest"); }
    // Recomputed from blocks on every call, so it follows later changes to them.
    qint64 totalMins() const;
    static CadraToday read(const CadraJson& json);
};

struct CadraPace {
    qint64 daysLeft = 0;
    QString newMaterialEnds;
    qint64 remainingTopics = 0;
    // Doubles because a weekly rate can be a fraction; the integer reader would cut 2.9 to 2.
    double requiredPerWeek = 0, actualPerWeek7 = 0, actualPerWeek14 = 0;
    QString projectedFinish;
    qint64 spareDays = 0, revisionReserveDays = 0, revisionReserveDaysLeft = 0;
    bool revisionReserveIntact = false;
    QString verdict = QStringLiteral("unknown");
    qint64 historyDays = 0;
    // Relies on an absent or null projectedFinish being stored as an empty text.
    bool hasProjection() const { return !projectedFinish.isEmpty(); }
    static CadraPace read(const CadraJson& json);
};

struct CadraMastery {
    qint64 topicId = 0, coverage = 0;
    double retention = 0;
    QString source = QStringLiteral("declared");
    // True as well when the reply named no source, because that is the default.
    bool isDeclared() const { return source == QLatin1String("declared"); }
    static CadraMastery read(const CadraJson& json);
};

struct CadraSubjectWeek {
    QString subject;
    qint64 planned = 0, done = 0;
    static CadraSubjectWeek read(const CadraJson& json);
};

struct CadraMovedTopic {
    QString title;
    static CadraMovedTopic read(const CadraJson& json);
};

struct CadraDayNote {
    QString date, stuck, slipped;
    static CadraDayNote read(const CadraJson& json);
};

struct CadraWeekReview {
    QString weekOf, weekEnd;
    qint64 plannedTopics = 0, doneTopics = 0, plannedDays = 0, activeDays = 0;
    QString observation;
    QString observationTone = QStringLiteral("good");
    std::vector<CadraSubjectWeek> bySubject;
    std::vector<CadraMovedTopic> wentStale, gotSolid;
    std::vector<CadraDayNote> notes;
    std::vector<CadraMovedTopic> sureAndWrong, unsureAndRight;
    QString suggestedInstruction;
    bool partialWeek = false, empty = false;
    static CadraWeekReview read(const CadraJson& json);
};

struct CadraRevisionRow {
    QString op = QStringLiteral("~");
    QString label, detail, tag;
    // Looks at tag, not op: a row with another tag or none is no cost, whatever its op.
    bool isCost() const { return tag == QLatin1String("cost"); }
    static CadraRevisionRow read(const CadraJson& json);
};

struct CadraTriageTopic {
    QString title;
    qint64 pyqCount = 0;
    bool covered = false;
    static CadraTriageTopic read(const CadraJson& json);
};

struct CadraRevision {
    qint64 id = 0;
    QString lever = QStringLiteral("none");
    std::vector<CadraRevisionRow> rows;
    // Starts true, so an object built without read() counts as feasible, just like a reply that
    // leaves the key out.
    bool feasible = true;
    std::vector<CadraTriageTopic> triage;
    QString triageNote;
    static CadraRevision read(const CadraJson& json);
};

} // namespace quirn
