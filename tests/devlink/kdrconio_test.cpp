/*
 * Checks that KDRprintf formats to standard output and returns the count written, and that output
 * too long for it is cut, with the returned count equal to what appeared.
 */
#include "kdrconio.h"

#include <gtest/gtest.h>
#include <string>

TEST(KdrConio, PrintfFormatsToStdout)
{
    testing::internal::CaptureStdout();
    int n = KDRprintf("%s=%d", "rate", 19200);
    // Flushing before the capture is read makes sure buffered output is included in it.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "rate=19200");
    // "rate=19200" is 10 characters, so the return value is the count of characters written.
    EXPECT_EQ(n, 10);
}

TEST(KdrConio, LongOutputIsCutNotOverrun)
{
    const std::string big(5000, 'x');
    testing::internal::CaptureStdout();
    int n = KDRprintf("%s", big.c_str());
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), big.size());
    EXPECT_EQ(static_cast<std::size_t>(n), out.size());
    // With no input waiting, KDRkbhit is expected to report 0.
    EXPECT_EQ(KDRkbhit(), 0);
}
