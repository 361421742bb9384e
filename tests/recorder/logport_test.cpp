/*
 * These tests check how the recorder settles its serial line. PlanLine merges the [serial] section
 * of ./orvel.ini, or of the file named by --config, with the command-line options into a LinePlan,
 * and LineText describes that plan. OpenLine opens the planned device through the KDR layer, and
 * PortOpenFailure explains why a path cannot be opened. A pseudo-terminal pair stands in for a
 * serial device, so the opened line's termios settings can be checked. Each test runs with a fresh
 * temporary directory as its working directory.
 */
#include "logport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kdrwser.h"
#include "ptypair.h"
#include "serialio.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder as the working directory, where ./orvel.ini is looked for.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place and creates the directory.
        char tmpl[] = "/tmp/orvel-log-port-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The old directory is kept so that TearDown can return to it before removing the
        // temporary one.
        was_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // Clears the port resolver so that none carries into the next test.
        KDRSetPortResolver(nullptr, nullptr);
        fs::current_path(was_);
        fs::remove_all(dir_);
    }
    void writeFile(const std::string &name, const std::string &text)
    {
        // The temporary stream writes and closes the file at the end of the statement.
        std::ofstream(dir_ / name) << text;
    }

    fs::path dir_, was_;
};

// EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
// return void.
LogOptions options(std::vector<const char *> args)
{
    args.insert(args.begin(), "orvel-log");
    LogOptions o;
    std::string error;
    EXPECT_TRUE(ParseLogOptions(int(args.size()), args.data(), &o, &error)) << error;
    return o;
}

} // namespace

TEST_F(InTempDir, LineComesFromTheFileAndTheCommandLineOverridesIt)
{
    // The [serial] section most cases share: port 3, 115200 baud, even parity, one stop bit.
    const std::string serial = "[serial]\nport=3\nbaud=115200\nparity=Even\nstopbits=1\n";
    const struct {
        const char *name;
        std::string orvelIni; // "" : no ./orvel.ini
        std::vector<const char *> args;
        int portNum;
        const char *path;
        uint32_t rate;
        uint8_t parity, stopBits;
        const char *text;
    } cases[] = {
        {"no file: the program's defaults", "", {}, 1, "", 19200, 0, 0, "19200 baud 8N1"},
        // The window shows the file's parity and stop bits but runs no parity.
        {"the file's port and baud", serial, {}, 3, "", 115200, 0, 2, "115200 baud 8N2"},
        {"options win",
         serial,
         {"--port", "5", "--baud", "9600", "--parity", "Odd", "--stopbits", "2"},
         5,
         "",
         9600,
         1,
         2,
         "9600 baud 8O2"},
        {"one stop bit asked for",
         serial,
         {"--stopbits", "1", "--parity", "space"},
         3,
         "",
         115200,
         4,
         0,
         "115200 baud 8S1"},
        {"a device path",
         serial,
         {"--port", "/dev/ttyUSB1"},
         3,
         "/dev/ttyUSB1",
         115200,
         0,
         2,
         "115200 baud 8N2"},
        {"port 0 in the file is port 1",
         "[serial]\nport=0\nbaud=2400\n",
         {},
         1,
         "",
         2400,
         0,
         0,
         "2400 baud 8N1"},
        {"--config names another file",
         "[serial]\nport=7\n",
         {"--config", "other.ini"},
         2,
         "",
         57600,
         0,
         2,
         "57600 baud 8N2"},
        {"--config names a file in bytes that are no UTF-8",
         "",
         {"--config", "m\xe9sures.ini"},
         6,
         "",
         1200,
         0,
         0,
         "1200 baud 8N1"},
    };
    // These two files are written once for all cases; only ./orvel.ini changes from case to case.
    writeFile("other.ini", "[serial]\nport=2\nbaud=57600\n");
    writeFile("m\xe9sures.ini", "[serial]\nport=6\nbaud=1200\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so that the cases whose orvelIni is empty run without the file.
        fs::remove(dir_ / "orvel.ini");
        if (!c.orvelIni.empty())
            writeFile("orvel.ini", c.orvelIni);
        LinePlan plan;
        std::string error;
        ASSERT_TRUE(PlanLine(options(c.args), &plan, &error)) << error;
        EXPECT_EQ(plan.portNum, c.portNum);
        EXPECT_EQ(plan.path, c.path);
        EXPECT_EQ(plan.rate, c.rate);
        EXPECT_EQ(plan.parity, c.parity);
        EXPECT_EQ(plan.stopBits, c.stopBits);
        EXPECT_EQ(LineText(plan), c.text);
    }
    LinePlan plan;
    std::string error;
    EXPECT_FALSE(PlanLine(options({"--config", "missing.ini"}), &plan, &error));
    EXPECT_NE(error.find("missing.ini"), std::string::npos) << error;
}

TEST_F(InTempDir, PortsSectionNamesTheDeviceAndTheFileIsNeverWritten)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    // port=4 selects COM4, which the [ports] section maps to the pseudo-terminal's slave side.
    const std::string ini =
        "[serial]\nport=4\nbaud=115200\n\n[ports]\nCOM4=" + pty.slavePath() + "\n";
    writeFile("orvel.ini", ini);
    LinePlan plan;
    std::string error;
    ASSERT_TRUE(PlanLine(options({}), &plan, &error)) << error;
    tagKDRDeviceHandle handle{};
    std::string device;
    ASSERT_TRUE(OpenLine(plan, &handle, &device, &error)) << error;
    EXPECT_EQ(device, pty.slavePath());
    // The handle's devData holds the serial block, whose hComm.fd is the open descriptor that
    // termios reads.
    const KDRW32SerialData *block = static_cast<KDRW32SerialData *>(handle.devData);
    termios t{};
    ASSERT_EQ(tcgetattr(block->hComm.fd, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), B115200);
    // CSTOPB set means two stop bits, matching the 8N2 that the file's plan shows in the first
    // test.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    // The device is closed before the file is read back.
    KDRCloseDevInterface(&handle);
    std::ifstream in(dir_ / "orvel.ini");
    // The file's bytes are unchanged after planning and opening.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ini);
}

TEST_F(InTempDir, FailureToOpenSaysWhy)
{
    PtyPair pty;
    ASSERT_TRUE(pty.open());
    writeFile("plain", "not a port");
    // A second descriptor holds an exclusive, non-blocking flock on the slave, so the third case
    // finds the port busy.
    const int holder = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const struct {
        std::string path;
        const char *why;
    } cases[] = {
        {"/dev/orvel-no-such-tty", "does not exist"},
        {(dir_ / "plain").string(), "is not a serial port"},
        {pty.slavePath(), "is busy"},
    };
    for (const auto &c : cases) {
        EXPECT_NE(PortOpenFailure(c.path).find(c.why), std::string::npos)
            << c.path << ": " << PortOpenFailure(c.path);
        LinePlan plan;
        plan.path = c.path;
        tagKDRDeviceHandle handle{};
        std::string device, error;
        EXPECT_FALSE(OpenLine(plan, &handle, &device, &error)) << c.path;
        // The error starts with the path and ": ", followed by the reason.
        EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // A failed open leaves the handle without device data.
        EXPECT_EQ(handle.devData, nullptr);
    }
    close(holder);
    // Once the holder is closed and its lock released, no reason is found and the result is empty.
    EXPECT_EQ(PortOpenFailure(pty.slavePath()), "");
}
