// Feeds bytes to the device link's own parser, as the program does, and
// keeps the records it commits.
#ifndef RECORDCOUNTER_H
#define RECORDCOUNTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kdrwser.h"

class RecordCounter {
public:
    RecordCounter();

    void feed(const char *data, std::size_t n);
    void feed(const std::string &bytes) { feed(bytes.data(), bytes.size()); }

    // Records by code letter, in the simulator's order C P c p m M.
    uint64_t byCode(int index) const;
    const std::vector<DATA_MSGPROT> &records() const { return records_; }
    uint32_t overflows() const { return prot_->queue.nOverflow; }

private:
    std::unique_ptr<DATA_PROT> prot_;
    std::vector<DATA_MSGPROT> records_;
};

#endif
