#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// The rule that keeps the day of the last change readable as the same day on
// every system: the user's short date picture ("M/d/yy", "dd.MM.yyyy") with
// every one- or two-letter year ("y", "yy") widened to four digits ("yyyy");
// quoted text is left alone. Qt's date formats and Windows' date pictures
// spell these letters alike.
[[nodiscard]] std::string widenYear(std::string_view picture);
// Whether the picture writes the year with fewer than four digits.
[[nodiscard]] bool hasShortYear(std::string_view picture);

// The date as ISO 8601 text ("2026-12-14").
[[nodiscard]] std::string isoDate(std::chrono::year_month_day date);
// The day an ISO 8601 text ("2026-12-14") names; empty for any other text.
[[nodiscard]] std::optional<std::chrono::year_month_day> fromIsoDate(std::string_view text);

// The text to store for `date`: `text` (the date in the user's format) when
// `readBack` takes it back to the same day, else the ISO text, so that a
// format without a year or a month never stores a day that cannot be read.
[[nodiscard]] std::string readableDateText(
    std::chrono::year_month_day date, const std::optional<std::string>& text,
    const std::function<std::optional<std::chrono::year_month_day>(const std::string&)>& readBack);

}  // namespace zelto
