// Bounded FIFO ring of fixed-size records over caller-owned storage.
#include "myqueue.h"

// store must hold nElem * elemSize bytes, and the queue starts empty. With 32 records, highMark is
// 24 and lowMark is 8.
void IniQueue(DATA_QUEUE *q, void *store, uint32_t nElem, uint32_t elemSize)
{
    unsigned char *base = (unsigned char *)store;
    q->nInUse = 0;
    q->elemSize = elemSize;
    q->nElem = nElem;
    q->highMark = (3 * nElem) / 4;
    q->lowMark = nElem / 4;
    q->nOverflow = 0;
    q->first = q->readPtr = q->writePtr = base;
    // last is the start of the final slot, not one past it, and NextSlot wraps once a position
    // moves beyond it. With zero capacity, every write is refused.
    q->last = nElem ? base + (nElem - 1) * elemSize : base;
}

uint32_t InUseCount(const DATA_QUEUE *q) { return q->nInUse; }

// This is true only once more than highMark records are queued, for example 25 of 32.
int HighWaterMark(const DATA_QUEUE *q) { return q->nInUse > q->highMark; }

int LowWaterMark(const DATA_QUEUE *q) { return q->nInUse > q->lowMark; }

int CodaVuota(const DATA_QUEUE *q) { return q->nInUse == 0; }

// Moves a ring position one slot on, back to the first slot after the last.
static unsigned char *NextSlot(const DATA_QUEUE *q, unsigned char *slot)
{
    slot += q->elemSize;
    return slot > q->last ? q->first : slot;
}

void *QueueReadPtr(DATA_QUEUE *q) { return q->nInUse ? q->readPtr : nullptr; }

int PopQueue(DATA_QUEUE *q)
{
    if (q->nInUse == 0)
        return 0;
    q->readPtr = NextSlot(q, q->readPtr);
    q->nInUse--;
    return 1;
}

// Returns the next free slot without claiming it, so repeated calls return the same slot until
// PushQueue commits it. When the queue is full, it returns null and the refusal is counted.
void *QueueWritePtr(DATA_QUEUE *q)
{
    if (q->nInUse >= q->nElem) {
        q->nOverflow++;
        return nullptr;
    }
    return q->writePtr;
}

// Commits the slot that QueueWritePtr handed out and returns it. A full queue counts an overflow
// here as well.
void *PushQueue(DATA_QUEUE *q)
{
    if (q->nInUse >= q->nElem) {
        q->nOverflow++;
        return nullptr;
    }
    unsigned char *slot = q->writePtr;
    q->writePtr = NextSlot(q, slot);
    q->nInUse++;
    return slot;
}
