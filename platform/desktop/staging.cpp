#include "platform/desktop/staging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include "platform/qt/regularfile.h"

namespace zelto {

namespace {

const QString kPrefix = QStringLiteral("wallpaper-");

// A new name in the cache folder, created empty so no two applications share it.
QString claimName(const QString& folder, const QString& suffix, QFile& file, QString& reason) {
    if (!QDir().mkpath(folder)) {
        reason = QStringLiteral("cannot create %1").arg(folder);
        return {};
    }
    QString ext = suffix.toLower();
    ext.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = kPrefix + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmsszzz")) +
                             QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 16) +
                             (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        file.setFileName(QDir(folder).filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file.fileName();
    }
    reason = QStringLiteral("cannot create a file in %1: %2").arg(folder, file.errorString());
    return {};
}

QString finish(QFile& file, bool written, QString& reason) {
    if (written && file.flush()) {
        file.close();
        return file.fileName();
    }
    reason = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    file.close();
    file.remove();
    return {};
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
        QString ignored;
        if (!openRegularFile(url.toLocalFile(), file, ignored) || file.size() > kMaxResourceBytes) return {};
        return file.read(kMaxResourceBytes);
    }
};

}  // namespace

QString stageCopy(const QString& folder, const QString& source, QString& reason) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        return {};
    }
    QFile out;
    if (claimName(folder, QFileInfo(source).suffix(), out, reason).isEmpty()) return {};
    bool written = true;
    while (written && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        written = out.write(chunk) == chunk.size();
    }
    return finish(out, written && in.error() == QFileDevice::NoError, reason);
}

QString renderPage(const QString& folder, const QString& page, QSize size, QString& reason) {
    QFile in;
    if (!openRegularFile(page, in, reason)) return {};
    if (in.size() > kMaxPageBytes) {
        reason = QStringLiteral("cannot read %1: the page is larger than %2 bytes").arg(page).arg(kMaxPageBytes);
        return {};
    }
    PageDocument document;
    // Relative pictures in the page are found beside it.
    document.setMetaInformation(QTextDocument::DocumentUrl, QUrl::fromLocalFile(page).toString());
    document.setHtml(QString::fromUtf8(in.readAll()));
    document.setTextWidth(size.width());

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        document.drawContents(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    QFile out;
    if (claimName(folder, QStringLiteral("png"), out, reason).isEmpty()) return {};
    return finish(out, image.save(&out, "PNG"), reason);
}

void removeOlderCopies(const QString& folder, const QString& keep) {
    QDir dir(folder);
    const QString kept = QFileInfo(keep).fileName();
    for (const QString& name : dir.entryList({kPrefix + QLatin1Char('*')}, QDir::Files | QDir::System))
        if (name != kept) dir.remove(name);
}

bool isPlainPath(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._/-]+$"));
    return plain.match(path).hasMatch();
}

}  // namespace zelto
