#pragma once

#include <filesystem>
#include <string_view>

#include "ports/systemfolder.h"

namespace zelto {

// The Windows directory as the program has always taken it: a buffer of 255
// blanks handed to GetWindowsDirectoryA with the size 255, cut to the
// number of characters the call answers.
class WindowsDirectory : public SystemFolder {
public:
    static constexpr unsigned kBuffer = 255;

    [[nodiscard]] std::filesystem::path path() const override;
};

// The cut: as many characters of the buffer as the call answered; an answer
// larger than the buffer (a directory that did not fit, the buffer left
// blank) keeps the whole buffer, and a failed call (0) keeps nothing.
[[nodiscard]] std::string_view cutWindowsDirectory(std::string_view buffer, unsigned answered);

}  // namespace zelto
