#include "platform/desktop/staging.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include "platform/qt/regularfile.h"

namespace zelto {

namespace {

const QString kPrefix = QStringLiteral("wallpaper-");

// Creates `folder` and any missing parent as the user's alone (0700); what
// exists already keeps its mode.
bool makeFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (slash < 0) break;
    }
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A new name in the cache folder, created empty (and the user's alone) so no two applications share it.
Expected<QString, QString> claimName(const QString& folder, const QString& suffix, QFile& file) {
    if (!makeFolder(folder)) return unexpected(QStringLiteral("cannot create %1").arg(folder));
    QString ext = suffix.toLower();
    ext.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = kPrefix + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmsszzz")) +
                             QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 16) +
                             (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        file.setFileName(QDir(folder).filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return file.fileName();
    }
    return unexpected(QStringLiteral("cannot create a file in %1: %2").arg(folder, file.errorString()));
}

Expected<QString, QString> finish(QFile& file, bool written) {
    if (written && file.flush()) {
        file.close();
        return file.fileName();
    }
    QString reason = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    file.close();
    file.remove();
    return unexpected(std::move(reason));
}

// A page is somebody else's file: what it names is read only from regular
// local files of bounded size (never a FIFO, a device, /dev/zero), and
// nothing remote is fetched.
constexpr qint64 kMaxPageBytes = qint64{8} << 20;
constexpr qint64 kMaxResourceBytes = qint64{32} << 20;

class PageDocument : public QTextDocument {
protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource) return {};
        const QUrl base(metaInformation(QTextDocument::DocumentUrl));
        const QUrl url = name.isRelative() ? base.resolved(name) : name;
        if (!url.isLocalFile()) return {};
        QFile file;
        if (!openRegularFile(url.toLocalFile(), file) || file.size() > kMaxResourceBytes) return {};
        return file.read(kMaxResourceBytes);
    }
};

}  // namespace

Expected<QString, QString> stageCopy(const QString& folder, QIODevice& in, const QString& suffix) {
    QFile out;
    if (auto claimed = claimName(folder, suffix, out); !claimed) return claimed;
    bool written = in.seek(0);
    while (written && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        written = out.write(chunk) == chunk.size();
    }
    return finish(out, written);
}

namespace {

// The page drawn into `out` (an open, empty file) as a PNG of `size`.
Expected<void, QString> drawPage(const QString& page, QSize size, QFile& out) {
    QFile in;
    if (auto opened = openRegularFile(page, in); !opened) return opened;
    if (in.size() > kMaxPageBytes)
        return unexpected(
            QStringLiteral("cannot read %1: the page is larger than %2 bytes").arg(page).arg(kMaxPageBytes));
    PageDocument document;
    // Relative pictures in the page are found beside it.
    document.setMetaInformation(QTextDocument::DocumentUrl, QUrl::fromLocalFile(page).toString());
    document.setHtml(QString::fromUtf8(in.read(kMaxPageBytes)));
    document.setTextWidth(size.width());

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        document.drawContents(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (!image.save(&out, "PNG"))
        return unexpected(QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    return {};
}

// What the child may use: a page that needs more is not a wallpaper.
constexpr int kRenderSeconds = 10;
constexpr rlim_t kRenderAddressSpace = rlim_t{2} << 30;
constexpr rlim_t kRenderFileBytes = rlim_t{256} << 20;

// Why a child that ended by itself did not lay the page out: what it said
// when it refused the page (status 1), the time limit when its CPU time ran
// out (the kernel ends it then), or a crash.
QString childFailure(QProcess& child, const QString& page, qint64 elapsedMs) {
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 1) {
        const QString said = QString::fromUtf8(child.readAllStandardError()).trimmed().split(QLatin1Char('\n')).last();
        return QStringLiteral("cannot show %1: %2").arg(page, said);
    }
    if (elapsedMs >= qint64{kRenderSeconds} * 1000)
        return QStringLiteral("cannot show %1: the page took longer than %2 s to lay out")
            .arg(page)
            .arg(kRenderSeconds);
    return QStringLiteral("cannot show %1: the page could not be laid out").arg(page);
}

// Waits for the child laying `page` out into `out`, within its time; why
// there is no picture, if there is none.
Expected<void, QString> waitForChild(QProcess& child, const QString& page, const QString& out) {
    QElapsedTimer clock;
    clock.start();
    if (!child.waitForStarted(5000))
        return unexpected(QStringLiteral("cannot show %1: %2").arg(page, child.errorString()));
    if (!child.waitForFinished((kRenderSeconds + 5) * 1000)) {
        child.kill();
        child.waitForFinished(5000);
        return unexpected(
            QStringLiteral("cannot show %1: the page took longer than %2 s to lay out").arg(page).arg(kRenderSeconds));
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return unexpected(childFailure(child, page, clock.elapsed()));
    if (QImageReader(out).format() != "png")
        return unexpected(QStringLiteral("cannot show %1: the page could not be laid out").arg(page));
    return {};
}

}  // namespace

Expected<QString, QString> renderPage(const QString& folder, const QString& page, QSize size, const QString& renderer) {
    QFile out;
    if (auto claimed = claimName(folder, QStringLiteral("png"), out); !claimed) return claimed;
    if (renderer.isEmpty()) {
        const Expected<void, QString> drawn = drawPage(page, size, out);
        if (drawn) return finish(out, true);
        out.close();
        out.remove();
        return unexpected(drawn.error());
    }

    out.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // It draws into memory: no display, no bus, no input methods of the session.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(renderer, {QString::fromLatin1(kRenderPageOption), page, out.fileName(), QString::number(size.width()),
                           QString::number(size.height())});
    const Expected<void, QString> laidOut = waitForChild(child, page, out.fileName());
    if (!laidOut) {
        QFile::remove(out.fileName());
        return unexpected(laidOut.error());
    }
    return out.fileName();
}

Expected<QImage, QString> renderPagePicture(const QString& folder, const QString& page, QSize screen, QSize box,
                                            const QString& renderer) {
    const Expected<QString, QString> png = renderPage(folder, page, screen, renderer);
    if (!png) return unexpected(png.error());
    QImage image;
    QString readError;
    {
        QImageReader reader(*png);
        if (box.isValid() && !box.isEmpty()) reader.setScaledSize(box);
        image = reader.read();
        readError = reader.errorString();
    }
    QFile::remove(*png);
    if (image.isNull()) return unexpected(QStringLiteral("cannot show %1: %2").arg(page, readError));
    return image;
}

int renderPageChild(int argc, char* argv[]) {
    if (argc != 6) return 2;
    // Limits before anything is read: a page that would take more ends here.
    const rlimit cpu{kRenderSeconds, kRenderSeconds};
    const rlimit space{kRenderAddressSpace, kRenderAddressSpace};
    const rlimit files{kRenderFileBytes, kRenderFileBytes};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::setrlimit(RLIMIT_FSIZE, &files) != 0) return 3;
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory alone is larger than any such bound.
    if (::setrlimit(RLIMIT_AS, &space) != 0) return 3;
#else
    (void)space;
#endif
    ::alarm(kRenderSeconds);
    QGuiApplication app(argc, argv);
    const QString page = QString::fromLocal8Bit(argv[2]);
    const QSize size(QString::fromLatin1(argv[4]).toInt(), QString::fromLatin1(argv[5]).toInt());
    if (!size.isValid() || size.width() > 16384 || size.height() > 16384) return 2;
    QFile out(QString::fromLocal8Bit(argv[3]));
    // Only the file the program claimed for it: never created here.
    if (!out.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "%s\n", out.errorString().toLocal8Bit().constData());
        return 1;
    }
    if (const Expected<void, QString> drawn = drawPage(page, size, out); !drawn) {
        std::fprintf(stderr, "%s\n", drawn.error().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

void removeOlderCopies(const QString& folder, const QString& keep) {
    QDir dir(folder);
    const QString kept = QFileInfo(keep).fileName();
    for (const QString& name : dir.entryList({kPrefix + QLatin1Char('*')}, QDir::Files | QDir::System))
        if (name != kept) dir.remove(name);
}

}  // namespace zelto
