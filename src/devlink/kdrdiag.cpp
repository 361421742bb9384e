// Status texts and the code tables that name the serial settings and the
// instrument's message codes.
#include "kdrdiag.h"

#include <ctype.h>
#include <string.h>

// In each of these tables the code equals its index, which TextAt relies on when it indexes by
// code.
const KDRCODETEXT KDRBaudcodeText[6] = {
    {0, "1200"}, {1, "2400"}, {2, "9600"}, {3, "19200"}, {4, "57600"}, {5, "115200"},
};

const KDRCODETEXT KDRParitycodeText[3] = {{0, "None"}, {1, "Odd"}, {2, "Even"}};

const KDRCODETEXT KDRBitStopcodeText[2] = {{0, "1"}, {1, "2"}};

// KDRGetMsgProtocolText reads this table by position, so the value passed to it is a row number,
// not one of these codes.
const KDRCODETEXT KDRMsgProtText[6] = {
    {0x43, "Hi Probe value"},      {0x50, "Peak hi Probe value"}, {0x63, "Lo Probe value"},
    {0x70, "Peak lo Probe value"}, {0x6D, "Media Probe value"},   {0x4D, "Peak med. Probe value"},
};

// These codes have gaps, so the table is searched by value rather than indexed.
static const KDRCODETEXT ErrorText[] = {
    {0, "No Error"},
    {1, "Processor Reset"},
    {2, "Invalid Instruction"},
    {3, "Invalid Device"},
    {4, "Invalid Data Parameter"},
    {5, "Trace Currently Running"},
    {6, "Flash Error"},
    {7, "Block Out of Bounds"},
    {8, "Zero Length Trace Buffer"},
    {9, "Invalid Checksum"},
    {10, "Invalid Instruction For Diagnostic Port"},
    {11, "Invalid Negative Value for Profile Mode"},
    {12, "Invalid Parameter Change for Profile Mode"},
    {13, "Invalid Move with Limit Event Pending"},
    {14, "Invalid Move into Limit"},
    {32721, "Not Connected"},
    {32722, "Board Not Responding"},
    {32723, "Comm Port Read"},
    {32724, "Comm Port Write"},
    {32731, "Invalid Serial Port"},
    {32732, "Invalid Board IO Base"},
    {32733, "Invalid Board IRQ"},
    {32734, "Invalid Board IO Mode"},
    {32735, "Board Not Initialized"},
    {32736, "Cannot Open Windows Driver"},
    {32737, "Windows Driver Error"},
    {32764, "Communication Error"},
    {32765, "Communication Timeout Error"},
    {32766, "Checksum Error"},
    {32767, "Command Error"},
};

const char *KDRGetErrorMessage(short code)
{
    for (const KDRCODETEXT &row : ErrorText)
        if (row.code == code)
            return row.text;
    // Any code not in the table gets this fallback text.
    return "Undefined error occurred";
}

// A code outside the table gets an empty text, never one read past its end.
static const char *TextAt(const KDRCODETEXT *table, unsigned count, unsigned code)
{
    // Indexing by code holds only while a table's codes run 0, 1, 2… in order.
    return code < count ? table[code].text : "";
}

const char *KDRGetBaudcodeText(unsigned char code) { return TextAt(KDRBaudcodeText, 6, code); }

const char *KDRGetParitycodeText(unsigned char code) { return TextAt(KDRParitycodeText, 3, code); }

const char *KDRGetStopcodeText(unsigned char code) { return TextAt(KDRBitStopcodeText, 2, code); }

const char *KDRGetMsgProtocolText(unsigned char index) { return TextAt(KDRMsgProtText, 6, index); }

int KDRSearchCode(const char *text, const KDRCODETEXT *table, int count)
{
    // A null text or table finds nothing and gives -1, the same as no match.
    if (!text || !table)
        return -1;
    // Only leading tabs, newlines and spaces are skipped, and trailing ones make the match fail:
    // KDRSearchBaud(" 9600") returns 2, but "9600 " returns -1.
    const char *rest = SkipSpace(text);
    for (int i = 0; i < count; i++)
        if (NcsStrcmp(rest, table[i].text) == 0)
            return table[i].code;
    return -1;
}

int KDRSearchBaud(const char *text) { return KDRSearchCode(text, KDRBaudcodeText, 6); }

int NcsStrcmp(const char *a, const char *b)
{
    // Returns 0 for equal and 1 otherwise, never an ordering; checking the lengths first lets the
    // loop walk a alone without reading past the end of b.
    if (!a || !b || strlen(a) != strlen(b))
        return 1;
    for (; *a; a++, b++)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b))
            return 1;
    return 0;
}

const char *SkipSpace(const char *s)
{
    // Carriage returns are not skipped, and s must not be null.
    while (*s == '\t' || *s == '\n' || *s == ' ')
        s++;
    return s;
}
