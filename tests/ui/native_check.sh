#!/bin/sh
# Builds the windows.h-free parts of the toolkit (and of the base library they use) with the
# Linux compiler and runs the check.
# Usage: native_check.sh <toolkit dir> <skin dir> <skin.zip> <out dir> <base dir> <source>...
# The sources are the native list's toolkit and base parts (cmake/ZorvikNativeSources.cmake).
set -eu
tk=$1 skin=$2 zip=$3 out=$4 base=$5
shift 5
cxx=$(command -v clang++ || command -v g++ || command -v c++)
srcs="$*"
libs=""
# The zip reader needs zlib's header; without it the rest is still checked.
if printf '#include <zlib.h>\n' | "$cxx" -x c++ -E - >/dev/null 2>&1; then
  srcs="$srcs $tk/zip_archive.cpp"
  libs="-lz -DZK_NATIVE_ZIP"
else
  echo "note: no zlib header here, zip reader not built"
fi
mkdir -p "$out"
"$cxx" -std=c++17 -Wall -Wextra -Werror -I"$tk" -I"$base/include" $srcs "$(dirname "$0")/native_check.cpp" $libs -o "$out/ui_native_check"
exec "$out/ui_native_check" "$skin" "$zip"
