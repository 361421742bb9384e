/*
 * Checks the store's command-line handling from end to end. Each test registers the store's
 * options on a fresh CLI11 app, parses a list of arguments and turns the result into a
 * StoreConfig, then checks either the fields it gets or the error text it fails with. The fixture
 * gives each test its own temporary directory for files written with chosen permissions. It also
 * clears the database variable and the MQTT password variable, so values from the shell or an
 * earlier test cannot leak into a result.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "storeoptions.h"

namespace {

class StoreOptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the trailing XXXXXX in place, so the template must be a writable array
        // and the chosen name is read back from it.
        char tmpl[] = "/tmp/orvel-store-options-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Parsing reads the connection string from this variable and removes it, so it is cleared
        // here to give every test the same starting state.
        unsetenv(kStoreDbVariable);
        unsetenv("ORVEL_MQTT_PASSWORD");
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // Parses the arguments after the program's name into *config.
    bool parse(std::vector<std::string> args, StoreConfig *config, std::string *error)
    {
        CLI::App app;
        StoreCli cli;
        AddStoreOptions(app, &cli);
        // CLI11 takes argv[0] as the program's name, so one is put in front of the caller's
        // arguments.
        args.insert(args.begin(), "orvel-store");
        std::vector<char *> argv;
        // The pointers point into the strings of args, which must stay alive and unchanged until
        // the parse is done.
        for (std::string &a : args)
            argv.push_back(&a[0]);
        try {
            // Rejections that CLI11 raises itself throw ParseError; its message becomes the error,
            // and StoreConfigFromCli is never reached.
            app.parse(int(argv.size()), argv.data());
        } catch (const CLI::ParseError &e) {
            *error = e.what();
            return false;
        }
        // Checks that need several options together, or the contents of files, happen here after
        // CLI11 has accepted the line.
        return StoreConfigFromCli(cli, config, error);
    }
    std::string file(const std::string &name, const std::string &text, mode_t mode)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, before chmod
        // sets the mode the test asked for.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    std::string dir;
};

TEST_F(StoreOptionsTest, DefaultsToAKeptSessionOnOrvel)
{
    StoreConfig c;
    std::string error;
    ASSERT_TRUE(parse({"--mqtt", "mqtt://broker.example:1884"}, &c, &error)) << error;
    EXPECT_EQ(c.url.host, "broker.example");
    EXPECT_EQ(c.url.port, 1884);
    EXPECT_EQ(c.filters, std::vector<std::string>{"orvel/#"});
    EXPECT_EQ(c.clientId, "orvel-store");
    EXPECT_EQ(c.conninfo, ""); // libpq's PG* variables
}

// The connection string: the file before the environment variable, which
// leaves the environment either way.
TEST_F(StoreOptionsTest, ConnectionStringFromTheFileElseTheEnvironment)
{
    StoreConfig c;
    std::string error;
    setenv(kStoreDbVariable, "host=/run/pg dbname=env", 1);
    ASSERT_TRUE(
        parse({"--mqtt", "mqtt://h", "--filter", "a/+/interval", "--filter", "b/#"}, &c, &error))
        << error;
    EXPECT_EQ(c.conninfo, "host=/run/pg dbname=env");
    EXPECT_EQ(c.filters, (std::vector<std::string>{"a/+/interval", "b/#"}));
    // Reading the variable also removes it from the process environment.
    EXPECT_EQ(std::getenv(kStoreDbVariable), nullptr);

    // Both sources are set this time, so the file's contents must win over the variable.
    setenv(kStoreDbVariable, "dbname=env", 1);
    const std::string db = file("db", "dbname=file password=secret\n", 0600);
    ASSERT_TRUE(parse({"--mqtt", "mqtt://h", "--db-file", db}, &c, &error)) << error;
    // The file's trailing newline is not part of the connection string.
    EXPECT_EQ(c.conninfo, "dbname=file password=secret");
    EXPECT_EQ(std::getenv(kStoreDbVariable), nullptr);
}

// why is a piece of text that the error message must contain for the case to pass.
struct RefusedCase {
    const char *name;
    std::vector<std::string> args;
    const char *why;
};

TEST_F(StoreOptionsTest, RefusesWhatItCannotUse)
{
    // Mode 0644 lets group and others read the file, which must be refused; the word secret in it
    // lets the loop check that no error repeats a file's contents.
    const std::string readable = file("readable", "password=secret\n", 0644);
    // A file holding only a newline counts as empty.
    const std::string empty = file("empty", "\n", 0600);
    const std::vector<RefusedCase> cases = {
        {"NoBroker", {}, "--mqtt"},
        {"PasswordInUrl", {"--mqtt", "mqtt://u:p@h"}, "no user or password"},
        {"WildcardInside", {"--mqtt", "mqtt://h", "--filter", "a/#/b"}, "no topic filter"},
        {"EmptyClientId", {"--mqtt", "mqtt://h", "--client-id", ""}, "--client-id"},
        {"ReadableDbFile", {"--mqtt", "mqtt://h", "--db-file", readable}, "chmod go-r"},
        {"EmptyDbFile", {"--mqtt", "mqtt://h", "--db-file", empty}, "--db-file"},
        {"MissingDbFile", {"--mqtt", "mqtt://h", "--db-file", dir + "/none"}, "--db-file"},
        {"PasswordFileAlone", {"--mqtt", "mqtt://h", "--mqtt-password-file", empty}, "--mqtt-user"},
    };
    // Each case must fail, name its reason, and leave out any secret it read.
    for (const RefusedCase &c : cases) {
        StoreConfig config;
        std::string error;
        EXPECT_FALSE(parse(c.args, &config, &error)) << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << c.name << ": " << error;
    }
}

} // namespace
