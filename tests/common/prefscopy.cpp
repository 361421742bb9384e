/*
 * Copies, resets and snapshots the test preferences record one field at a time, because the record
 * cannot be copied or assigned as a whole. ResetPrefs copies from a freshly constructed record.
 * SavedPrefs copies the record in its constructor and copies it back in its destructor, so the end
 * of a scope restores it. PersistedPrefs puts the persisted fields into one line that can be
 * compared.
 */
#include "prefscopy.h"

#include <algorithm>
#include <iterator>

void CopyPrefs(const prefs_t &from, prefs_t &to)
{
    to.spare_int1 = from.spare_int1;
    to.spare_int2 = from.spare_int2;
    to.spare_flag1 = from.spare_flag1;
    to.spare_int3 = from.spare_int3;
    to.spare_flag2 = from.spare_flag2;
    to.spare_rect = from.spare_rect;
    to.log_file = from.log_file;
    to.auto_connect = from.auto_connect;
    to.serial.dev_name = from.serial.dev_name;
    to.serial.com_name = from.serial.com_name;
    to.port = from.port;
    to.baud_code = from.baud_code;
    to.parity_code = from.parity_code;
    to.wordlen = from.wordlen;
    to.stop_code = from.stop_code;
    // spare_serial is an array, so its elements are copied one by one; std::begin and std::end
    // take the length from the array's type, so a change of its size needs no edit here.
    std::copy(std::begin(from.spare_serial), std::end(from.spare_serial), to.spare_serial);
    to.enable_countdown = from.enable_countdown;
    to.countdown = from.countdown;
    to.record_enabled = from.record_enabled;
    to.record_folder = from.record_folder;
    to.record_interval = from.record_interval;
    to.alarm_enabled = from.alarm_enabled;
    to.alarm_limit = from.alarm_limit;
    to.alarm_source = from.alarm_source;
    to.alarm_hysteresis = from.alarm_hysteresis;
    to.alarm_min_duration = from.alarm_min_duration;
}

// The temporary prefs_t() supplies each field's construction value, so a reset follows whatever
// the type's initializers hold.
void ResetPrefs(prefs_t &prefs) { CopyPrefs(prefs_t(), prefs); }

std::string PersistedPrefs(const prefs_t &p)
{
    // Every field is printed as a number through std::to_string, with a single space between the
    // key=value pairs and none at the end.
    return "port=" + std::to_string(p.port) + " baud=" + std::to_string(p.baud_code) +
           " parity=" + std::to_string(p.parity_code) + " wordlen=" + std::to_string(p.wordlen) +
           " stop=" + std::to_string(p.stop_code) + " auto=" + std::to_string(p.auto_connect) +
           " enable=" + std::to_string(p.enable_countdown) +
           " countdown=" + std::to_string(p.countdown);
}

// The copy is taken when the guard is built, before the test changes anything; the reference names
// the record to restore, so that record must outlive this object.
SavedPrefs::SavedPrefs(prefs_t &prefs) : prefs_(prefs) { CopyPrefs(prefs, saved_); }

// The copy is written back in the destructor, so the record is restored even when a fatal
// assertion returns early from the test body.
SavedPrefs::~SavedPrefs() { CopyPrefs(saved_, prefs_); }
