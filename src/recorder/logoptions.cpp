#include "logoptions.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include <CLI/CLI.hpp>

const char *LogUsage()
{
    return "Usage: orvel-log [options]\n"
           "Records the sound level meter without the window: reads its messages from the\n"
           "serial port, prints the figures of each interval and, with --record, writes\n"
           "every reading and every interval to CSV files.\n"
           "\n"
           "  --config FILE      configuration file (default ./orvel.ini when present): the\n"
           "                     port and baud of its [serial] section and the devices of\n"
           "                     its [ports] section; the file is never written\n"
           "  --port N|PATH      port N, the device [ports] names for COMN (/dev/ttyS<N-1>\n"
           "                     when it names none), or a device path (a value with a /)\n"
           "  --baud B           1200, 2400, 9600, 19200, 57600 or 115200\n"
           "  --parity P         None, Even, Odd, Mark or Space: the parity bit the line\n"
           "                     expects after 8 data bits (default None, as the window's\n"
           "                     link: the file's parity is not applied)\n"
           "  --stopbits S       1 or 2 (default 2 above 57599 baud, else 1, as the window's\n"
           "                     link: the file's stop bits are not applied)\n"
           "  --record DIR       write readings-YYYY-MM-DD.csv and intervals-YYYY-MM-DD.csv\n"
           "                     into DIR (created when missing; appended to; locked, one\n"
           "                     recorder at a time). A folder other users may write is\n"
           "                     refused unless it is sticky and yours\n"
           "  --interval S       length of an interval, 1 to 86400 seconds, aligned to the\n"
           "                     UTC clock (default 60)\n"
           "  --duration S       stop after S seconds, a decimal number such as 90 or 0.5\n"
           "                     from 0.001 to 1000000000 (default: at SIGINT or SIGTERM)\n"
           "  --mqtt URL         publish to an MQTT broker, mqtt://HOST[:PORT] (1883) or\n"
           "                     mqtts://HOST[:PORT] (TLS, 8883): PREFIX/status (retained\n"
           "                     online/offline), PREFIX/interval (each interval as JSON,\n"
           "                     QoS 1, kept through outages), PREFIX/level (at most 1/s)\n"
           "  --mqtt-cafile FILE mqtts: the CA certificates (default: the system's)\n"
           "  --mqtt-topic PREFIX  topic prefix (default orvel/<host name>)\n"
           "  --mqtt-client-id ID  client identifier (default: a random one)\n"
           "  --mqtt-user USER   login; the password is the first line of\n"
           "                     --mqtt-password-file FILE, else the environment\n"
           "                     variable ORVEL_MQTT_PASSWORD; the file must be readable\n"
           "                     by its owner alone\n"
           "  --quiet            nothing on standard output\n"
           "  --help             this text\n"
           "  --version          the program's name and version\n"
           "\n"
           "Standard output: the intervals header, one row per closed interval and at the\n"
           "end the cut-short interval and, last, the whole run in the same columns.\n"
           "Messages (the device vanished or back, recording stopped) go to standard error.\n"
           "\n"
           "Exit status: 0 ended normally, 1 a fault of the system (waiting on the port\n"
           "failed during the run), 2 bad options, 3 the port cannot be opened, 4 the\n"
           "record folder cannot be written or another recorder holds it, 5 the MQTT\n"
           "broker refused the login or the client, or its certificate did not verify.\n";
}

namespace {

bool parseWhole(const std::string &text, long lo, long hi, long *out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// A check whose message is the whole reason, after CLI11's "--name: ".
CLI::Validator check(bool (*accepts)(const std::string &), const char *reason)
{
    return CLI::Validator(
        [accepts, reason](std::string &v) { return accepts(v) ? std::string() : reason; }, "");
}

const char *const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};

int parityCode(const std::string &v)
{
    for (int i = 0; i < 5; ++i)
        if (strcasecmp(v.c_str(), kParityNames[i]) == 0)
            return i;
    return -1;
}

bool isPort(const std::string &v)
{
    long n;
    return v.find('/') != std::string::npos || parseWhole(v, 1, 255, &n);
}

bool isBaud(const std::string &v)
{
    long n;
    return parseWhole(v, 1200, 115200, &n) &&
           (n == 1200 || n == 2400 || n == 9600 || n == 19200 || n == 57600 || n == 115200);
}

bool isParity(const std::string &v) { return parityCode(v) >= 0; }

bool isStopBits(const std::string &v) { return v == "1" || v == "2"; }

bool isInterval(const std::string &v)
{
    long n;
    return parseWhole(v, 1, 86400, &n);
}

const double kMinDurationS = 0.001; // the run counts whole milliseconds
const double kMaxDurationS = 1e9;   // some 31 years

// Digits with at most one point, followed by digits ("90", "0.5", ".5"): no
// sign, exponent, hexadecimal, inf or nan, which strtod would all take.
bool isDecimal(const std::string &v)
{
    const auto digits = [](const std::string &s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::size_t point = v.find('.');
    if (point == std::string::npos)
        return !v.empty() && digits(v);
    const std::string fraction = v.substr(point + 1);
    return digits(v.substr(0, point)) && !fraction.empty() && digits(fraction);
}

bool isDuration(const std::string &v)
{
    if (!isDecimal(v))
        return false;
    const double d = std::strtod(v.c_str(), nullptr);
    return d >= kMinDurationS && d <= kMaxDurationS;
}

bool isSomething(const std::string &v) { return !v.empty(); }

} // namespace

bool ParseLogOptions(int argc, const char *const *argv, LogOptions *o, std::string *error)
{
    CLI::App app{"", "orvel-log"};
    app.set_help_flag();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    std::string port, baud, parity, stopBits, interval, duration;
    app.add_flag("-h,--help", o->help);
    app.add_flag("--version", o->version);
    app.add_flag("--quiet", o->quiet);
    app.add_option("--config", o->config)->check(check(isSomething, "a file name is needed"));
    app.add_option("--port", port)
        ->check(check(isPort, "a port number 1 to 255 or a device path (with a /)"));
    app.add_option("--baud", baud)
        ->check(check(isBaud, "1200, 2400, 9600, 19200, 57600 or 115200"));
    app.add_option("--parity", parity)->check(check(isParity, "None, Even, Odd, Mark or Space"));
    app.add_option("--stopbits", stopBits)->check(check(isStopBits, "1 or 2"));
    app.add_option("--record", o->recordDir)->check(check(isSomething, "a folder is needed"));
    app.add_option("--interval", interval)->check(check(isInterval, "1 to 86400 seconds"));
    app.add_option("--duration", duration)
        ->check(check(isDuration, "a decimal number of seconds (such as 90 or 0.5), from 0.001 "
                                  "to 1000000000"));
    AddMqttOptions(app, &o->mqtt);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        *error = e.what();
        return false;
    }
    if (!port.empty()) {
        if (port.find('/') != std::string::npos)
            o->portPath = port;
        else
            o->portNum = std::atoi(port.c_str());
    }
    if (!baud.empty())
        o->baud = uint32_t(std::atol(baud.c_str()));
    if (!parity.empty())
        o->parity = parityCode(parity);
    if (!stopBits.empty())
        o->stopBits = std::atoi(stopBits.c_str());
    if (!interval.empty())
        o->intervalS = std::atoi(interval.c_str());
    if (!duration.empty())
        o->durationS = std::strtod(duration.c_str(), nullptr);
    return true;
}
