// The rule that keeps a stored day readable on every system, once for both
// date services: the short date picture with its year widened to four digits,
// and the ISO text a picture that cannot carry the day gives way to.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "state/datetext.h"

namespace zelto::test {
namespace {

using namespace std::chrono;

struct PictureCase {
    const char* name;
    const char* picture;
    const char* widened;
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

class WidenYear : public testing::TestWithParam<PictureCase> {};

TEST_P(WidenYear, GivesEveryShortYearFourDigits) {
    EXPECT_EQ(widenYear(GetParam().picture), GetParam().widened);
    EXPECT_EQ(hasShortYear(GetParam().picture), std::string(GetParam().picture) != GetParam().widened);
}

INSTANTIATE_TEST_SUITE_P(Pictures, WidenYear,
                         testing::Values(PictureCase{"FourDigitsStay", "M/d/yyyy", "M/d/yyyy"},
                                         PictureCase{"TwoDigits", "dd.MM.yy", "dd.MM.yyyy"},
                                         PictureCase{"OneLetter", "d.M.y", "d.M.yyyy"},
                                         PictureCase{"Iso", "yyyy-MM-dd", "yyyy-MM-dd"},
                                         PictureCase{"MonthByName", "dd-MMM-yy", "dd-MMM-yyyy"},
                                         PictureCase{"WeekdayAndMonthNames", "dddd, MMMM d, yy", "dddd, MMMM d, yyyy"},
                                         // Letters in quotes are text, not a year.
                                         PictureCase{"QuotedLettersStay", "d 'yy' yy", "d 'yy' yyyy"},
                                         PictureCase{"QuoteLeftOpen", "d.M.yy 'y", "d.M.yyyy 'y"},
                                         PictureCase{"NoYearAtAll", "d MMM", "d MMM"}),
                         [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST(IsoDate, WritesAndReadsTheSameDay) {
    for (const year_month_day day : {year(2026) / December / 14, year(2028) / February / 29, year(1) / January / 1}) {
        EXPECT_EQ(fromIsoDate(isoDate(day)), day) << isoDate(day);
    }
    EXPECT_EQ(isoDate(year(2026) / March / 5), "2026-03-05");
    for (const char* text : {"2027-02-29", "2026-13-01", "2026-3-05", "2026-03-05 ", "26-03-05", "yes", ""})
        EXPECT_FALSE(fromIsoDate(text)) << text;
}

// A format that cannot carry the day back (no year, say) stores the ISO text.
TEST(ReadableDateText, FallsBackToIsoWhenTheTextDoesNotReadBack) {
    const year_month_day day = year(2026) / December / 14;
    const auto readsAs = [](std::optional<year_month_day> answer) {
        return [answer](const std::string&) { return answer; };
    };
    EXPECT_EQ(readableDateText(day, "12/14/2026", readsAs(day)), "12/14/2026");
    EXPECT_EQ(readableDateText(day, "14 Dec", readsAs(year(2027) / December / 14)), "2026-12-14");
    EXPECT_EQ(readableDateText(day, "14 Dec", readsAs(std::nullopt)), "2026-12-14");
    EXPECT_EQ(readableDateText(day, std::nullopt, readsAs(day)), "2026-12-14");
}

}  // namespace
}  // namespace zelto::test
