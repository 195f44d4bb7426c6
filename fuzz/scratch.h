#pragma once

// What the fuzz targets share: one temporary HOME for the whole run (made
// under TMPDIR, a memory file system in the campaigns, so the many small
// writes cost little), and a way to stop with a message when a property
// that must hold for every input does not.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/temphome.h"

namespace zelto::fuzz {

inline const test::TempHome& scratchHome() {
    static const test::TempHome home;
    return home;
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A failed property is a finding: libFuzzer keeps the input that caused it.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

#define ZELTO_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::zelto::fuzz::broken(#cond))

}  // namespace zelto::fuzz
