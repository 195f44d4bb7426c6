/*
 * Converts lists of std::string to Qt strings and writes small files, so that a test can set up a
 * folder and compare lists briefly.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <string>
#include <vector>

namespace zelto::test {

inline QStringList toQt(const std::vector<std::string>& items) {
    QStringList out;
    for (const std::string& s : items) out.append(QString::fromStdString(s));
    return out;
}

inline void writeFile(const QString& path, const QByteArray& content = "x") {
    QFile f(path);
    // A failed open leaves only this helper; the calling test carries on.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
}

}  // namespace zelto::test
