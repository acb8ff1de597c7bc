#include "store/store_service.h"

namespace quirn::core::store {

StoreService& storeService() {
    // Never destroyed, like the frame whose store thread uses it: a destructor running at exit
    // could race an operation still on that thread. Every acknowledged change is already durable,
    // and the next open folds a WAL left behind into the file.
    static StoreService* service = new StoreService;
    return *service;
}

} // namespace quirn::core::store
