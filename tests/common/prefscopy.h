// Preferences records in tests: prefs_t cannot be copied or assigned, and
// the window tests share one g_prefs that each test must find as a fresh
// program would.
#ifndef PREFSCOPY_H
#define PREFSCOPY_H

#include <string>

#include "setup.h"

// Copies every field of `from` into `to`.
void CopyPrefs(const prefs_t &from, prefs_t &to);

// Puts every field of `prefs` back to its construction value.
void ResetPrefs(prefs_t &prefs);

// The eight fields the "[serial]" and "[general]" sections keep, in one
// line, for comparing whole records: "port=1 baud=3 ... countdown=30".
std::string PersistedPrefs(const prefs_t &prefs);

// Keeps a copy of a record while it lives and puts it back at the end, so a
// test that changes the record leaves the next one what it found.
class SavedPrefs {
public:
    explicit SavedPrefs(prefs_t &prefs);
    ~SavedPrefs();
    SavedPrefs(const SavedPrefs &) = delete;
    SavedPrefs &operator=(const SavedPrefs &) = delete;

private:
    prefs_t &prefs_;
    prefs_t saved_;
};

#endif
