#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// The bytes of the record format, apart from any file. A text record is the
// text between double quotes, an integer record its decimal digits; each ends
// with CR LF. Reading splits fields at commas and line ends.

void appendTextRecord(std::string& out, std::string_view text);
void appendIntegerRecord(std::string& out, std::int64_t value);

struct DecodedField {
    std::string text;
    // Where the following field starts: past the comma or the line end (CR LF,
    // LF or a lone CR) that ended this one.
    std::size_t next = 0;
    // The field held more than the most bytes asked for; its text is left
    // empty rather than built.
    bool tooLong = false;
};

// The field at `pos`, blanks before it skipped. A quoted field is the text up
// to the closing quote (commas kept; bytes after the quote up to the field's
// end dropped); an unclosed quote ends at its line, so one damaged record
// cannot swallow the rest. An unquoted field is every byte up to the comma or
// the line end, blanks at its end included.
// Nothing when only blanks are left: the read would go past the end. A field
// whose bytes (its text and any dropped after the quote) number more than
// `maxBytes` comes back marked tooLong.
[[nodiscard]] std::optional<DecodedField> decodeField(std::string_view data, std::size_t pos,
                                                      std::size_t maxBytes = std::string_view::npos);

// The integer a field reads as: an optional sign and the digits after it; a
// field that does not start so reads as 0. Nothing when the number lies
// outside lo..hi (an overflow); the range fits in 32 bits.
[[nodiscard]] std::optional<std::int64_t> fieldToInteger(std::string_view field, std::int64_t lo, std::int64_t hi);

}  // namespace zelto
