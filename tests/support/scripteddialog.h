#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ports/filedialog.h"

namespace zelto::test {

// The user at the collection dialog: answers from a queue (an empty optional
// is Cancel) and records each showing; with the queue empty it cancels.
class ScriptedDialog : public FileDialog {
public:
    struct Shown {
        bool save;
        FileDialogOptions options;
    };

    std::optional<std::string> showOpen(const FileDialogOptions& options) override { return next(false, options); }
    std::optional<std::string> showSave(const FileDialogOptions& options) override { return next(true, options); }

    std::deque<std::optional<std::string>> answers;
    std::vector<Shown> shown;

private:
    std::optional<std::string> next(bool save, const FileDialogOptions& options) {
        shown.push_back({save, options});
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace zelto::test
