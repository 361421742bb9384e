// The latest readings kept in memory, so the window can save the readings of
// the span its plot shows without recording to files. A fixed number of
// readings, allocated at the first one; the oldest is overwritten.
#ifndef READINGRING_H
#define READINGRING_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reading.h"
#include "readinglistener.h"

class ReadingRing : public ReadingListener {
public:
    // 262,144 readings (4 MB): an hour at 72 readings a second, a few
    // minutes at the fastest line.
    explicit ReadingRing(size_t capacity = 262144);

    void push(const Reading &r);
    // Keeps every reading; time passing and a vanished device change nothing.
    void onReading(const Reading &r) override { push(r); }
    void clear() { count_ = 0; }
    size_t size() const { return count_; }
    // The time of the oldest reading kept; meaningful when size() > 0.
    int64_t oldestMs() const;

    // Calls fn for every kept reading with t0Ms <= time < t1Ms, oldest first;
    // returns how many.
    template <class Fn>
    size_t forSpan(int64_t t0Ms, int64_t t1Ms, Fn fn) const
    {
        size_t n = 0;
        for (size_t i = 0; i < count_; i++) {
            const Reading &r = at(i);
            if (r.timeMs >= t0Ms && r.timeMs < t1Ms) {
                fn(r);
                n++;
            }
        }
        return n;
    }

private:
    const Reading &at(size_t i) const
    {
        return items_[(head_ + capacity_ - count_ + i) % capacity_];
    }

    size_t capacity_;
    std::unique_ptr<Reading[]> items_;
    size_t head_ = 0; // where the next reading goes
    size_t count_ = 0;
};

#endif
