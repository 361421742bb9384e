/*
 * Tests the diagnostic lookups. Status texts are looked up by code, with one fallback text for
 * codes that have none. Code-to-text tables return an empty string out of range, and the baud
 * search skips leading but not trailing whitespace. The code search ignores case and stops at the
 * given count, NcsStrcmp reports only equal or different, and SkipSpace skips leading blanks.
 */
#include "kdrdiag.h"

#include <gtest/gtest.h>
#include <string>

TEST(KdrDiag, StatusTexts)
{
    // Codes in the gaps (15, -1, 32725) check that unknown codes get the fallback text rather than
    // a neighbour's.
    const struct {
        short code;
        const char *text;
    } cases[] = {
        {0, "No Error"},
        {10, "Invalid Instruction For Diagnostic Port"},
        {14, "Invalid Move into Limit"},
        {15, "Undefined error occurred"},
        {-1, "Undefined error occurred"},
        {32721, "Not Connected"},
        {32723, "Comm Port Read"},
        {32724, "Comm Port Write"},
        {32725, "Undefined error occurred"},
        {32731, "Invalid Serial Port"},
        {32737, "Windows Driver Error"},
        {32765, "Communication Timeout Error"},
        {32767, "Command Error"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(KDRGetErrorMessage(c.code), c.text) << c.code;
}

TEST(KdrDiag, CodeTextLookups)
{
    EXPECT_STREQ(KDRGetBaudcodeText(0), "1200");
    EXPECT_STREQ(KDRGetBaudcodeText(5), "115200");
    EXPECT_STREQ(KDRGetParitycodeText(2), "Even");
    EXPECT_STREQ(KDRGetStopcodeText(1), "2");
    EXPECT_STREQ(KDRGetMsgProtocolText(1), "Peak hi Probe value");
    EXPECT_STREQ(KDRGetMsgProtocolText(5), "Peak med. Probe value");
    // Codes outside a table never read past it.
    EXPECT_STREQ(KDRGetBaudcodeText(6), "");
    EXPECT_STREQ(KDRGetParitycodeText(255), "");
    EXPECT_STREQ(KDRGetStopcodeText(2), "");
    EXPECT_STREQ(KDRGetMsgProtocolText(6), "");
    // The fifth entry of the message protocol table carries code 0x6D.
    EXPECT_EQ(KDRMsgProtText[4].code, 0x6D);
}

TEST(KdrDiag, SearchBaud)
{
    const struct {
        const char *text;
        int code;
    } cases[] = {
        {"9600", 2},  {"  115200", 5}, {"\t\n 1200", 0}, {"9600 ", -1},
        {"4800", -1}, {"", -1},        {"19200", 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KDRSearchBaud(c.text), c.code) << '"' << c.text << '"';
}

TEST(KdrDiag, SearchCodeIgnoresCaseAndHonoursCount)
{
    EXPECT_EQ(KDRSearchCode("even", KDRParitycodeText, 3), 2);
    EXPECT_EQ(KDRSearchCode("EVEN", KDRParitycodeText, 3), 2);
    EXPECT_EQ(KDRSearchCode("Even", KDRParitycodeText, 3), 2);
    // A prefix does not match, and a count of 2 leaves the entry at index 2 outside the search.
    EXPECT_EQ(KDRSearchCode("Ev", KDRParitycodeText, 3), -1);
    EXPECT_EQ(KDRSearchCode("Even", KDRParitycodeText, 2), -1);
    // The expected result 0x50 is larger than the table's six entries, so for this table the
    // search returns the entry's code and not its position.
    EXPECT_EQ(KDRSearchCode("peak HI probe VALUE", KDRMsgProtText, 6), 0x50);
}

TEST(KdrDiag, NcsStrcmpTellsEqualityOnly)
{
    EXPECT_EQ(NcsStrcmp("None", "none"), 0);
    // Any difference gives 1 whatever the order, so "b" against "a" gives the same result as "abc"
    // against "abd", and the result cannot be used for sorting.
    EXPECT_EQ(NcsStrcmp("Odd", "Odd "), 1);
    EXPECT_EQ(NcsStrcmp("abc", "abd"), 1);
    EXPECT_EQ(NcsStrcmp("b", "a"), 1);
    EXPECT_EQ(NcsStrcmp("", ""), 0);
}

TEST(KdrDiag, SkipSpace)
{
    EXPECT_STREQ(SkipSpace(" \t\n x y"), "x y");
    const char *blank = " \t\n";
    EXPECT_EQ(SkipSpace(blank), blank + 3);
    // A carriage return is not skipped, so the string comes back unchanged.
    EXPECT_STREQ(SkipSpace("\rx"), "\rx");
}
