// The program's entry point. The command line is read before the toolkit
// starts, so --help and --version answer without a display; then the toolkit
// creates MyApp and runs its loop on the chosen settings file.
#include <clocale>
#include <iostream>

#include <wx/init.h>

#include "cmdline.h"
#include "main.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv)
{
    // File names in the user's encoding, as the toolkit will read them.
    std::setlocale(LC_CTYPE, "");
    const CommandLine cl = ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!cl.run)
        return cl.exitCode;
    std::string path, error;
    if (!ConfigFileFor(cl, &path, &error))
        std::cerr << "orvel: " << error << "\n";
    g_configfile = path;

    // The toolkit sees the program's name only: every option is ours.
    int toolkitArgc = 1;
    char *toolkitArgv[] = {argv[0], nullptr};
    return wxEntry(toolkitArgc, toolkitArgv);
}
