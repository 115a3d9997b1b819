#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's prefix; exit code passes through.
# The program's output goes through a file, never straight into the caller's pipe: Wine starts
# helper processes (the desktop's explorer.exe among them) that inherit the program's standard
# handles and outlive it, and a pipe they hold open would keep ctest waiting for ever.
# ZK_RUN_LIMIT (seconds, optional): the program is ended after that long and its output so far
# is still shown; set below ctest's own time-out, whose kill would lose the output.
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
out=$(mktemp "${TMPDIR:-/tmp}/zk-wine-out.XXXXXX")
trap 'rm -f "$out"' EXIT
limit=()
[ -n "${ZK_RUN_LIMIT:-}" ] && limit=(timeout -k 10 "$ZK_RUN_LIMIT")
"${limit[@]}" "$ZK_WINE" "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
if [ -n "${ZK_RUN_LIMIT:-}" ] && { [ $rc -eq 124 ] || [ $rc -eq 137 ]; }; then
  echo "[wine-run] $1 had not ended after $ZK_RUN_LIMIT s: ended"
elif [ $rc -ne 0 ]; then
  echo "[wine-run] $1 ended with exit code $rc"  # said even when the program printed nothing
fi
exit $rc
