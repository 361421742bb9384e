/*
 * Turns the command line into SimOptions in three stages. CLI11 splits the arguments into option
 * names and raw string values. applyValue then checks each given value with its own parser and
 * limits. Last come the rules that involve more than one option, including the frame default that
 * depends on the baud rate. Every failure leaves a one-line reason in *error and returns false;
 * nothing exits. The fault names and the usage text also live here.
 */
#include "simoptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <CLI/CLI.hpp>

// The same order as the SimFault enum, used both by parseKinds and by the report.
const char *const kSimFaultNames[SimFaultKinds] = {"noise", "badhex", "term", "code", "trunc"};

const char *SimUsage()
{
    return "Usage: orvel-sim [options]\n"
           "Plays the sound level meter on a pseudo-terminal and publishes its port side\n"
           "under a symbolic link, removed again when the simulator ends.\n"
           "\n"
           "  --link PATH          link to the port side (default ./orvel-sim.tty); an existing\n"
           "                       path is replaced only when it is a link into /dev/pts/\n"
           "  --range R            high (codes C, P), low (c, p), x (m, M) or all (one reading\n"
           "                       of each range in turn); default high\n"
           "  --mode M             ambient: steady level with fluctuations and louder events,\n"
           "                       the peak following the running maximum (default);\n"
           "                       fixed:DB: level and peak at DB (0 to 409.5);\n"
           "                       ramp[:S]: both sweep from 0 dB to 10 dB above the range\n"
           "                       every S seconds (default 20)\n"
           "  --seed N             seed of the values and faults (default: from the clock;\n"
           "                       printed at start)\n"
           "  --rate N             messages a second (default 20; a reading is a level and a\n"
           "                       peak message)\n"
           "  --baud B [--frame F] pace of a line at B baud with frame F (data bits 5-8,\n"
           "                       parity N/E/O/M/S, stop bits 1-2; default 8N1, 8N2 above\n"
           "                       57599 baud as the program uses): 115200 8N2 is 1745\n"
           "                       messages a second\n"
           "  --silence-every S    fall silent every S seconds ...\n"
           "  --silence-for MS     ... for MS milliseconds (default 3000, less than S)\n"
           "  --duration S         stop after S seconds\n"
           "  --count N            stop after N messages\n"
           "  --faults P           proportion 0..1 of messages that carry a fault\n"
           "  --fault-kinds LIST   comma-separated kinds to choose from, equally likely\n"
           "                       (default all):\n"
           "                         noise   1 to 8 stray bytes (no '@', hex digit or CR)\n"
           "                                 before the message, which stays well formed\n"
           "                         badhex  one digit replaced by a non-hex character\n"
           "                         term    a terminator other than CR\n"
           "                         code    a code letter outside C P c p m M\n"
           "                         trunc   the message cut short before its CR\n"
           "                       every kind but noise makes the program drop the message\n"
           "  --help               this text\n"
           "\n"
           "Writes are paced by the monotonic clock. At the end it prints one line:\n"
           "  orvel-sim: sent C=n P=n c=n p=n m=n M=n noise=n badhex=n term=n code=n trunc=n\n"
           "             messages=n bytes=n seconds=s\n"
           "where C..M count well-formed messages by code and messages counts all slots.\n"
           "Ends on SIGINT, SIGTERM or SIGHUP, or when --duration or --count is reached.\n"
           "\n"
           "Exit status: 0 ended normally, 2 bad options, 3 the link path is taken by\n"
           "something else or cannot be created, 4 the pseudo-terminal failed.\n";
}

namespace {

// Rejects empty text, trailing characters and overflow (errno set). strtod accepts "nan" and
// "inf", so isfinite rejects those here.
bool parseDouble(const char *text, double *out)
{
    if (*text == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// The first character must be a digit, which rules out the signs strtoull would accept: "-1" would
// otherwise wrap to the largest value. Overflow sets errno and is rejected.
bool parseUnsigned(const char *text, uint64_t *out)
{
    if (*text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno != 0)
        return false;
    *out = v;
    return true;
}

bool parseRange(const std::string &v, SimRange *out)
{
    if (v == "high")
        *out = SimRange::High;
    else if (v == "low")
        *out = SimRange::Low;
    else if (v == "x")
        *out = SimRange::X;
    else if (v == "all")
        *out = SimRange::All;
    else
        return false;
    return true;
}

bool parseMode(const std::string &v, SimOptions *o)
{
    if (v == "ambient") {
        o->mode = SimMode::Ambient;
        return true;
    }
    // rfind with position 0 only matches at the start, so this is a prefix test; "fixed:12.5" sets
    // 12.5 dB.
    if (v.rfind("fixed:", 0) == 0) {
        double db;
        if (!parseDouble(v.c_str() + 6, &db) || db < 0.0 || db > 409.5)
            return false;
        o->mode = SimMode::Fixed;
        o->fixedDb = db;
        return true;
    }
    // A bare "ramp" keeps the current rampSeconds, 20 s by default.
    if (v == "ramp") {
        o->mode = SimMode::Ramp;
        return true;
    }
    if (v.rfind("ramp:", 0) == 0) {
        // The sweep length must be between 0.1 s and one day.
        double s;
        if (!parseDouble(v.c_str() + 5, &s) || s < 0.1 || s > 86400.0)
            return false;
        o->mode = SimMode::Ramp;
        o->rampSeconds = s;
        return true;
    }
    return false;
}

// "8N1", "7E2", ...: returns the bits one character takes on the line.
bool parseFrame(const std::string &v, unsigned *bits)
{
    // Exactly three characters: data bits 5 to 8, a parity letter in either case, and stop bits 1
    // or 2.
    if (v.size() != 3 || v[0] < '5' || v[0] > '8' || !std::strchr("NEOMSneoms", v[1]) ||
        (v[2] != '1' && v[2] != '2'))
        return false;
    // Start bit plus data, parity and stop bits: 8N1 gives 1+8+0+1 = 10 and 7E2 gives 1+7+1+2 =
    // 11.
    unsigned parity = (v[1] == 'N' || v[1] == 'n') ? 0 : 1;
    *bits = 1 + unsigned(v[0] - '0') + parity + unsigned(v[2] - '0');
    return true;
}

// Each comma-separated name must match a kind exactly, and a repeated name is harmless. The given
// list replaces the default of all kinds, and *kinds is written only when every name is valid.
bool parseKinds(const std::string &v, bool kinds[SimFaultKinds])
{
    bool chosen[SimFaultKinds] = {};
    std::size_t start = 0;
    // The <= lets the empty piece after a trailing comma, or an entirely empty value, be checked
    // as a name, where it fails.
    while (start <= v.size()) {
        std::size_t comma = v.find(',', start);
        std::string name =
            v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int found = -1;
        for (int k = 0; k < SimFaultKinds; ++k)
            if (name == kSimFaultNames[k])
                found = k;
        if (found < 0)
            return false;
        chosen[found] = true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::memcpy(kinds, chosen, sizeof chosen);
    return true;
}

// The options that take a value. Their values are applied in this order, so the first bad value in
// this order is the one reported.
const char *const kValueOptions[] = {"--link",        "--range",    "--mode",  "--seed",
                                     "--rate",        "--baud",     "--frame", "--silence-every",
                                     "--silence-for", "--duration", "--count", "--faults",
                                     "--fault-kinds"};
const std::size_t kValueOptionCount = sizeof kValueOptions / sizeof kValueOptions[0];

// Applies one option's value, as given on the command line.
bool applyValue(const std::string &name, const std::string &value, SimOptions *o)
{
    const char *v = value.c_str();
    double d = 0.0;
    uint64_t u = 0;
    bool ok = true;
    // An empty link path fails. Its value is stored anyway, but the caller gives up on false.
    if (name == "--link") {
        ok = !value.empty();
        o->link = value;
    } else if (name == "--range") {
        ok = parseRange(value, &o->range);
    } else if (name == "--mode") {
        ok = parseMode(value, o);
    } else if (name == "--seed") {
        ok = parseUnsigned(v, &o->seed);
        // seedGiven is what makes main skip the clock seed, so --seed 0 is honoured.
        o->seedGiven = true;
    } else if (name == "--rate") {
        ok = parseDouble(v, &d) && d >= 0.1 && d <= 100000.0;
        o->rate = d;
    } else if (name == "--baud") {
        ok = parseUnsigned(v, &u) && u >= 50 && u <= 4000000;
        o->baud = unsigned(u);
    } else if (name == "--frame") {
        ok = parseFrame(value, &o->bitsPerChar);
        o->frame = value;
    } else if (name == "--silence-every") {
        ok = parseDouble(v, &d) && d > 0.0;
        o->silenceEvery = d;
    } else if (name == "--silence-for") {
        ok = parseDouble(v, &d) && d > 0.0;
        // Given in milliseconds, stored in seconds: 3000 becomes 3.0.
        o->silenceFor = d / 1000.0;
    } else if (name == "--duration") {
        ok = parseDouble(v, &d) && d > 0.0;
        o->duration = d;
    } else if (name == "--count") {
        ok = parseUnsigned(v, &u) && u > 0;
        o->count = u;
    } else if (name == "--faults") {
        ok = parseDouble(v, &d) && d >= 0.0 && d <= 1.0;
        o->faults = d;
    } else if (name == "--fault-kinds") {
        ok = parseKinds(value, o->faultKinds);
    }
    return ok;
}

} // namespace

bool ParseSimOptions(int argc, const char *const *argv, SimOptions *o, std::string *error)
{
    // CLI11 takes the command line apart (names, values, "--name=value");
    // the values keep their own rules below. The usage text is SimUsage().
    CLI::App app{"", "orvel-sim"};
    // Without arguments this removes CLI11's own help flag, so --help is only recorded in o->help
    // below and parsing never prints or exits for it.
    app.set_help_flag();
    // Unknown arguments are collected rather than thrown, so they can be reported below in this
    // program's own words.
    app.allow_extras();
    // A repeated option keeps its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("-h,--help", o->help);
    // Raw strings, one per entry of kValueOptions, checked later by applyValue.
    std::string values[kValueOptionCount];
    for (std::size_t i = 0; i < kValueOptionCount; ++i)
        app.add_option(kValueOptions[i], values[i]);
    try {
        // CLI11 throws for problems such as an option missing its value.
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        *error = e.what();
        return false;
    }
    if (!app.remaining().empty()) {
        *error = "unknown option '" + app.remaining().front() + "'";
        return false;
    }
    for (std::size_t i = 0; i < kValueOptionCount; ++i) {
        // Only options that were given are applied, so the defaults in SimOptions stay untouched
        // otherwise.
        if (app.count(kValueOptions[i]) > 0 && !applyValue(kValueOptions[i], values[i], o)) {
            *error = "bad value '" + values[i] + "' for " + kValueOptions[i];
            return false;
        }
    }
    // Whether an option was given is asked of CLI11, because rate and silenceFor have non-zero
    // defaults that cannot be told apart from given values.
    const bool rateGiven = app.count("--rate") > 0;
    const bool silenceForGiven = app.count("--silence-for") > 0;
    if (o->baud != 0 && rateGiven) {
        *error = "give either --rate or --baud, not both";
        return false;
    }
    if (!o->frame.empty() && o->baud == 0) {
        *error = "--frame needs --baud";
        return false;
    }
    if (o->baud != 0 && o->frame.empty()) {
        // 57600 baud and below get 8N1 (10 bits) and faster rates 8N2 (11 bits), so 115200 baud
        // comes to 11 bits a character.
        o->frame = o->baud > 57599 ? "8N2" : "8N1";
        parseFrame(o->frame, &o->bitsPerChar);
    }
    if (silenceForGiven && o->silenceEvery == 0.0) {
        *error = "--silence-for needs --silence-every";
        return false;
    }
    // Also applies to the default 3 s silence, so --silence-every 2 alone fails here.
    if (o->silenceEvery > 0.0 && o->silenceFor >= o->silenceEvery) {
        *error = "--silence-for must be shorter than --silence-every";
        return false;
    }
    return true;
}
