#pragma once
// What the storage and library handlers share: the process's store and the turning of a store
// failure into the operation's error text.
#include "frame/op_registry.h"
#include "store/store_error.h"
#include "store/store_service.h"

#include <cmath>

namespace quirn::core {

inline store::NotebookStore& documentStore() {
    return store::storeService().store;
}
inline store::NotebookLibrary& library() {
    return store::storeService().library;
}

// Runs a store call; its StoreError becomes the declared error text, unchanged.
template <class F> Payload storeCall(F&& f) {
    try {
        return f();
    } catch (const store::StoreError& e) {
        throw OpError(e.what());
    }
}

// "now" travels as an f64 of whole milliseconds.
inline store::Millis millis(double now) {
    if (!std::isfinite(now)) throw OpError("the time stamp is not a number");
    return static_cast<store::Millis>(std::floor(now));
}

} // namespace quirn::core
