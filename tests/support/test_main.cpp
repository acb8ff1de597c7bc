// The main of every Qt test program: one QApplication for the whole run, on the offscreen
// platform unless the environment names another (the end-to-end checks use Xvfb).
#include "support/test_env.h"

#include <QtWidgets/QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    quirn::test::applyTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
