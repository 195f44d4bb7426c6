#pragma once

#include <optional>
#include <string>

namespace zelto {

struct FileDialogOptions {
    std::string title;       // the dialog's caption
    std::string defaultExt;  // without the dot; added to a name typed without an extension
    std::string filter;      // the file-type description shown to the user
};

// Open and save dialogs for collection files. An empty optional means the
// user cancelled. A chosen name is answered as a full path (UTF-8).
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Only the name of an existing file can be chosen.
    virtual std::optional<std::string> showOpen(const FileDialogOptions& options) = 0;
    // Asks before overwriting an existing file.
    virtual std::optional<std::string> showSave(const FileDialogOptions& options) = 0;
};

}  // namespace zelto
