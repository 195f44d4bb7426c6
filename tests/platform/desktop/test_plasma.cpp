// The KDE Plasma backend against a real plasmashell (Plasma 5.27) on the
// test's X server and session bus: read back through the same scripting
// call and from the pixels of the screen. Skipped where Plasma is not
// installed (it is a large install).
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include "platform/desktop/detector.h"
#include "platform/desktop/headlesssway.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

const QSize kPictureSize(640, 160);

QString str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// What plasmashell answers to a script, or an error text starting with "error:".
QString evaluate(const QString& script) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                       QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
    call << script;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage) return QStringLiteral("error: ") + answer.errorMessage();
    return answer.arguments().value(0).toString().trimmed();
}

// A value of the image wallpaper's configuration on every desktop, joined by ','.
QString wallpaperConfig(const QString& key) {
    return evaluate(QStringLiteral("var v = [];\n"
                                   "desktops().forEach(function (d) {\n"
                                   "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                                   "    v.push(d.readConfig(\"%1\"));\n"
                                   "});\n"
                                   "print(v.join(\",\"));\n")
                        .arg(key));
}

// The upper part of the screen, above the panel.
QImage abovePanel(const QImage& image) { return image.copy(0, 0, image.width(), image.height() * 3 / 4); }

}  // namespace

class PlasmaTest : public QObject {
    Q_OBJECT

    QProcess shell_;
    QTemporaryDir runDir_;

    // Empty once the screen shows `file` in `mode` above the panel; else what it shows.
    static QString waitUntilShown(const QString& file, const QString& mode) {
        const QImage picture(file);
        QString problem = QStringLiteral("nothing captured");
        RootWindow root;
        for (QDeadlineTimer deadline(15000); !deadline.hasExpired(); QThread::msleep(200)) {
            const QImage screen = root.pixels().convertToFormat(QImage::Format_RGB32);
            if (screen.isNull()) continue;
            problem = screenDifference(abovePanel(screen), abovePanel(swaybgLayout(picture, screen.size(), mode)));
            if (problem.isEmpty()) return {};
        }
        return problem;
    }

    // The session's other processes: the helpers the bus started for plasmashell.
    static QList<qint64> sessionProcesses() {
        QList<qint64> found;
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus.isEmpty()) return found;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
            // Only numbered entries: "self" would read as 0, which kill() takes for the whole group.
            bool number = false;
            const qint64 id = pid.toLongLong(&number);
            if (!number || id <= 0 || id == QCoreApplication::applicationPid() || !env.open(QIODevice::ReadOnly))
                continue;
            // Services the bus started carry its address as their starter's.
            const QList<QByteArray> vars = env.readAll().split('\0');
            if (vars.contains("DBUS_SESSION_BUS_ADDRESS=" + bus) || vars.contains("DBUS_STARTER_ADDRESS=" + bus))
                found << id;
        }
        return found;
    }

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("plasmashell")).isEmpty())
            QSKIP("plasmashell is not installed (Debian's plasma-workspace and plasma-desktop)");
        QVERIFY(qEnvironmentVariableIsSet("DISPLAY"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runDir_.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        shell_.setProcessEnvironment(env);
        shell_.setStandardOutputFile(runDir_.filePath(QStringLiteral("plasmashell.log")));
        shell_.setProcessChannelMode(QProcess::MergedChannels);
        shell_.start(QStringLiteral("plasmashell"), {QStringLiteral("--no-respawn")});
        QVERIFY(shell_.waitForStarted(5000));
        QString answer;
        for (QDeadlineTimer deadline(50000); !deadline.hasExpired(); QThread::msleep(250)) {
            answer = evaluate(QStringLiteral("print(desktops().length)"));
            if (shell_.state() == QProcess::NotRunning || (!answer.startsWith(u'e') && answer.toInt() > 0)) break;
        }
        QFile log(runDir_.filePath(QStringLiteral("plasmashell.log")));
        log.open(QIODevice::ReadOnly);
        QVERIFY2(answer.toInt() > 0, qPrintable(answer + u'\n' + QString::fromUtf8(log.readAll().right(800))));
    }

    void cleanupTestCase() {
        if (shell_.state() != QProcess::NotRunning) {
            shell_.terminate();
            if (!shell_.waitForFinished(10000)) {
                shell_.kill();
                shell_.waitForFinished(2000);
            }
        }
        // Tracked by id: a helper on its way out may no longer show its environment.
        QSet<qint64> helpers;
        for (QDeadlineTimer deadline(5000);; QThread::msleep(100)) {
            for (const qint64 pid : sessionProcesses()) helpers.insert(pid);
            bool left = false;
            for (const qint64 pid : std::as_const(helpers)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ")) continue;
                left = true;
                ::kill(pid_t(pid), deadline.hasExpired() ? SIGKILL : SIGTERM);
            }
            if (!left) break;
        }
    }

    // The normal route stretches (FillMode 0); the bitmap route leaves the
    // desktop's own mode. The same path twice, with new content: the second
    // picture must show.
    void setsThePicture_data() {
        QTest::addColumn<bool>("stretch");
        QTest::newRow("stretched") << true;
        QTest::newRow("bitmap route") << false;
    }
    void setsThePicture() {
        QFETCH(bool, stretch);
        TempHome home;
        Environment env = home.environment();
        env["XDG_CURRENT_DESKTOP"] = "KDE";
        const QString modeBefore = wallpaperConfig(QStringLiteral("FillMode"));
        const QString file = str(home.path()) + QStringLiteral("/picture.bmp");
        for (const QColor band : {QColor(Qt::magenta), QColor(Qt::cyan)}) {
            QVERIFY(quarters(kPictureSize, band).save(file));
            const Result result =
                makeWallpaperSetter(env, kRenderInThisProcess)
                    ->apply(file.toStdString(), stretch ? WallpaperStyle::Stretch : WallpaperStyle::Keep);
            QVERIFY2(result, result.reason().c_str());
            const QStringList images = wallpaperConfig(QStringLiteral("Image")).split(u',');
            QVERIFY(!images.isEmpty());
            const QStringList copies =
                QDir(str(home.cacheFolder())).entryList({QStringLiteral("wallpaper-*")}, QDir::Files);
            QCOMPARE(copies.size(), 1);
            for (const QString& image : images)
                QCOMPARE(QUrl(image).toLocalFile(), str(home.cacheFolder() / copies.front().toStdString()));
            if (stretch) {
                for (const QString& mode : wallpaperConfig(QStringLiteral("FillMode")).split(u','))
                    QCOMPARE(mode, QStringLiteral("0"));
                const QString problem = waitUntilShown(file, QStringLiteral("stretch"));
                QVERIFY2(problem.isEmpty(), qPrintable(problem));
            } else {
                QCOMPARE(wallpaperConfig(QStringLiteral("FillMode")), modeBefore);
            }
        }
    }
};

QTEST_MAIN(PlasmaTest)
#include "test_plasma.moc"
