#!/bin/sh
# Builds the windows.h-free parts of the toolkit (and of the base library they use) with the
# Linux compiler and runs the check.
# Usage: native_check.sh <toolkit dir> <skin dir> <skin.zip> <out dir> <base dir> <source>...
# The sources are the native list's toolkit and base parts (cmake/ZorvikNativeSources.cmake).
set -eu
tk=$1 skin=$2 zip=$3 out=$4 base=$5
shift 5
cxx=$(command -v clang++ || command -v g++ || command -v c++)
# The sources stay in "$@", one word each, so that a path with a space survives.
set -- "$@" "$(dirname "$0")/native_check.cpp"
# The zip reader needs zlib's header; without it the rest is still checked.
if printf '#include <zlib.h>\n' | "$cxx" -x c++ -E - >/dev/null 2>&1; then
  set -- "$@" "$tk/zip_archive.cpp" -DZK_NATIVE_ZIP -lz
else
  echo "note: no zlib header here, zip reader not built"
fi
mkdir -p "$out"
"$cxx" -std=c++17 -Wall -Wextra -Werror -I"$tk" -I"$base/include" "$@" -o "$out/ui_native_check"
exec "$out/ui_native_check" "$skin" "$zip"
