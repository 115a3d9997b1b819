# The publisher's tool, built natively (it runs on the Linux side of the tests) beside the
# Windows build: ZORVIK_PUBLISH_TOOL is its path, target zorvik_publish_native builds it.
include(ExternalProject)
set(ZORVIK_PUBLISH_TOOL ${CMAKE_BINARY_DIR}/publish-native/zorvik-publish)
if(NOT TARGET zorvik_publish_native)
  ExternalProject_Add(zorvik_publish_native
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/publish
    BINARY_DIR ${CMAKE_BINARY_DIR}/publish-native
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DZORVIK_DEPS=${ZORVIK_DEPS} -DZORVIK_PUBLISH_TESTS=${ZORVIK_TESTS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ZORVIK_PUBLISH_TOOL} ${CMAKE_BINARY_DIR}/publish-native/chunks_native_test)
endif()
