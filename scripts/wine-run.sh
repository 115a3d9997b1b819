#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's prefix; exit code passes through.
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec "$ZK_WINE" "$@"
