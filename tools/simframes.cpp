/*
 * Builds the bytes of each message slot, sometimes corrupted by one randomly chosen fault, and
 * keeps the tally that ends up in the closing report line. compose formats the well-formed
 * message, asks pickFault whether and how to spoil it, then edits or prefixes the text. The caller
 * passes each fully written slot to SimCount, and SimReport turns the totals into one line. All
 * random choices come from one generator seeded at construction, so the same seed and options give
 * the same fault sequence.
 */
#include "simframes.h"

#include <cstdio>
#include <cstring>

// The order here is the order of SimCounts::byCode and of the report, and codeIndex below relies
// on it.
const char kSimCodes[6] = {'C', 'P', 'c', 'p', 'm', 'M'};

namespace {

// Replacement characters are never "@" (it would start a new message) and
// never CR; noise bytes are in addition never hex digits. So whatever follows
// a cut-short message can neither complete it nor make it valid: every fault
// but noise costs exactly its own message, and noise costs none.
const char kBadDigits[] = "GHJKLNOQRSTUVWXYZghjkz.-: ";
const char kBadTerms[] = "\n ;X0";
const char kBadCodes[] = "ABDEFGHKLNQRSTXYZbdeqxz";

// The noise set excludes "@", CR and every hex digit in either case; for example 'G' qualifies and
// 'a' does not.
bool isNoiseByte(unsigned b)
{
    bool hex = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
    return b != '@' && b != '\r' && !hex;
}

int codeIndex(char code)
{
    for (int i = 0; i < 6; ++i)
        if (kSimCodes[i] == code)
            return i;
    return -1;
}

// The set must not be empty, because the upper bound is its length minus one.
char pick(std::mt19937_64 &rng, const char *set)
{
    std::uniform_int_distribution<std::size_t> d(0, std::strlen(set) - 1);
    return set[d(rng)];
}

} // namespace

// kinds_ keeps only the enabled fault kinds, packed from index 0, and nKinds_ is how many there
// are.
SimFrames::SimFrames(const SimOptions &opts, uint64_t seed) : proportion_(opts.faults), rng_(seed)
{
    for (int k = 0; k < SimFaultKinds; ++k)
        if (opts.faultKinds[k])
            kinds_[nKinds_++] = k;
}

int SimFrames::pickFault()
{
    // With faults off or no kind enabled, no random number is drawn. Otherwise a fault costs two
    // draws: the coin, then the kind.
    if (nKinds_ == 0 || proportion_ <= 0.0 || !std::bernoulli_distribution(proportion_)(rng_))
        return -1;
    return kinds_[std::uniform_int_distribution<int>(0, nKinds_ - 1)(rng_)];
}

SimSlot SimFrames::compose(char code, uint16_t raw)
{
    char msg[8];
    // Masking to 12 bits keeps exactly three hex digits; code 'C' with raw 0x1A5 gives "@C1A5\r".
    // The buffer holds those 6 characters plus the terminating NUL.
    std::snprintf(msg, sizeof msg, "@%c%03X\r", code, unsigned(raw & 0xFFF));
    SimSlot slot;
    slot.fault = pickFault();
    // All six characters, including the CR, so index 1 is the code, 2 to 4 are the digits and 5 is
    // the terminator.
    std::string body(msg, 6);
    switch (slot.fault) {
    case FaultNoise: {
        // Rejection sampling: bytes outside the noise set are drawn again, so exactly n stray
        // bytes go before the intact message.
        int n = std::uniform_int_distribution<int>(1, 8)(rng_);
        std::uniform_int_distribution<unsigned> byte(0, 255);
        while (n > 0) {
            unsigned b = byte(rng_);
            if (isNoiseByte(b)) {
                slot.bytes.push_back(char(b));
                --n;
            }
        }
        break;
    }
    case FaultBadHex:
        body[std::size_t(std::uniform_int_distribution<int>(2, 4)(rng_))] = pick(rng_, kBadDigits);
        break;
    case FaultTerm:
        body[5] = pick(rng_, kBadTerms);
        break;
    case FaultCode:
        body[1] = pick(rng_, kBadCodes);
        break;
    case FaultTrunc:
        // Keeps 1 to 5 characters, so at least the CR is always lost; a length of 3 leaves "@C1".
        body.resize(std::size_t(std::uniform_int_distribution<int>(1, 5)(rng_)));
        break;
    default:
        break;
    }
    slot.bytes += body;
    // Noise leaves the message itself well formed, so it still counts under its code letter.
    if (slot.fault == -1 || slot.fault == FaultNoise)
        slot.codeIndex = codeIndex(code);
    return slot;
}

void SimCount(SimCounts *counts, const SimSlot &slot)
{
    if (slot.codeIndex >= 0)
        counts->byCode[slot.codeIndex]++;
    if (slot.fault >= 0)
        counts->faults[slot.fault]++;
    counts->messages++;
    counts->bytes += slot.bytes.size();
}

std::string SimReport(const SimCounts &counts, double seconds)
{
    std::string line = "sent";
    char item[64];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(item, sizeof item, " %c=%llu", kSimCodes[i],
                      (unsigned long long)counts.byCode[i]);
        line += item;
    }
    for (int k = 0; k < SimFaultKinds; ++k) {
        std::snprintf(item, sizeof item, " %s=%llu", kSimFaultNames[k],
                      (unsigned long long)counts.faults[k]);
        line += item;
    }
    std::snprintf(item, sizeof item, " messages=%llu bytes=%llu seconds=%.3f",
                  (unsigned long long)counts.messages, (unsigned long long)counts.bytes, seconds);
    line += item;
    return line;
}
