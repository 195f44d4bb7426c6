#include "platform/qt/qtdateservice.h"

#include <QDate>
#include <QLocale>

namespace zelto {

namespace {

std::chrono::year_month_day fromQDate(const QDate& d) {
    return std::chrono::year_month_day{std::chrono::year(d.year()), std::chrono::month(unsigned(d.month())),
                                       std::chrono::day(unsigned(d.day()))};
}

QDate toQDate(std::chrono::year_month_day date) {
    return QDate(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())));
}

// The short format with every two-digit year ("yy") widened to four digits;
// quoted literal text is left alone.
QString widenedShortFormat(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (quoted || c != u'y') {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < format.size() && format[i + run] == u'y') ++run;
        out += QString(run == 2 ? 4 : run, u'y');
        i += run;
    }
    return out;
}

}  // namespace

std::chrono::year_month_day QtDateService::today() const { return fromQDate(QDate::currentDate()); }

std::string QtDateService::toText(std::chrono::year_month_day date) const {
    const QDate d = toQDate(date);
    const QLocale locale = QLocale::system();
    const QString format = widenedShortFormat(locale);
    const QString text = locale.toString(d, format);
    // A format that cannot carry the day back (no year, no month …) gives way to ISO.
    if (locale.toDate(text, format) == d) return text.toStdString();
    return d.toString(Qt::ISODate).toStdString();
}

std::optional<std::chrono::year_month_day> QtDateService::fromText(const std::string& text) const {
    const QString t = QString::fromStdString(text).trimmed();
    const QLocale locale = QLocale::system();
    QDate d = locale.toDate(t, widenedShortFormat(locale));
    if (!d.isValid()) d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return fromQDate(d);
}

}  // namespace zelto
