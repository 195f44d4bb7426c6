#include "platform/qt/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zelto {

bool openRegularFile(const QString& path, QFile& file, QString& reason) {
    // Non-blocking, so that opening a FIFO no writer holds returns at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = QStringLiteral("cannot read %1: %2")
                     .arg(path, QString::fromStdString(std::generic_category().message(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? QStringLiteral("cannot read %1: a folder, not a file").arg(path)
                                     : QStringLiteral("cannot read %1: not a regular file").arg(path);
        ::close(fd);
        return false;
    }
    // The name lets a reader tell the format by the file's ending too.
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        reason = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        ::close(fd);
        return false;
    }
    return true;
}

}  // namespace zelto
