#pragma once

#include <utility>
#include <vector>

namespace zelto::test {

// File names that a shell, a command language, a URI or an option parser
// would misread. A file named like this must simply become the wallpaper.
inline const std::vector<std::pair<const char*, const char*>> kHostileNames = {
    {"spaces", "my holiday picture.jpg"},
    {"quotes", "it's a \"quoted\" one.jpg"},
    {"command substitution", "$(touch pwned).jpg"},
    {"backticks", "`touch pwned`.jpg"},
    {"semicolon", "a;touch pwned.jpg"},
    {"comma", "left,right.jpg"},
    {"hash", "#1 picture.jpg"},
    {"percent", "100%25 %2F.jpg"},
    {"question mark", "why?.jpg"},
    {"leading dash", "-rf.jpg"},
    {"backslash", "back\\slash.jpg"},
    {"non-ASCII", "Zürich 東京.jpg"},
};

}  // namespace zelto::test
