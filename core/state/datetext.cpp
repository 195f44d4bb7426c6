/*
 * Keeps stored dates readable as the same day. Short years in a date picture are widened to four
 * letters, and a formatted date is kept only if the caller's reader returns the same day;
 * otherwise ISO text replaces it.
 */
#include "state/datetext.h"

#include <charconv>
#include <cstdio>

namespace zelto {

std::string widenYear(std::string_view picture) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        // Quoted characters are copied singly so that the closing quote is noticed. Outside
        // quotes, the yy of M/d/yy is a run of 2 and becomes yyyy.
        if (!quoted)
            while (i + run < picture.size() && picture[i + run] == c) ++run;
        out.append(!quoted && c == 'y' && run <= 2 ? 4 : run, c);
        i += run;
    }
    return out;
}

bool hasShortYear(std::string_view picture) { return widenYear(picture) != picture; }

std::string isoDate(std::chrono::year_month_day date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), unsigned(date.month()),
                  unsigned(date.day()));
    return text;
}

std::optional<std::chrono::year_month_day> fromIsoDate(std::string_view text) {
    // Exactly yyyy-MM-dd: four, two and two digits.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto number = [&text](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + at;
        const auto [end, ec] = std::from_chars(first, first + length, value);
        // Parsing stops at the first non-digit, so 1x yields 1 but ends early and is refused.
        if (ec != std::errc() || end != first + length) return std::nullopt;
        return value;
    };
    const std::optional<int> y = number(0, 4), m = number(5, 2), d = number(8, 2);
    // A month or day of -1 parses, so it is refused before the unsigned cast.
    if (!y || !m || !d || *m < 1 || *d < 1) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(unsigned(*m)),
                                           std::chrono::day(unsigned(*d))};
    // Refuses days the month lacks, such as 2026-02-30.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string readableDateText(
    std::chrono::year_month_day date, const std::optional<std::string>& text,
    const std::function<std::optional<std::chrono::year_month_day>(const std::string&)>& readBack) {
    // An empty readBack result never equals date, so unreadable text falls through to ISO.
    if (text && !text->empty() && readBack(*text) == date) return *text;
    return isoDate(date);
}

}  // namespace zelto
