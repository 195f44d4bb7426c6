/*
 * Reports a rotation not marked running in the status line at load.
 */
#include "main_window/startup.h"

namespace zelto {

std::string Startup::Form_Load() {
    if (!key_.IsRunning()) view_.setStatus("Status: Not Running'");
    return {};
}

}  // namespace zelto
