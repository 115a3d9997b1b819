# Built-in trusted roots: the public set from the system bundle (Debian's ca-certificates),
# plus, in test and demo builds only, the one root named by ZK_NET_TEST_ROOT. Generated at
# build time into a source file of zk_net_core.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(ZK_NET_ROOT_BUNDLE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH
    "PEM bundle of the public roots that zk_net trusts")
if(NOT EXISTS ${ZK_NET_ROOT_BUNDLE})
  message(FATAL_ERROR "root bundle ${ZK_NET_ROOT_BUNDLE} is missing (package ca-certificates)")
endif()
set(_zk_root_inputs ${ZK_NET_ROOT_BUNDLE})
if(ZK_NET_TEST_ROOT)
  list(APPEND _zk_root_inputs ${ZK_NET_TEST_ROOT})
endif()
set(_zk_roots_cpp ${CMAKE_CURRENT_BINARY_DIR}/roots_generated.cpp)
add_custom_command(
  OUTPUT ${_zk_roots_cpp}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gen_roots.py ${_zk_roots_cpp} ${_zk_root_inputs}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gen_roots.py ${_zk_root_inputs}
  COMMENT "Embedding trusted roots"
  VERBATIM)
target_sources(zk_net_core PRIVATE ${_zk_roots_cpp})
