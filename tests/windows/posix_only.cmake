# Tests of the core that are POSIX by nature and are left out of the Windows
# build. Besides these, the tests between `#ifndef _WIN32` guards in
# tests/state/test_atomicfile.cpp, test_recordfile.cpp and test_settingskey.cpp
# (other users, permission bits, resource limits, signals, FIFOs and devices)
# are compiled only for POSIX systems; tests/windows covers their Windows
# counterparts (the read-only attribute, devices, pipes).

# Whole files.
set(ZELTO_POSIX_ONLY_FILES
    test_ticklock        # processes forked to compete for the store's flock
    test_killed_saves    # saves in forked processes, killed with SIGKILL
    test_settingswrites  # a read-only settings folder, as another user
    test_autostart       # the XDG autostart entry, launched through GIO
)

# Single tests (GoogleTest names) in files that otherwise run on Windows too:
# symlinks (mingw-w64's std::filesystem cannot make them), unnamed temporary files.
set(ZELTO_POSIX_ONLY_test_collections
    CappedOpen.SaveChangesAsksForAnotherNameAndTheSourceKeepsEveryRecord
)
set(ZELTO_POSIX_ONLY_test_atomicfile
    AtomicFileTest.ASymlinkIsFollowedAndStays
    Kinds/AtomicFileTemporary.*/unnamed
)
set(ZELTO_POSIX_ONLY_test_recordfile
    RecordFileTest.ReplacingKeepsTheFilesPermissionsAndSymlinks
    RecordFileTest.ASymlinkToARegularFileIsRead
)
set(ZELTO_POSIX_ONLY_test_settingskey
)
