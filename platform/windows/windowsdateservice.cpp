/*
 * Converts between calendar days and text in the user's regional format, asking Windows for the
 * format and month names at each call, so a changed setting takes effect without a restart.
 * Writing depends on reading: toText hands fromText along as the check on its own result.
 */
#include "platform/windows/windowsdateservice.h"

#include <windows.h>

#include <cstdio>

#include "platform/windows/shortdate.h"

namespace zelto {

namespace {

std::string localeText(LCTYPE type) {
    char buffer[128] = {};
    const int size = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
    // The answer counts the final NUL, so the string is built up to that NUL instead; a failed
    // call gives an empty string.
    return size > 0 ? std::string(buffer) : std::string();
}

std::string shortDatePicture() { return localeText(LOCALE_SSHORTDATE); }

MonthNames monthNames() {
    MonthNames names;
    for (unsigned m = 0; m < 12; ++m) {
        names.full[m] = localeText(LOCALE_SMONTHNAME1 + m);
        names.abbreviated[m] = localeText(LOCALE_SABBREVMONTHNAME1 + m);
    }
    return names;
}

}  // namespace

std::chrono::year_month_day WindowsDateService::today() const {
    // Local time, not UTC, so the day changes at the user's own midnight.
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return std::chrono::year_month_day{std::chrono::year(now.wYear), std::chrono::month(now.wMonth),
                                       std::chrono::day(now.wDay)};
}

std::string WindowsDateService::toText(std::chrono::year_month_day date) const {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(static_cast<int>(date.year()));
    st.wMonth = static_cast<WORD>(unsigned(date.month()));
    st.wDay = static_cast<WORD>(unsigned(date.day()));
    // Both sides count weekdays from Sunday as 0.
    st.wDayOfWeek = static_cast<WORD>(std::chrono::weekday(std::chrono::sys_days(date)).c_encoding());
    const std::string picture = shortDatePicture();
    const std::string wide = widenYear(picture);
    char text[128] = {};
    // GetDateFormatA takes either a picture or the DATE_SHORTDATE flag, not both, so the flags are
    // 0 when the widened picture is passed.
    const int size = hasShortYear(picture)
                         ? ::GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, wide.c_str(), text, sizeof text)
                         : ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, text, sizeof text);
    return readableDateText(date, size > 0 ? std::optional<std::string>(text) : std::nullopt,
                            [this](const std::string& t) { return fromText(t); });
}

std::optional<std::chrono::year_month_day> WindowsDateService::fromText(const std::string& text) const {
    // The user's format goes first; the ISO form is tried only when that reading fails.
    if (auto date = parseDate(text, widenYear(shortDatePicture()), monthNames())) return date;
    return fromIsoDate(text);
}

}  // namespace zelto
