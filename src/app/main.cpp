#include "main.h"

#include <glib.h>
#include <wx/filefn.h>

#include "orvelFrm.h"
#include "platform/kdrport.h"

// Construction order matters: g_prefs is destroyed first, then the file name.
wxString g_configfile("./orvel.ini");
prefs_t g_prefs;

bool MyApp::OnInit()
{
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

void MyApp::WakeUpIdle()
{
    if (!Ticker::IsDispatching())
        m_windowPassDue = true;
    else if (g_get_monotonic_time() - m_lastWindowPassUs < kTickIdleMs * 1000)
        return; // the tick leaves no idle work before the windows' next walk is due
    wxApp::WakeUpIdle();
}

bool MyApp::ProcessIdle()
{
    const int64_t now = g_get_monotonic_time();
    if (!m_windowPassDue.exchange(false) && now - m_lastWindowPassUs < kTickIdleMs * 1000)
        return wxAppConsoleBase::ProcessIdle(); // the application's own idle work only
    m_lastWindowPassUs = now;
    return wxApp::ProcessIdle();
}
