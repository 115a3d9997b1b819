#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's prefix; exit code passes through.
# The program's output goes through a file, never straight into the caller's pipe: Wine starts
# helper processes (the desktop's explorer.exe among them) that inherit the program's standard
# handles and outlive it, and a pipe they hold open would keep ctest waiting for ever.
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
out=$(mktemp "${TMPDIR:-/tmp}/zk-wine-out.XXXXXX")
trap 'rm -f "$out"' EXIT
"$ZK_WINE" "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
exit $rc
