#include "cadra/cadra_catalog_models.h"

namespace quirn {

CadraTopic CadraTopic::read(const CadraJson& json) {
    JsonFields f(json, "CadraTopic");
    CadraTopic t;
    t.id = f.requiredInteger("id");
    t.title = f.text("title");
    f.dropText("type");
    f.dropNumber("position");
    t.completed = f.flagTrueOnly("completed");
    return t;
}

CadraSubject CadraSubject::read(const CadraJson& json) {
    JsonFields f(json, "CadraSubject");
    f.dropRequiredInteger("id");
    CadraSubject s;
    s.title = f.text("title");
    s.topics = f.strict("topics", CadraTopic::read);
    s.completed = f.integer("completed", 0);
    return s;
}

CadraSyllabus CadraSyllabus::read(const CadraJson& json) {
    JsonFields f(json, "CadraSyllabus");
    CadraSyllabus s;
    s.courseId = f.requiredInteger("courseId");
    f.dropText("title");
    s.examType = f.text("examType", QStringLiteral("GENERAL"));
    s.level = f.text("level");
    s.subjects = f.strict("subjects", CadraSubject::read);
    s.hasProgress = f.flagTrueOnly("hasProgress");
    return s;
}

CadraPublicCourse CadraPublicCourse::read(const CadraJson& json) {
    JsonFields f(json, "CadraPublicCourse");
    CadraPublicCourse c;
    c.id = f.integer("id", 0);
    c.title = f.text("title");
    f.dropText("description");
    c.examType = f.text("examType");
    c.topicCount = f.integer("topicCount", 0);
    c.language = f.text("language");
    c.classLevel = f.text("classLevel");
    c.subject = f.text("subject");
    return c;
}

CadraPublicTopic CadraPublicTopic::read(const CadraJson& json) {
    JsonFields f(json, "CadraPublicTopic");
    return {f.integer("itemId", 0), f.text("title")};
}

CadraPublicChapter CadraPublicChapter::read(const CadraJson& json) {
    JsonFields f(json, "CadraPublicChapter");
    CadraPublicChapter c;
    c.title = f.text("title");
    c.topics = f.strict("topics", CadraPublicTopic::read);
    return c;
}

CadraPublicCourseDetail CadraPublicCourseDetail::read(const CadraJson& json) {
    JsonFields f(json, "CadraPublicCourseDetail");
    CadraPublicCourseDetail d;
    d.id = f.integer("id", 0);
    d.title = f.text("title");
    f.dropText("description");
    d.chapters = f.strict("chapters", CadraPublicChapter::read);
    return d;
}

CadraEncyclopediaResult CadraEncyclopediaResult::read(const CadraJson& json) {
    JsonFields f(json, "CadraEncyclopediaResult");
    CadraEncyclopediaResult r;
    r.itemId = f.integer("itemId", 0);
    r.title = f.text("title");
    f.dropText("itemType");
    r.courseId = f.integer("courseId", 0);
    r.courseTitle = f.text("courseTitle");
    r.chapter = f.text("chapter");
    return r;
}

} // namespace quirn
