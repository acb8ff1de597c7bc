/*
 * Checks the text shown for the app's version, first from given strings, then from the package
 * information of the running build, and last for the case where no version is known. All three
 * agree on trimming, on lower case and on which channels stay hidden.
 */
#include "app/version_label.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(VersionLabel, FormatsVersionChannelAndBuild) {
    struct Row {
        const char* version;
        const char* build;
        const char* channel;
        const char* expected;
    };
    // " Beta " becomes ".beta", while stable, release or no channel adds nothing. A blank build
    // drops its brackets and a blank version becomes "unknown".
    const Row rows[] = {
        {"1.4.2", "57", "beta", "1.4.2.beta (57)"},
        {"0.4.3", "4003", "beta", "0.4.3.beta (4003)"},
        {"  1.0 ", " 7 ", " Beta ", "1.0.beta (7)"},
        {"1.0", "12", "Stable", "1.0 (12)"},
        {"1.0", "12", "RELEASE", "1.0 (12)"},
        {"1.0", "12", "", "1.0 (12)"},
        {"1.0", "", "beta", "1.0.beta"},
        {"1.0", "   ", "stable", "1.0"},
        {"", "3", "beta", "unknown.beta (3)"},
        {"  ", "", "nightly", "unknown.nightly"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(formatVersionLabel(row.version, row.build, row.channel), QString::fromUtf8(row.expected));
    }
}

// These values are those of the current package, so a new version, build number or channel has to
// be entered here as well.
TEST(VersionLabel, ThisBuildReadsItsOwnPackageInformation) {
    EXPECT_EQ(releaseChannel(), "beta");
    EXPECT_EQ(packageInfo().version, "0.4.3");
    EXPECT_EQ(packageInfo().buildNumber, "4003");
    EXPECT_EQ(appVersionLabel(), "0.4.3.beta (4003)");
    // With the channel left out, the build's own channel is used, here beta.
    EXPECT_EQ(formatVersionLabel("1.4.2", "57"), "1.4.2.beta (57)");
}

TEST(VersionLabel, UnknownLabelShowsTheChannelOnlyWhenItIsShown) {
    EXPECT_EQ(unknownVersionLabel("beta"), "unknown (beta)");
    EXPECT_EQ(unknownVersionLabel(" Beta "), "unknown (beta)");
    EXPECT_EQ(unknownVersionLabel("Stable"), "unknown");
    EXPECT_EQ(unknownVersionLabel(""), "unknown");
}

} // namespace
} // namespace quirn
