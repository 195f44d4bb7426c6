#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zelto::test {

// Polls `condition` until it holds or `deadline` has passed; answers whether
// it held. For what a test waits on that can be seen (a file written, an
// icon laid out); a fixed sleep stays only where it proves an absence.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace zelto::test
