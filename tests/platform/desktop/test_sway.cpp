// The sway backend against a real sway: a headless compositor of the test's
// own, the swaybg it starts, and what grim captures from its output.
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <filesystem>

#include "platform/desktop/detector.h"
#include "platform/desktop/headlesssway.h"
#include "platform/desktop/hostilenames.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// Wide, so that "fill" crops the band off the left edge and "stretch" keeps it.
const QSize kPictureSize(640, 160);

// Reads the path's bytes as UTF-8, so paths handled here need to be valid UTF-8.
QString str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Zelto's copies in the staging folder `cache`.
QStringList stagedCopies(const std::filesystem::path& cache) {
    // A folder that does not exist gives an empty list, which failureKeepsThePictureShown relies
    // on. entryList sorts by name, so two lists of the same folder can be compared directly.
    QStringList files;
    const QDir folder(str(cache));
    for (const QString& name : folder.entryList({QStringLiteral("wallpaper-*")}, QDir::Files))
        files << folder.filePath(name);
    return files;
}

// Searches the whole tree for an entry with exactly this name. The error_code overloads keep the
// walk from throwing; an error ends it, and the answer is then false.
bool anyFileNamed(const QString& folder, const QString& name) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder.toStdString(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name.toStdString()) return true;
    return false;
}

}  // namespace

// One headless sway runs for the whole class, started in initTestCase and stopped in
// cleanupTestCase. A test makes a picture in a temporary home, has the wallpaper program set it as
// sway's user, finds the staged copy in the cache folder, and waits until swaybg has been given
// that copy and the captured output matches the source. Because sway and its background persist
// between tests, each one checks for its own copy's path. The socket path does double duty: it
// tells the program which sway to talk to and tells this sway's swaybg processes from others.
class SwayTest : public QObject {
    Q_OBJECT

    HeadlessSway sway_;
    // Empty until initTestCase has started sway; swayEnvironment and swaybgs both depend on it.
    QString socket_;
    // Making the same name twice in one folder has to give different content, or
    // secondChangeGetsAFreshCopy could not tell the two apart.
    BandPictures pictures_{kPictureSize};

    // Sets `file` as sway's user would under `env` (a sway session under
    // `home`, which stages its copies there); empty on success, else why not.
    static QString set(const TempHome& home, const Environment& env, const QString& file, WallpaperStyle style,
                       const QString& workingDirectory = {}) {
        QMap<QString, QString> vars;
        for (const auto& [name, value] : env) vars.insert(QString::fromStdString(name), QString::fromStdString(value));
        // The style shrinks to one flag, Keep or not, so any style other than Keep is passed on
        // just as Stretch is. The working directory matters only for a relative `file`.
        return setAsCompositorUser(QStringLiteral(ZELTO_SET_WALLPAPER), str(home.path()), vars, file,
                                   style == WallpaperStyle::Keep, workingDirectory);
    }
    QString set(const TempHome& home, const QString& file, WallpaperStyle style = WallpaperStyle::Stretch) const {
        return set(home, swayEnvironment(home), file, style);
    }
    Environment swayEnvironment(const TempHome& home, const QString& socket = {}) const {
        Environment env = home.environment();
        env["XDG_CURRENT_DESKTOP"] = "sway";
        // An explicit socket replaces the running sway's, which lets a test point the program at
        // one that does not exist.
        env["SWAYSOCK"] = (socket.isEmpty() ? socket_ : socket).toStdString();
        return env;
    }

    // The command lines of the swaybg processes this sway has started.
    QList<QStringList> swaybgs() const {
        QList<QStringList> found;
        // Matched below against a whole NUL-separated entry of the process's environment, so a
        // socket path that merely begins with this one does not count.
        const QByteArray mine = "SWAYSOCK=" + socket_.toUtf8();
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            // The kernel ends comm with a newline, hence the trim. A process may exit between the
            // listing and the open, so a file that cannot be opened skips that process and is no
            // error.
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "swaybg") continue;
            QFile env(QStringLiteral("/proc/%1/environ").arg(pid)),
                cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!env.open(QIODevice::ReadOnly) || !env.readAll().split('\0').contains(mine)) continue;
            if (!cmdline.open(QIODevice::ReadOnly)) continue;
            QStringList args;
            for (const QByteArray& arg : cmdline.readAll().split('\0')) args << QString::fromUtf8(arg);
            // Each argument in cmdline ends with a NUL, so the split leaves one empty piece at the
            // end: "swaybg\0-i\0" gives "swaybg", "-i" and "". Just that one is dropped; an
            // argument that is really empty stays.
            if (!args.isEmpty() && args.back().isEmpty()) args.removeLast();
            found << args;
        }
        return found;
    }

    // Empty once the output shows `source` from the staged copy `staged` in
    // `mode`, with one swaybg drawing it; else what is wrong after a while.
    QString waitUntilShown(const QString& source, const QString& staged, const QString& mode) const {
        // swaybgs goes in as a function, not as a list, so the processes can be read again during
        // the wait: a swaybg may start or leave after the program has returned.
        return waitUntilDrawn(
            sway_, [this] { return swaybgs(); }, {QStringLiteral("-i"), staged, QStringLiteral("-m"), mode}, source,
            mode);
    }

    QString picture(const QString& folder, const QString& name) { return pictures_.make(folder, name); }

    // A fresh HOME that sway's user can read the staged copies from.
    static void openToSway(const TempHome& home) { ::chmod(home.path().c_str(), 0755); }

private slots:
    // A skip or failure here keeps all the tests from running. A missing tool, or a machine on
    // which sway cannot run, skips; any other problem at start is a failure.
    void initTestCase() {
        for (const char* tool : {"sway", "swaybg", "swaymsg", "grim"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        // Xwayland is not needed to draw a background, and plain black gives the output a known
        // look that none of the test pictures should match.
        const QString problem = sway_.start("xwayland disable\noutput * bg #000000 solid_color\n");
        if (problem.startsWith(QLatin1String("sway cannot run here"))) QSKIP(qPrintable(problem));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Asked for only now, since the socket belongs to the sway just started.
        socket_ = sway_.ipcSocket();
    }

    // swaybg leaves with its compositor; one that lingers is stopped.
    void cleanupTestCase() { sway_.stop(); }

    // The normal route stretches; the bitmap route (Keep) fills, as sway has no "keep".
    void setsThePicture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stretch");
        // The expected value of swaybg's -m option, also used to work out how the source should
        // look on the output.
        QTest::addColumn<QString>("mode");
        QTest::newRow("jpeg, stretched") << "a.jpg" << true << "stretch";
        // The picture is 4:1. On a 1280 by 720 output, for example, "fill" would scale it to 2880
        // by 720 and show the middle 1280 columns, while "stretch" would squeeze the full width
        // in.
        QTest::newRow("bitmap route, filled") << "a.bmp" << false << "fill";
    }
    void setsThePicture() {
        QFETCH(QString, name);
        QFETCH(bool, stretch);
        QFETCH(QString, mode);
        TempHome home;
        openToSway(home);
        const QString file = picture(str(home.path()), name);
        const QString failed = set(home, file, stretch ? WallpaperStyle::Stretch : WallpaperStyle::Keep);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QStringList staged = stagedCopies(home.cacheFolder());
        // Stops the test before front() is called on an empty list, and shows that one change
        // leaves one copy.
        QCOMPARE(staged.size(), 1);
        // The copy keeps the source's suffix, jpg or bmp.
        QVERIFY(staged.front().endsWith(QFileInfo(name).suffix()));
        // An empty result from set() says the program succeeded, not that the picture is on the
        // output yet, so the drawing is waited for.
        const QString problem = waitUntilShown(file, staged.front(), mode);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void secondChangeGetsAFreshCopy() {
        TempHome home;
        openToSway(home);
        const QString first = picture(str(home.path()), QStringLiteral("same.jpg"));
        QCOMPARE(set(home, first), QString());
        const QStringList before = stagedCopies(home.cacheFolder());
        QCOMPARE(before.size(), 1);
        // Has to finish before same.jpg is written again: it compares the output with the file at
        // `first`, which is also the path of `second`.
        QString problem = waitUntilShown(first, before.front(), QStringLiteral("stretch"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // The same path with new content: sway must be told a new name to load it again.
        const QString second = picture(str(home.path()), QStringLiteral("same.jpg"));
        QCOMPARE(set(home, second), QString());
        const QStringList after = stagedCopies(home.cacheFolder());
        // Still one copy, so the earlier one was removed once its successor was in use.
        QCOMPARE(after.size(), 1);
        QVERIFY(after.front() != before.front());
        problem = waitUntilShown(second, after.front(), QStringLiteral("stretch"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void hostileNames_data() {
        QTest::addColumn<QString>("name");
        for (const auto& [row, name] : kHostileNames) QTest::newRow(row) << QString::fromUtf8(name);
    }
    void hostileNames() {
        QFETCH(QString, name);
        TempHome home;
        openToSway(home);
        const QString folder = str(home.path());
        const QString file = picture(folder, name);
        // Catches a name for which no picture could be made, so that the rest does not run on an
        // empty path.
        QVERIFY(!file.isEmpty());
        // A name that starts with a dash is passed bare, relative to the working directory, so
        // that the dash really opens the argument. As an absolute path it would start with a slash
        // and test nothing special.
        const QString failed =
            set(home, swayEnvironment(home), name.startsWith(u'-') ? name : file, WallpaperStyle::Stretch, folder);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QStringList staged = stagedCopies(home.cacheFolder());
        QCOMPARE(staged.size(), 1);
        const QString problem = waitUntilShown(file, staged.front(), QStringLiteral("stretch"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // A file called "pwned" would show that part of a name ran as a command. It is looked for
        // under the home, which is also the program's working directory here, and next to sway's
        // socket.
        QVERIFY(!anyFileNamed(folder, QStringLiteral("pwned")));
        QVERIFY(!anyFileNamed(QFileInfo(socket_).path(), QStringLiteral("pwned")));
    }

    // A HOME (and so the cache folder) with letters and signs that sway's
    // commands and its shell-word expansion would otherwise read.
    void cacheFolderSwayMustQuote_data() {
        QTest::addColumn<QString>("home");
        QTest::newRow("non-ASCII letter") << QStringLiteral("jos\u00e9");
        QTest::newRow("two spaces") << QStringLiteral("my  pictures");
        QTest::newRow("quotes and backslashes") << QStringLiteral("it's \"odd\" \\ folder\\");
        // Expanding any of this would change the path, so the copy would not be found; running it
        // would leave a "pwned" file behind.
        QTest::newRow("expansions") << QStringLiteral("$HOME $(touch pwned) `touch pwned` ~ * ?");
        QTest::newRow("command separators") << QStringLiteral("a;b,c&d|e<f>g{h}(i)#j");
    }
    void cacheFolderSwayMustQuote() {
        QFETCH(QString, home);
        TempHome temp;
        // The odd name is a folder inside the temporary home, so the search for "pwned" below can
        // start from the plain parent and cover both.
        const QString user = str(temp.path()) + u'/' + home;
        QVERIFY(QDir().mkpath(user));
        Environment env = swayEnvironment(temp);
        // Both variables are moved, so that the home and the staging folder derived from the cache
        // path carry the odd name.
        env["HOME"] = user.toStdString();
        env["XDG_CACHE_HOME"] = user.toStdString() + "/.cache";
        const QString file = picture(user, QStringLiteral("a.jpg"));
        const QString failed = set(temp, env, file, WallpaperStyle::Stretch, user);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QStringList staged = stagedCopies(user.toStdString() + "/.cache/zelto");
        QCOMPARE(staged.size(), 1);
        const QString problem = waitUntilShown(file, staged.front(), QStringLiteral("stretch"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!anyFileNamed(str(temp.path()), QStringLiteral("pwned")));
        QVERIFY(!anyFileNamed(QFileInfo(socket_).path(), QStringLiteral("pwned")));
    }

    // A change that fails leaves the picture shown and its copy in place.
    void failureKeepsThePictureShown_data() {
        // Picks which single part of the environment is broken; the second column is text that the
        // reported reason has to contain.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reasonHolds");
        QTest::newRow("cache path with a line break") << "cache"
                                                      << "control characters";
        QTest::newRow("sway not reachable") << "socket"
                                            << "swaymsg failed";
        QTest::newRow("swaymsg missing") << "path"
                                         << "swaymsg is not installed";
    }
    void failureKeepsThePictureShown() {
        QFETCH(QString, failure);
        QFETCH(QString, reasonHolds);
        TempHome home;
        openToSway(home);
        const QString shown = picture(str(home.path()), QStringLiteral("shown.jpg"));
        // A working change comes first, so there is a picture and a staged copy that the failing
        // one could damage.
        QCOMPARE(set(home, shown), QString());
        const QStringList staged = stagedCopies(home.cacheFolder());
        QCOMPARE(staged.size(), 1);
        QString problem = waitUntilShown(shown, staged.front(), QStringLiteral("stretch"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // Given another name so that shown.jpg stays as it is: the final wait still compares the
        // output with it.
        const QString next = picture(str(home.path()), QStringLiteral("next.jpg"));
        // A cache folder whose name sway cannot be given.
        const std::filesystem::path oddCache = home.path() / "my\ncache";
        // Starts from the same working environment as the first change, so the one entry altered
        // below is what makes the program fail.
        Environment env = swayEnvironment(home);
        if (failure == QLatin1String("cache"))
            env["XDG_CACHE_HOME"] = oddCache.string();
        else if (failure == QLatin1String("socket"))
            env = swayEnvironment(home, socket_ + QStringLiteral(".gone"));
        else
            env["PATH"] = "/nonexistent";
        const QString reason = set(home, env, next, WallpaperStyle::Stretch);
        // Here set() must return a reason, since an empty string means success.
        QVERIFY(!reason.isEmpty());
        QVERIFY2(reason.contains(reasonHolds), qPrintable(reason));
        // In this case the copy would be staged under the odd folder, not the usual one, so that
        // place is checked as well. The folder may not exist at all, which also counts as empty.
        if (failure == QLatin1String("cache")) QVERIFY(stagedCopies(oddCache / "zelto").isEmpty());
        // Comparing the whole list proves two things: the copy on show was not removed, and the
        // failed attempt left none of its own.
        QCOMPARE(stagedCopies(home.cacheFolder()), staged);
        // The file still being there is not enough; swaybg must also still be running with it and
        // drawing it.
        problem = waitUntilShown(shown, staged.front(), QStringLiteral("stretch"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(SwayTest)
#include "test_sway.moc"
