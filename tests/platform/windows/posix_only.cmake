# Tests of the core that cannot even be built for Windows: they fork
# processes, change users or send signals. Single tests that need what
# Windows or mingw-w64 lacks (symlinks, unnamed temporary files) say so in a
# GTEST_SKIP of their own, and the tests between `#ifndef _WIN32` guards
# (other users, permission bits, resource limits, FIFOs and devices) have
# their Windows counterparts in tests/platform/windows (the read-only attribute,
# devices, pipes).
set(ZELTO_POSIX_ONLY_FILES
    test_ticklock        # processes forked to compete for the store's flock
    test_settingswrites  # a read-only settings folder, as another user
    test_autostart       # the XDG autostart entry, launched through GIO
    test_killed_saves    # saves in forked processes, killed with SIGKILL
)
