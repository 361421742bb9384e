#include "main.h"

#include <wx/filefn.h>

#include "orvelFrm.h"
#include "platform/kdrport.h"
#include "staletemps.h"

// Construction order matters: g_prefs is destroyed first, then the file name.
wxString g_configfile("./orvel.ini");
prefs_t g_prefs;

bool MyApp::OnInit()
{
    // A save killed part-way left its temporary file behind.
    RemoveStaleSaveFiles(std::string(g_configfile.fn_str()));
    // A first run leaves a file holding the defaults.
    if (wxFileExists(g_configfile))
        ReadIni(g_configfile, g_prefs);
    else
        WriteIni(g_configfile, g_prefs);

    // The frame may connect at once: its port must already resolve through
    // the "[ports]" section of the same file, read afresh at every open.
    static std::string portsFile;
    portsFile = std::string(g_configfile.fn_str());
    KDRSetPortResolver(ResolveIniPortName, &portsFile);

    orvelFrm *frame = new orvelFrm(NULL, wxID_ANY, "orvel", wxDefaultPosition, wxDefaultSize,
                                   wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX |
                                       wxMAXIMIZE_BOX | wxCLOSE_BOX);
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}
