/*
 * Turns values into record bytes and back, working on strings alone. Writers append to the
 * caller's buffer. Readers keep no position: decodeField returns the offset to pass to the next
 * call, and fieldToInteger then interprets the text it cut out.
 */
#include "state/recordcodec.h"

#include <charconv>

namespace zelto {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
}  // namespace

// Nothing is escaped: a text ab"c is written as "ab"c" and reads back as ab.
void appendTextRecord(std::string& out, std::string_view text) {
    out += '"';
    out += text;
    out += "\"\r\n";
}

void appendIntegerRecord(std::string& out, std::int64_t value) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;  // 20 characters hold any 64-bit number
    out.append(buf, end);
    out += "\r\n";
}

// Example: in "a,b"x,7 the text is a,b, the x is dropped, and next is 7, the offset of the digit.
std::optional<DecodedField> decodeField(std::string_view d, std::size_t p, std::size_t maxBytes) {
    while (p < d.size() && isBlank(d[p])) ++p;
    if (p >= d.size()) return std::nullopt;

    DecodedField field;
    if (d[p] == '"') {
        ++p;
        std::size_t close = p;
        while (close < d.size() && d[close] != '"' && !isLineEnd(d[close])) ++close;
        std::size_t end = close;
        if (end < d.size() && d[end] == '"') ++end;
        const std::size_t afterQuote = end;
        while (end < d.size() && d[end] != ',' && !isLineEnd(d[end])) ++end;
        // Dropped bytes count too: the example above measures 3 + 1 = 4.
        field.tooLong = (close - p) + (end - afterQuote) > maxBytes;
        if (!field.tooLong) field.text.assign(d.substr(p, close - p));
        p = end;
    } else {
        // Every byte up to the comma or the line end, blanks at its end included.
        std::size_t end = p;
        while (end < d.size() && d[end] != ',' && !isLineEnd(d[end])) ++end;
        field.tooLong = end - p > maxBytes;
        if (!field.tooLong) field.text.assign(d.substr(p, end - p));
        p = end;
    }

    // p is now at a separator or the end. One separator is consumed, so a blank line yields an
    // empty field.
    if (p < d.size()) {
        if (d[p] == '\r') {
            ++p;
            if (p < d.size() && d[p] == '\n') ++p;
        } else if (d[p] == ',' || d[p] == '\n') {
            ++p;
        }
    }
    field.next = p;
    return field;
}

std::optional<std::int64_t> fieldToInteger(std::string_view field, std::int64_t lo, std::int64_t hi) {
    std::size_t p = 0;
    bool negative = false;
    if (p < field.size() && (field[p] == '-' || field[p] == '+')) {
        negative = field[p] == '-';
        ++p;
    }
    std::int64_t value = 0;
    bool any = false;
    for (; p < field.size() && field[p] >= '0' && field[p] <= '9'; ++p) {
        any = true;
        // value is at most 2^40 here, so ten times it plus 9 fits in 64 bits.
        value = value * 10 + (field[p] - '0');
        // Far past both ranges already; stop before the sum itself overflows.
        if (value > std::int64_t{1} << 40) return std::nullopt;
    }
    if (!any) return 0;
    if (negative) value = -value;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

}  // namespace zelto
