#pragma once

#include <string>

namespace zelto {

// The system's own words for a Windows error code (GetLastError, a registry
// call's answer), without the final full stop and line end.
[[nodiscard]] std::string describeSystemError(unsigned long error);

}  // namespace zelto
