#pragma once

#include <string>

namespace zelto {

inline constexpr const char* kAppTitle = "Zelto";

enum class MessageButtons { Ok, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

// A modal message box that waits for the user and answers the button pressed.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual MessageAnswer show(const std::string& text, MessageButtons buttons = MessageButtons::Ok,
                               const std::string& title = kAppTitle) = 0;
};

}  // namespace zelto
