#pragma once
// The dialog as an awaitable, for coordinators written as coroutines:
//
//   const int choice = co_await presentDialog(dialogs, request);

#include "palette/kit/ui/dialog_panel.h"

#include <QCoroSignal>
#include <QCoroTask>

namespace kv::kit {

inline QCoro::Task<int> presentDialog(DialogController& controller, DialogRequest request)
{
    // Shared with the answer callback, so an abandoned coroutine leaves nothing dangling.
    struct State {
        DialogAnswer answer;
        std::optional<int> immediate;
        bool waiting = false;
    };
    auto state = std::make_shared<State>();
    controller.present(request, [state](int index) {
        if (state->waiting)
            Q_EMIT state->answer.answered(index);
        else
            state->immediate = index; // refused at once: another dialog is on screen
    });
    if (state->immediate)
        co_return *state->immediate;
    state->waiting = true;
    const std::optional<int> index = co_await qCoro(&state->answer, &DialogAnswer::answered);
    co_return index.value_or(request.resolvedCancelIndex());
}

} // namespace kv::kit
