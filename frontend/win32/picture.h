#pragma once

#include "frontend/win32/winapi.h"

#include <string>

namespace zelto::win32 {

// A decoded picture held as a device-independent bitmap, ready to draw.
class Picture {
public:
    Picture() = default;
    Picture(HBITMAP bitmap, SIZE size) : bitmap_(bitmap), size_(size) {}
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture();

    [[nodiscard]] bool valid() const { return bitmap_ != nullptr; }
    [[nodiscard]] SIZE size() const { return size_; }
    // Draws the picture at its own size with its top-left corner at (x, y).
    void draw(HDC dc, int x, int y) const;

private:
    HBITMAP bitmap_ = nullptr;
    SIZE size_{0, 0};
};

struct Decoded {
    Picture picture;
    std::string error;  // empty when the picture was read
};

// Decodes with the Windows Imaging Component (bitmaps, JPEG, GIF, PNG), on a
// thread where COM is initialised. A size of 0 x 0 keeps the picture's own
// size; any other is filled exactly, proportions not kept. Transparent parts
// show white.
// `path` is in the ANSI code page, as every path of the program.
[[nodiscard]] Decoded decodeFile(const std::string& path, SIZE size);
[[nodiscard]] Decoded decodeResource(HMODULE module, const char* name, SIZE size);

}  // namespace zelto::win32
