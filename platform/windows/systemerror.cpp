/*
 * Looks up the system's message for an error code and trims it to fit inside a longer sentence,
 * falling back to a text such as "error 5".
 */
#include "platform/windows/systemerror.h"

#include <windows.h>

namespace zelto {

std::string describeSystemError(unsigned long error) {
    char* text = nullptr;
    const DWORD size =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = size && text ? std::string(text, size) : "error " + std::to_string(error);
    // The system allocated this buffer, so it is freed here once copied.
    if (text) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

}  // namespace zelto
