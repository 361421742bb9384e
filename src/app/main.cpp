#include "main.h"

#include <filesystem>
#include <system_error>

#include "orvelFrm.h"
#include "platform/kdrport.h"
#include "staletemps.h"

// Construction order matters: g_prefs is destroyed first, then the file name.
std::string g_configfile("./orvel.ini");
prefs_t g_prefs;

bool MyApp::OnInit()
{
    // A save killed part-way left its temporary file behind.
    RemoveStaleSaveFiles(g_configfile);
    // A first run leaves a file holding the defaults.
    std::error_code error;
    if (std::filesystem::is_regular_file(g_configfile, error))
        ReadIni(g_configfile, g_prefs);
    else
        WriteIni(g_configfile, g_prefs);

    // The frame may connect at once: its port must already resolve through
    // the "[ports]" section of the same file, read afresh at every open.
    KDRSetPortResolver(ResolveIniPortName, &g_configfile);

    orvelFrm *frame = new orvelFrm(NULL, wxID_ANY, "orvel", wxDefaultPosition, wxDefaultSize,
                                   wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX |
                                       wxMAXIMIZE_BOX | wxCLOSE_BOX);
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}
