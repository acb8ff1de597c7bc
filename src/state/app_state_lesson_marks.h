#pragma once
// AppStateLessonMarks: the student's own marks on the open lesson's text, stored as one JSON array
// under "lesson_marks_<lesson id>". The held list follows the open lesson and is replaced, never
// changed in place, so a view keeps a consistent copy of what it last drew. Without a preference
// store the marks live in memory only. UI thread only.
#include "tutor/student_mark.h"

#include <QtCore/QString>

#include <vector>

namespace quirn {

class AppState;

class AppStateLessonMarks {
public:
    explicit AppStateLessonMarks(AppState& state);

    const std::vector<reading::StudentMark>& lessonMarks() const { return marks_; }

    // Reads the open lesson's marks and notifies; with no lesson open the list empties quietly.
    void loadLessonMarks();
    // Removes the first equal mark, or appends it when there is none; notifies, then saves.
    void toggleLessonMark(const reading::StudentMark& mark);

    static QString key(qint64 lessonId);

private:
    void saveLessonMarks();

    AppState& state_;
    std::vector<reading::StudentMark> marks_;
};

} // namespace quirn
