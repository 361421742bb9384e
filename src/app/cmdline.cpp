/*
 * Parses the window's options with CLI11 and picks the settings file from them and the
 * environment. ParseCommandLine records only which place was chosen; ConfigFileFor resolves that
 * place to a path, creating the user's configuration folder when it is needed.
 */
#include "cmdline.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "version.h"

namespace {

const char *const kConfigName = "orvel.ini";

// Creates dir and each missing folder above it, mode 0700.
bool makeDirs(const std::string &dir, std::string *error)
{
    // The search starts at index 1 so the leading slash of an absolute path does not give an empty
    // first part. Each prefix "/a", "/a/b" is made in turn, and finally the whole path when no
    // slash is left.
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    // EEXIST is also reported when a file of that name exists, so the result is checked as a
    // folder.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = dir + " is not a folder";
        return false;
    }
    return true;
}

} // namespace

CommandLine ParseCommandLine(int argc, const char *const *argv, std::ostream &out,
                             std::ostream &err)
{
    CommandLine cl;
    CLI::App app("orvel " ORVEL_VERSION
                 ": shows the readings of a sound level meter on a serial port.\n"
                 "Settings live in ./orvel.ini in the working directory unless an option below\n"
                 "names another place.",
                 "orvel");
    app.set_version_flag("--version", "orvel " ORVEL_VERSION, "Print the version and exit");
    bool userConfig = false;
    CLI::Option *config =
        app.add_option("--config", cl.configFile, "Keep the settings in FILE")->option_text("FILE");
    app.add_flag("--xdg-config", userConfig,
                 "Keep the settings in $XDG_CONFIG_HOME/orvel/orvel.ini\n"
                 "(~/.config/orvel/orvel.ini when unset), made on first start");
    try {
        app.parse(argc, argv);
        // Thrown as a parse error so this conflict leaves through the same exit path as a bad
        // option.
        if (*config && userConfig)
            throw CLI::ValidationError("--config and --xdg-config name two places: give one");
    } catch (const CLI::ParseError &e) {
        cl.run = false;
        // `app.exit` returns 0 after help or version; any failure code is mapped to 2.
        cl.exitCode = app.exit(e, out, err) == 0 ? 0 : 2;
        return cl;
    }
    if (*config)
        cl.place = ConfigPlace::Named;
    else if (userConfig)
        cl.place = ConfigPlace::UserConfig;
    return cl;
}

std::string UserConfigDir(const char *xdgConfigHome, const char *home)
{
    // Only absolute values count; a relative one falls through to HOME.
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        return std::string(xdgConfigHome) + "/orvel";
    if (home && home[0] == '/')
        return std::string(home) + "/.config/orvel";
    return "";
}

bool ConfigFileFor(const CommandLine &cl, std::string *path, std::string *error)
{
    if (cl.place == ConfigPlace::Named) {
        *path = cl.configFile;
        return true;
    }
    if (cl.place == ConfigPlace::WorkingDirectory) {
        *path = std::string("./") + kConfigName;
        return true;
    }
    const char *home = std::getenv("HOME");
    // The password entry is consulted only when HOME is unset or relative.
    const passwd *pw = (home && home[0] == '/') ? nullptr : getpwuid(getuid());
    std::string dir = UserConfigDir(std::getenv("XDG_CONFIG_HOME"), pw ? pw->pw_dir : home);
    if (dir.empty()) {
        *path = std::string("./") + kConfigName;
        *error = "no home folder: keeping the settings in the working directory";
        return false;
    }
    *path = dir + "/" + kConfigName;
    return makeDirs(dir, error);
}
