#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

// What the portable part of AtomicFile shares with its per-system parts
// (atomicfile_posix.cpp, atomicfile_win32.cpp).
namespace zelto::atomicfile_detail {

// A temporary file left this long by a writer that never finished is stale:
// no write of ours takes minutes between creating it and renaming it.
inline constexpr std::chrono::minutes kStaleAfter{5};

// Whether every AtomicFile must use a named temporary file (for tests).
[[nodiscard]] bool namedTemporariesOnly();

// A name in the target's folder that no other writer picks, also across
// processes writing the same folder.
[[nodiscard]] std::filesystem::path tempNameFor(const std::filesystem::path& target);

// The names tempNameFor makes: nothing else in a folder is ever removed as ours.
[[nodiscard]] bool isOurTemporary(std::string_view name);

[[nodiscard]] std::filesystem::path folderOf(const std::filesystem::path& target);

// True at most once in kStaleAfter for each folder, so that a store of
// thousands of files is not looked through for stale temporaries once per file.
[[nodiscard]] bool dueForSweep(const std::filesystem::path& folder);

[[noreturn]] void fail(const std::filesystem::path& path, std::error_code code);

// Empty unless the user may not write the existing `target`: renaming past a
// file's protection would replace what the user may not write.
[[nodiscard]] std::error_code refusedWrite(const std::filesystem::path& target);

}  // namespace zelto::atomicfile_detail
