#pragma once

#include <filesystem>
#include <string>

namespace zelto {

// A path as the narrow text that paths are made from: UTF-8 on Linux, the
// ANSI code page on Windows. There path::string() answers UTF-8, which a
// message shows as other letters and which names another file once it is
// made into a path again. A name the code page cannot spell keeps UTF-8.
[[nodiscard]] std::string pathText(const std::filesystem::path& path);

}  // namespace zelto
