/*
 * Turns the recorder's command line into LogOptions. Each option is read into a string through a
 * validator whose message names what it accepts, and CLI11 keeps only the last of a repeated
 * option. Once the parse succeeds, only the strings that were given are converted into fields, so
 * options left out keep the struct's defaults. The period hours and the zone are checked last, as
 * the session will take them. MeasureOptionsOf then copies the measuring part of the result into
 * MeasureOptions.
 */
#include "logoptions.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include <CLI/CLI.hpp>

#include "metricsaddress.h"

// One string literal with static storage: the pointer stays valid for the whole run and needs no
// freeing.
const char *LogUsage()
{
    return "Usage: orvel-log [options]\n"
           "       orvel-log mark DIR --kind KIND --text TEXT [...] (orvel-log mark --help)\n"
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
           "  --record DIR       write the daily CSV files (readings, intervals, local\n"
           "                     hours and days, and alarms with --limit) into DIR\n"
           "                     (created when missing; appended to; locked, one recorder\n"
           "                     at a time). A folder other users may write is refused\n"
           "                     unless it is sticky and yours\n"
           "  --interval S       length of an interval, 1 to 86400 seconds, aligned to the\n"
           "                     UTC clock (default 60)\n"
           "  --duration S       stop after S seconds, a decimal number such as 90 or 0.5\n"
           "                     from 0.001 to 1000000000 (default: at SIGINT or SIGTERM)\n"
           "  --limit DB         a limit, 30.0 to 140.0 dB: each interval's time above it\n"
           "                     and its alarms, events-YYYY-MM-DD.csv with --record, and\n"
           "                     the level the rest of the venue's block may hold\n"
           "  --hysteresis DB    an alarm ends below the limit minus this, 0.0 to 20.0 dB\n"
           "                     (default 1.0; needs --limit)\n"
           "  --min-duration S   an alarm lasts at least S seconds, 0 to 3600 (default 1;\n"
           "                     needs --limit)\n"
           "  --rolling S        the rolling level's window and the venue's block, 1 to\n"
           "                     86400 seconds (default 900: LAeq,15min)\n"
           "  --timezone ZONE    the zone of the local hours and days, Area/City such as\n"
           "                     Europe/Rome (default: the system's)\n"
           "  --periods D,E,N    the local hours the day, evening and night start\n"
           "                     (default 7,19,23)\n"
           "  --osha-threshold DB  80 or 90: levels below it add nothing to the OSHA dose\n"
           "                     (default 80)\n"
           "  --mqtt URL         publish to an MQTT broker, mqtt://HOST[:PORT] (1883) or\n"
           "                     mqtts://HOST[:PORT] (TLS, 8883): PREFIX/status (retained\n"
           "                     online/offline), PREFIX/interval (each interval as JSON,\n"
           "                     QoS 1, kept through outages), PREFIX/hour and PREFIX/day\n"
           "                     (each local hour and day, the same way), PREFIX/level\n"
           "                     (at most 1/s)\n"
           "  --mqtt-cafile FILE mqtts: the CA certificates (default: the system's)\n"
           "  --mqtt-topic PREFIX  topic prefix (default orvel/<host name>)\n"
           "  --mqtt-client-id ID  client identifier (default: a random one)\n"
           "  --mqtt-user USER   login; the password is the first line of\n"
           "                     --mqtt-password-file FILE, else the environment\n"
           "                     variable ORVEL_MQTT_PASSWORD; the file must be readable\n"
           "                     by its owner alone\n"
           "  --metrics HOST:PORT  serve the figures to Prometheus at\n"
           "                     http://HOST:PORT/metrics, listening on that address only:\n"
           "                     HOST numeric, such as 127.0.0.1 or [::1] (0.0.0.0: all)\n"
           "  --ha-discovery [PREFIX]  announce the sensors to Home Assistant: retained\n"
           "                     configs under PREFIX/sensor/ (default homeassistant), sent\n"
           "                     again when PREFIX/status says online\n"
           "  --ha-unit UNIT     the sensors' unit, dB (default) or dBA\n"
           "  --ha-discovery-remove [PREFIX]  remove this logger's sensors (the same\n"
           "                     --mqtt and --mqtt-topic) and exit; no port is read\n"
           "  --quiet            nothing on standard output\n"
           "  --help             this text\n"
           "  --version          the program's name and version\n"
           "\n"
           "Standard output: the intervals header, one row per closed interval and at the\n"
           "end the cut-short interval and, last, the whole run in the same columns.\n"
           "Messages (the device vanished or back, recording stopped) go to standard error,\n"
           "and at the end the run's exposure: lex8h_db=... dose_eu_pct=...\n"
           "dose_osha_pct=... twa_osha_db=... projected_dose_eu_pct=...\n"
           "projected_dose_osha_pct=...\n"
           "\n"
           "Exit status: 0 ended normally, 1 a fault of the system (waiting on the port\n"
           "failed during the run), 2 bad options, 3 the port cannot be opened, 4 the\n"
           "record folder cannot be written or another recorder holds it, 5 the MQTT\n"
           "broker refused the login or the client, or its certificate did not verify\n"
           "(with --ha-discovery-remove: the sensors could not be removed), 6 the\n"
           "--metrics address cannot be listened on.\n";
}

namespace {

// Accepts plain decimal digits between lo and hi and writes *out only on success, so a caller's
// variable is untouched on refusal. Leading zeros pass: "0060" gives 60.
bool parseWhole(const std::string &text, long lo, long hi, long *out)
{
    // strtol would skip leading blanks and take a sign, so " 7", "+7" and "-5" are refused here
    // before it runs.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    // strtol sets errno only on failure, so it is cleared first; ERANGE then marks a value too
    // large for long.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // A non-NUL *end means trailing text, as in "60s".
    if (*end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// A check whose message is the whole reason, after CLI11's "--name: ".
CLI::Validator check(bool (*accepts)(const std::string &), const char *reason)
{
    // CLI11 treats an empty returned string as a pass and any other as the error, so the accepting
    // function needs no knowledge of CLI11.
    return CLI::Validator(
        [accepts, reason](std::string &v) { return accepts(v) ? std::string() : reason; }, "");
}

// The index of each name is its code in the device link's parity numbering (0 none, 1 odd, 2 even,
// 3 mark, 4 space), which parityCode returns directly.
const char *const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};

int parityCode(const std::string &v)
{
    // Compared without regard to case: "odd", "Odd" and "ODD" all give 1. The bound 5 is the
    // array's size.
    for (int i = 0; i < 5; ++i)
        if (strcasecmp(v.c_str(), kParityNames[i]) == 0)
            return i;
    return -1;
}

bool isPort(const std::string &v)
{
    long n;
    // Any value containing a slash counts as a path, unchecked here; otherwise only 1 to 255, so
    // "0" and "256" are refused.
    return v.find('/') != std::string::npos || parseWhole(v, 1, 255, &n);
}

bool isBaud(const std::string &v)
{
    long n;
    // The range check parses; the list then keeps the six rates, so "4800" passes the range but is
    // refused.
    return parseWhole(v, 1200, 115200, &n) &&
           (n == 1200 || n == 2400 || n == 9600 || n == 19200 || n == 57600 || n == 115200);
}

bool isParity(const std::string &v) { return parityCode(v) >= 0; }

bool isStopBits(const std::string &v) { return v == "1" || v == "2"; }

// Also the check for --rolling, which shares its 1 to 86400 range.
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
    // True for an empty string too, which lets ".5" through with no integer digits.
    const auto digits = [](const std::string &s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::size_t point = v.find('.');
    if (point == std::string::npos)
        return !v.empty() && digits(v);
    const std::string fraction = v.substr(point + 1);
    // A point needs at least one digit after it: "5." and "." are refused, ".5" accepted.
    return digits(v.substr(0, point)) && !fraction.empty() && digits(fraction);
}

bool isDuration(const std::string &v)
{
    if (!isDecimal(v))
        return false;
    // The form is already plain decimal, so strtod reads all of it; "0.0005" has the form but
    // falls below the minimum.
    const double d = std::strtod(v.c_str(), nullptr);
    return d >= kMinDurationS && d <= kMaxDurationS;
}

// Refuses an empty value such as --record "", which would otherwise read as "not given".
bool isSomething(const std::string &v) { return !v.empty(); }

// A decimal number with at most one decimal (the alarm compares tenths)
// from lo to hi.
bool isTenthsIn(const std::string &v, double lo, double hi)
{
    // More than one digit after the point fails: "85.25" has size 5 and point 2, 3 > 2; "85.5"
    // gives 2 and passes.
    const std::size_t point = v.find('.');
    if (!isDecimal(v) || (point != std::string::npos && v.size() - point > 2))
        return false;
    const double d = std::strtod(v.c_str(), nullptr);
    return d >= lo && d <= hi;
}

bool isLimit(const std::string &v) { return isTenthsIn(v, 30.0, 140.0); }

bool isHysteresis(const std::string &v) { return isTenthsIn(v, 0.0, 20.0); }

bool isMinDuration(const std::string &v)
{
    long n;
    return parseWhole(v, 0, 3600, &n);
}

bool isOshaThreshold(const std::string &v) { return v == "80" || v == "90"; }

// "7,19,23": three whole hours 0 to 24.
bool parsePeriods(const std::string &v, PeriodSettings *out)
{
    // The first two parts end at a comma and the third runs to the string's end, so "7,19,23,1"
    // makes the third "23,1" and fails, and "7,,23" fails on the empty part.
    long h[3];
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = i < 2 ? v.find(',', from) : v.size();
        if (comma == std::string::npos || !parseWhole(v.substr(from, comma - from), 0, 24, &h[i]))
            return false;
        from = comma + 1;
    }
    // The output is written only after all three hours parsed.
    out->dayStartH = int(h[0]);
    out->eveningStartH = int(h[1]);
    out->nightStartH = int(h[2]);
    return true;
}

bool isPeriods(const std::string &v)
{
    // A scratch PeriodSettings: the validator only needs the yes or no.
    PeriodSettings p;
    return parsePeriods(v, &p);
}

// The periods' hours and the zone as the session will take them; the
// system's zone (no --timezone) is the session's to find.
bool checkPeriods(const PeriodSettings &periods, std::string *error)
{
    // The zone is set to UTC in a copy so that a failure of configure is reported as a --periods
    // fault; the real zone is checked separately below.
    PeriodSettings hours = periods;
    hours.zone = "UTC";
    PeriodLevels levels;
    if (!levels.configure(hours, error)) {
        *error = "--periods: " + *error;
        return false;
    }
    LocalZone zone;
    // An empty zone is skipped: no --timezone means the system's zone, looked up later.
    if (!periods.zone.empty() && !zone.find(periods.zone, error)) {
        *error = "--timezone: " + *error;
        return false;
    }
    return true;
}

} // namespace

bool ParseLogOptions(int argc, const char *const *argv, LogOptions *o, std::string *error)
{
    CLI::App app{"", "orvel-log"};
    // Removes CLI11's own help flag, which would throw during parse, so -h and --help become a
    // plain flag into o->help.
    app.set_help_flag();
    // A repeated option keeps its last value: "--baud 9600 --baud 19200" gives 19200.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Kept as strings so that an empty one means "not given" and the field keeps its default.
    std::string port, baud, parity, stopBits, interval, duration, limit, hysteresis, minDuration,
        rolling, periods, osha;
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
    // Kept so needs() can tie --hysteresis and --min-duration to it: "--hysteresis 2" alone fails
    // the parse.
    CLI::Option *limitOption =
        app.add_option("--limit", limit)
            ->check(check(isLimit, "a level from 30.0 to 140.0 dB, with at most one decimal"));
    app.add_option("--hysteresis", hysteresis)
        ->check(check(isHysteresis, "0.0 to 20.0 dB, with at most one decimal"))
        ->needs(limitOption);
    app.add_option("--min-duration", minDuration)
        ->check(check(isMinDuration, "0 to 3600 seconds"))
        ->needs(limitOption);
    app.add_option("--rolling", rolling)->check(check(isInterval, "1 to 86400 seconds"));
    app.add_option("--timezone", o->periods.zone)
        ->check(check(isSomething, "a zone name such as Europe/Rome is needed"));
    app.add_option("--periods", periods)
        ->check(check(isPeriods, "three whole hours 0 to 24, such as 7,19,23"));
    app.add_option("--osha-threshold", osha)->check(check(isOshaThreshold, "80 or 90"));
    AddMqttOptions(app, &o->mqtt);
    app.add_option("--metrics", o->metrics)
        ->check(CLI::Validator(
            [](std::string &v) {
                MetricsAddress address;
                std::string why;
                return ParseMetricsAddress(v, &address, &why) ? std::string() : why;
            },
            ""));
    // Unknown options, missing values, needs() and validator failures all arrive as
    // CLI::ParseError, whose text becomes the one-line reason.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        *error = e.what();
        return false;
    }
    // The validators already accepted each form, so atoi, atol and strtod cannot meet text they
    // would misread. A slash chooses the path: "/dev/ttyUSB0" goes to portPath, "3" to portNum 3.
    if (!port.empty()) {
        if (port.find('/') != std::string::npos)
            o->portPath = port;
        else
            o->portNum = std::atoi(port.c_str());
    }
    if (!baud.empty())
        o->baud = uint32_t(std::atol(baud.c_str()));
    // Names map to the link's codes: "Even" gives 2.
    if (!parity.empty())
        o->parity = parityCode(parity);
    if (!stopBits.empty())
        o->stopBits = std::atoi(stopBits.c_str());
    if (!interval.empty())
        o->intervalS = std::atoi(interval.c_str());
    if (!duration.empty())
        o->durationS = std::strtod(duration.c_str(), nullptr);
    // Set from whether --limit was given; without it limitDb keeps its default of 85.0.
    o->hasLimit = !limit.empty();
    if (o->hasLimit)
        o->limitDb = std::strtod(limit.c_str(), nullptr);
    if (!hysteresis.empty())
        o->hysteresisDb = std::strtod(hysteresis.c_str(), nullptr);
    if (!minDuration.empty())
        o->minDurationS = std::atoi(minDuration.c_str());
    if (!rolling.empty())
        o->rollingS = std::atoi(rolling.c_str());
    // The result is ignored: isPeriods accepted this same string during the parse.
    if (!periods.empty())
        parsePeriods(periods, &o->periods);
    if (!osha.empty())
        o->exposure.oshaThresholdDb = std::strtod(osha.c_str(), nullptr);
    // Runs even with neither --periods nor --timezone, so the default hours are checked as well.
    return checkPeriods(o->periods, error);
}

// A field-by-field copy: options that only steer the program's output, the port or the broker stay
// out of MeasureOptions.
MeasureOptions MeasureOptionsOf(const LogOptions &opts)
{
    MeasureOptions m;
    m.intervalS = opts.intervalS;
    m.recordDir = opts.recordDir;
    m.hasLimit = opts.hasLimit;
    m.limitDb = opts.limitDb;
    m.hysteresisDb = opts.hysteresisDb;
    m.minDurationS = opts.minDurationS;
    m.rollingS = m.venueBlockS = opts.rollingS;
    m.periods = opts.periods;
    m.exposure = opts.exposure;
    return m;
}
