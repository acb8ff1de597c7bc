#include "state/goals_settled.h"

#include "state/app_state.h"
#include "state/app_state_cadra.h"

#include <QCoro/QCoroSignal>

namespace quirn {

QCoro::Task<bool> goalsSettled(QPointer<AppState> state) {
    if (!state) co_return false;
    if (!state->cadra().goalsLoaded && !state->cadra().goalsError) {
        auto goals = state->cadra().loadGoals();
        co_await goals;
    }
    // The load may be another's, which ours left alone: the course is known once that one ends.
    while (state && state->cadra().goalsLoading) co_await qCoro(state.data(), &AppState::changed);
    co_return !state.isNull();
}

} // namespace quirn
