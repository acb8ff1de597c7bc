/*
 * Holds the open lesson's marks in memory and mirrors them to the preference store, under a key
 * made from the lesson id. Loading replaces the list; toggling swaps in an edited copy, notifies
 * and saves.
 */
#include "state/app_state_lesson_marks.h"

#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"

namespace quirn {

AppStateLessonMarks::AppStateLessonMarks(AppState& state) : state_(state) {}

QString AppStateLessonMarks::key(qint64 lessonId) {
    return QStringLiteral("lesson_marks_") + QString::number(lessonId);
}

void AppStateLessonMarks::loadLessonMarks() {
    const auto lesson = state_.cadra().lessonItemId;
    if (!lesson) {
        marks_ = {};
        return;
    }
    PreferenceStore* store = state_.prefs();
    // Without a store, decode gets no text, just as for a lesson that has no stored marks.
    marks_ = reading::StudentMark::decode(store ? store->getString(key(*lesson)) : std::nullopt);
    state_.notifyListeners();
}

void AppStateLessonMarks::toggleLessonMark(const reading::StudentMark& mark) {
    std::vector<reading::StudentMark> next = marks_;
    const auto it = std::find(next.begin(), next.end(), mark);
    if (it != next.end())
        next.erase(it);
    else
        next.push_back(mark);
    marks_ = std::move(next);
    state_.notifyListeners();
    saveLessonMarks();
}

void AppStateLessonMarks::saveLessonMarks() {
    const auto lesson = state_.cadra().lessonItemId;
    PreferenceStore* store = state_.prefs();
    if (!lesson || !store) return;
    // An empty list removes the key instead of storing an empty array.
    if (marks_.empty())
        store->remove(key(*lesson));
    else
        store->setString(key(*lesson), reading::StudentMark::encode(marks_));
}

} // namespace quirn
