#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zelto {

// Today's date and the conversion of a date to and from the text of the
// user's short date format. Injected so that tests can move through days.
class DateService {
public:
    virtual ~DateService() = default;
    [[nodiscard]] virtual std::chrono::year_month_day today() const = 0;
    // The date alone, in the user's short date format, always read back as the same day.
    [[nodiscard]] virtual std::string toText(std::chrono::year_month_day date) const = 0;
    // Empty when the text is no date under the user's current settings.
    [[nodiscard]] virtual std::optional<std::chrono::year_month_day> fromText(const std::string& text) const = 0;
};

// Calendar days from `from` to `to` (negative when `from` lies later).
[[nodiscard]] inline long long daysBetween(std::chrono::year_month_day from, std::chrono::year_month_day to) {
    return (std::chrono::sys_days(to) - std::chrono::sys_days(from)).count();
}

}  // namespace zelto
