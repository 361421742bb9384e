// The port the recorder reads and how its line is set: the configuration
// file's [serial] port and baud rate and its [ports] devices, overridden by
// the command line. Opens it with the device link and, when that fails, says
// why in words a user can act on.
#ifndef LOGPORT_H
#define LOGPORT_H

#include <cstdint>
#include <string>

#include "kdrtrans.h"
#include "logoptions.h"

struct LinePlan {
    std::string config;      // the configuration file read, "" for none; its [ports] maps COMn
    int portNum = 1;         // COMn, when no path is given
    std::string path;        // a device path given on the command line
    std::string portsDevice; // else the device that [ports] names for COMn, "" for none
    uint32_t rate = 19200;
    uint8_t parity = 0;   // the device link's numbering: 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 0; // the device link's numbering: 0 one, 2 two
};

// Fills *plan from the options and the configuration file (--config, else
// ./orvel.ini when present). False with the reason when the file cannot be
// read to its end: "FILE:LINE: why", or "FILE: why" when no line was read.
bool PlanLine(const LogOptions &o, LinePlan *plan, std::string *error);

// "115200 baud 8N2": the line as messages show it.
std::string LineText(const LinePlan &plan);

// Opens the plan's port through the device link into *handle and sets its
// line. The device is the one PlanLine found (its [ports] entry read once): a
// device that vanishes is looked for again at the same path, a symbolic link there
// followed anew. The plan must outlive the handle: the port resolver set here
// points into it. *device is the device path; on failure *error says
// "DEVICE: why" and nothing stays open.
bool OpenLine(const LinePlan &plan, tagKDRDeviceHandle *handle, std::string *device,
              std::string *error);

// Why a device path cannot serve as the port: "does not exist", "is busy:
// ...", "permission denied: ..." (the file's rights, with the dialout hint),
// "operation not permitted: ..." (a device policy), "is not a serial port";
// "" when nothing stops it from being opened.
std::string PortOpenFailure(const std::string &path);

#endif
