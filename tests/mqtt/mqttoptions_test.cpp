/*
 * Tests the MQTT command-line options from parsing through to the finished MqttConfig. Parse
 * registers the options on a fresh CLI11 app, parses a word list and converts the result,
 * returning "" on success or an error tagged with the stage that failed. The fixture clears the
 * password variable around each test and writes temporary files with chosen permission bits, which
 * it deletes when it is destroyed. The good-path tests check the defaults, that each option
 * reaches its field, and which password source wins. The parameterised cases feed rejected command
 * lines and require a fragment of the error, and a last test reads the help text.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "mqttoptions.h"
#include "passwordfile.h"

namespace {

// Parses `args` as a program with only the publisher's options would.
// Returns "" when parsing and the configuration succeed, else the error.
std::string Parse(std::vector<std::string> args, MqttConfig *config)
{
    CLI::App app("test");
    MqttCli cli;
    AddMqttOptions(app, &cli);
    // CLI11's vector form of parse takes the words last first, so the list is reversed before it
    // is parsed.
    std::reverse(args.begin(), args.end());
    try {
        app.parse(args);
    } catch (const CLI::ParseError &e) {
        // The "parse: " tag lets a case tell an error CLI11 raised while parsing from one that
        // MqttConfigFromCli reports afterwards.
        return std::string("parse: ") + e.what();
    }
    std::string error;
    if (!MqttConfigFromCli(cli, config, &error))
        return error.empty() ? "unexplained" : error;
    return "";
}

class MqttOptionsTest : public testing::Test {
protected:
    // Some tests set this variable, so it is cleared before and after each one to keep one test's
    // password out of the next.
    void SetUp() override { unsetenv("ORVEL_MQTT_PASSWORD"); }
    void TearDown() override { unsetenv("ORVEL_MQTT_PASSWORD"); }

    std::string writeFile(const std::string &text, mode_t mode = 0600)
    {
        char name[] = "/tmp/orvel-mqtt-options-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        // The mode is set while the file is still empty. The ofstream below reopens the same name
        // and keeps these bits, so a 0640 file already allows group reads when it gets its text.
        EXPECT_EQ(fchmod(fd, mode), 0);
        close(fd);
        std::ofstream(name) << text;
        // The destructor unlinks every recorded path, and it runs after TearDown, so files are
        // removed even when an assertion ends the test early.
        files_.push_back(name);
        return name;
    }
    ~MqttOptionsTest() override
    {
        for (const std::string &f : files_)
            unlink(f.c_str());
    }

    std::vector<std::string> files_;
};

TEST_F(MqttOptionsTest, DefaultsNameTheHost)
{
    MqttConfig c;
    ASSERT_EQ(Parse({"--mqtt", "mqtt://broker"}, &c), "");
    char host[256] = {};
    // The buffer is zeroed and its last byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(c.topicPrefix, std::string("orvel/") + host);
    EXPECT_EQ(c.url.host, "broker");
    EXPECT_EQ(c.url.port, 1883);
    EXPECT_TRUE(c.clientId.empty());
    EXPECT_TRUE(c.user.empty());
    EXPECT_TRUE(c.password.empty());
}

TEST_F(MqttOptionsTest, EveryOptionReachesTheConfiguration)
{
    const std::string ca = writeFile("ca");
    // Only the first line of the password file becomes the password, so "ignored" never reaches
    // the configuration.
    const std::string pw = writeFile("s3cret\nignored\n");
    MqttConfig c;
    // The topic's trailing slash is dropped, so "site/a/meter1/" becomes the prefix
    // "site/a/meter1".
    ASSERT_EQ(Parse({"--mqtt", "mqtts://broker:8884", "--mqtt-cafile", ca, "--mqtt-topic",
                     "site/a/meter1/", "--mqtt-client-id", "meter1", "--mqtt-user", "logger",
                     "--mqtt-password-file", pw},
                    &c),
              "");
    EXPECT_TRUE(c.url.tls);
    EXPECT_EQ(c.url.port, 8884);
    EXPECT_EQ(c.caFile, ca);
    EXPECT_EQ(c.topicPrefix, "site/a/meter1");
    EXPECT_EQ(c.clientId, "meter1");
    EXPECT_EQ(c.user, "logger");
    EXPECT_EQ(c.password, "s3cret");
}

TEST_F(MqttOptionsTest, PasswordFromTheEnvironmentOnlyWithAUser)
{
    setenv("ORVEL_MQTT_PASSWORD", "from-env", 1);
    MqttConfig c;
    ASSERT_EQ(Parse({"--mqtt", "mqtt://broker", "--mqtt-user", "logger"}, &c), "");
    EXPECT_EQ(c.password, "from-env");
    // The same config is reused, so this parse must clear the password itself rather than keep
    // "from-env" from the first parse.
    ASSERT_EQ(Parse({"--mqtt", "mqtt://broker"}, &c), "");
    EXPECT_TRUE(c.password.empty());
}

TEST_F(MqttOptionsTest, PasswordFileWinsOverTheEnvironment)
{
    setenv("ORVEL_MQTT_PASSWORD", "from-env", 1);
    // The file ends in CR LF, and both bytes must be stripped for the password to equal
    // "from-file".
    const std::string pw = writeFile("from-file\r\n");
    MqttConfig c;
    ASSERT_EQ(
        Parse({"--mqtt", "mqtt://broker", "--mqtt-user", "u", "--mqtt-password-file", pw}, &c), "");
    EXPECT_EQ(c.password, "from-file");
}

// One rejected command line. name becomes the test's name, args may hold placeholder words that
// are swapped for temporary files, and message must appear somewhere in the error.
struct BadCase {
    const char *name;
    std::vector<std::string> args;
    const char *message; // a part of the error
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

// Deriving from the options fixture gives each case writeFile, the file cleanup and the cleared
// password variable.
class MqttBadOptionsTest : public MqttOptionsTest, public testing::WithParamInterface<BadCase> {};

TEST_P(MqttBadOptionsTest, AreUsageErrors)
{
    const BadCase &c = GetParam();
    std::vector<std::string> args;
    // EMPTYFILE becomes an empty file, CAFILE a file with content, GROUPREADABLE a 0640 file and
    // OTHERSREADABLE a 0604 file, each with one read bit beyond the owner's. LONGPASSWORD becomes
    // a file one byte over kMqttStringMax, and any other word passes through unchanged.
    for (const std::string &a : c.args)
        args.push_back(a == "EMPTYFILE"        ? writeFile("")
                       : a == "CAFILE"         ? writeFile("ca")
                       : a == "GROUPREADABLE"  ? writeFile("pw", 0640)
                       : a == "OTHERSREADABLE" ? writeFile("pw", 0604)
                       : a == "LONGPASSWORD"   ? writeFile(std::string(kMqttStringMax + 1, 'p'))
                                               : a);
    MqttConfig config;
    const std::string error = Parse(args, &config);
    // The whole error is streamed on failure, so a mismatch shows what was actually said.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// The last argument names each instance after its case, so case names must be valid identifiers.
// The too-long topic case uses kMqttStringMax + 1 − 9 bytes, and "/interval" is 9 bytes long, so
// that prefix plus "/interval" comes to exactly one byte over.
INSTANTIATE_TEST_SUITE_P(
    Cases, MqttBadOptionsTest,
    testing::Values(
        BadCase{"BadUrl", {"--mqtt", "tcp://broker"}, "parse: "},
        BadCase{"PasswordInUrl", {"--mqtt", "mqtt://u:p@broker"}, "--mqtt-user"},
        BadCase{"TopicWithoutBroker", {"--mqtt-topic", "x"}, "parse: "},
        BadCase{"UserWithoutBroker", {"--mqtt-user", "x"}, "parse: "},
        BadCase{"MissingCaFile",
                {"--mqtt", "mqtts://b", "--mqtt-cafile", "/nonexistent/ca"},
                "parse: "},
        BadCase{"CaFileForPlain", {"--mqtt", "mqtt://b", "--mqtt-cafile", "CAFILE"}, "mqtts://"},
        BadCase{"PasswordFileWithoutUser",
                {"--mqtt", "mqtt://b", "--mqtt-password-file", "CAFILE"},
                "--mqtt-user"},
        BadCase{
            "MissingPasswordFile",
            {"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "/nonexistent/pw"},
            "cannot read the password file"},
        BadCase{"EmptyPasswordFile",
                {"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "EMPTYFILE"},
                "holds no password"},
        BadCase{
            "WildcardTopic", {"--mqtt", "mqtt://b", "--mqtt-topic", "site/+/x"}, "no topic prefix"},
        BadCase{"EmptyTopic", {"--mqtt", "mqtt://b", "--mqtt-topic", "/"}, "no topic prefix"},
        // Fits PREFIX/status, the shortest topic, but not PREFIX/interval.
        BadCase{"TopicTooLongForTheLongestTopic",
                {"--mqtt", "mqtt://b", "--mqtt-topic",
                 std::string(kMqttStringMax + 1 - std::strlen("/interval"), 't')},
                "no topic prefix"},
        BadCase{"ClientIdNotUtf8",
                {"--mqtt", "mqtt://b", "--mqtt-client-id", "meter\xff"},
                "--mqtt-client-id is no MQTT string"},
        BadCase{"ClientIdTooLong",
                {"--mqtt", "mqtt://b", "--mqtt-client-id", std::string(kMqttStringMax + 1, 'c')},
                "--mqtt-client-id is no MQTT string"},
        BadCase{"UserNotUtf8",
                {"--mqtt", "mqtt://b", "--mqtt-user", "\xc3("},
                "--mqtt-user is no MQTT string"},
        BadCase{"UserTooLong",
                {"--mqtt", "mqtt://b", "--mqtt-user", std::string(kMqttStringMax + 1, 'u')},
                "--mqtt-user is no MQTT string"},
        BadCase{"PasswordFileGroupMayRead",
                {"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "GROUPREADABLE"},
                "may be read by other users"},
        BadCase{
            "PasswordFileOthersMayRead",
            {"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "OTHERSREADABLE"},
            "may be read by other users"},
        BadCase{"PasswordTooLong",
                {"--mqtt", "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file", "LONGPASSWORD"},
                "longer than 65535 bytes"}),
    [](const testing::TestParamInfo<BadCase> &info) { return info.param.name; });

TEST(MqttOptionsHelp, NamesThePasswordVariableAndNoPasswordOption)
{
    CLI::App app("test");
    MqttCli cli;
    AddMqttOptions(app, &cli);
    const std::string help = app.help();
    EXPECT_NE(help.find("ORVEL_MQTT_PASSWORD"), std::string::npos);
    // The trailing space keeps "--mqtt-password-file" from matching, so only a bare password
    // option would be found.
    EXPECT_EQ(help.find("--mqtt-password "), std::string::npos);
}

} // namespace
