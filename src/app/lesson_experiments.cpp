/*
 * Supplies the two callbacks through which a lesson page makes an experiment widget and later
 * reads back what the student has set in it. The page handles the view as a plain QWidget, so the
 * reading callback has to recover the concrete type from whatever widget it is given.
 */
#include "app/lesson_experiments.h"

#include "experiments/wren_experiment_view.h"

namespace quirn {

namespace {

// Lessons lay experiments out 480 canvas units wide, in the scrolling page.
constexpr double kLessonCanvasWidth = 480;

} // namespace

lesson::LessonExperiments lessonExperiments(Clock* clock) {
    lesson::LessonExperiments e;
    e.view = [clock](const PalettePtr& palette, const QByteArray& bytecode, const QString& title,
                     std::function<void()> onChange) -> QWidget* {
        experiments::WrenExperimentView::Config config;
        config.palette = palette;
        config.bytecode = bytecode;
        config.title = title;
        config.canvasWidth = kLessonCanvasWidth;
        config.onChange = std::move(onChange);
        config.placement = experiments::CardPlacement::inScrollingList;
        config.clock = clock;
        // No parent is passed here, so the caller has to take ownership of the view.
        return new experiments::WrenExperimentView(std::move(config));
    };
    e.snapshot = [](QWidget* widget) -> std::optional<ExperimentSnapshot> {
        // A null widget or one of another type gives nullopt, which stays distinct from an
        // experiment with no settings.
        const auto* view = dynamic_cast<const experiments::WrenExperimentView*>(widget);
        if (!view) return std::nullopt;
        const experiments::ExperimentSnapshot taken = view->snapshot();
        ExperimentSnapshot out{taken.title, {}};
        for (const experiments::ExperimentSetting& s : taken.settings)
            out.settings.push_back({QString::fromStdString(s.control.label), s.reading(), s.range()});
        return out;
    };
    return e;
}

} // namespace quirn
