// The main of test programs without Qt (the core, the script runtime, the tools).
#include "support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    quirn::test::applyTestEnvironment();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
