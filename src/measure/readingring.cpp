/*
 * Keeps readings in a circular buffer: push writes at head_ and wraps, and once count_ reaches
 * capacity each push overwrites the oldest.
 */
#include "readingring.h"

ReadingRing::ReadingRing(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

void ReadingRing::push(const Reading &r)
{
    if (!items_)
        items_.reset(new Reading[capacity_]);
    items_[head_] = r;
    head_ = (head_ + 1) % capacity_;
    if (count_ < capacity_)
        count_++;
}

int64_t ReadingRing::oldestMs() const { return count_ > 0 ? at(0).timeMs : 0; }
