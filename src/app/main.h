// The application object and the two globals that outlive it: the name of
// the configuration file and the preferences read from it.
#ifndef MAIN_H
#define MAIN_H

#include <wx/app.h>
#include <wx/string.h>

#include "setup.h"

extern wxString g_configfile;
extern prefs_t g_prefs;

class MyApp : public wxApp {
public:
    bool OnInit() override;
};

#endif
