# Build settings for signed updates and signed binaries (all empty by default: nothing is
# checked or signed, and the launcher behaves as without them).

# The publisher's Ed25519 public key that the launcher checks the manifest's signature with:
# base64 of its 32 raw bytes, as `zorvik-publish keygen` prints it.
set(ZORVIK_MANIFEST_KEY "" CACHE STRING "publisher's Ed25519 public key (base64 of 32 bytes); empty: manifests are not checked")
if(ZORVIK_MANIFEST_KEY AND NOT ZORVIK_MANIFEST_KEY MATCHES "^[A-Za-z0-9+/]+=$")
  message(FATAL_ERROR "ZORVIK_MANIFEST_KEY must be base64 of 32 bytes (44 characters ending in '='), as zorvik-publish keygen prints it")
endif()
if(ZORVIK_MANIFEST_KEY)
  string(LENGTH "${ZORVIK_MANIFEST_KEY}" _key_len)
  if(NOT _key_len EQUAL 44)
    message(FATAL_ERROR "ZORVIK_MANIFEST_KEY must be base64 of 32 bytes (44 characters)")
  endif()
endif()

# Authenticode: with a certificate and its key, ZorvikLauncher.exe and zk_net.dll are signed
# (SHA-256) by osslsigncode right after they are linked. The key's passphrase never sits in a
# setting: it is read from a file that only its owner may read.
set(ZORVIK_SIGN_CERT "" CACHE FILEPATH "Authenticode code-signing certificate with its chain (PEM); empty: binaries are not signed")
set(ZORVIK_SIGN_KEY "" CACHE FILEPATH "private key of ZORVIK_SIGN_CERT (PEM)")
set(ZORVIK_SIGN_KEY_PASS_FILE "" CACHE FILEPATH "file holding the key's passphrase, owner-only permissions; empty: the key is not encrypted")
set(ZORVIK_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures; empty: no time stamp")
if(ZORVIK_SIGN_CERT)
  if(NOT ZORVIK_SIGN_KEY)
    message(FATAL_ERROR "ZORVIK_SIGN_CERT is set but ZORVIK_SIGN_KEY is not")
  endif()
  find_program(ZORVIK_OSSLSIGNCODE osslsigncode REQUIRED)
endif()

# Signs a Windows target in place after every link, when a certificate is configured.
function(zorvik_authenticode target)
  if(NOT ZORVIK_SIGN_CERT)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/authenticode-sign.sh $<TARGET_FILE:${target}> ${ZORVIK_SIGN_CERT}
            ${ZORVIK_SIGN_KEY} "${ZORVIK_SIGN_KEY_PASS_FILE}" "${ZORVIK_SIGN_TIMESTAMP_URL}"
    COMMENT "Authenticode signature of $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
