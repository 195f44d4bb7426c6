#!/bin/bash
# The settings a program writes outlive it: once the Wine server has stored the
# registry, another program (reg) reads the values back, and the user's
# registry file on disk holds them.
#   test_registry_readback.sh SETSETTINGS_EXE
set -u
wine "$1" || { echo "FAIL: the program could not write its settings"; exit 1; }
wineserver -w
out=$(wine reg query 'HKCU\Software\Quillon\Veltrane\Config' 2>&1 | tr -d '\r')
echo "$out"
today=$(date +%-m/%-d/%Y)  # Wine's English (United States) short date
status=0
grep -Eq '^\s+running\s+REG_SZ\s+yes$' <<<"$out" || { echo "FAIL: running is not yes"; status=1; }
grep -Eq "^\s+lastdate\s+REG_SZ\s+${today}$" <<<"$out" || { echo "FAIL: lastdate is not $today"; status=1; }
grep -q '^"running"="yes"$' "$WINEPREFIX/user.reg" || { echo "FAIL: user.reg lacks running"; status=1; }
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
