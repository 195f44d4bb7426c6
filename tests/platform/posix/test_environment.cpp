/*
 * Checks how the XDG base folders and the program's own folders below them follow from a set of
 * environment variables. The variables are handed in as a map, so those cases do not depend on the
 * machine. Only the last test reads the real environment of the process.
 */
#include <gtest/gtest.h>

#include "platform/posix/environment.h"

namespace zelto {
namespace {

struct FolderCase {
    const char* name;
    Environment env;
    const char* config;
    const char* data;
    const char* cache;
};

class XdgFoldersTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(XdgFoldersTest, FollowTheXdgRules) {
    const FolderCase& c = GetParam();
    const XdgFolders folders(c.env);
    EXPECT_EQ(folders.configHome, c.config);
    EXPECT_EQ(folders.dataHome, c.data);
    EXPECT_EQ(folders.cacheHome, c.cache);
}

// In the third row the cache variable is missing altogether, so the three ways of falling back to
// HOME stand side by side. Without HOME the folders start at the root.
const FolderCase kFolderCases[] = {
    {"HomeOnly", {{"HOME", "/home/u"}}, "/home/u/.config", "/home/u/.local/share", "/home/u/.cache"},
    {"AbsoluteXdgWins",
     {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/k"}},
     "/c",
     "/d",
     "/k"},
    // A relative or empty XDG variable is ignored, as the XDG rules say.
    {"RelativeXdgIgnored",
     {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/cfg"}, {"XDG_DATA_HOME", ""}},
     "/home/u/.config",
     "/home/u/.local/share",
     "/home/u/.cache"},
    {"NoHome", {}, "/.config", "/.local/share", "/.cache"},
};

INSTANTIATE_TEST_SUITE_P(Environments, XdgFoldersTest, testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XdgFolders, ZeltosFoldersLieUnderTheBaseFolders) {
    const XdgFolders folders(Environment{{"HOME", "/home/u"}});
    EXPECT_EQ(folders.systemFolder(), "/home/u/.local/share/zelto");
    EXPECT_EQ(folders.settingsKeyFolder(), "/home/u/.config/Quillon/Veltrane/Config");
    EXPECT_EQ(folders.cacheFolder(), "/home/u/.cache/zelto");
}

TEST(Environment, ValuesOfTheProcessAreRead) {
    const Environment env = currentEnvironment();
    // Relies on the test being started with a PATH; an unset variable reads as an empty string,
    // not as an error.
    EXPECT_FALSE(environmentValue(env, "PATH").empty());
    EXPECT_EQ(environmentValue(env, "ZELTO_SURELY_UNSET_VARIABLE"), "");
}

}  // namespace
}  // namespace zelto
