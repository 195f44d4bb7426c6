/*
 * Reads a date by pairing the parts of a text with the day, month and year fields of a format
 * picture, strictly by position. The picture is first reduced to an order of fields, then the text
 * to tokens that are digit runs or known month names. Both must come to exactly three, after which
 * the values are filled in and checked against the calendar. Separators are not compared with
 * those of the picture.
 */
#include "platform/windows/shortdate.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace zelto {

namespace {

enum class Field { Day, Month, Year };

// Bytes from 0x80 up count as letters, so a month name with accented characters stays one word.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Each run of one picture letter, with quoted text skipped.
template <typename Visit>
void forEachRun(std::string_view picture, Visit visit) {
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        // A doubled quote flips the state twice and so leaves it as it was.
        if (c == '\'') {
            quoted = !quoted;
            visit(c, 1, true);
            ++i;
            continue;
        }
        std::size_t run = 1;
        if (!quoted)
            while (i + run < picture.size() && picture[i + run] == c) ++run;
        visit(c, run, quoted);
        i += run;
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

// 1 to 12 for a month's name in either spelling, 0 for any other word.
unsigned monthByName(std::string_view word, const MonthNames& names) {
    const std::string w = lower(word);
    for (unsigned m = 0; m < 12; ++m) {
        // Some locales end abbreviations with a dot that a text may leave out.
        for (const std::string& name : {names.full[m], names.abbreviated[m]}) {
            std::string n = lower(name);
            // Empty names are skipped. The word "jan" matches the name "jan." here; the opposite
            // case, a dot the name lacks, is handled by the trimming in parseDate.
            if (!n.empty() && (w == n || (n.back() == '.' && w + "." == n))) return m + 1;
        }
    }
    return 0;
}

struct Token {
    bool number;
    std::string text;
};

}  // namespace

std::optional<std::chrono::year_month_day> parseDate(std::string_view text, std::string_view picture,
                                                     const MonthNames& names) {
    std::vector<Field> order;
    forEachRun(picture, [&](char c, std::size_t run, bool quoted) {
        if (quoted) return;
        if (c == 'd' && run <= 2) order.push_back(Field::Day);  // ddd, dddd: the weekday's name
        if (c == 'M') order.push_back(Field::Month);
        if (c == 'y') order.push_back(Field::Year);
    });
    // "dd.MM.yyyy" gives Day, Month, Year; a picture with a field too few or too many is refused.
    if (order.size() != 3) return std::nullopt;

    std::vector<Token> tokens;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        if (isDigit(text[i])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            tokens.push_back({true, std::string(text.substr(i, j - i))});
        } else if (isLetter(text[i])) {
            while (j < text.size() && (isLetter(text[j]) || text[j] == '.')) ++j;
            // Trailing dots come off one at a time until the word is a month, so "Mar." is found
            // whether or not the locale's name has the dot. Words that never match yield no token.
            std::string_view word = text.substr(i, j - i);
            while (!word.empty() && word.back() == '.' && !monthByName(word, names)) word.remove_suffix(1);
            if (monthByName(word, names)) tokens.push_back({false, std::string(word)});
        } else {
            j = i + 1;
        }
        i = j;
    }
    if (tokens.size() != 3) return std::nullopt;

    int year = 0;
    unsigned month = 0, day = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const Token& t = tokens[k];
        // A month's name is accepted only where the picture has its month.
        if (!t.number && order[k] != Field::Month) return std::nullopt;
        // Four digits at most, which also keeps std::stoi from overflowing.
        if (t.number && t.text.size() > 4) return std::nullopt;
        const int n = t.number ? std::stoi(t.text) : 0;
        switch (order[k]) {
            case Field::Day: day = static_cast<unsigned>(n); break;
            case Field::Month: month = t.number ? static_cast<unsigned>(n) : monthByName(t.text, names); break;
            // The number of digits decides, not the value: "29" is 2029 and "30" is 1930, but
            // "0029" is the year 29.
            case Field::Year: year = t.text.size() <= 2 ? (n < 30 ? 2000 + n : 1900 + n) : n; break;
        }
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    // Refuses days the month lacks, such as 31 April, and a zero day or month.
    if (!date.ok()) return std::nullopt;
    return date;
}

}  // namespace zelto
