#include "platform/windows/windowsdirectory.h"

#include <windows.h>

#include <string>

namespace zelto {

std::string_view cutWindowsDirectory(std::string_view buffer, unsigned answered) {
    return buffer.substr(0, answered < buffer.size() ? answered : buffer.size());
}

std::filesystem::path WindowsDirectory::path() const {
    std::string buffer(kBuffer, ' ');
    const UINT answered = ::GetWindowsDirectoryA(buffer.data(), kBuffer);
    // Code page bytes: the path is made from them as every file name is.
    return std::filesystem::path(std::string(cutWindowsDirectory(buffer, answered)));
}

}  // namespace zelto
