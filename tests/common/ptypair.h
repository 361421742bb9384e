// A pseudo-terminal pair for tests: the master side plays the instrument, the
// slave path is what the program opens as its serial port.
#ifndef PTYPAIR_H
#define PTYPAIR_H

#include <cstddef>
#include <string>

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Opens the pair, puts both sides in raw mode and discards anything
    // pending, so the port side sees exactly the bytes the test writes.
    bool open();
    // Closes the instrument side: the port side then reads as a vanished device.
    void closeMaster();
    void close();

    int master() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }

    // Writes all bytes from the instrument side.
    bool write(const std::string &bytes);
    // Reads what the program sent until `count` bytes have arrived or
    // `timeoutMs` has passed; returns what arrived.
    std::string read(std::size_t count, int timeoutMs);

private:
    int master_ = -1;
    int slave_ = -1; // kept open so the pty survives while the program reopens it
    std::string slavePath_;
};

#endif
