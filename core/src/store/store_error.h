#pragma once
// The one failure type of the store: a text meant for the student's notice, unchanged on the wire.
#include <stdexcept>
#include <string>

namespace quirn::core::store {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quirn::core::store
