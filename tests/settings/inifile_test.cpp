// CIniFile: reading by the line rules, the store's operations, and the
// atomic rewrite of the file under failures and kills.
#include "inifile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings_fixture.h"

using namespace std::string_literals;

namespace {

// The whole store in a form that shows every name and text exactly:
// H header comment, K section, C section comment, V name and value.
std::string Dump(CIniFile &ini)
{
    std::string out;
    for (unsigned i = 0; i < ini.NumHeaderComments(); ++i)
        out += "H<" + ini.HeaderComment(i) + ">";
    // Sections are listed by index, so two sections with the same name show up as two K entries.
    // Within a section, every C comes before every V, whatever order they had in the file, because
    // comments and values are held apart.
    for (unsigned k = 0; k < ini.NumKeys(); ++k) {
        out += "K<" + ini.KeyName(k) + ">";
        for (unsigned c = 0; c < ini.NumKeyComments(k); ++c)
            out += "C<" + ini.KeyComment(k, c) + ">";
        for (unsigned v = 0; v < ini.NumValues(k); ++v)
            out += "V<" + ini.ValueName(k, v) + "=" + ini.GetValue(k, v) + ">";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reading: fixture files against the store, the diagnostic line and the text
// that WriteFile gives back.
// ---------------------------------------------------------------------------

struct ReadCase {
    const char *name;
    std::string file;
    bool result;
    std::string store;
    std::string output; // standard output of ReadFile
    std::string rewritten;
};

// Each row gives the raw file bytes, what ReadFile returns, the store, the diagnostic line and the
// rewrite. In DuplicateSections, "[A]" still opens a third section, but its comment and y=2 go to
// the first section whose name matches ignoring case. In OnlyComments, the leading ';' or '#' is
// dropped and the rest, space included, is kept ("; one" gives " one"), while the rewrite puts ';'
// back before each comment.
const ReadCase readCases[] = {
    {"Empty", "", false, "", "", ""},
    {"OnlyComments", "; one\n#two\n", false, "H< one>H<two>", "", "; one\n;two\n\n"},
    {"Plain", "[a]\nx=1\ny=2\n", true, "K<a>V<x=1>V<y=2>", "", "[a]\nx=1\ny=2\n\n"},
    {"CrLf", "[a]\r\nx=1\r\n\r\ny=2\r\n", true, "K<a>V<x=1>V<y=2>", "", "[a]\nx=1\ny=2\n\n"},
    {"NoFinalLineEnd", "[a]\nx=1", true, "K<a>V<x=1>", "", "[a]\nx=1\n\n"},
    {"ByteOrderMark", "\xEF\xBB\xBF[a]\nx=1\n", false, "", "Failing on char 239\n", ""},
    {"TabStopsReading", "[a]\nx=1\n\ty=2\nz=3\n", false, "K<a>V<x=1>", "Failing on char 9\n",
     "[a]\nx=1\n\n"},
    {"NulFirst", "[a]\n\0x=1\n"s, false, "K<a>", "Failing on char 0\n", "[a]\n\n"},
    {"NulInsideValue", "[a]\nx=a\0b\n"s, true, "K<a>V<x=a\0b>"s, "", "[a]\nx=a\0b\n\n"s},
    {"HighBytesInside", "[caf\xC3\xA9]\nk=\xFF\n", true, "K<caf\xC3\xA9>V<k=\xFF>", "",
     "[caf\xC3\xA9]\nk=\xFF\n\n"},
    {"HighByteFirst", "[a]\n\xC3\xA9=1\n", false, "K<a>", "Failing on char 195\n", "[a]\n\n"},
    {"MissingBracket", "[a\nx=1\n", true, "K<>V<x=1>", "", "[]\nx=1\n\n"},
    {"BracketBeforeOpen", "]x[\n[b]\n", true, "K<b>", "", "[b]\n\n"},
    {"TextAfterBracket", "[a] tail ] end\nx=1\n", true, "K<a] tail >V<x=1>", "",
     "[a] tail ]\nx=1\n\n"},
    {"ValueBeforeSection", "x=1\n[a]\ny=2\n", true, "K<>V<x=1>K<a>V<y=2>", "",
     "[]\nx=1\n\n[a]\ny=2\n\n"},
    {"EmptySectionName", "[]\nx=1\n", true, "K<>V<x=1>", "", "[]\nx=1\n\n"},
    {"DuplicateSections", "[a]\nx=1\n[b]\n[A]\n;c\ny=2\n", true, "K<a>C<c>V<x=1>V<y=2>K<b>K<A>", "",
     "[a]\n;c\nx=1\ny=2\n\n[b]\n\n[A]\n\n"},
    {"DuplicateKeys", "[a]\nx=1\nX=2\n", true, "K<a>V<x=2>", "", "[a]\nx=2\n\n"},
    {"CommentsMoveUp", "[a]\nx=1\n# after\ny=2\nnote ;last\n", true,
     "K<a>C< after>C<last>V<x=1>V<y=2>", "", "[a]\n; after\n;last\nx=1\ny=2\n\n"},
    {"HeaderComments", ";top\n[a]\n", true, "H<top>K<a>", "", ";top\n\n[a]\n\n"},
    {"EqualsFirstKeepsRest", "[a]\nx=1;2#3[4]\n", true, "K<a>V<x=1;2#3[4]>", "",
     "[a]\nx=1;2#3[4]\n\n"},
    {"BracketFirstWithEquals", "[a=b]\n[c=d\nx=1\n", true, "K<a=b>V<x=1>", "", "[a=b]\nx=1\n\n"},
    {"BlanksAroundEquals", "[a]\nport = 3\n", true, "K<a>V<port = 3>", "", "[a]\nport = 3\n\n"},
    {"IgnoredLines", "[a]\njunk\n   \n\r\nx=1\n", true, "K<a>V<x=1>", "", "[a]\nx=1\n\n"},
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class ReadTable : public ScratchDir, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTable, StoreOutputAndRewrite)
{
    const ReadCase &c = GetParam();
    WriteBytes(Path("in.ini"), c.file);
    // The store is tied to the input path so that ReadFile reads the bytes just written.
    CIniFile ini(Path("in.ini"));
    // Capturing starts before ReadFile so that its "Failing on char N" line, or the absence of
    // one, is compared exactly.
    testing::internal::CaptureStdout();
    bool result = ini.ReadFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Dump(ini), c.store);
    // Pointing the store at a second path leaves the input untouched and shows what a failed read
    // kept: NulFirst keeps only "[a]", so the rewrite is "[a]\n\n".
    ini.Path(Path("out.ini"));
    // WriteFile must succeed even after a failed read, and even for an empty store.
    ASSERT_TRUE(ini.WriteFile());
    EXPECT_EQ(ReadBytes(Path("out.ini")), c.rewritten);
}

// The lambda names each instance after its case; gtest accepts only letters, digits and
// underscores there, which is why the names are CamelCase.
INSTANTIATE_TEST_SUITE_P(Fixtures, ReadTable, ::testing::ValuesIn(readCases),
                         [](const ::testing::TestParamInfo<ReadCase> &info) {
                             return std::string(info.param.name);
                         });

// Reading for a caller that reports where and why the reading stopped: the
// same store as ReadFile(), nothing on standard output, and a byte order
// mark at the start of the file skipped when asked for.
struct StopCase {
    const char *name;
    std::string file; // "/" : the path is a folder; "" : no file
    IniByteOrderMark byteOrderMark;
    bool result;
    std::string store;
    // The line that stopped the reading; the table gives 0 when the file was read to its end or
    // never opened.
    unsigned line;
    // The offending byte as an unsigned value, such as 239 for the first byte of a byte order
    // mark; the table gives -1 when no byte is to blame.
    int byte;
    std::string reason; // a part of it; "" : read to the end
};

const StopCase stopCases[] = {
    {"WholeFile", "[a]\nx=1\n", IniByteOrderMark::Stops, true, "K<a>V<x=1>", 0, -1, ""},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF[a]\nx=1\n", IniByteOrderMark::Skipped, true,
     "K<a>V<x=1>", 0, -1, ""},
    {"ByteOrderMarkAloneOnItsLine", "\xEF\xBB\xBF\r\n[a]\n", IniByteOrderMark::Skipped, true,
     "K<a>", 0, -1, ""},
    {"ByteOrderMarkStops", "\xEF\xBB\xBF[a]\nx=1\n", IniByteOrderMark::Stops, false, "", 1, 239,
     "byte 239"},
    {"ByteOrderMarkLaterStops", "[a]\nx=1\n\xEF\xBB\xBFy=2\n", IniByteOrderMark::Skipped, false,
     "K<a>V<x=1>", 3, 239, "not printable"},
    {"TabOnLineFour", "[a]\n\nx=1\n\ty=2\n", IniByteOrderMark::Skipped, false, "K<a>V<x=1>", 4, 9,
     "control character"},
    {"DeleteFirst", "\x7F[a]\n", IniByteOrderMark::Skipped, false, "", 1, 127, "control character"},
    {"Folder", "/", IniByteOrderMark::Skipped, false, "", 0, -1, "folder"},
    {"Missing", "", IniByteOrderMark::Skipped, false, "", 0, -1, "No such file"},
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class StopTable : public ScratchDir, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTable, SaysWhereAndWhyNotOnStandardOutput)
{
    const StopCase &c = GetParam();
    // "/" turns the path into a directory and "" leaves it absent; all other rows write their
    // bytes as the file.
    if (c.file == "/")
        mkdir(Path("in.ini").c_str(), 0700);
    else if (!c.file.empty())
        WriteBytes(Path("in.ini"), c.file);
    CIniFile ini(Path("in.ini"));
    IniReadStop stop;
    testing::internal::CaptureStdout();
    // This overload reports through stop instead of printing, so the captured output must be empty
    // in every row.
    const bool result = ini.ReadFile(&stop, c.byteOrderMark);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Dump(ini), c.store);
    EXPECT_EQ(stop.line, c.line);
    EXPECT_EQ(stop.byte, c.byte);
    // The reason is matched by a fragment, since the full text may carry more words, such as a
    // system error message.
    if (c.reason.empty())
        EXPECT_EQ(stop.reason, "");
    else
        EXPECT_NE(stop.reason.find(c.reason), std::string::npos) << stop.reason;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StopTable, ::testing::ValuesIn(stopCases),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                             return std::string(info.param.name);
                         });

class Reading : public ScratchDir {};

// A file that opens but fails to read part way is no file read to its end.
TEST_F(Reading, ReadErrorSaysTheLine)
{
    CIniFile ini("/proc/self/mem"); // reading at offset 0 fails with EIO
    IniReadStop stop;
    EXPECT_FALSE(ini.ReadFile(&stop, IniByteOrderMark::Skipped));
    EXPECT_EQ(stop.line, 1u);
    EXPECT_NE(stop.reason.find("cannot be read"), std::string::npos) << stop.reason;
}

// A second ReadFile adds to the store instead of replacing it. "[a]" opens another empty section,
// while ";c" goes again to the first "a" and x=1 overwrites itself there. The header comment is
// not added a second time.
TEST_F(Reading, SecondReadAddsEmptySectionsAndDropsHeaderComments)
{
    WriteBytes(Path("a.ini"), ";head\n[a]\n;c\nx=1\n");
    CIniFile ini(Path("a.ini"));
    ASSERT_TRUE(ini.ReadFile());
    ASSERT_TRUE(ini.ReadFile());
    EXPECT_EQ(Dump(ini), "H<head>K<a>C<c>C<c>V<x=1>K<a>");
}

TEST_F(Reading, MissingDirectoryAndUnreadablePathsLeaveStoreAlone)
{
    CIniFile ini(Path("missing.ini"));
    ini.SetValue("kept", "k", "v");
    EXPECT_FALSE(ini.ReadFile());
    // A directory opens as a path but cannot be read as a file. This call also fails and keeps the
    // store as it was.
    ini.Path(dir);
    EXPECT_FALSE(ini.ReadFile());
    EXPECT_EQ(Dump(ini), "K<kept>V<k=v>");

    WriteBytes(Path("secret.ini"), "[a]\nx=1\n");
    // Mode 0600 leaves the file readable only by its owner, so the unprivileged lambda below must
    // fail to read it.
    chmod(Path("secret.ini").c_str(), 0600);
    EXPECT_EQ(RunUnprivileged(
                  [](const std::string &d) -> std::string {
                      CIniFile secret(d + "/secret.ini");
                      // The check fails if ReadFile reports success or if any section got into the
                      // store anyway. The empty string means the check passed.
                      return secret.ReadFile() || secret.NumKeys() ? "read an unreadable file" : "";
                  },
                  dir),
              "");
}

TEST_F(Reading, MegabyteLine)
{
    // The value is 1048576 bytes, more than any fixed line buffer would hold. The following y=2
    // checks that reading picks up again after the long line.
    std::string value(1 << 20, 'v');
    WriteBytes(Path("long.ini"), "[a]\nx=" + value + "\ny=2\n");
    CIniFile ini(Path("long.ini"));
    ASSERT_TRUE(ini.ReadFile());
    EXPECT_EQ(ini.GetValue("a", "x"), value);
    EXPECT_EQ(ini.GetValue("a", "y"), "2");
}

TEST_F(Reading, ManySectionsRoundTrip)
{
    std::string text;
    // 6000 sections with a comment and 30 keys each, written in exactly the form WriteFile
    // produces: comment right after the section line and a blank line after each section. That
    // form is what lets the copy be compared byte for byte.
    for (int s = 0; s < 6000; ++s) {
        text += "[section" + std::to_string(s) + "]\n;comment " + std::to_string(s) + "\n";
        for (int k = 0; k < 30; ++k)
            text += "key" + std::to_string(k) + "=value " + std::to_string(s * 100 + k) + "\n";
        text += "\n";
    }
    // 3u << 20 is 3145728 bytes, so the file is known to be over 3 MiB.
    ASSERT_GT(text.size(), 3u << 20);
    WriteBytes(Path("big.ini"), text);
    CIniFile ini(Path("big.ini"));
    ASSERT_TRUE(ini.ReadFile());
    EXPECT_EQ(ini.NumKeys(), 6000u);
    // Upper-case names still find section5999 and key29. The value is 5999 * 100 + 29 = 599929.
    EXPECT_EQ(ini.GetValue("SECTION5999", "KEY29"), "value 599929");
    ini.Path(Path("copy.ini"));
    ASSERT_TRUE(ini.WriteFile());
    EXPECT_EQ(ReadBytes(Path("copy.ini")), text);
}

// ---------------------------------------------------------------------------
// Store operations
// ---------------------------------------------------------------------------

TEST(Store, NamesMatchIgnoringCaseAndKeepTheirSpelling)
{
    CIniFile ini;
    ini.SetValue("Serial", "Baud", "9600");
    EXPECT_EQ(ini.GetValue("SERIAL", "baud"), "9600");
    // Passing false for create still lets an existing value be replaced. The render shows that the
    // first spellings, "Serial" and "Baud", are kept.
    EXPECT_TRUE(ini.SetValue("serial", "BAUD", "1200", false));
    EXPECT_EQ(ini.Render(), "[Serial]\nBaud=1200\n\n");
    EXPECT_EQ(ini.CheckCase("AbZ\xC3\x84[]"), "abz\xC3\x84[]"); // only A to Z fold
    // "á" is not an ASCII letter, so it is not folded and the name matches no section.
    EXPECT_EQ(ini.FindKey("Seriál"), -1);
}

TEST(Store, CreateFlagAndPositions)
{
    CIniFile ini;
    // With create false, a missing section is refused and is not added, as the count of zero below
    // shows.
    EXPECT_FALSE(ini.SetValue("none", "x", "1", false));
    EXPECT_EQ(ini.NumKeys(), 0u);
    EXPECT_EQ(ini.AddKeyName("a"), 0u);
    // An existing section does not help: create false also refuses a value name that is not there
    // yet.
    EXPECT_FALSE(ini.SetValue("a", "x", "1", false));
    EXPECT_EQ(ini.AddKeyName("a"), 1u); // a second section of the same name
    // Name lookup finds the first of the two "a" sections, so the value lands at index 0 and
    // section 1 stays empty.
    EXPECT_TRUE(ini.SetValue("a", "x", "1"));
    EXPECT_EQ(ini.NumValues(0u), 1u);
    EXPECT_EQ(ini.NumValues(1u), 0u);

    // Setting by position only replaces an existing value. Value index 1 and section index 7 are
    // out of range and return false.
    EXPECT_TRUE(ini.SetValue(0u, 0u, "2"));
    EXPECT_FALSE(ini.SetValue(0u, 1u, "3"));
    EXPECT_FALSE(ini.SetValue(7u, 0u, "3"));
    EXPECT_EQ(ini.GetValue(0u, 0u, "d"), "2");
    EXPECT_EQ(ini.GetValue(0u, 5u, "d"), "d");
    EXPECT_EQ(ini.GetValue("a", "y", "d"), "d");
    EXPECT_EQ(ini.GetValue("b", "x", "d"), "d");
    // Out-of-range reads return the given default, an empty string or -1, and never fail.
    EXPECT_EQ(ini.KeyName(9), "");
    EXPECT_EQ(ini.ValueName(0u, 0u), "x");
    EXPECT_EQ(ini.ValueName(0u, 3u), "");
    EXPECT_EQ(ini.ValueName("none", 0u), "");
    EXPECT_EQ(ini.NumValues(9u), 0u);
    EXPECT_EQ(ini.NumValues("none"), 0u);
    EXPECT_EQ(ini.FindValue(9, "x"), -1);

    EXPECT_FALSE(ini.DeleteValue("a", "missing"));
    EXPECT_FALSE(ini.DeleteValue("none", "x"));
    EXPECT_TRUE(ini.KeyComment("a", "stays"));
    EXPECT_TRUE(ini.DeleteValue("A", "X"));
    // Removing the last value leaves the section in place, together with its comment.
    EXPECT_EQ(Dump(ini), "K<a>C<stays>K<a>");
    // Only the first section named "a" is deleted, the one with the comment; the empty one stays.
    EXPECT_TRUE(ini.DeleteKey("a"));
    EXPECT_FALSE(ini.DeleteKey("b"));
    EXPECT_EQ(Dump(ini), "K<a>");

    ini.HeaderComment("h");
    // Erase clears the header comments as well as the sections.
    ini.Erase();
    EXPECT_EQ(Dump(ini), "");
}

TEST(Store, Comments)
{
    CIniFile ini;
    ini.HeaderComment("h1");
    ini.HeaderComment("h2");
    EXPECT_EQ(ini.HeaderComment(1u), "h2");
    EXPECT_EQ(ini.HeaderComment(2u), "");
    // Only indices 0 and 1 exist, so index 2 is refused. Deleting index 0 then leaves "h2".
    EXPECT_FALSE(ini.DeleteHeaderComment(2));
    EXPECT_TRUE(ini.DeleteHeaderComment(0));

    // A section comment needs an existing section, whether it is named by index or by name.
    EXPECT_FALSE(ini.KeyComment(0u, "x"));
    EXPECT_FALSE(ini.KeyComment("a", "x"));
    ini.AddKeyName("a");
    EXPECT_TRUE(ini.KeyComment(0u, "c1"));
    // Comment calls by name fold case as value calls do, so "A" reaches section "a".
    EXPECT_TRUE(ini.KeyComment("A", "c2"));
    EXPECT_TRUE(ini.KeyComment("a", "c3"));
    EXPECT_EQ(ini.NumKeyComments(0u), 3u);
    EXPECT_EQ(ini.NumKeyComments("none"), 0u);
    EXPECT_EQ(ini.KeyComment(0u, 1u), "c2");
    EXPECT_EQ(ini.KeyComment("a", 5u), "");
    EXPECT_EQ(ini.KeyComment("none", 1u), "");
    EXPECT_FALSE(ini.DeleteKeyComment(0u, 3u));
    EXPECT_FALSE(ini.DeleteKeyComment("none", 0u));
    EXPECT_TRUE(ini.DeleteKeyComment("a", 1u));
    EXPECT_EQ(Dump(ini), "H<h2>K<a>C<c1>C<c3>");
    // Index 4 names no section, so there are no comments to drop.
    EXPECT_FALSE(ini.DeleteKeyComments(4u));
    EXPECT_FALSE(ini.DeleteKeyComments("none"));
    EXPECT_TRUE(ini.DeleteKeyComments("a"));
    // After a header comment comes one blank line, and after each section another.
    EXPECT_EQ(ini.Render(), ";h2\n\n[a]\n\n");
}

TEST(Store, TypedSetters)
{
    CIniFile ini;
    ini.SetValueI("s", "i", -42);
    ini.SetValueF("s", "f", 2.5);
    ini.SetValueB("s", "t", true);
    ini.SetValueB("s", "b", false);
    ini.SetValueV("s", "v", "%s-%03d", "x", 7);
    EXPECT_FALSE(ini.SetValueI("s", "new", 1, false));
    // Floats are shown with six decimals and booleans as 1 or 0. SetValueV formats its arguments
    // like printf, so "%03d" pads 7 to "007". The refused "new" key is missing from the render.
    EXPECT_EQ(ini.Render(), "[s]\ni=-42\nf=2.500000\nt=1\nb=0\nv=x-007\n\n");

    // Formatted text is built without a fixed limit: nothing is cut.
    std::string big(5000, 'z');
    ini.SetValueV("s", "v", "<%s>", big.c_str());
    EXPECT_EQ(ini.GetValue("s", "v"), "<" + big + ">");
}

struct IntCase {
    // A missing value is told apart from an empty one, because the two read differently.
    const char *text; // nullptr: the value is missing
    int def;
    int expected;
};

TEST(Store, GetValueIAndB)
{
    // The rows show a base-10 parse. Leading blanks are skipped and trailing text is ignored ("
    // 42abc" gives 42). A present but empty value gives 0, not the default. "0x10" stops at 'x'
    // and gives 0, and out-of-range numbers clamp to INT_MAX or INT_MIN.
    const IntCase cases[] = {
        {nullptr, 7, 7},
        {"", 7, 0},
        {" 42abc", 7, 42},
        {"-3", 0, -3},
        {"+5", 0, 5},
        {"abc", 7, 0},
        {"0x10", 7, 0},
        {"99999999999", 0, INT_MAX},
        {"-99999999999", 0, INT_MIN},
    };
    for (const IntCase &c : cases) {
        CIniFile ini;
        ini.AddKeyName("s");
        if (c.text)
            ini.SetValue("s", "k", c.text);
        EXPECT_EQ(ini.GetValueI("s", "k", c.def), c.expected) << (c.text ? c.text : "(missing)");
        // GetValueB is expected to be true exactly when the same integer parse is nonzero. Its
        // default is taken from the row's integer default.
        EXPECT_EQ(ini.GetValueB("s", "k", c.def != 0), c.expected != 0)
            << (c.text ? c.text : "(missing)");
    }
    CIniFile ini;
    ini.SetValue("s", "two", "2");
    ini.SetValue("s", "word", "true");
    EXPECT_TRUE(ini.GetValueB("s", "two"));
    // "true" parses as the number 0, so it reads as false even with a default of true.
    EXPECT_FALSE(ini.GetValueB("s", "word", true));
}

TEST(Store, GetValueFAndV)
{
    CIniFile ini;
    ini.SetValue("s", "f", "1.5e2x");
    ini.SetValue("s", "w", "word");
    ini.SetValue("s", "v", "3 4.5 abc");
    ini.SetValue("s", "e", "");
    ini.SetValue("s", "blank", "   ");
    // A float parse also stops at the first unusable character: "1.5e2x" gives 150. A word gives
    // 0, and only a missing value gives the default.
    EXPECT_DOUBLE_EQ(ini.GetValueF("s", "f", 9), 150.0);
    EXPECT_DOUBLE_EQ(ini.GetValueF("s", "w", 9), 0.0);
    EXPECT_DOUBLE_EQ(ini.GetValueF("s", "missing", 2.5), 2.5);

    int i = 0;
    float f = 0;
    char word[8] = "";
    // "%7s" stores at most 7 characters plus the terminator, which fits the 8-byte buffer.
    char format[] = "%d %f %7s";
    // GetValueV returns the number of items converted, like sscanf, here 3.
    EXPECT_EQ(ini.GetValueV("s", "v", format, &i, &f, word), 3);
    EXPECT_EQ(i, 3);
    EXPECT_FLOAT_EQ(f, 4.5f);
    EXPECT_STREQ(word, "abc");
    i = 11;
    // An empty or missing value gives 0. An all-blank value gives -1, because the input ends
    // before the first conversion. A word fails at "%d" and gives 0. In none of these cases is i
    // assigned, so it stays 11.
    EXPECT_EQ(ini.GetValueV("s", "e", format, &i, &f, word), 0);
    EXPECT_EQ(ini.GetValueV("s", "missing", format, &i, &f, word), 0);
    EXPECT_EQ(ini.GetValueV("s", "blank", format, &i, &f, word), -1);
    EXPECT_EQ(ini.GetValueV("s", "w", format, &i, &f, word), 0);
    EXPECT_EQ(i, 11);
}

// ---------------------------------------------------------------------------
// Writing: the file is replaced whole or not at all.
// ---------------------------------------------------------------------------

const char oldText[] = "[old]\nk=1\n\n";

// A store holding "[new]" with k=2, aimed at path and returned by value. The write tests compare
// against oldText to tell which content won.
CIniFile NewContent(const std::string &path)
{
    CIniFile ini(path);
    ini.SetValue("new", "k", "2");
    return ini;
}

class Writing : public ScratchDir {
protected:
    void TearDown() override
    {
        // The real system calls are put back here, so that a test stopped by a failed assertion
        // cannot leave fake calls in place for the next one.
        IniSetWriteOps(nullptr);
        ScratchDir::TearDown();
    }
};

TEST_F(Writing, KeepsPermissionBitsAndOwner)
{
    WriteBytes(Path("a.ini"), oldText);
    chmod(Path("a.ini").c_str(), 0640);
    // Only root can give the file away to uid and gid 65534, so the owner check runs only as root.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(Path("a.ini").c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(NewContent(Path("a.ini")).WriteFile());
    struct stat st;
    ASSERT_EQ(stat(Path("a.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
    EXPECT_EQ(ReadBytes(Path("a.ini")), "[new]\nk=2\n\n");
    // The listing holds only the file itself, so no temporary was left beside it.
    EXPECT_EQ(Listing(), "a.ini ");
}

TEST_F(Writing, NewFileTakesTheUmask)
{
    // A new file gets its mode through the umask; 027 removes group write and every bit for
    // others, giving 0640.
    mode_t old = umask(027);
    bool ok = NewContent(Path("fresh.ini")).WriteFile();
    umask(old);
    ASSERT_TRUE(ok);
    struct stat st;
    ASSERT_EQ(stat(Path("fresh.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Writing, SymbolicLinksStayAndTheirTargetIsReplaced)
{
    mkdir(Path("real").c_str(), 0755);
    WriteBytes(Path("real/orvel.ini"), oldText);
    ASSERT_EQ(symlink("real/orvel.ini", Path("hop").c_str()), 0);
    // The chain is link.ini to hop to real/orvel.ini. Both links must still be links afterwards,
    // and the content must reach the final target.
    ASSERT_EQ(symlink("hop", Path("link.ini").c_str()), 0);
    ASSERT_TRUE(NewContent(Path("link.ini")).WriteFile());
    struct stat st;
    ASSERT_EQ(lstat(Path("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(Path("real/orvel.ini")), "[new]\nk=2\n\n");
    EXPECT_EQ(Listing(), "hop link.ini real ");

    // A link to a file not yet there creates that file.
    ASSERT_EQ(symlink("real/later.ini", Path("dangling").c_str()), 0);
    ASSERT_TRUE(NewContent(Path("dangling")).WriteFile());
    EXPECT_EQ(ReadBytes(Path("real/later.ini")), "[new]\nk=2\n\n");

    // A link that points at itself cannot be resolved, so the write must fail.
    ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
    EXPECT_FALSE(NewContent(Path("loop")).WriteFile());
}

TEST_F(Writing, PathsThatCannotBeReplaced)
{
    WriteBytes(Path("plain"), "not a directory");
    mkdir(Path("subdir").c_str(), 0755);
    WriteBytes(Path("subdir/inner"), "x");
    mkfifo(Path("fifo").c_str(), 0644);
    // Each path fails in its own way: an empty path, a regular file used as a directory, a missing
    // directory, a name under /proc, a directory, and a FIFO.
    const std::string paths[] = {"",
                                 Path("plain/orvel.ini"),
                                 Path("nodir/orvel.ini"),
                                 "/proc/orvel-settings-test.ini",
                                 Path("subdir"),
                                 Path("fifo")};
    for (const std::string &p : paths)
        EXPECT_FALSE(NewContent(p).WriteFile()) << p;
    // The refusals leave the blocking entries as they were, and the listing shows no temporary in
    // the scratch directory.
    EXPECT_EQ(ReadBytes(Path("plain")), "not a directory");
    EXPECT_EQ(ReadBytes(Path("subdir/inner")), "x");
    struct stat st;
    ASSERT_EQ(lstat(Path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Listing(), "fifo plain subdir ");
}

// Read-only directory and read-only file, as an ordinary user meets them.
TEST_F(Writing, ReadOnlyDirectoryAndFileStayIntact)
{
    mkdir(Path("ro").c_str(), 0755); // owned by root: nobody cannot create files in it
    WriteBytes(Path("ro/orvel.ini"), oldText);
    // The file is writable by everyone but its directory is not. A rewrite that needs a new file
    // beside the old one must therefore fail.
    chmod(Path("ro/orvel.ini").c_str(), 0666);
    mkdir(Path("rw").c_str(), 0777);
    WriteBytes(Path("rw/orvel.ini"), oldText);
    // Here the directory is writable by everyone but the file is read-only, and the rewrite must
    // still refuse to replace it.
    chmod(Path("rw/orvel.ini").c_str(), 0444);
    EXPECT_EQ(RunUnprivileged(
                  [](const std::string &d) -> std::string {
                      if (NewContent(d + "/ro/orvel.ini").WriteFile())
                          return "wrote into a read-only directory";
                      if (NewContent(d + "/rw/orvel.ini").WriteFile())
                          return "replaced a read-only file";
                      return "";
                  },
                  dir),
              "");
    EXPECT_EQ(ReadBytes(Path("ro/orvel.ini")), oldText);
    EXPECT_EQ(ReadBytes(Path("rw/orvel.ini")), oldText);
    // Exactly one entry left in "rw" means the refused write removed any temporary it had made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("rw")),
                            std::filesystem::directory_iterator()),
              1);
}

// Failing system calls, one at a time.
int failWith = EIO;
// Fails every call with the errno held in failWith.
ssize_t FailingWrite(int, const void *, size_t)
{
    errno = failWith;
    return -1;
}
// Writes at most one byte per call, so the writer has to loop over short writes until everything
// is out.
ssize_t OneByteWrite(int fd, const void *data, size_t) { return ::write(fd, data, 1); }
ssize_t InterruptedOnceWrite(int fd, const void *data, size_t size)
{
    // The static flag flips on each call. Odd calls fail with EINTR and even calls write, so each
    // attempt is interrupted once before it succeeds.
    static bool interrupted;
    interrupted = !interrupted;
    if (interrupted) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, size);
}
ssize_t ShortThenFullWrite(int fd, const void *data, size_t size)
{
    // Odd calls write half the buffer and even calls report a full disk, so a short write is
    // followed by a hard failure.
    static int calls;
    if (++calls % 2 == 1)
        return ::write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
}
int FailingFsync(int)
{
    errno = EIO;
    return -1;
}
int FailingClose(int fd)
{
    ::close(fd);
    errno = EIO;
    return -1;
}
int FailingRename(const char *, const char *)
{
    // Reports EXDEV without renaming anything, as a rename across file systems would.
    errno = EXDEV;
    return -1;
}

struct SeamCase {
    const char *name;
    // Calls are given in the order write, fsync, close, rename, and each row fakes only one of
    // them.
    IniWriteOps ops;
    bool result;
};

const SeamCase seamCases[] = {
    {"WriteFails", {FailingWrite, ::fsync, ::close, ::rename}, false},
    {"ShortWriteThenDiskFull", {ShortThenFullWrite, ::fsync, ::close, ::rename}, false},
    {"FsyncFails", {::write, FailingFsync, ::close, ::rename}, false},
    {"CloseFails", {::write, ::fsync, FailingClose, ::rename}, false},
    {"RenameFails", {::write, ::fsync, ::close, FailingRename}, false},
    {"ShortWritesComplete", {OneByteWrite, ::fsync, ::close, ::rename}, true},
    {"InterruptedWriteRetried", {InterruptedOnceWrite, ::fsync, ::close, ::rename}, true},
};

void PrintTo(const SeamCase &c, std::ostream *os) { *os << c.name; }

class WriteSeams : public Writing, public ::testing::WithParamInterface<SeamCase> {};

TEST_P(WriteSeams, OldFileOrNewFileAndNoTemporaryLeft)
{
    WriteBytes(Path("orvel.ini"), oldText);
    IniSetWriteOps(&GetParam().ops);
    CIniFile ini = NewContent(Path("orvel.ini"));
    // A 10000-byte value makes the content large enough to take several one-byte or half-size
    // writes.
    ini.SetValue("new", "long", std::string(10000, 'x'));
    EXPECT_EQ(ini.WriteFile(), GetParam().result);
    // The real calls are restored before checking, so that nothing that follows goes through the
    // fake ones.
    IniSetWriteOps(nullptr);
    // Success must leave exactly the rendered store in the file, and failure must leave the old
    // bytes intact.
    EXPECT_EQ(ReadBytes(Path("orvel.ini")), GetParam().result ? ini.Render() : oldText);
    EXPECT_EQ(Listing(), "orvel.ini ");
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteSeams, ::testing::ValuesIn(seamCases),
                         [](const ::testing::TestParamInfo<SeamCase> &info) {
                             return std::string(info.param.name);
                         });

// A full disk and a read-only file system, on a small tmpfs in a private
// mount namespace of a child process. Exit 77: no right to mount here.
int RunOnTmpfs(const std::string &mountPoint)
{
    // The new mount namespace belongs to this child alone. Making "/" recursively private keeps
    // the 64 KiB tmpfs mount from reaching the parent's namespace.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        return 77;
    const std::string file = mountPoint + "/orvel.ini";
    // The old file is written first, while there is still room, so that a failed write has
    // something to preserve.
    WriteBytes(file, oldText);
    {
        int fd = open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        char block[4096] = {};
        // Blocks are written until write fails, which leaves the tmpfs full.
        while (write(fd, block, sizeof block) > 0) {
        }
        close(fd);
    }
    if (NewContent(file).WriteFile())
        return 1; // wrote on a full disk
    if (ReadBytes(file) != oldText)
        return 2;
    // Freeing the filler makes the remount the only cause of the next failure.
    unlink((mountPoint + "/filler").c_str());
    if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return 3;
    if (NewContent(file).WriteFile())
        return 4; // wrote on a read-only file system
    if (ReadBytes(file) != oldText)
        return 5;
    // Each nonzero return above marks which check failed, and 6 here means a temporary file was
    // left behind.
    int entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(mountPoint)) {
        (void)e;
        ++entries;
    }
    return entries == 1 ? 0 : 6; // no temporary file left
}

TEST_F(Writing, FullDiskAndReadOnlyFileSystem)
{
    mkdir(Path("mnt").c_str(), 0755);
    // Forking keeps unshare and mount out of the test process. _exit ends the child without
    // running gtest's exit handlers.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(RunOnTmpfs(Path("mnt")));
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no right to mount a tmpfs here; the write seams cover a full disk";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A child rewrites the file with two alternating contents until it is
// killed; whenever that happens, the file holds one of them whole. Each kill
// comes after the child's first complete rewrite, so it lands in a later one.
TEST_F(Writing, KilledWhileWritingLeavesOldOrNewContent)
{
    // Two stores aim at the same path with 2000 keys each, in different sections and with
    // different values. The two texts therefore differ, and each is large enough that a rewrite
    // takes a while.
    CIniFile a(Path("orvel.ini")), b(Path("orvel.ini"));
    for (int i = 0; i < 2000; ++i) {
        a.SetValueI("a", "key" + std::to_string(i), i);
        b.SetValueI("b", "key" + std::to_string(i), -i);
    }
    const std::string textA = a.Render(), textB = b.Render();
    // The file starts out holding textA, so even a kill before the child's first write finds a
    // whole text.
    ASSERT_TRUE(a.WriteFile());
    srand(unsigned(time(nullptr)));
    for (int round = 0; round < 200; ++round) {
        int ready[2];
        // The pipe tells the parent when the child has finished one complete rewrite.
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            b.WriteFile();
            if (write(ready[1], "w", 1) != 1)
                _exit(1);
            for (;;) {
                a.WriteFile();
                b.WriteFile();
            }
        }
        close(ready[1]);
        char c;
        // If the child died first, read returns 0. Started is only asserted after the kill and the
        // wait, so no child is left running.
        bool started = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        // A random delay of 0 to 1999 microseconds spreads the kills across different points of
        // the rewrite.
        usleep(useconds_t(rand() % 2000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ASSERT_TRUE(started);
        std::string now = ReadBytes(Path("orvel.ini"));
        // A torn write would show up as any other size or content, and the message reports the
        // byte count.
        ASSERT_TRUE(now == textA || now == textB)
            << "round " << round << ": " << now.size() << " bytes";
    }
}

} // namespace
