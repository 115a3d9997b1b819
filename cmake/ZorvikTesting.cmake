# zk_add_test(name SOURCES ... [LIBS ...] [FIXTURES ...] [ENV ...] [PROPERTIES ...])
# A GoogleTest program for Windows; ctest runs it under Wine through the cross-compiling
# emulator. Every test program gets:
#   ZK_TEST_PKI       the test PKI folder (Linux path)
#   ZK_TEST_SOURCE    the test's source folder (fixtures kept in the repository)
#   ZK_TEST_WORK      a scratch folder of its own under the build folder
#   ZK_TEST_NGINX     the nginx fixture's folder (its port in "port", files under "www")
#   ZK_RUN_LIMIT      a minute less than ctest's limit: the Wine runner ends a program that
#                     hangs itself, so its output (which test, how far) is still shown
function(zk_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;FIXTURES;ENV;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE gtest gtest_main zk_test_common ${A_LIBS})
  set(work ${CMAKE_BINARY_DIR}/testwork/${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED "wine;${A_FIXTURES}"
    ENVIRONMENT "ZK_TEST_PKI=${ZK_TEST_PKI_DIR};ZK_TEST_SOURCE=${CMAKE_CURRENT_SOURCE_DIR};ZK_TEST_WORK=${work};ZK_TEST_NGINX=${CMAKE_BINARY_DIR}/testwork/_nginx;ZK_RUN_LIMIT=840;${A_ENV}"
    TIMEOUT 900
    ${A_PROPERTIES})
  file(MAKE_DIRECTORY ${work})
endfunction()
