#pragma once
// Models of the account, courses, goals and study dashboards of the learning service. Each has a
// static read() that declares its keys in the service's order (reading rules: json_fields.h).
#include "cadra/json_fields.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace quirn {

// GET /users/me. Blank texts and values of another kind read as none, never as a failure.
struct CadraMe {
    std::optional<QString> name, goal, standard;
    bool isOnboarded() const { return goal && standard; }
    static CadraMe read(const CadraJson& json);
};

struct CadraCourse {
    qint64 id = 0;
    QString examType;
    static CadraCourse read(const CadraJson& json);
};

struct CadraGoal {
    qint64 id = 0;
    QString goal;
    std::optional<qint64> courseId;
    std::optional<QString> examDate;
    bool isPrimary = false;
    qint64 weekdayMins = 0;
    qint64 weekendMins = 0;
    QStringList blackouts;
    static CadraGoal read(const CadraJson& json);
};

struct CadraDashSubject {
    QString subject;
    qint64 completed = 0, total = 0;
    static CadraDashSubject read(const CadraJson& json);
};

struct CadraDashTask {
    qint64 itemId = 0;
    QString title, subject;
    bool done = false; // done today already
    static CadraDashTask read(const CadraJson& json);
};

struct CadraSubjectLevel {
    QString subject, level;
    static CadraSubjectLevel read(const CadraJson& json);
};

struct CadraStudyDashboard {
    qint64 courseId = 0;
    QString examType = QStringLiteral("GENERAL");
    std::optional<qint64> daysToExam;
    qint64 completed = 0, total = 0;
    std::vector<CadraDashSubject> subjects;
    std::vector<CadraDashTask> today;
    QString overallLevel;
    std::vector<CadraSubjectLevel> levels;
    static CadraStudyDashboard read(const CadraJson& json);
};

// One task of today for one goal (built by AppStateCadra::todayAcrossGoals).
struct GoalTask {
    qint64 goalId = 0, itemId = 0;
    QString title, subject;
    bool done = false;
};

} // namespace quirn
