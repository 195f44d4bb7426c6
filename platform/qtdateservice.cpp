/*
 * Carries dates between std::chrono and ISO text by way of QDate, which reads the clock, formats
 * and parses.
 */
#include "platform/qtdateservice.h"

#include <QDate>

namespace zelto {

namespace {
std::chrono::year_month_day fromQDate(const QDate& d) {
    return std::chrono::year_month_day{std::chrono::year(d.year()), std::chrono::month(unsigned(d.month())),
                                       std::chrono::day(unsigned(d.day()))};
}
}  // namespace

std::chrono::year_month_day QtDateService::today() const { return fromQDate(QDate::currentDate()); }

std::string QtDateService::toText(std::chrono::year_month_day date) const {
    // A date that does not exist, such as 31 February, makes an invalid QDate, and the text is
    // then empty.
    const QDate d(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())));
    return d.toString(Qt::ISODate).toStdString();
}

std::optional<std::chrono::year_month_day> QtDateService::fromText(const std::string& text) const {
    const QDate d = QDate::fromString(QString::fromStdString(text), Qt::ISODate);
    // Text like 2023-02-30 stops here; fromQDate would otherwise pass on zeros for year, month and
    // day.
    if (!d.isValid()) return std::nullopt;
    return fromQDate(d);
}

}  // namespace zelto
