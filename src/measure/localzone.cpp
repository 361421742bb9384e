/*
 * Turns UTC milliseconds into local offsets, local hours, local days and timestamps, using the
 * date library's time-zone database. find binds zone_ once, from an explicit name, the TZ variable
 * or the system's current zone. Every other method reads zone_ without checking it, so a
 * successful find must come first. hourAt and dayAt return UTC stretches that are clipped or
 * stretched where the offset changes, and format writes the offset in force so that repeated local
 * times stay distinct.
 */
#include "localzone.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <date/tz.h>

namespace {

using std::chrono::milliseconds;
typedef date::sys_time<milliseconds> SysMs;

const int64_t HourMs = 3600000;

// The remainder lies in [0, b) for a positive b, unlike %, which keeps the sign of a: FloorMod(-1,
// 3600000) is 3599999. Instants before the epoch, or with a negative offset, therefore still floor
// back to the start of their hour.
int64_t FloorMod(int64_t a, int64_t b)
{
    const int64_t m = a % b;
    return m < 0 ? m + b : m;
}

int64_t Ms(date::sys_seconds t) { return t.time_since_epoch().count() * 1000; }

} // namespace

bool LocalZone::find(const std::string &name, std::string *error)
{
    // Cleared first, so found() is false after any failed lookup.
    zone_ = nullptr;
    if (!name.empty()) {
        try {
            zone_ = date::locate_zone(name);
            return true;
        } catch (const std::exception &) {
            *error = "unknown time zone \"" + name + "\" (expected a name like Europe/Rome)";
            return false;
        }
    }
    // TZ=":Europe/Rome" and TZ="Europe/Rome" both name a zone; any other TZ
    // (a rule string) leaves the system's own.
    const char *tz = std::getenv("TZ");
    if (tz && *tz == ':')
        tz++;
    if (tz && *tz) {
        try {
            // A TZ value the database does not know is dropped without an error, and the system's
            // current zone is tried next.
            zone_ = date::locate_zone(tz);
            return true;
        } catch (const std::exception &) {
        }
    }
    try {
        zone_ = date::current_zone();
        return true;
    } catch (const std::exception &e) {
        *error = std::string("cannot tell the system's time zone: ") + e.what();
        return false;
    }
}

const std::string &LocalZone::name() const
{
    static const std::string none;
    // The empty string is static so that the returned reference stays valid after the call.
    return zone_ ? zone_->name() : none;
}

int LocalZone::offsetS(int64_t utcMs) const
{
    return int(zone_->get_info(SysMs(milliseconds(utcMs))).offset.count());
}

LocalHour LocalZone::hourAt(int64_t utcMs) const
{
    const date::sys_info info = zone_->get_info(SysMs(milliseconds(utcMs)));
    const int64_t offsetMs = info.offset.count() * 1000;
    // The local hour's start and end, within the stretch of this offset.
    const int64_t start = utcMs - FloorMod(utcMs + offsetMs, HourMs);
    LocalHour h;
    // The hour is clipped to the offset's [begin, end). Where the offset changes inside a local
    // hour, the stretch is shorter, and a call at its endMs returns the rest under the new offset.
    h.startMs = std::max(start, Ms(info.begin));
    h.endMs = std::min(start + HourMs, Ms(info.end));
    h.hour = int(FloorMod(h.startMs + offsetMs, 24 * HourMs) / HourMs);
    h.offsetS = int(info.offset.count());
    return h;
}

LocalDay LocalZone::dayAt(int64_t utcMs) const
{
    const auto local = zone_->to_local(SysMs(milliseconds(utcMs)));
    const date::local_days day = date::floor<date::days>(local);
    // A midnight that happens twice counts from its first; one the clocks
    // skip, from the change.
    LocalDay d;
    d.startMs = Ms(zone_->to_sys(date::local_seconds(day), date::choose::earliest));
    // The end is the next local day's start chosen the same way, so consecutive days tile with no
    // gap or overlap.
    d.endMs = Ms(zone_->to_sys(date::local_seconds(day + date::days(1)), date::choose::earliest));
    const date::year_month_day ymd(day);
    char buf[16];
    snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
             unsigned(ymd.day()));
    d.date = buf;
    return d;
}

std::string LocalZone::format(int64_t utcMs) const
{
    const int offset = offsetS(utcMs);
    // Wall time is the UTC instant plus the offset, so msOfDay below falls within [0, 86400000).
    const date::local_time<milliseconds> local{milliseconds(utcMs + int64_t(offset) * 1000)};
    const date::local_days day = date::floor<date::days>(local);
    const date::year_month_day ymd(day);
    const int64_t msOfDay = (local - day).count();
    // The sign is printed apart from the magnitude, so an offset of -12600 s prints as -03:30.
    const int offsetMin = std::abs(offset) / 60;
    char buf[48];
    snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", int(ymd.year()),
             unsigned(ymd.month()), unsigned(ymd.day()), int(msOfDay / HourMs),
             int(msOfDay / 60000 % 60), int(msOfDay / 1000 % 60), int(msOfDay % 1000),
             offset < 0 ? '-' : '+', offsetMin / 60, offsetMin % 60);
    return buf;
}
