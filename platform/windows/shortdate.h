#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "state/datetext.h"

namespace zelto {

// The month names of the user's locale, as a date text may spell them.
struct MonthNames {
    std::array<std::string, 12> full;
    std::array<std::string, 12> abbreviated;
};

// The day a text names when read with the day, month and year in the order
// the picture gives them, as the system's own text-to-date conversion reads
// it: any separators, leading zeros optional, a month by number or by name
// (either spelling, any case), weekday and other words ignored. A year of one
// or two digits falls into 1930 to 2029. Empty when the text is no date.
[[nodiscard]] std::optional<std::chrono::year_month_day> parseDate(std::string_view text, std::string_view picture,
                                                                   const MonthNames& names);

}  // namespace zelto
