/*
 * Checks that dates are written and read in the user's regional format, that today is the local
 * day, and that day differences follow the calendar. Locale and time zone cases run through
 * inChild(), which forks, sets the variables, runs the body there and brings its text back through
 * a pipe. The parent splits that text into lines and makes the assertions, since a failure
 * recorded in the child would be lost with it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/qt/qtdateservice.h"

namespace zelto {
namespace {

using namespace std::chrono;

// Qt reads the user's locale from the environment once per process, so each
// setting is tried in a child process that sets the variables first.
std::string inChild(const std::vector<std::pair<const char*, const char*>>& env,
                    const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Clears the settings of whoever runs the tests; an inherited LC_ALL, for instance, would
        // override the LANG under test.
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG", "LANGUAGE", "TZ"}) ::unsetenv(name);
        for (const auto& [name, value] : env) ::setenv(name, value, 1);
        const std::string out = body();
        // A short write counts as failure and reaches the parent as exit status 1. The child
        // leaves through _exit(), so it neither returns into the test runner nor flushes output
        // buffers copied from the parent.
        const bool ok = ::write(fds[1], out.data(), out.size()) == ssize_t(out.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Reads until the child's end closes, which works only because the parent has closed its own
    // write end. Waiting for the child first could hang if its output filled the pipe.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

// A final newline adds no empty line, so the count equals the number of lines written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct LocaleCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    const char* december11;  // 11 December 2026 as the user reads it, written by hand
};

class DateText : public ::testing::TestWithParam<LocaleCase> {};

// The days a round trip must keep: the year's last day, leap days, and years
// that a two-digit year would read as another century.
const year_month_day kDays[] = {2026y / December / 11, 2026y / December / 31, 2024y / February / 29,
                                2000y / February / 29, 1999y / July / 4,      2099y / January / 2};

TEST_P(DateText, ShortFormatWithFourDigitYearReadsBackAsTheSameDay) {
    const LocaleCase& c = GetParam();
    // The child writes a line for each day, such as "12/11/2026|same", then one for the ISO form
    // and one for text that is no date: eight lines for six days.
    const std::vector<std::string> got = lines(inChild(c.env, [] {
        const QtDateService dates;
        std::string out;
        for (const year_month_day day : kDays) {
            const std::string text = dates.toText(day);
            out += text + "|" + (dates.fromText(text) == day ? "same" : "other") + "\n";
        }
        out += std::string(dates.fromText("2026-12-11") == 2026y / December / 11 ? "iso" : "no iso") + "\n";
        out += std::string(dates.fromText("no date") ? "read" : "none") + "\n";
        return out;
    }));
    // Fatal, because the checks below index into the lines.
    ASSERT_EQ(got.size(), std::size(kDays) + 2);
    EXPECT_EQ(got[0], std::string(c.december11) + "|same");
    for (std::size_t i = 0; i < std::size(kDays); ++i) {
        EXPECT_TRUE(got[i].ends_with("|same")) << got[i];
        // The round trip alone would not show that the year is written in full.
        EXPECT_NE(got[i].find(std::to_string(int(kDays[i].year()))), std::string::npos) << got[i];
    }
    EXPECT_EQ(got[std::size(kDays)], "iso");
    EXPECT_EQ(got[std::size(kDays) + 1], "none");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, DateText,
    ::testing::Values(
        LocaleCase{"C", {{"LANG", "C"}}, "11 Dec 2026"},
        LocaleCase{"en_US_two_digit_year_widened", {{"LANG", "en_US.UTF-8"}}, "12/11/2026"},
        LocaleCase{"en_GB_from_LC_TIME", {{"LANG", "en_US.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}, "11/12/2026"},
        LocaleCase{"de_DE_from_LC_ALL", {{"LC_TIME", "en_US.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, "11.12.2026"},
        LocaleCase{"fr_FR", {{"LANG", "fr_FR.UTF-8"}}, "11/12/2026"},
        LocaleCase{"ja_JP", {{"LANG", "ja_JP.UTF-8"}}, "2026/12/11"}),
    [](const auto& info) { return std::string(info.param.name); });

// Today is the calendar day of the user's time zone, not of UTC: at any moment
// UTC+14 and UTC-12 lie on different days.
TEST(DateServiceToday, IsTheLocalDay) {
    std::vector<std::string> days;
    // POSIX zone strings count westwards, so "XST-14" is UTC+14 and "YST12" is UTC-12.
    for (const char* zone : {"XST-14", "YST12"}) {
        const std::vector<std::string> got = lines(inChild({{"TZ", zone}}, [] {
            const time_t now = std::time(nullptr);
            std::tm local{};
            ::localtime_r(&now, &local);
            const year_month_day today = QtDateService().today();
            std::ostringstream out;
            // First the service's day, then the C library's in the same form; tm_year counts from
            // 1900 and tm_mon from 0.
            out << int(today.year()) << "-" << unsigned(today.month()) << "-" << unsigned(today.day()) << "\n"
                << local.tm_year + 1900 << "-" << local.tm_mon + 1 << "-" << local.tm_mday << "\n";
            return out.str();
        }));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], got[1]) << zone;
        days.push_back(got[0]);
    }
    // The zones are 26 hours apart, more than a whole day, so the dates differ at whatever time
    // the test runs.
    EXPECT_NE(days[0], days[1]);
}

TEST(DaysBetween, CountsCalendarDays) {
    EXPECT_EQ(daysBetween(2026y / December / 31, 2027y / January / 1), 1);
    // Two days because 2024 is a leap year and 29 February lies between; swapping the dates, as in
    // the next line, turns the sign.
    EXPECT_EQ(daysBetween(2024y / February / 28, 2024y / March / 1), 2);
    EXPECT_EQ(daysBetween(2027y / January / 1, 2026y / December / 31), -1);
    EXPECT_EQ(daysBetween(2026y / May / 5, 2026y / May / 5), 0);
}

}  // namespace
}  // namespace zelto
