#include "logport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "kdrdiag.h"
#include "kdrwser.h"
#include "serialio.h"
#include "setup.h"

namespace {

const char *const kDefaultConfig = "./orvel.ini";

// The INI reader reports a file it cannot read to the end on standard
// output, which is the recorder's data: that line goes to standard error.
void readConfig(const std::string &file, prefs_t *prefs)
{
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    if (savedOut >= 0)
        dup2(STDERR_FILENO, STDOUT_FILENO);
    ReadIni(file, *prefs);
    std::fflush(stdout);
    if (savedOut >= 0) {
        dup2(savedOut, STDOUT_FILENO);
        close(savedOut);
    }
}

// A device path given on the command line stands for whatever port the
// device link asks for.
int resolveGivenPath(const char *, char *path, size_t size, void *given)
{
    const std::string &p = *static_cast<const std::string *>(given);
    if (p.size() >= size)
        return 0;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return 1;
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
    if (!plan->config.empty())
        readConfig(plan->config, &prefs);
    // As the window's link: a port below 1 is port 1.
    plan->portNum = prefs.port < 1 ? 1 : prefs.port;
    const char *baud = KDRGetBaudcodeText((unsigned char)prefs.baud_code);
    plan->rate = baud ? (uint32_t)std::atol(baud) : 19200u;

    if (o.portNum > 0)
        plan->portNum = o.portNum;
    plan->path = o.portPath;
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
    if (!plan.path.empty())
        KDRSetPortResolver(resolveGivenPath, const_cast<std::string *>(&plan.path));
    else
        KDRSetPortResolver(ResolveIniPortName, const_cast<std::string *>(&plan.config));
    const std::string comName = "COM" + std::to_string(plan.portNum);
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
