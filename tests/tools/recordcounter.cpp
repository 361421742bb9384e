/*
 * Pushes each byte through ProducerMsgProtocol, then copies and pops every record in the queue
 * before the next byte, so records keeps the order in which the parser committed them.
 */
#include "recordcounter.h"

#include "simframes.h"

RecordCounter::RecordCounter() : prot_(new DATA_PROT())
{
    IniQueue(&prot_->queue, prot_->msgStore, KDR_QUEUE_LEN, sizeof(DATA_MSGPROT));
}

void RecordCounter::feed(const char *data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        ProducerMsgProtocol(prot_.get(), static_cast<unsigned char>(data[i]));
        while (const void *slot = QueueReadPtr(&prot_->queue)) {
            records_.push_back(*static_cast<const DATA_MSGPROT *>(slot));
            PopQueue(&prot_->queue);
        }
    }
}

uint64_t RecordCounter::byCode(int index) const
{
    uint64_t n = 0;
    for (const DATA_MSGPROT &r : records_)
        n += r.code == static_cast<uint32_t>(static_cast<unsigned char>(kSimCodes[index]));
    return n;
}
