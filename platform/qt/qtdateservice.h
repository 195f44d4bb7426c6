#pragma once

#include "ports/dateservice.h"

namespace zelto {

// Dates in the locale's short date format (LC_TIME), widened to a four-digit
// year so that the text always reads back as the same day.
class QtDateService : public DateService {
public:
    [[nodiscard]] std::chrono::year_month_day today() const override;
    [[nodiscard]] std::string toText(std::chrono::year_month_day date) const override;
    [[nodiscard]] std::optional<std::chrono::year_month_day> fromText(const std::string& text) const override;
};

}  // namespace zelto
