#include <gtest/gtest.h>

#include "state/win32files.h"

// As the program does: narrow paths in the ANSI code page.
int main(int argc, char** argv) {
    zelto::win32::useAnsiCodePageForPaths();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
