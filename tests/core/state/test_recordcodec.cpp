/*
 * Fixes the bytes of a record and the way such bytes are split back into fields, in memory and
 * without a file. The append functions add a quoted text or a bare decimal number, ended by CR LF,
 * to a buffer. decodeField takes the data and a position and gives a field's text and the position
 * after it, which the caller passes back in until nothing is returned. fieldToInteger then reads a
 * field's text as a number within given limits. Each of the three parts is driven by a table of
 * rows.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "state/recordcodec.h"
#include "support/temphome.h"

namespace zelto {
namespace {

using test::hexBytes;

struct EncodeCase {
    const char* name;
    // The alternative held decides which append function the test calls, so a row's type matters
    // as much as its value.
    std::variant<std::string, std::int64_t> value;
    const char* bytes;
    // Failures show the row's name rather than its bytes.
    friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class RecordEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(RecordEncode, AppendsTheRecordBytes) {
    const EncodeCase& c = GetParam();
    // Appending keeps what the buffer already holds.
    std::string out = "1\r\n";
    if (const auto* text = std::get_if<std::string>(&c.value))
        appendTextRecord(out, *text);
    else
        appendIntegerRecord(out, std::get<std::int64_t>(c.value));
    EXPECT_EQ(out, hexBytes(std::string("31 0D 0A ") + c.bytes));
}

// Text goes between the quotes unchanged, blanks and commas included. The smallest 64-bit value
// has its own row because its magnitude, 9223372036854775808, does not fit the same signed type
// and cannot be had by negating.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordEncode,
    ::testing::Values(EncodeCase{"text", std::string("/p/a.jpg"), "22 2F 70 2F 61 2E 6A 70 67 22 0D 0A"},
                      EncodeCase{"empty_text", std::string(""), "22 22 0D 0A"},
                      EncodeCase{"text_kept_as_given", std::string(" a, b "), "22 20 61 2C 20 62 20 22 0D 0A"},
                      EncodeCase{"zero", std::int64_t{0}, "30 0D 0A"},
                      EncodeCase{"negative", std::int64_t{-32768}, "2D 33 32 37 36 38 0D 0A"},
                      EncodeCase{"int64_min", std::numeric_limits<std::int64_t>::min(),
                                 "2D 39 32 32 33 33 37 32 30 33 36 38 35 34 37 37 35 38 30 38 0D 0A"}),
    [](const auto& info) { return std::string(info.param.name); });

// A field as decoded: its text and where the next one starts.
struct Expected {
    std::string text;
    // Counted from the start of the data, not of the field. In "a" CR LF 12 CR LF the first field
    // takes bytes 0 to 2 and its line end 3 and 4, so next is 5; the second ends with next at 9,
    // the size of the data.
    std::size_t next;
};

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::size_t start;
    std::vector<Expected> fields;  // read one after another; then the data is used up
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class RecordDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RecordDecode, SplitsTheFieldsAndEndsPastTheLast) {
    const DecodeCase& c = GetParam();
    std::size_t pos = c.start;
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
        SCOPED_TRACE("field " + std::to_string(i));
        const std::optional<DecodedField> got = decodeField(c.bytes, pos);
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(got) << "past the end at " << pos;
        EXPECT_EQ(got->text, c.fields[i].text);
        EXPECT_EQ(got->next, c.fields[i].next);
        pos = got->next;
    }
    // The end is told by an empty optional, which keeps it apart from an empty field, whose text
    // is "" and which still moves the position.
    EXPECT_FALSE(decodeField(c.bytes, pos)) << "a field left at " << pos;
}

// The positions follow from the line ends. In 1 CR CR LF the first CR stands alone and ends the 1
// at position 2; the CR LF after it closes an empty field at 4. In "ab"cd CR LF the text is ab,
// but next is 8, past the dropped cd. Blanks are skipped only in front of a field, so after the
// last record they lead to the end and not to one more field.
INSTANTIATE_TEST_SUITE_P(
    Fields, RecordDecode,
    ::testing::Values(
        DecodeCase{"empty", "", 0, {}}, DecodeCase{"only_blanks", " \t ", 0, {}},
        DecodeCase{"text_then_integer_crlf", "\"a\"\r\n12\r\n", 0, {{"a", 5}, {"12", 9}}},
        DecodeCase{"lf_only", "\"a\"\n5\n", 0, {{"a", 4}, {"5", 6}}},
        DecodeCase{"lone_cr", "\"a\"\r5\r", 0, {{"a", 4}, {"5", 6}}},
        DecodeCase{"cr_cr_lf_leaves_an_empty_field", "1\r\r\n", 0, {{"1", 2}, {"", 4}}},
        DecodeCase{"no_final_line_end", "\"a\"\r\n5", 0, {{"a", 5}, {"5", 6}}},
        DecodeCase{"starts_at_the_position_given", "\"a\"\r\n\"b\"\r\n", 5, {{"b", 10}}},
        DecodeCase{"comma_inside_quotes_kept", "\"a, b\"\r\n", 0, {{"a, b", 8}}},
        DecodeCase{"comma_splits_unquoted", "1,-2\r\n", 0, {{"1", 2}, {"-2", 6}}},
        DecodeCase{"comma_after_quotes", "\"a\",\"b\"\r\n", 0, {{"a", 4}, {"b", 9}}},
        DecodeCase{"empty_field_before_comma", ",x\r\n", 0, {{"", 1}, {"x", 4}}},
        DecodeCase{"blanks_before_field_skipped", "  \t\"a\"\r\n  7\r\n", 0, {{"a", 8}, {"7", 13}}},
        DecodeCase{"blanks_inside_quotes_kept", "\" a \"\r\n", 0, {{" a ", 7}}},
        DecodeCase{"unquoted_trailing_blanks_kept", "x y \t\r\n", 0, {{"x y \t", 7}}},
        DecodeCase{"unquoted_blanks_before_comma_kept", "1 ,a  \r\n", 0, {{"1 ", 3}, {"a  ", 8}}},
        DecodeCase{"bytes_after_closing_quote_dropped", "\"ab\"cd\r\n\"x\"\r\n", 0, {{"ab", 8}, {"x", 13}}},
        DecodeCase{"unclosed_quote_ends_at_its_line", "\"ab\r\n\"c\"\r\n", 0, {{"ab", 5}, {"c", 10}}},
        DecodeCase{"unclosed_quote_at_the_end", "\"ab", 0, {{"ab", 3}}},
        DecodeCase{"empty_quotes", "\"\"\r\n", 0, {{"", 4}}},
        DecodeCase{"blank_line_is_an_empty_field", "\r\n\"a\"\r\n", 0, {{"", 2}, {"a", 7}}},
        DecodeCase{"trailing_blanks_are_past_the_end", "\"a\"\r\n  ", 0, {{"a", 5}}},
        DecodeCase{"utf8_passes_through", "\"\xC3\xA9\"\r\n", 0, {{"\xC3\xA9", 6}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Widened to 64 bits so that a value just outside a narrow type, such as 32768, can be compared
// with its limits without wrapping.
constexpr std::int64_t kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

struct IntegerCase {
    const char* name;
    std::string field;
    // Both limits are inside the range: with hi at 32767 the text "32767" is taken and "32768"
    // refused.
    std::int64_t lo, hi;
    std::optional<std::int64_t> value;  // none: an overflow
    friend void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }
};

class FieldInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(FieldInteger, ReadsTheNumberOrRefusesItsRange) {
    const IntegerCase& c = GetParam();
    EXPECT_EQ(fieldToInteger(c.field, c.lo, c.hi), c.value);
}

// Text without a leading number gives 0 and is no failure, while a number out of range gives none.
// Leading zeros do not count as size, so a long run of them before a 7 is still 7. The
// 99999999999999999999999 rows exceed even 64 bits, so the overflow has to be noticed while the
// digits are read, not by comparing the finished value.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FieldInteger,
    ::testing::Values(
        IntegerCase{"plain", "12", kInt16Min, kInt16Max, 12}, IntegerCase{"plus_sign", "+5", kInt16Min, kInt16Max, 5},
        IntegerCase{"minus_sign", "-2", kInt16Min, kInt16Max, -2},
        IntegerCase{"digits_then_other_bytes", "12ab", kInt16Min, kInt16Max, 12},
        IntegerCase{"not_a_number", "abc", kInt16Min, kInt16Max, 0}, IntegerCase{"empty", "", kInt32Min, kInt32Max, 0},
        IntegerCase{"sign_alone", "-", kInt32Min, kInt32Max, 0},
        IntegerCase{"leading_blank_is_not_a_number", " 5", kInt32Min, kInt32Max, 0},
        IntegerCase{"int16_max", "32767", kInt16Min, kInt16Max, 32767},
        IntegerCase{"int16_min", "-32768", kInt16Min, kInt16Max, -32768},
        IntegerCase{"int16_above", "32768", kInt16Min, kInt16Max, std::nullopt},
        IntegerCase{"int16_below", "-32769", kInt16Min, kInt16Max, std::nullopt},
        IntegerCase{"int32_max", "2147483647", kInt32Min, kInt32Max, 2147483647},
        IntegerCase{"int32_min", "-2147483648", kInt32Min, kInt32Max, -2147483648LL},
        IntegerCase{"int32_above", "2147483648", kInt32Min, kInt32Max, std::nullopt},
        IntegerCase{"leading_zeros", "000000000000000000000007", kInt16Min, kInt16Max, 7},
        IntegerCase{"far_too_many_digits", "99999999999999999999999", kInt32Min, kInt32Max, std::nullopt},
        IntegerCase{"negative_far_too_many_digits", "-99999999999999999999999", kInt32Min, kInt32Max, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelto
