// Fixture for the serial tests: a real pty pair whose slave path stands for
// "COM1", a recorder of the port operations, and the test clock frozen so
// the link's 1.1 s settling wait passes without sleeping.
#ifndef PTYLINK_H
#define PTYLINK_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "instrumentframes.h"
#include "kdrutil.h"
#include "platform/kdrport.h"
#include "ptypair.h"

struct PortEvent {
    KDRPortOp op;
    uint32_t size;
    uint8_t parity;
};

inline std::vector<PortEvent> &PortLog()
{
    static std::vector<PortEvent> log;
    return log;
}

inline std::map<std::string, std::string> &PortPaths()
{
    static std::map<std::string, std::string> paths;
    return paths;
}

inline int ResolveFromMap(const char *comName, char *path, size_t size, void *)
{
    auto it = PortPaths().find(comName);
    if (it == PortPaths().end())
        return 0;
    snprintf(path, size, "%s", it->second.c_str());
    return 1;
}

inline void RecordPortOp(KDRPortOp op, uint32_t size, uint8_t parity, void *)
{
    PortLog().push_back({op, size, parity});
}

class PtyLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.open());
        PortPaths()["COM1"] = pty.slavePath();
        KDRSetPortResolver(ResolveFromMap, nullptr);
        PortLog().clear();
        KDRSetPortTrace(RecordPortOp, nullptr);
        KDRClockFreeze(5000000);
    }
    void TearDown() override
    {
        KDRSetPortTrace(nullptr, nullptr);
        KDRSetPortResolver(nullptr, nullptr);
        PortPaths().clear();
        KDRClockThaw();
    }

    static std::vector<PortEvent> Events(KDRPortOp op)
    {
        std::vector<PortEvent> out;
        for (const PortEvent &e : PortLog())
            if (e.op == op)
                out.push_back(e);
        return out;
    }
    static std::vector<uint32_t> Sizes(KDRPortOp op)
    {
        std::vector<uint32_t> out;
        for (const PortEvent &e : Events(op))
            out.push_back(e.size);
        return out;
    }

    // The instrument sends bytes; true once they all wait at the port side
    // `portFd` (a pty passes them on asynchronously).
    bool Publish(int portFd, const std::string &bytes)
    {
        int before = 0;
        ioctl(portFd, FIONREAD, &before);
        return pty.write(bytes) && WaitWaiting(portFd, before + static_cast<int>(bytes.size()));
    }

    // Waits until `count` bytes are waiting at the port side of `fd`.
    static bool WaitWaiting(int fd, int count, int timeoutMs = 2000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int n = -1;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ioctl(fd, FIONREAD, &n) == 0 && n >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    PtyPair pty;
};

#endif
