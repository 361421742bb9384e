/*
 * Gives the report writers the program version from ORVEL_VERSION.
 */
#include "reportwriter.h"
#include "version.h"

const char *ReportVersion() { return ORVEL_VERSION; }
