// Arbitrary file content through CIniFile: read it, write it back, read the
// written file into a second store. The second store must hold the same
// sections, values and comments as the first. The one thing a rewrite cannot
// keep is a carriage return at the end of a value or comment: the reader
// drops one from every line end, so such texts compare without them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "inifile.h"

namespace {

// tmpfs keeps the write's flush and sync cheap enough for fuzzing.
std::string TempPath(const char *tag)
{
    return "/dev/shm/orvel-fuzz-" + std::to_string(getpid()) + "-" + tag + ".ini";
}

std::vector<std::string> created;

void RemoveCreated()
{
    for (const std::string &path : created)
        unlink(path.c_str());
}

bool WriteRaw(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

std::string WithoutTrailingCr(std::string s)
{
    while (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

bool Same(const std::string &a, const std::string &b)
{
    return WithoutTrailingCr(a) == WithoutTrailingCr(b);
}

bool SameContent(CIniFile &a, CIniFile &b)
{
    if (a.NumHeaderComments() != b.NumHeaderComments() || a.NumKeys() != b.NumKeys())
        return false;
    for (unsigned i = 0; i < a.NumHeaderComments(); i++)
        if (!Same(a.HeaderComment(i), b.HeaderComment(i)))
            return false;
    for (unsigned k = 0; k < a.NumKeys(); k++) {
        if (a.KeyName(k) != b.KeyName(k) || a.NumValues(k) != b.NumValues(k) ||
            a.NumKeyComments(k) != b.NumKeyComments(k))
            return false;
        for (unsigned v = 0; v < a.NumValues(k); v++)
            if (a.ValueName(k, v) != b.ValueName(k, v) || !Same(a.GetValue(k, v), b.GetValue(k, v)))
                return false;
        for (unsigned c = 0; c < a.NumKeyComments(k); c++)
            if (!Same(a.KeyComment(k, c), b.KeyComment(k, c)))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string in = TempPath("in"), out = TempPath("out");
    if (created.empty()) {
        created = {in, out};
        atexit(RemoveCreated);
    }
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
