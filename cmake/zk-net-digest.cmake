# Writes the SHA-256 of the final zk_net.dll (after any signing step) into a source file of the
# launcher, which loads no other file under that name.
#   cmake -DDLL=<zk_net.dll> -DOUT=<file.cpp> -P zk-net-digest.cmake
file(SHA256 "${DLL}" _digest)
set(_text "// Generated at build time: the SHA-256 of this build's zk_net.dll.\nextern const char kZkNetSha256[] = \"${_digest}\";\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE "${OUT}" "${_text}")
endif()
