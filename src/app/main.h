// The application object and the two globals that outlive it: the name of
// the configuration file and the preferences read from it.
#ifndef MAIN_H
#define MAIN_H

#include <string>

#include "gtk/tickidle.h"
#include "setup.h"

extern std::string g_configfile; // bytes as the file system names it
extern prefs_t g_prefs;

class MyApp : public TickIdleApp {
public:
    bool OnInit() override;
};

#endif
