// Arbitrary configuration files through ReadIni: every field it fills must
// end inside its valid range, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // getpid keeps each fuzzing process on its own file.
    static const std::string path =
        "/dev/shm/orvel-fuzz-" + std::to_string(getpid()) + "-prefs.ini";
    // The static initializer registers the unlink once, on the first input.
    static const bool cleanup = atexit([] { unlink(path.c_str()); }) == 0;
    (void)cleanup;
    FILE *f = fopen(path.c_str(), "wb");
    // A failed open, short write or failed close aborts, so ReadIni never reads a stale or partial
    // file.
    if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
        abort();

    prefs_t prefs;
    ReadIni(path, prefs);
    // Checked whatever the file held: wordlen must be exactly 7 or 8, countdown 1 to 60.
    const bool inRange = prefs.port >= 0 && prefs.port <= 8 && prefs.baud_code >= 0 &&
                         prefs.baud_code <= 5 && prefs.parity_code >= 0 && prefs.parity_code <= 2 &&
                         (prefs.wordlen == 7 || prefs.wordlen == 8) && prefs.stop_code >= 0 &&
                         prefs.stop_code <= 1 && prefs.countdown >= 1 && prefs.countdown <= 60;
    if (!inRange)
        abort();
    return 0;
}
