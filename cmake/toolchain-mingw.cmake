# The test and demo presets: the architecture named by ZORVIK_ARCH (scripts/wine-env.sh picks the
# one this machine's Wine runs), i686, the shipped program, when it is not set.
set(ZORVIK_ARCH "$ENV{ZORVIK_ARCH}")
if(NOT ZORVIK_ARCH)
  set(ZORVIK_ARCH i686)
endif()
if(NOT ZORVIK_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "ZORVIK_ARCH is i686 or x86_64, not ${ZORVIK_ARCH}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-${ZORVIK_ARCH}-mingw.cmake)
