// The preferences record and the configuration file that keeps it.
#include "setup.h"

#include <cstring>

#include "inifile.h"
#include "kdrdiag.h"

namespace {

const int BAUD_CODES = 6;
const int PARITY_CODES = 3;
const int DEFAULT_BAUD_CODE = 3; // 19200

std::string FileName(const wxString &file) { return std::string(file.fn_str()); }

// The table text of a code; a code outside the table is stored as an empty
// value, which reads back as the default.
std::string CodeText(const char *(*text)(unsigned char), int code, int count) {
    const char *t = (code >= 0 && code < count) ? text((unsigned char)code) : nullptr;
    return t ? t : "";
}

// The device named for a port name ("COM1", ...) in the "[ports]" section.
bool LookUpPort(const std::string &file, const std::string &comName, std::string &path) {
    CIniFile ini(file);
    ini.ReadFile();
    std::string value = ini.GetValue("ports", comName);
    // Leading blanks are no part of any device path (as for the baud value).
    value = SkipSpace(value.c_str());
    if (value.empty())
        return false;
    path = value;
    return true;
}

} // namespace

int ResolveIniPortName(const char *comName, char *path, size_t size, void *iniFile) {
    std::string device;
    if (!comName || !path || size == 0 || !iniFile ||
        !LookUpPort(*static_cast<const std::string *>(iniFile), comName, device))
        return 0;
    // A device that does not fit is not replaced by another one: the empty
    // path makes the open fail rather than reach the default port.
    if (device.size() >= size)
        device.clear();
    memcpy(path, device.c_str(), device.size() + 1);
    return 1;
}

prefs_t::prefs_t()
    : spare_int1(0), spare_int2(0), spare_flag1(true), spare_int3(0), spare_flag2(true),
      spare_rect(0, 0, 0, 0), log_file("log.dat"), auto_connect(false), port(1),
      baud_code(DEFAULT_BAUD_CODE), parity_code(0), wordlen(8), stop_code(0),
      enable_countdown(false), countdown(30) {
    serial.dev_name = "/dev/cua0";
    serial.com_name = "COM1";
    for (int i = 0; i < 5; ++i)
        spare_serial[i] = 0;
}

prefs_t::~prefs_t() {}

int ReadIni(wxString file, prefs_t &prefs) {
    CIniFile ini(FileName(file));
    ini.ReadFile();

    int port = ini.GetValueI("serial", "port", 0);
    prefs.port = (port < 0 || port > 8) ? 1 : port;

    std::string baud = ini.GetValue("serial", "baud", "");
    int baudCode = KDRSearchBaud(SkipSpace(baud.c_str()));
    prefs.baud_code = baudCode < 0 ? DEFAULT_BAUD_CODE : baudCode;

    std::string parity = ini.GetValue("serial", "parity", "");
    char first = *SkipSpace(parity.c_str());
    if (first >= 'a' && first <= 'z')
        first = char(first - 'a' + 'A');
    prefs.parity_code = first == 'E' ? 2 : first == 'O' ? 1 : 0;

    int wordlen = ini.GetValueI("serial", "wordlen", 0);
    prefs.wordlen = (wordlen < 7 || wordlen > 8) ? 8 : wordlen;

    int stopbits = ini.GetValueI("serial", "stopbits", 0);
    prefs.stop_code = ((stopbits < 1 || stopbits > 2) ? 1 : stopbits) - 1;

    for (int i = 0; i < 5; ++i)
        prefs.spare_serial[i] = 0;
    prefs.auto_connect = ini.GetValueB("serial", "auto_connect", false);
    prefs.enable_countdown = ini.GetValueB("general", "enable_countdown", false);

    int countdown = ini.GetValueI("general", "countdown", 0);
    prefs.countdown = (countdown < 1 || countdown > 60) ? 30 : countdown;

    prefs.spare_int1 = 0;
    prefs.spare_int2 = 0;
    prefs.spare_int3 = 0;
    prefs.spare_flag1 = false;
    prefs.spare_flag2 = false;
    return 1;
}

int WriteIni(wxString file, prefs_t &prefs) {
    CIniFile ini(FileName(file));
    ini.ReadFile();
    ini.SetValueI("serial", "port", prefs.port, true);
    ini.SetValue("serial", "baud", CodeText(KDRGetBaudcodeText, prefs.baud_code, BAUD_CODES), true);
    ini.SetValue("serial", "parity",
                 CodeText(KDRGetParitycodeText, prefs.parity_code, PARITY_CODES), true);
    ini.SetValueI("serial", "wordlen", prefs.wordlen, true);
    ini.SetValueI("serial", "stopbits", prefs.stop_code + 1, true);
    ini.SetValueB("serial", "auto_connect", prefs.auto_connect, true);
    ini.SetValueB("general", "enable_countdown", prefs.enable_countdown, true);
    ini.SetValueI("general", "countdown", prefs.countdown, true);
    ini.WriteFile();
    return 1;
}

bool GetPortDevicePath(const std::string &file, int port, std::string &path) {
    return LookUpPort(file, "COM" + std::to_string(port), path);
}
