// The program starts, dispatches its commands and prints its usage.
#include <gtest/gtest.h>

#include "testUtil.h"

using namespace features;

TEST(Program, UnknownWordPrintsUsageBlock) {
    testutil::RunResult r = testutil::runFeatures({"ComputeFeatures"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("usage:\n\t", 0), 0u);
    EXPECT_EQ(r.err, "");
}
