// The window's command line and the place of its settings file. Read before
// the toolkit starts, so --help and --version need no display.
#ifndef CMDLINE_H
#define CMDLINE_H

#include <iosfwd>
#include <string>

// Where the settings file lives: ./orvel.ini in the working directory (a
// start from a terminal), the user's configuration folder (a start from the
// desktop menu, whose working directory is nobody's choice), or a named file.
enum class ConfigPlace { WorkingDirectory, UserConfig, Named };

struct CommandLine {
    bool run = true;  // false: the program ends at once with exitCode
    int exitCode = 0; // 0 after --help or --version, 2 for bad options
    ConfigPlace place = ConfigPlace::WorkingDirectory;
    std::string configFile; // the file given with --config
};

// Parses argv; writes --help and --version to out and a bad option's reason
// to err.
CommandLine ParseCommandLine(int argc, const char *const *argv, std::ostream &out,
                             std::ostream &err);

// The folder of orvel.ini in the user's configuration: "$XDG_CONFIG_HOME/orvel"
// when that is an absolute path, else "$HOME/.config/orvel"; empty when
// neither gives one. Relative values are ignored, as the XDG base directory
// rules ask.
std::string UserConfigDir(const char *xdgConfigHome, const char *home);

// The settings file the command line chose, from the process's environment.
// For the user's configuration the folder and its missing parents are
// created with mode 0700; false with the reason in *error when that fails
// (the path is still set: the program then runs on the defaults, as with a
// file it cannot write).
bool ConfigFileFor(const CommandLine &cl, std::string *path, std::string *error);

#endif
