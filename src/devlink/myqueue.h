// Bounded FIFO ring of fixed-size records over storage that the caller owns.
// One writer claims a slot (QueueWritePtr), fills it in place and commits it
// (PushQueue); one reader peeks (QueueReadPtr), copies and releases (PopQueue).
// Nothing is copied or allocated inside the queue.
//
// Glossary: IniQueue sets a queue up empty ("initialise"); CodaVuota tells
// whether it is empty ("empty queue").
#ifndef MYQUEUE_H
#define MYQUEUE_H

#include <stdint.h>

typedef struct DATA_QUEUE {
    uint32_t nInUse;         // records in the queue
    uint32_t elemSize;       // bytes per record
    uint32_t nElem;          // capacity in records
    uint32_t highMark;       // 3/4 of nElem, rounded down
    uint32_t lowMark;        // 1/4 of nElem, rounded down
    uint32_t nOverflow;      // writes refused because the queue was full
    unsigned char *readPtr;  // oldest record
    unsigned char *writePtr; // next free slot
    unsigned char *first;    // first slot of the storage
    unsigned char *last;     // last slot of the storage
} DATA_QUEUE;

void IniQueue(DATA_QUEUE *q, void *store, uint32_t nElem, uint32_t elemSize);
uint32_t InUseCount(const DATA_QUEUE *q);
int HighWaterMark(const DATA_QUEUE *q);
int LowWaterMark(const DATA_QUEUE *q);
int CodaVuota(const DATA_QUEUE *q);
void *QueueReadPtr(DATA_QUEUE *q);
int PopQueue(DATA_QUEUE *q);
void *QueueWritePtr(DATA_QUEUE *q);
void *PushQueue(DATA_QUEUE *q);

#endif
