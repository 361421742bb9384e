// The application object and the two globals that outlive it: the name of
// the configuration file and the preferences read from it.
#ifndef MAIN_H
#define MAIN_H

#include <stdint.h>

#include <atomic>

#include <wx/app.h>
#include <wx/string.h>

#include "setup.h"

extern wxString g_configfile;
extern prefs_t g_prefs;

class MyApp : public wxApp {
public:
    bool OnInit() override;

    // After each event it delivers, the toolkit walks every window for its
    // internal idle work (deferred showing, tab order, the check boxes'
    // update-UI). Woken by the 5 ms tick alone, idle time comes, and that
    // walk runs, at most every kTickIdleMs: an event queued by the tick's own
    // work waits for it. Woken by anything else (input, layout, events queued
    // elsewhere), at once as usual.
    bool ProcessIdle() override;
    void WakeUpIdle() override;

    enum { kTickIdleMs = 100 };

private:
    std::atomic<bool> m_windowPassDue{true};
    int64_t m_lastWindowPassUs = 0;
};

#endif
