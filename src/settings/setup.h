// The preferences record and its configuration file.
#ifndef SETUP_H
#define SETUP_H

#include <string>

class CIniFile;

// A rectangle in pixels: position and size.
struct rect_t {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline bool operator==(const rect_t &a, const rect_t &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Device names of the selected port, rebuilt when the setup page is read back.
struct serial_values {
    std::string dev_name; // "/dev/cua%i" from port - 1; read by nothing
    std::string com_name; // "COM%i" from port; read by nothing
};

// What the alarm compares with its limit: the level, the running
// interval's Leq or the rolling Leq. Stored as "level", "leq" or "rolling".
enum { ALARM_SOURCE_LEVEL = 0, ALARM_SOURCE_LEQ = 1, ALARM_SOURCE_ROLLING = 2 };

class prefs_t {
public:
    prefs_t();
    ~prefs_t();

    int spare_int1;
    int spare_int2;
    bool spare_flag1;
    int spare_int3;
    bool spare_flag2;
    rect_t spare_rect;
    std::string log_file;
    bool auto_connect;
    serial_values serial;
    int port;        // serial port number, 1 for the first port
    int baud_code;   // 0..5: 1200 2400 9600 19200 57600 115200
    int parity_code; // 0..2: None Odd Even
    int wordlen;     // 7 or 8; shown only
    int stop_code;   // 0 one stop bit, 1 two
    int spare_serial[5];
    bool enable_countdown;
    int countdown;

    // "[record]": CSV recording of the readings.
    bool record_enabled;
    std::string record_folder; // bytes as the file system names it; relative to the working folder
    int record_interval;       // seconds of one interval row, 1..86400
    // "[alarm]": the limit alarm.
    bool alarm_enabled;
    double alarm_limit;      // dB, 30.0..140.0, tenths
    int alarm_source;        // ALARM_SOURCE_LEVEL, _LEQ or _ROLLING
    double alarm_hysteresis; // dB, 0.0..20.0, tenths
    int alarm_min_duration;  // seconds, 0..3600
    // "[figures]": the rolling level and the venue's block, the local
    // periods, the exposure.
    int figures_rolling;           // seconds, 1..86400
    int figures_periods[3];        // local hours the day, evening, night start: 7, 19, 23
    std::string figures_timezone;  // "Area/City"; empty: the system's
    double figures_osha_threshold; // dB, 80.0 or 90.0

private:
    prefs_t(const prefs_t &);
    prefs_t &operator=(const prefs_t &);
};

// The file name is bytes as the file system names it.
int ReadIni(const std::string &file, prefs_t &prefs);
// What ReadIni takes from the file, from a store already read: for a
// program that reads the file its own way (and says where it stopped).
void PrefsFromStore(const CIniFile &ini, prefs_t &prefs);
// The "[record]", "[alarm]" and "[figures]" sections are written when the file already
// has them or when one of their values differs from its default, so a file
// that never used them (a first run's file too) keeps its exact bytes.
int WriteIni(const std::string &file, prefs_t &prefs);

// The optional "[ports]" section names a device for a port number:
// "COM1=/dev/ttyUSB0". Returns true and the path when file names one.
bool GetPortDevicePath(const std::string &file, int port, std::string &path);
// The same look-up of a port name ("COM1", ...) in a store already read.
bool PortDeviceFromStore(const CIniFile &ini, const std::string &comName, std::string &path);
// Looks a port name ("COM1", ...) up in the "[ports]" section of the file
// named by *iniFile (a const std::string), read afresh at every call, and
// copies the device path into path. Returns 1 when the file names a device
// (an empty path when it does not fit, so an open fails rather than reach
// another port), 0 otherwise. Fits the device link's port resolver, so the
// program makes its ports follow the file with one call at start-up.
int ResolveIniPortName(const char *comName, char *path, size_t size, void *iniFile);

#endif
