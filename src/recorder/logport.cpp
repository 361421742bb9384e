#include "logport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "inifile.h"
#include "kdrdiag.h"
#include "kdrwser.h"
#include "serialio.h"
#include "setup.h"

namespace {

const char *const kDefaultConfig = "./orvel.ini";

// The file is read to its end or refused: the settings after a line the INI
// store stops at would silently take their defaults, a port nobody asked for
// among them. A byte order mark that Windows editors write is skipped.
bool readConfig(const std::string &file, CIniFile *ini, std::string *error)
{
    IniReadStop stop;
    ini->ReadFile(&stop, IniByteOrderMark::Skipped);
    if (stop.reason.empty())
        return true;
    *error = file + (stop.line > 0 ? ":" + std::to_string(stop.line) : "") + ": " + stop.reason;
    return false;
}

// A device path given on the command line or in [ports] stands for whatever
// port the device link asks for. One that does not fit resolves to the empty
// path, so the open fails rather than reach the default port.
int resolveGivenPath(const char *, char *path, size_t size, void *given)
{
    const std::string &p = *static_cast<const std::string *>(given);
    const size_t length = p.size() < size ? p.size() : 0;
    std::memcpy(path, p.c_str(), length);
    path[length] = '\0';
    return 1;
}

// Why a device path cannot be used at all; "" when it fits the port layer.
std::string pathTooLong(const std::string &path)
{
    if (path.size() < KDR_PORT_PATH_SIZE)
        return "";
    return "too long: " + std::to_string(path.size()) + " bytes, at most " +
           std::to_string(KDR_PORT_PATH_SIZE - 1) + " can be opened";
}

} // namespace

bool PlanLine(const LogOptions &o, LinePlan *plan, std::string *error)
{
    *plan = LinePlan();
    if (!o.config.empty()) {
        if (access(o.config.c_str(), R_OK) != 0) {
            *error = "cannot read the configuration file " + o.config + ": " + std::strerror(errno);
            return false;
        }
        plan->config = o.config;
    } else if (access(kDefaultConfig, F_OK) == 0) {
        plan->config = kDefaultConfig;
    }
    prefs_t prefs;
    CIniFile ini(plan->config);
    if (!plan->config.empty()) {
        if (!readConfig(plan->config, &ini, error))
            return false;
        PrefsFromStore(ini, prefs);
    }
    // As the window's link: a port below 1 is port 1.
    plan->portNum = prefs.port < 1 ? 1 : prefs.port;
    const char *baud = KDRGetBaudcodeText((unsigned char)prefs.baud_code);
    plan->rate = baud ? (uint32_t)std::atol(baud) : 19200u;

    if (o.portNum > 0)
        plan->portNum = o.portNum;
    plan->path = o.portPath;
    if (plan->path.empty())
        PortDeviceFromStore(ini, "COM" + std::to_string(plan->portNum), plan->portsDevice);
    if (o.baud > 0)
        plan->rate = o.baud;
    // The window's line: no parity, two stop bits above 57599 baud. The
    // file's parity and stop bits are only shown by the window, so they
    // are not applied here either; the command line's are.
    plan->parity = o.parity >= 0 ? (uint8_t)o.parity : 0;
    plan->stopBits = o.stopBits > 0 ? (o.stopBits == 2 ? 2 : 0) : (plan->rate > 57599 ? 2 : 0);
    return true;
}

std::string LineText(const LinePlan &plan)
{
    static const char parityLetter[] = {'N', 'O', 'E', 'M', 'S'};
    char text[48];
    std::snprintf(text, sizeof text, "%u baud 8%c%d", (unsigned)plan.rate,
                  plan.parity < sizeof parityLetter ? parityLetter[plan.parity] : '?',
                  plan.stopBits == 2 ? 2 : 1);
    return text;
}

bool OpenLine(const LinePlan &plan, tagKDRDeviceHandle *handle, std::string *device,
              std::string *error)
{
    const std::string comName = "COM" + std::to_string(plan.portNum);
    const std::string &named = plan.path.empty() ? plan.portsDevice : plan.path;
    const std::string tooLong = pathTooLong(named);
    if (!tooLong.empty()) {
        *device = named;
        *error = named + ": " +
                 (plan.path.empty() ? "the path " + comName + " has in the [ports] section of " +
                                          plan.config + " is "
                                    : "the path is ") +
                 tooLong;
        return false;
    }
    // No device named: the device link's own rule, COMn is /dev/ttyS<n-1>.
    if (named.empty())
        KDRSetPortResolver(nullptr, nullptr);
    else
        KDRSetPortResolver(resolveGivenPath, const_cast<std::string *>(&named));
    char path[KDR_PORT_PATH_SIZE] = "";
    if (!KDRResolvePortName(comName.c_str(), path, sizeof path)) {
        *device = comName;
        *error = comName + ": no device for this port (name one in the [ports] section of " +
                 (plan.config.empty() ? std::string(kDefaultConfig) : plan.config) + ")";
        return false;
    }
    *device = path;
    const uint8_t portNum = plan.path.empty() ? (uint8_t)plan.portNum : 1;
    if (KDRSetupDevInteface_Serial(handle, 0, portNum) == KDR_NO_ERROR) {
        KDRW32SerialData *block = static_cast<KDRW32SerialData *>(handle->devData);
        if (KDRW32Serial_SetLine(block, plan.rate, plan.parity, plan.stopBits)) {
            KDRW32Serial_FlushRecv(block); // what came in before the line was set
            return true;
        }
    }
    KDRCloseDevInterface(handle);
    const std::string why = PortOpenFailure(path);
    *error = *device + ": " +
             (why.empty() ? "the line settings " + LineText(plan) + " were refused" : why);
    return false;
}

std::string PortOpenFailure(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENXIO || err == ENODEV)
            return "does not exist (is the instrument plugged in?)";
        if (err == EACCES)
            return "permission denied (serial ports belong to the dialout group: "
                   "sudo usermod -aG dialout $USER, then log in again)";
        // Not the file's rights: a device policy refuses it, such as a
        // service's device allow-list (DeviceAllow=, PrivateDevices=, or
        // ProtectClock= before systemd 252) or a security module.
        if (err == EPERM)
            return "operation not permitted: a device policy refuses it (a service's "
                   "DeviceAllow=, PrivateDevices= or ProtectClock=, or a security module)";
        if (err == EBUSY)
            return "is busy: another program has it open";
        return std::strerror(err);
    }
    std::string why;
    if (!isatty(fd))
        why = "is not a serial port";
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        why = "is busy: another program has it open";
    close(fd);
    return why;
}
