#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ports/messagebox.h"

namespace zelto::test {

// The user at a message box: records every box shown and answers from a
// queue; with the queue empty it answers Ok to an Ok box and Cancel otherwise.
class ScriptedMessages : public MessageBox {
public:
    struct Shown {
        std::string text;
        MessageButtons buttons;
        std::string title;
    };

    MessageAnswer show(const std::string& text, MessageButtons buttons, const std::string& title) override {
        shown.push_back({text, buttons, title});
        if (!answers.empty()) {
            const MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }

    std::deque<MessageAnswer> answers;
    std::vector<Shown> shown;
};

}  // namespace zelto::test
