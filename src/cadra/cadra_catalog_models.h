#pragma once
// Models of the syllabus of the learner's course, the library of public courses and the
// encyclopedia search. Reading rules: json_fields.h.
#include "cadra/json_fields.h"

#include <QtCore/QString>

#include <vector>

namespace quirn {

struct CadraTopic {
    qint64 id = 0;
    QString title;
    bool completed = false;
    static CadraTopic read(const CadraJson& json);
};

struct CadraSubject {
    QString title;
    std::vector<CadraTopic> topics;
    qint64 completed = 0;
    static CadraSubject read(const CadraJson& json);
};

struct CadraSyllabus {
    qint64 courseId = 0;
    QString examType = QStringLiteral("GENERAL");
    QString level;
    std::vector<CadraSubject> subjects;
    bool hasProgress = false;
    static CadraSyllabus read(const CadraJson& json);
};

struct CadraPublicCourse {
    qint64 id = 0;
    QString title, examType;
    qint64 topicCount = 0;
    QString language, classLevel, subject;
    static CadraPublicCourse read(const CadraJson& json);
};

struct CadraPublicTopic {
    qint64 itemId = 0;
    QString title;
    static CadraPublicTopic read(const CadraJson& json);
};

struct CadraPublicChapter {
    QString title;
    std::vector<CadraPublicTopic> topics;
    static CadraPublicChapter read(const CadraJson& json);
};

struct CadraPublicCourseDetail {
    qint64 id = 0;
    QString title;
    std::vector<CadraPublicChapter> chapters;
    static CadraPublicCourseDetail read(const CadraJson& json);
};

struct CadraEncyclopediaResult {
    qint64 itemId = 0;
    QString title;
    qint64 courseId = 0;
    QString courseTitle, chapter;
    static CadraEncyclopediaResult read(const CadraJson& json);
};

} // namespace quirn
