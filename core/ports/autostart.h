#pragma once

#include "ports/result.h"

namespace zelto {

// Starting the program with the user's session while a rotation runs, so the
// daily change happens without the user starting it.
class Autostart {
public:
    virtual ~Autostart() = default;
    // The program starts with the next session (minimised).
    [[nodiscard]] virtual Result enable() = 0;
    // The next session no longer starts it. Nothing to remove is success.
    [[nodiscard]] virtual Result disable() = 0;
};

// For a front end or a test that does not start with the session.
class NoAutostart : public Autostart {
public:
    [[nodiscard]] Result enable() override { return Result::success(); }
    [[nodiscard]] Result disable() override { return Result::success(); }
};

}  // namespace zelto
