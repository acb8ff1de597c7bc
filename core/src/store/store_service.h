#pragma once
// The process's one store: the open document and the open library, used by the storage and
// library operations on the core's store thread (never from two threads at once).
#include "store/notebook_library.h"
#include "store/notebook_store.h"

namespace quirn::core::store {

struct StoreService {
    NotebookStore store;
    NotebookLibrary library{store};
};

StoreService& storeService();

} // namespace quirn::core::store
