// Arbitrary file content through CIniFile: read it, write it back, read the
// written file into a second store. The second store must hold the same
// sections, values and comments as the first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "inifile.h"

namespace {

// tmpfs keeps the write's flush and sync cheap enough for fuzzing.
std::string TempPath(const char *tag)
{
    return "/dev/shm/orvel-fuzz-" + std::to_string(getpid()) + "-" + tag + ".ini";
}

bool WriteRaw(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

bool SameContent(CIniFile &a, CIniFile &b)
{
    if (a.NumHeaderComments() != b.NumHeaderComments() || a.NumKeys() != b.NumKeys())
        return false;
    for (unsigned i = 0; i < a.NumHeaderComments(); i++)
        if (a.HeaderComment(i) != b.HeaderComment(i))
            return false;
    for (unsigned k = 0; k < a.NumKeys(); k++) {
        if (a.KeyName(k) != b.KeyName(k) || a.NumValues(k) != b.NumValues(k) ||
            a.NumKeyComments(k) != b.NumKeyComments(k))
            return false;
        for (unsigned v = 0; v < a.NumValues(k); v++)
            if (a.ValueName(k, v) != b.ValueName(k, v) || a.GetValue(k, v) != b.GetValue(k, v))
                return false;
        for (unsigned c = 0; c < a.NumKeyComments(k); c++)
            if (a.KeyComment(k, c) != b.KeyComment(k, c))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string in = TempPath("in"), out = TempPath("out");
    if (!WriteRaw(in, data, size))
        abort();

    CIniFile first(in);
    first.ReadFile();
    first.Path(out);
    if (!first.WriteFile())
        abort();

    CIniFile second(out);
    second.ReadFile();
    if (!SameContent(first, second))
        abort();
    return 0;
}
