#include "readingring.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

Reading At(int64_t ms)
{
    Reading r;
    r.timeMs = ms;
    r.tenths = (int)(ms / 100);
    return r;
}

std::vector<int64_t> Span(const ReadingRing &ring, int64_t t0, int64_t t1)
{
    std::vector<int64_t> times;
    const size_t n = ring.forSpan(t0, t1, [&](const Reading &r) { times.push_back(r.timeMs); });
    EXPECT_EQ(n, times.size());
    return times;
}

} // namespace

// A span is half open and oldest first; once full, the oldest readings go
// and the kept ones stay in order across the wrap.
TEST(ReadingRingTest, KeepsTheLatestInOrderAndCutsTheSpan)
{
    ReadingRing ring(4);
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_TRUE(Span(ring, 0, 1000).empty());
    for (int64_t t : {100, 200, 300})
        ring.push(At(t));
    EXPECT_EQ(Span(ring, 100, 300), (std::vector<int64_t>{100, 200}));
    for (int64_t t : {400, 500, 600})
        ring.push(At(t));
    EXPECT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring.oldestMs(), 300);
    EXPECT_EQ(Span(ring, 0, 10000), (std::vector<int64_t>{300, 400, 500, 600}));
    EXPECT_EQ(Span(ring, 450, 600), (std::vector<int64_t>{500}));
    ring.clear();
    EXPECT_TRUE(Span(ring, 0, 10000).empty());
}
