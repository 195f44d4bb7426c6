// The GNOME family, Cinnamon and MATE backends against real GSettings and
// dconf on the test's own session bus, read back by another process.
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "platform/desktop/detector.h"
#include "platform/desktop/gsettingsbackend.h"
#include "platform/desktop/hostilenames.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

struct Family {
    const char* row;
    const char* desktop;  // as XDG_CURRENT_DESKTOP names it
    const char* schema;
    const char* key;
    bool uri;
};

const Family kFamilies[] = {
    {"GNOME", "ubuntu:GNOME", "org.gnome.desktop.background", "picture-uri", true},
    {"Cinnamon", "X-Cinnamon", "org.cinnamon.desktop.background", "picture-uri", true},
    {"MATE", "MATE", "org.mate.background", "picture-filename", false},
};

}  // namespace

class GSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The bus's dconf-service writes where the session started; readers must look there too.
        session_ = currentEnvironment();
        QVERIFY2(session_.count("DBUS_SESSION_BUS_ADDRESS"), "needs a session bus");
    }

    void picturesReadBack_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("name");
        for (int f = 0; f < 3; ++f) {
            QTest::addRow("%s plain", kFamilies[f].row) << f << QStringLiteral("plain.jpg");
            for (const auto& [row, name] : kHostileNames)
                QTest::addRow("%s %s", kFamilies[f].row, row) << f << QString::fromUtf8(name);
        }
    }
    void picturesReadBack() {
        QFETCH(int, family);
        QFETCH(QString, name);
        const Family& f = kFamilies[family];
        TempHome home;
        const QString folder = QString::fromStdString(home.path().string());
        const QString file = folder + u'/' + name;
        QVERIFY(quarters(QSize(64, 48)).save(file, "JPEG"));
        set(f.schema, "picture-options", "'zoom'");

        // A leading '-' also as a bare relative name, which must never read as an option.
        const QString given = name.startsWith(u'-') ? name : file;
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(folder);
        std::string reason;
        const Result result = setterFor(home, f.desktop)->apply(given.toStdString(), WallpaperStyle::Stretch);
        const bool ok = result.ok();
        reason = result.reason();
        QDir::setCurrent(cwd);
        QVERIFY2(ok, reason.c_str());

        QCOMPARE(storedPicture(f, f.key), file);
        if (std::string(f.row) == "GNOME") QCOMPARE(storedPicture(f, "picture-uri-dark"), file);
        QCOMPARE(get(f.schema, "picture-options"), QStringLiteral("'stretched'"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/pwned")));
    }

    // The bitmap route keeps a style that shows the picture and turns the
    // colour alone ('none'; MATE has no such style) into 'zoom'.
    void bitmapRouteKeepsAVisibleStyle_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        for (int f = 0; f < 3; ++f) {
            QTest::addRow("%s centered kept", kFamilies[f].row) << f << "'centered'"
                                                                << "'centered'";
            QTest::addRow("%s spanned kept", kFamilies[f].row) << f << "'spanned'"
                                                               << "'spanned'";
        }
        for (int f = 0; f < 2; ++f)
            QTest::addRow("%s none becomes zoom", kFamilies[f].row) << f << "'none'"
                                                                    << "'zoom'";
    }
    void bitmapRouteKeepsAVisibleStyle() {
        QFETCH(int, family);
        QFETCH(QString, before);
        QFETCH(QString, after);
        const Family& f = kFamilies[family];
        TempHome home;
        const auto file = home.path() / "picture.bmp";
        QVERIFY(quarters(QSize(64, 48)).save(QString::fromStdString(file.string())));
        set(f.schema, "picture-options", before.toLatin1().constData());
        QCOMPARE(get(f.schema, "picture-options"), before);
        const Result result = setterFor(home, f.desktop)->apply(file, WallpaperStyle::Keep);
        QVERIFY2(result, result.reason().c_str());
        QCOMPARE(storedPicture(f, f.key), QString::fromStdString(file.string()));
        QCOMPARE(get(f.schema, "picture-options"), after);
    }

    // Each page gets a picture of a new name, or the desktop would keep the
    // old one; the older renderings are removed.
    void pagesAreRenderedUnderNewNames() {
        TempHome home;
        const auto page = home.path() / "today.htm";
        writeBytes(page, "<html><body><h1>Hello</h1></body></html>");
        const Family& gnome = kFamilies[0];
        QVERIFY(setterFor(home, gnome.desktop)->apply(page, WallpaperStyle::Stretch));
        const QString first = storedPicture(gnome, gnome.key);
        QVERIFY(setterFor(home, gnome.desktop)->apply(page, WallpaperStyle::Stretch));
        const QString second = storedPicture(gnome, gnome.key);

        const QString cache = QString::fromStdString(home.cacheFolder().string());
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(second).path(), cache);
        QVERIFY(!QFile::exists(first));
        QCOMPARE(QDir(cache).entryList(QDir::Files), QStringList{QFileInfo(second).fileName()});
        QImage rendered(second);
        QVERIFY(!rendered.isNull());
        QVERIFY(!rendered.size().isEmpty());
    }

    void failuresAreReported_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        // No schemas installed: the route fails instead of crashing.
        QTest::newRow("missing schema") << "XDG_DATA_DIRS"
                                        << "/nonexistent";
        // Nothing would be stored: a write that does not last is no success.
        QTest::newRow("no dconf") << "GSETTINGS_BACKEND"
                                  << "memory";
    }
    void failuresAreReported() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        TempHome home;
        const auto file = home.path() / "picture.png";
        QVERIFY(quarters(QSize(16, 16)).save(QString::fromStdString(file.string())));
        for (const Family& f : kFamilies) {
            Environment env = sessionIn(home);
            env["XDG_CURRENT_DESKTOP"] = f.desktop;
            env[variable.toStdString()] = value.toStdString();
            env.erase("GSETTINGS_SCHEMA_DIR");
            std::string reason;
            const Result result = makeWallpaperSetter(env, kRenderInThisProcess)->apply(file, WallpaperStyle::Stretch);
            QVERIFY(!result);
            reason = result.reason();
            QVERIFY(!reason.empty());
        }
    }

    // The keys are written in this process through GIO: a session without
    // the gsettings tool still gets its wallpaper.
    void needsNoGsettingsTool() {
        TempHome home;
        const auto file = home.path() / "picture.png";
        QVERIFY(quarters(QSize(16, 16)).save(QString::fromStdString(file.string())));
        for (const Family& f : kFamilies) {
            Environment env = sessionIn(home);
            env["XDG_CURRENT_DESKTOP"] = f.desktop;
            env["PATH"] = "/nonexistent";
            const Result result = makeWallpaperSetter(env, kRenderInThisProcess)->apply(file, WallpaperStyle::Stretch);
            const std::string& reason = result.reason();
            QVERIFY2(result.ok(), reason.c_str());
            QCOMPARE(storedPicture(f, f.key), QString::fromStdString(file.string()));
        }
    }

private:
    // The session under a test's home, so that copies and pages are staged
    // there; the configuration folder stays the session's, where dconf-service
    // keeps what gsettings reads back.
    Environment sessionIn(const TempHome& home) const {
        Environment env = home.environment(session_);
        env["XDG_CONFIG_HOME"] = XdgFolders(session_).configHome.string();
        return env;
    }
    std::unique_ptr<WallpaperSetter> setterFor(const TempHome& home, const char* desktop) const {
        Environment env = sessionIn(home);
        env["XDG_CURRENT_DESKTOP"] = desktop;
        return makeWallpaperSetter(env, kRenderInThisProcess);
    }

    QString gsettings(const QStringList& args) const {
        QProcess process;
        QProcessEnvironment env;
        for (const auto& [k, v] : session_) env.insert(QString::fromStdString(k), QString::fromStdString(v));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("gsettings"), args);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString get(const char* schema, const char* key) const {
        return gsettings({QStringLiteral("get"), QString::fromLatin1(schema), QString::fromLatin1(key)});
    }
    void set(const char* schema, const char* key, const char* value) const {
        gsettings(
            {QStringLiteral("set"), QString::fromLatin1(schema), QString::fromLatin1(key), QString::fromLatin1(value)});
    }
    // The path the key names, as another program reads it.
    QString storedPicture(const Family& f, const char* key) const {
        const std::optional<QString> value = parseGVariantString(get(f.schema, key));
        if (!value) return QStringLiteral("<not a string>");
        return f.uri ? QUrl(*value, QUrl::StrictMode).toLocalFile() : *value;
    }

    Environment session_;
};

QTEST_MAIN(GSettingsTest)
#include "test_gsettings.moc"
