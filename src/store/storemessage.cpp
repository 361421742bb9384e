/*
 * Turns a received topic and payload into values for StoreDb. SplitStoreTopic takes the meter and
 * the kind from the topic's last level. ParseStoreRow reads the payload with FlatObjectReader into
 * a key-to-scalar map, then walks the kind's column list in order: it checks each value with Fits
 * and keeps either its text or, for null, an empty optional. Values stay text for PostgreSQL to
 * cast, and keys that name no column are ignored. The same lists shape StoreDb's INSERTs, so a
 * row's value order is the column order.
 */
#include "storemessage.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

const ColumnType U = ColumnType::UtcTime, R = ColumnType::Real, C = ColumnType::Count;

// The intervals, hours and periods files' columns (docs/recording.md).
const std::vector<StoreColumn> kIntervalColumns = {
    {"start_utc", U, true},     {"end_utc", U, true},         {"duration_s", R, false},
    {"coverage_pct", R, false}, {"leq_db", R, false},         {"lmax_db", R, false},
    {"lmin_db", R, false},      {"l10_db", R, false},         {"l50_db", R, false},
    {"l90_db", R, false},       {"lpeak_db", R, false},       {"le_db", R, false},
    {"readings", C, false},     {"under", C, false},          {"over", C, false},
    {"valid_s", R, false},      {"energy_pa2s", R, false},    {"above_s", R, false},
    {"events", C, false},       {"rolling_leq_db", R, false},
};
const std::vector<StoreColumn> kHourColumns = {
    {"start_local", ColumnType::LocalTime, true},
    {"start_utc", U, true},
    {"leq_db", R, false},
    {"lmax_db", R, false},
    {"valid_s", R, false},
    {"energy_pa2s", R, false},
};
const std::vector<StoreColumn> kDayColumns = {
    {"date", ColumnType::Date, true},
    {"timezone", ColumnType::Zone, true},
    {"lday_db", R, false},
    {"levening_db", R, false},
    {"lnight_db", R, false},
    {"lden_db", R, false},
    {"day_s", R, false},
    {"evening_s", R, false},
    {"night_s", R, false},
};
// Status has no columns here.
const std::vector<StoreColumn> kNoColumns;

// A JSON scalar as written: a string's text unescaped, a number's as it is.
struct JsonValue {
    // Booleans are read but keep no text, and every case of Fits needs a string or a number, so a
    // boolean value is always refused.
    enum Type { String, Number, Null, Boolean } type = Null;
    std::string text;
};

// A strict reader of one JSON object whose values are scalars (RFC 8259,
// without nesting: orvel-log sends nothing else).
class FlatObjectReader {
public:
    // Only a reference to the text is kept, so the string must outlive the reader.
    explicit FlatObjectReader(const std::string &text) : s_(text) {}

    bool read(std::map<std::string, JsonValue> *object, std::string *error)
    {
        skipSpace();
        if (!take('{'))
            return fail(error, "no JSON object");
        skipSpace();
        if (!take('}')) {
            for (;;) {
                std::string key;
                JsonValue value;
                skipSpace();
                if (!string(&key))
                    return fail(error, "a key is no JSON string");
                skipSpace();
                if (!take(':'))
                    return fail(error, "no ':' after \"" + key + "\"");
                skipSpace();
                if (!scalar(&value))
                    return fail(error, "the value of \"" + key + "\" is no JSON scalar");
                // emplace keeps the first value and reports the clash, so a repeated key fails the
                // whole object instead of one value winning.
                if (!object->emplace(key, value).second)
                    return fail(error, "\"" + key + "\" appears twice");
                skipSpace();
                if (take('}'))
                    break;
                if (!take(','))
                    return fail(error, "no ',' or '}' after \"" + key + "\"");
            }
        }
        skipSpace();
        // Only whitespace may follow the closing brace; "{} x" fails.
        if (i_ != s_.size())
            return fail(error, "text after the object");
        return true;
    }

private:
    static bool fail(std::string *error, const std::string &why)
    {
        *error = why;
        return false;
    }
    bool take(char c)
    {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool literal(const char *word)
    {
        const std::string w(word);
        if (s_.compare(i_, w.size(), w) != 0)
            return false;
        i_ += w.size();
        return true;
    }
    void skipSpace()
    {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    size_t digits()
    {
        const size_t from = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
            ++i_;
        return i_ - from;
    }
    bool number(std::string *text)
    {
        const size_t from = i_;
        take('-');
        // A leading "0" ends the integer part, so "07" reads as 0 and the "7" then fails read()'s
        // check for ',' or '}'. "-" alone and "+1" have no digits and fail.
        if (!take('0') && digits() == 0)
            return false;
        // A fraction and an exponent each need at least one digit: "1." and "1e" fail, "1.5e-3"
        // passes.
        if (take('.') && digits() == 0)
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (digits() == 0)
                return false;
        }
        *text = s_.substr(from, i_ - from);
        return true;
    }
    bool hex4(unsigned *code)
    {
        // Four hex digits must remain, and their value is built most significant first: "00e9"
        // gives 0xE9.
        if (i_ + 4 > s_.size())
            return false;
        *code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
            *code =
                *code * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c))
                                          ? c - '0'
                                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        return true;
    }
    static void appendUtf8(std::string *out, unsigned code)
    {
        // UTF-8 encoding by range: 0xE9 becomes the bytes C3 A9, and a code from a surrogate pair,
        // always at least 0x10000, takes four bytes.
        if (code < 0x80) {
            *out += char(code);
        } else if (code < 0x800) {
            *out += char(0xC0 | (code >> 6));
            *out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += char(0xE0 | (code >> 12));
            *out += char(0x80 | ((code >> 6) & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        } else {
            *out += char(0xF0 | (code >> 18));
            *out += char(0x80 | ((code >> 12) & 0x3F));
            *out += char(0x80 | ((code >> 6) & 0x3F));
            *out += char(0x80 | (code & 0x3F));
        }
    }
    // Escapes are undone; a control character, a lone surrogate or a NUL is
    // refused (PostgreSQL's text holds no NUL). The payload's UTF-8 was
    // checked before.
    bool string(std::string *out)
    {
        if (!take('"'))
            return false;
        for (;;) {
            if (i_ >= s_.size())
                return false;
            const char c = s_[i_++];
            if (c == '"')
                return true;
            // Raw control bytes below 0x20 are refused; the unsigned cast keeps bytes of 0x80 and
            // above, which are copied as they are.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (i_ >= s_.size())
                return false;
            const char e = s_[i_++];
            // Each simple escape maps by position to the character at the same index of kMeaning,
            // e.g. "n" at index 5 to a line feed.
            static const std::string kSimple = "\"\\/bfnrt", kMeaning = "\"\\/\b\f\n\r\t";
            const size_t simple = kSimple.find(e);
            if (simple != std::string::npos) {
                *out += kMeaning[simple];
                continue;
            }
            unsigned code;
            if (e != 'u' || !hex4(&code) || code == 0 || (code >= 0xDC00 && code < 0xE000))
                return false;
            if (code >= 0xD800 && code < 0xDC00) {
                unsigned low;
                if (!literal("\\u") || !hex4(&low) || low < 0xDC00 || low >= 0xE000)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, code);
        }
    }
    bool scalar(JsonValue *value)
    {
        if (i_ >= s_.size())
            return false;
        if (s_[i_] == '"') {
            value->type = JsonValue::String;
            return string(&value->text);
        }
        // Words are matched before numbers, and anything else is tried as a number, so "nul" fails
        // in number() and "nullx" fails in read() at the "x".
        if (literal("null")) {
            value->type = JsonValue::Null;
            return true;
        }
        if (literal("true") || literal("false")) {
            value->type = JsonValue::Boolean;
            return true;
        }
        value->type = JsonValue::Number;
        return number(&value->text);
    }

    const std::string &s_;
    size_t i_ = 0;
};

// False when the range runs past the end, so callers can test fixed positions without checking the
// length first.
bool Digits(const std::string &s, size_t from, size_t count)
{
    if (from + count > s.size())
        return false;
    for (size_t k = from; k < from + count; ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k])))
            return false;
    return true;
}

// YYYY-MM-DD with a month of 01-12 and a day of 01-31 (the database checks
// the calendar).
bool IsDate(const std::string &s)
{
    // Positions 0 to 9 are checked; longer text passes, so IsTime can reuse this and Fits adds the
    // exact length for a date. Two-digit month and day compare as strings in numeric order, so
    // "13" and "00" both fail.
    return s.size() >= 10 && Digits(s, 0, 4) && s[4] == '-' && Digits(s, 5, 2) && s[7] == '-' &&
           Digits(s, 8, 2) && s.compare(5, 2, "00") != 0 && s.compare(5, 2, "12") <= 0 &&
           s.compare(8, 2, "00") != 0 && s.compare(8, 2, "31") <= 0;
}

// YYYY-MM-DDTHH:MM:SS[.fff], then "Z" (utc) or "Z" / "+HH:MM" / "-HH:MM".
bool IsTime(const std::string &s, bool utc)
{
    // Hours 00 to 23, minutes 00 to 59 and seconds up to 60, which allows a leap second.
    if (!IsDate(s) || s.size() < 19 || s[10] != 'T' || !Digits(s, 11, 2) || s[13] != ':' ||
        !Digits(s, 14, 2) || s[16] != ':' || !Digits(s, 17, 2) || s.compare(11, 2, "23") > 0 ||
        s.compare(14, 2, "59") > 0 || s.compare(17, 2, "60") > 0)
        return false;
    size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        const size_t from = ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        if (i == from)
            return false;
    }
    const std::string zone = s.substr(i);
    if (zone == "Z")
        return true;
    // With utc only "Z" is taken; otherwise a six-character "+HH:MM" or "-HH:MM" is taken too,
    // with no range check on its digits. No zone at all fails.
    return !utc && zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && Digits(zone, 1, 2) &&
           zone[3] == ':' && Digits(zone, 4, 2);
}

// A zone name of the tz database: Area/City, letters, digits and "_+-/".
bool IsZone(const std::string &s)
{
    // At most 64 characters, and a dot, a space or any character outside the set fails.
    if (s.empty() || s.size() > 64)
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' &&
            c != '+')
            return false;
    return true;
}

bool IsFinite(const std::string &number)
{
    // The text already passed the JSON number grammar; strtod turns an exponent too big for a
    // double, such as 1e999, into infinity, which is refused.
    return std::isfinite(std::strtod(number.c_str(), nullptr));
}

bool IsCount(const std::string &number)
{
    // Digits only, so a sign, a fraction or an exponent fails. At most 18 digits stays below
    // bigint's 19-digit maximum of 9223372036854775807.
    return number.find_first_not_of("0123456789") == std::string::npos && number.size() <= 18;
}

// Whether the value fits the column; *why says how it does not.
bool Fits(const StoreColumn &column, const JsonValue &value, std::string *why)
{
    // A null fits only a column that is not a key, and is then stored as SQL NULL.
    if (value.type == JsonValue::Null) {
        *why = "is null";
        return !column.key;
    }
    bool ok = false;
    switch (column.type) {
    case ColumnType::UtcTime:
        ok = value.type == JsonValue::String && IsTime(value.text, true);
        *why = "is no UTC time";
        break;
    case ColumnType::LocalTime:
        ok = value.type == JsonValue::String && IsTime(value.text, false);
        *why = "is no time with its offset";
        break;
    case ColumnType::Date:
        // The length check stops a time, or other text after the date, from passing as a date.
        ok = value.type == JsonValue::String && IsDate(value.text) && value.text.size() == 10;
        *why = "is no date";
        break;
    case ColumnType::Zone:
        ok = value.type == JsonValue::String && IsZone(value.text);
        *why = "is no time zone";
        break;
    case ColumnType::Real:
        ok = value.type == JsonValue::Number && IsFinite(value.text);
        *why = "is no number";
        break;
    case ColumnType::Count:
        ok = value.type == JsonValue::Number && IsCount(value.text);
        *why = "is no count";
        break;
    }
    return ok;
}

} // namespace

StoreTopic SplitStoreTopic(const std::string &topic)
{
    StoreTopic t;
    // The kind is the text after the last slash and the meter is everything before it, slashes
    // included: "a/b/hour" gives meter "a/b" and kind Hour. No slash, a slash at 0 (an empty
    // meter) or an unknown last level returns t as constructed.
    const size_t slash = topic.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return t;
    static const std::map<std::string, StoreKind> kKinds = {{"interval", StoreKind::Interval},
                                                            {"hour", StoreKind::Hour},
                                                            {"day", StoreKind::Day},
                                                            {"status", StoreKind::Status}};
    const auto kind = kKinds.find(topic.substr(slash + 1));
    if (kind == kKinds.end())
        return t;
    t.meter = topic.substr(0, slash);
    t.kind = kind->second;
    return t;
}

const std::vector<StoreColumn> &StoreColumns(StoreKind kind)
{
    switch (kind) {
    case StoreKind::Interval:
        return kIntervalColumns;
    case StoreKind::Hour:
        return kHourColumns;
    case StoreKind::Day:
        return kDayColumns;
    default:
        return kNoColumns;
    }
}

// LocalTime and Zone fall to text, so start_local keeps its offset as sent.
const char *SqlType(ColumnType type)
{
    switch (type) {
    case ColumnType::UtcTime:
        return "timestamptz";
    case ColumnType::Date:
        return "date";
    case ColumnType::Real:
        return "double precision";
    case ColumnType::Count:
        return "bigint";
    default:
        return "text";
    }
}

bool ParseStoreRow(StoreKind kind, const std::string &payload, StoreRow *row, std::string *error)
{
    std::map<std::string, JsonValue> object;
    if (!FlatObjectReader(payload).read(&object, error))
        return false;
    row->kind = kind;
    // Values are appended in column order; on failure, row may already hold the values of the
    // columns checked before.
    row->values.clear();
    for (const StoreColumn &column : StoreColumns(kind)) {
        const auto found = object.find(column.name);
        if (found == object.end()) {
            *error = std::string("no \"") + column.name + "\"";
            return false;
        }
        std::string why;
        if (!Fits(column, found->second, &why)) {
            *error = std::string("\"") + column.name + "\" " + why;
            return false;
        }
        // An empty optional marks null; any other value keeps its text, a number's digits as
        // written.
        if (found->second.type == JsonValue::Null)
            row->values.emplace_back();
        else
            row->values.emplace_back(found->second.text);
    }
    return true;
}

bool IsStatusPayload(const std::string &payload)
{
    // Only these two exact words pass: quotes, whitespace or another case fail.
    return payload == "online" || payload == "offline";
}
