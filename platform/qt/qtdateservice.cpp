/*
 * Turns calendar days into text in the system locale's short date format and back. Writing and
 * reading both take their format from widenedShortFormat, so they agree as long as the system
 * locale stays the same between the two.
 */
#include "platform/qt/qtdateservice.h"

#include <QDate>
#include <QLocale>

#include "state/datetext.h"

namespace zelto {

namespace {

std::chrono::year_month_day fromQDate(const QDate& d) {
    return std::chrono::year_month_day{std::chrono::year(d.year()), std::chrono::month(unsigned(d.month())),
                                       std::chrono::day(unsigned(d.day()))};
}

QDate toQDate(std::chrono::year_month_day date) {
    return QDate(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())));
}

// The locale's short format under the rule that keeps a stored day readable.
QString widenedShortFormat(const QLocale& locale) {
    return QString::fromStdString(widenYear(locale.dateFormat(QLocale::ShortFormat).toStdString()));
}

}  // namespace

std::chrono::year_month_day QtDateService::today() const { return fromQDate(QDate::currentDate()); }

std::string QtDateService::toText(std::chrono::year_month_day date) const {
    const QDate d = toQDate(date);
    const QLocale locale = QLocale::system();
    const QString format = widenedShortFormat(locale);
    // The lambda parses with the very locale and format that made the text, so a text can be
    // checked by reading it back. It holds both by reference and must not be kept after this call.
    return readableDateText(date, locale.toString(d, format).toStdString(),
                            [&locale, &format](const std::string& text) -> std::optional<std::chrono::year_month_day> {
                                const QDate read = locale.toDate(QString::fromStdString(text), format);
                                if (!read.isValid()) return std::nullopt;
                                return fromQDate(read);
                            });
}

std::optional<std::chrono::year_month_day> QtDateService::fromText(const std::string& text) const {
    const QString t = QString::fromStdString(text).trimmed();
    const QLocale locale = QLocale::system();
    const QDate d = locale.toDate(t, widenedShortFormat(locale));
    // The locale's format is tried first; a text it cannot read, such as 2024-03-05 under
    // dd/MM/yyyy, still gets a chance as an ISO date.
    if (!d.isValid()) return fromIsoDate(t.toStdString());
    return fromQDate(d);
}

}  // namespace zelto
