#!/usr/bin/env bash
# Every tracked shell script stays shellcheck-clean: the *.sh files and the files whose first
# line starts a shell (settings in .shellcheckrc: sourced files are followed). Outside a git
# checkout, every such file below the top folder but build/.
# Usage (from the top folder): tests/shellcheck.sh PATH_OF_SHELLCHECK
set -euo pipefail
shellcheck="$1"
list() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z
  else
    find . -path ./build -prune -o -path ./.git -prune -o -type f -print0
  fi
}
scripts=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue  # deleted, not yet committed
  case "$f" in
    *.sh) scripts+=("$f"); continue ;;
  esac
  first=""
  IFS= read -r first <"$f" 2>/dev/null || true
  if [[ $first =~ ^#!.*(/|env[[:space:]]+)(ba)?sh([[:space:]]|$) ]]; then scripts+=("$f"); fi
done < <(list)
if [ ${#scripts[@]} -eq 0 ]; then
  echo "no shell scripts found: is this the top folder?" >&2
  exit 1
fi
exec "$shellcheck" "${scripts[@]}"
