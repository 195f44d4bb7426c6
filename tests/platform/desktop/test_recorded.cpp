// What plasmashell and pcmanfm receive, from recorders in their place: the
// exact arguments for every awkward name, and a tool that hangs. The real
// pcmanfm-qt and pcmanfm are in test_pcmanfm (LXQt's backend reads back what
// its running desktop saved, so it has no recorded rows), the real
// plasmashell in test_plasma.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include "platform/desktop/detector.h"
#include "platform/desktop/hostilenames.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// Saves JPEG data whatever the name's suffix says, so "plain.bmp" is a JPEG under a bitmap's name.
// An empty string means that the save failed.
QString picture(const QString& folder, const QString& name) {
    const QString file = QDir(folder).filePath(name);
    return quarters(QSize(32, 24)).save(file, "JPEG") ? file : QString();
}

// The picture a recorded script gives to Plasma's image wallpaper.
QString imageOf(const QString& script) {
    // Multiline matching lets ^ and $ stop at each line of the script, so the assignment is found
    // wherever it stands and the capture ends with its line.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^var image = (.*);$"), QRegularExpression::MultilineOption).match(script);
    if (!m.hasMatch()) return QStringLiteral("<no image>");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + m.captured(1).toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) return QStringLiteral("<not one string>");
    // Strict parsing leaves a badly escaped URL invalid, which turns into an empty path and fails
    // the caller's comparison instead of being quietly repaired.
    return QUrl(doc.array().at(0).toString(), QUrl::StrictMode).toLocalFile();
}

// Sets `given` (a leading '-' is handed over as a relative name) from inside `folder`.
bool applyIn(const QString& folder, const QString& given, const Environment& env, WallpaperStyle style) {
    // The current folder belongs to the whole process, so it is put back before returning, whether
    // the setter succeeded or not.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(folder);
    std::string reason;
    const Result result = makeWallpaperSetter(env, kRenderInThisProcess)->apply(given.toStdString(), style);
    const bool ok = result.ok();
    reason = result.reason();
    if (!ok) qWarning() << reason.c_str();
    QDir::setCurrent(cwd);
    return ok;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Plasma is replaced by a separate recorder process, the pcmanfm tools by scripts found
// through PATH.
class RecordedTest : public QObject {
    Q_OBJECT

private slots:
    void plasma_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stretch");
        QTest::newRow("plain, stretched") << "plain.jpg" << true;
        QTest::newRow("bitmap route keeps the fill mode") << "plain.bmp" << false;
        for (const auto& [row, name] : kHostileNames) QTest::newRow(row) << QString::fromUtf8(name) << true;
    }
    void plasma() {
        QFETCH(QString, name);
        QFETCH(bool, stretch);
        TempHome home;
        const QString folder = QString::fromStdString(home.path().string());
        const QString record = folder + QStringLiteral("/record");
        QProcess shell;
        shell.start(QStringLiteral(ZELTO_PLASMA_RECORDER), {record});
        // The recorder must report that it is ready before the setter runs, or the call could come
        // while nothing is there to receive it.
        QVERIFY(shell.waitForReadyRead(10000));
        QCOMPARE(shell.readLine().trimmed(), QByteArray("ready"));

        const QString file = picture(folder, name);
        // An absolute path begins with '/', so a leading '-' would be hidden in it. Such names go
        // in relative, and applyIn makes the folder current so that they resolve.
        QVERIFY(applyIn(folder, name.startsWith(u'-') ? name : file, home.environment({{"XDG_CURRENT_DESKTOP", "KDE"}}),
                        stretch ? WallpaperStyle::Stretch : WallpaperStyle::Keep));
        // The recorder is ended before its record is read.
        shell.terminate();
        shell.waitForFinished(5000);

        // Each script ends in a NUL, so one call splits into the script and an empty tail. No call
        // would give one part, two calls three.
        const QList<QByteArray> scripts = QByteArray::fromStdString(readBytes(record.toStdString())).split('\0');
        QCOMPARE(scripts.size(), 2);  // one call, then the end of the record
        const QString script = QString::fromUtf8(scripts.front());
        // Plasma is given a fresh copy of Zelto's.
        const QDir cache(QString::fromStdString(home.cacheFolder().string()));
        const QStringList copies = cache.entryList({QStringLiteral("wallpaper-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(imageOf(script), cache.filePath(copies.front()));
        QVERIFY(script.contains(QLatin1String("desktops()")));
        // Holds in both directions: mode 0 has to be written when stretching and must be absent
        // for Keep.
        QCOMPARE(script.contains(QLatin1String("writeConfig(\"FillMode\", 0)")), stretch);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/pwned")));
    }

    // No recorder is started here, so the KDE setter has to return a failure with a reason.
    void plasmaNotRunningIsAFailure() {
        TempHome home;
        const QString file = picture(QString::fromStdString(home.path().string()), QStringLiteral("a.jpg"));
        std::string reason;
        const Result result =
            makeWallpaperSetter(home.environment({{"XDG_CURRENT_DESKTOP", "KDE"}}), kRenderInThisProcess)
                ->apply(file.toStdString(), WallpaperStyle::Stretch);
        QVERIFY(!result);
        reason = result.reason();
        QVERIFY(!reason.empty());
    }

    void pcmanfm_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stretch");
        QTest::newRow("plain") << "plain.jpg" << true;
        QTest::newRow("bitmap route") << "plain.bmp" << false;
        for (const auto& [row, name] : kHostileNames) QTest::newRow(row) << QString::fromUtf8(name) << true;
    }
    void pcmanfm() {
        QFETCH(QString, name);
        QFETCH(bool, stretch);
        TempHome home;
        const QString folder = QString::fromStdString(home.path().string());
        const std::string record = (home.path() / "record").string();
        // Quoting "$@" keeps each argument whole, and the NUL after each one keeps spaces and line
        // breaks in names from looking like separators.
        const auto bin =
            installRecorders(home.path(), "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$RECORD\"\n");

        const QString file = picture(folder, name);
        // The recorders' folder comes first in PATH, so they are found before any installed
        // pcmanfm. RECORD reaches the script only if the setter passes this environment on to the
        // tool.
        QVERIFY(applyIn(
            folder, name.startsWith(u'-') ? name : file,
            home.environment({{"XDG_CURRENT_DESKTOP", "LXDE"}, {"PATH", bin + ":/usr/bin:/bin"}, {"RECORD", record}}),
            stretch ? WallpaperStyle::Stretch : WallpaperStyle::Keep));

        // pcmanfm is given the picture itself.
        QStringList expected{QStringLiteral("--set-wallpaper=") + file};
        // Keep adds no mode argument, so the whole expected list is then the picture alone.
        if (stretch) expected << QStringLiteral("--wallpaper-mode=stretch");
        const QString args = QString::fromStdString(readBytes(record));
        // Skipping empty parts drops the tail after the last NUL. The expected path is absolute
        // even for a name handed over as "-...", so the setter must have resolved it.
        QCOMPARE(args.split(u'\0', Qt::SkipEmptyParts), expected);
        // LXDE runs its own program only.
        QVERIFY(std::filesystem::exists(home.path() / "ran-pcmanfm"));
        QVERIFY(!std::filesystem::exists(home.path() / "ran-pcmanfm-qt"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/pwned")));
    }

    // A desktop tool that hangs is given a few seconds, then counts as a failure.
    void hangingToolIsAFailure() {
        TempHome home;
        // With exec, sleep takes the shell's place, so stopping the tool stops the sleep itself
        // and leaves no child behind.
        const auto bin = installRecorders(home.path(), "exec sleep 60\n");
        const QString file = picture(QString::fromStdString(home.path().string()), QStringLiteral("a.jpg"));
        QElapsedTimer clock;
        clock.start();
        std::string reason;
        const Result result =
            makeWallpaperSetter(home.environment({{"XDG_CURRENT_DESKTOP", "LXDE"}, {"PATH", bin + ":/usr/bin:/bin"}}),
                                kRenderInThisProcess)
                ->apply(file.toStdString(), WallpaperStyle::Stretch);
        QVERIFY(!result);
        reason = result.reason();
        // The bound lies well below the script's 60 seconds, so a setter that waited for the tool
        // to finish would fail here.
        QVERIFY2(clock.elapsed() < 20000, "the hung tool held Zelto");
        QVERIFY(!reason.empty());
    }

private:
    // pcmanfm-qt and pcmanfm as shell scripts with `body`; each also leaves a mark that it ran.
    static std::string installRecorders(const std::filesystem::path& home, const std::string& body) {
        const auto bin = home / "bin";
        std::filesystem::create_directories(bin);
        // Both tools are installed, so that starting the wrong one leaves a visible mark.
        for (const char* tool : {"pcmanfm-qt", "pcmanfm"}) {
            // The mark is made before the body runs, because a body that uses exec never returns
            // to the script.
            writeBytes(bin / tool,
                       "#!/bin/sh\n: > \"" + (home / (std::string("ran-") + tool)).string() + "\"\n" + body);
            // The scripts are started as programs, which needs the execute permission.
            std::filesystem::permissions(bin / tool, std::filesystem::perms::owner_all);
        }
        return bin.string();
    }
};

QTEST_MAIN(RecordedTest)
#include "test_recorded.moc"
