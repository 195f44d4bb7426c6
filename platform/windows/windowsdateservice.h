#pragma once

#include "ports/dateservice.h"

namespace zelto {

// Dates in the user's short date format (GetDateFormatA with DATE_SHORTDATE),
// written with a four-digit year when the format has a shorter one, so that
// the text always reads back as the same day.
class WindowsDateService : public DateService {
public:
    [[nodiscard]] std::chrono::year_month_day today() const override;
    [[nodiscard]] std::string toText(std::chrono::year_month_day date) const override;
    [[nodiscard]] std::optional<std::chrono::year_month_day> fromText(const std::string& text) const override;
};

}  // namespace zelto
