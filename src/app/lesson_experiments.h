#pragma once
// The experiments in a lesson's experiment blocks: the lesson pages stand below the experiments,
// so the shell hands them the live view and the reading of what the student has set in it.
#include "desk/lesson/lesson_canvas.h"

namespace quirn {

class Clock;

// The experiments' frames step on `clock` (the process clock when null).
lesson::LessonExperiments lessonExperiments(Clock* clock = nullptr);

} // namespace quirn
