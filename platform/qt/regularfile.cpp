#include "platform/qt/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zelto {

Expected<void, QString> openRegularFile(const QString& path, QFile& file) {
    // Non-blocking, so that opening a FIFO no writer holds returns at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return unexpected(QStringLiteral("cannot read %1: %2")
                              .arg(path, QString::fromStdString(std::generic_category().message(errno))));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return unexpected(S_ISDIR(st.st_mode) ? QStringLiteral("cannot read %1: a folder, not a file").arg(path)
                                              : QStringLiteral("cannot read %1: not a regular file").arg(path));
    }
    // The name lets a reader tell the format by the file's ending too.
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unexpected(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return {};
}

}  // namespace zelto
