// Arbitrary bytes into the instrument's message parser, with the receive
// queue drained at points the input chooses. Every record that comes out
// must carry one of the six codes and a 12-bit value, and the queue must
// never hold more than its 32 slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kdrwser.h"

namespace {

bool KnownCode(uint32_t code) { return IndiceMsgProtocol(code) >= 0; }

void Drain(DATA_PROT &prot, unsigned count)
{
    for (unsigned i = 0; i < count; i++) {
        const DATA_MSGPROT *rec = static_cast<const DATA_MSGPROT *>(QueueReadPtr(&prot.queue));
        if (rec == nullptr)
            return;
        if (!KnownCode(rec->code) || rec->value > 4095)
            abort();
        PopQueue(&prot.queue);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DATA_PROT prot;
    memset(&prot, 0, sizeof prot);
    IniQueue(&prot.queue, prot.msgStore, KDR_QUEUE_LEN, sizeof(DATA_MSGPROT));

    // The byte 0x01 is a drain marker: the byte after it says how many
    // records the reader takes at that point. Everything else is line data.
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0x01 && i + 1 < size) {
            Drain(prot, data[++i] % 40);
            continue;
        }
        ProducerMsgProtocol(&prot, data[i]);
        if (InUseCount(&prot.queue) > KDR_QUEUE_LEN)
            abort();
    }
    Drain(prot, KDR_QUEUE_LEN + 1);
    if (!CodaVuota(&prot.queue))
        abort();
    return 0;
}
