#pragma once
// The general error handler of an event handler: an error that escapes it is shown in the
// standard error box and the user's action ends there; the silent abort shows nothing.
// Qt does not let exceptions pass through its event loop, so every handler that can fail
// runs inside Guarded().

#include <exception>
#include <utility>

#include "data/Dialogs.h"
#include "data/Environment.h"
#include "data/table/Table.h"

namespace nb {

// Returns true when `f` ran to its end.
template <class F>
bool Guarded(Dialogs* dialogs, F&& f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (const Abort&) { return false; } catch (const std::exception& e) {
        if (dialogs) dialogs->ShowError(ErrorText(e));
        return false;
    }
}

}   // namespace nb
