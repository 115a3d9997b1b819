# The product sources that need no Windows API, built natively on Linux as well: all of them by
# the fuzz targets, the toolkit's and base's by the toolkit's native check (tests/ui). One list,
# so that a file that gains a Windows dependency fails both at once.
set(_zk_root ${CMAKE_CURRENT_LIST_DIR}/..)
set(ZORVIK_NATIVE_BASE_SOURCES ${_zk_root}/base/src/text.cpp ${_zk_root}/base/src/diagnostics.cpp)
set(ZORVIK_NATIVE_TOOLKIT_SOURCES
  ${_zk_root}/ui/toolkit/markup.cpp ${_zk_root}/ui/toolkit/ui_values.cpp ${_zk_root}/ui/toolkit/layout.cpp)
set(ZORVIK_NATIVE_NET_SOURCES
  ${_zk_root}/net/src/url.cpp ${_zk_root}/net/src/url_host.cpp ${_zk_root}/net/src/request.cpp
  ${_zk_root}/net/src/response_head.cpp ${_zk_root}/net/src/buffered_reader.cpp ${_zk_root}/net/src/body.cpp
  ${_zk_root}/net/src/gzip_body.cpp ${_zk_root}/net/src/range.cpp)
set(ZORVIK_NATIVE_CHUNK_SOURCES
  ${_zk_root}/install/src/build/chunks/chunk_list.cpp ${_zk_root}/install/src/build/chunks/gear_chunker.cpp)
set(ZORVIK_NATIVE_LAUNCHER_SOURCES
  ${_zk_root}/launcher/src/version_compare.cpp ${_zk_root}/launcher/src/update_manifest.cpp
  ${_zk_root}/launcher/src/utf8_convert.cpp)
