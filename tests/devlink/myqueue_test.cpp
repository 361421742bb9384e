/*
 * Tests the fixed-slot ring queue. A writer takes a slot from QueueWritePtr, fills it and commits
 * it with PushQueue; a reader takes QueueReadPtr and releases the slot with PopQueue. IniQueue
 * must run first: it binds the caller's store and sets a high mark at three quarters and a low
 * mark at one quarter of the slot count. A full queue refuses writes and counts each refusal.
 */
#include "myqueue.h"

#include <gtest/gtest.h>

// A queue of 4 int records, filled and drained through the slot protocol.
class SmallQueue : public ::testing::Test {
protected:
    void SetUp() override { IniQueue(&q, store, 4, sizeof(int)); }

    bool push(int v)
    {
        int *slot = static_cast<int *>(QueueWritePtr(&q));
        if (!slot)
            return false;
        *slot = v;
        // Counts as pushed only if PushQueue commits the very slot just filled.
        return PushQueue(&q) == slot;
    }
    int pop()
    {
        int *rec = static_cast<int *>(QueueReadPtr(&q));
        // -1 stands for an empty queue; PopQueue is still called then.
        int v = rec ? *rec : -1;
        PopQueue(&q);
        return v;
    }

    DATA_QUEUE q;
    int store[4];
};

TEST(MyQueue, IniQueueSetsMarksAndBounds)
{
    unsigned char store[32 * 20];
    DATA_QUEUE q;
    IniQueue(&q, store, 32, 20);
    EXPECT_EQ(q.highMark, 24u);
    EXPECT_EQ(q.lowMark, 8u);
    EXPECT_EQ(q.first, store);
    EXPECT_EQ(q.last, store + 31 * 20);
    EXPECT_EQ(QueueWritePtr(&q), store);
    EXPECT_EQ(QueueReadPtr(&q), nullptr);
    EXPECT_EQ(PopQueue(&q), 0);
    EXPECT_TRUE(CodaVuota(&q));
    EXPECT_EQ(q.nOverflow, 0u);
}

TEST_F(SmallQueue, OverflowRefusesAndCountsWithoutTouchingRecords)
{
    for (int i = 1; i <= 4; i++)
        ASSERT_TRUE(push(i));
    EXPECT_EQ(InUseCount(&q), 4u);
    EXPECT_EQ(QueueWritePtr(&q), nullptr);
    EXPECT_EQ(PushQueue(&q), nullptr);
    // The full queue counts both the refused QueueWritePtr and the refused PushQueue, hence 2.
    EXPECT_EQ(q.nOverflow, 2u);
    EXPECT_EQ(pop(), 1);
    EXPECT_TRUE(push(5));
    EXPECT_EQ(q.nOverflow, 2u);
    for (int want : {2, 3, 4, 5})
        EXPECT_EQ(pop(), want);
    EXPECT_TRUE(CodaVuota(&q));
}

TEST_F(SmallQueue, WrapAroundKeepsArrivalOrder)
{
    int next = 0, expect = 0;
    for (int round = 0; round < 10; round++) {
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(push(next++));
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(pop(), expect++);
    }
    EXPECT_TRUE(CodaVuota(&q));
    // After 30 pushes and pops wrap the 4 slots, both pointers must stay within first..last.
    for (unsigned char *p : {q.readPtr, q.writePtr}) {
        EXPECT_GE(p, q.first);
        EXPECT_LE(p, q.last);
    }
}

TEST_F(SmallQueue, WaterMarks)
{
    // 4 slots: high mark 3, low mark 1; both are "more than" tests.
    const struct {
        int count;
        int high, low;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {4, 1, 1}};
    for (const auto &c : cases) {
        // Reinitializes the queue so each count starts from empty.
        SetUp();
        for (int i = 0; i < c.count; i++)
            push(i);
        EXPECT_EQ(HighWaterMark(&q), c.high) << c.count;
        EXPECT_EQ(LowWaterMark(&q), c.low) << c.count;
        EXPECT_EQ(CodaVuota(&q), c.count == 0) << c.count;
    }
}
