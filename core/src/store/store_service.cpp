#include "store/store_service.h"

namespace quirn::core::store {

StoreService& storeService() {
    static StoreService service;
    return service;
}

} // namespace quirn::core::store
