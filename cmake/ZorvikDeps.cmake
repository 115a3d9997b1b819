# Imported targets for the dependencies that scripts/bootstrap.sh builds into ZORVIK_DEPS.
set(_p ${ZORVIK_DEPS}/${CMAKE_SYSTEM_PROCESSOR})

# OpenSSL (static, trimmed)
add_library(zk_openssl INTERFACE)
target_include_directories(zk_openssl SYSTEM INTERFACE ${_p}/openssl/include)
target_link_libraries(zk_openssl INTERFACE ${_p}/openssl/lib/libssl.a ${_p}/openssl/lib/libcrypto.a
  ws2_32 crypt32 advapi32 user32 bcrypt)

# jsoncpp
add_library(zk_jsoncpp INTERFACE)
target_include_directories(zk_jsoncpp SYSTEM INTERFACE ${_p}/include)
target_link_libraries(zk_jsoncpp INTERFACE ${_p}/lib/libjsoncpp.a)

# zlib from Debian's mingw package
find_library(ZK_ZLIB NAMES libz.a z REQUIRED)
find_path(ZK_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(zk_zlib INTERFACE)
target_include_directories(zk_zlib SYSTEM INTERFACE ${ZK_ZLIB_INCLUDE})
target_link_libraries(zk_zlib INTERFACE ${ZK_ZLIB})

# 7-Zip readers: one relocatable object so that their self-registration survives linking.
if(NOT EXISTS ${_p}/7zip/lib/sevenzip.o)
  message(FATAL_ERROR "the 7-Zip readers for ${CMAKE_SYSTEM_PROCESSOR} are missing (${_p}/7zip/lib/sevenzip.o): "
                      "run scripts/bootstrap.sh")
endif()
add_library(zk_sevenzip INTERFACE)
file(GLOB _sz_src LIST_DIRECTORIES true ${ZORVIK_DEPS}/src/7zip-*)
list(SORT _sz_src COMPARE NATURAL)
list(POP_BACK _sz_src _sz_last)
target_include_directories(zk_sevenzip SYSTEM INTERFACE ${_sz_last}/CPP ${_sz_last}/C)
target_link_libraries(zk_sevenzip INTERFACE ${_p}/7zip/lib/sevenzip.o oleaut32 ole32 uuid)

# GoogleTest built from Debian's sources for this target
if(ZORVIK_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
endif()
