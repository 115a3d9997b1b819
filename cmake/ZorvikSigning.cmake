# Build settings for signed updates and signed binaries (all empty by default: nothing is
# checked or signed, and the launcher behaves as without them).

# The publisher's Ed25519 public keys that the launcher checks the manifest's signature with:
# base64 of 32 raw bytes each, as `zorvik-publish keygen` prints them. The backup key is kept
# offline; a manifest it signs may retire the current key for good.
set(ZORVIK_MANIFEST_KEY "" CACHE STRING "publisher's Ed25519 public key (base64 of 32 bytes); empty: manifests are not checked")
set(ZORVIK_MANIFEST_BACKUP_KEY "" CACHE STRING "publisher's backup Ed25519 public key (base64 of 32 bytes), kept offline")
set(ZORVIK_MANIFEST_TARGET "zorvik/win/live" CACHE STRING "Data.Target a signed manifest must name (product/platform/channel)")
foreach(_setting ZORVIK_MANIFEST_KEY ZORVIK_MANIFEST_BACKUP_KEY)
  string(LENGTH "${${_setting}}" _key_len)
  if(${_setting} AND (NOT ${_setting} MATCHES "^[A-Za-z0-9+/]+=$" OR NOT _key_len EQUAL 44))
    message(FATAL_ERROR "${_setting} must be base64 of 32 bytes (44 characters ending in '='), as zorvik-publish keygen prints it")
  endif()
endforeach()
if(ZORVIK_MANIFEST_BACKUP_KEY AND NOT ZORVIK_MANIFEST_KEY)
  message(FATAL_ERROR "ZORVIK_MANIFEST_BACKUP_KEY is set but ZORVIK_MANIFEST_KEY is not")
endif()
if(ZORVIK_MANIFEST_KEY AND ZORVIK_MANIFEST_KEY STREQUAL ZORVIK_MANIFEST_BACKUP_KEY)
  message(FATAL_ERROR "ZORVIK_MANIFEST_BACKUP_KEY must be another key than ZORVIK_MANIFEST_KEY")
endif()
if(NOT ZORVIK_MANIFEST_TARGET MATCHES "^[!-~]+$")
  message(FATAL_ERROR "ZORVIK_MANIFEST_TARGET must be printable ASCII without spaces, e.g. zorvik/win/live")
endif()

# The floor of Data.Sequence that this launcher build believes, even on a fresh installation:
# `zorvik-publish status --dir <published folder>` prints the value for a new build (the
# published sequence), so a build never accepts manifests older than the one it was made after.
set(ZORVIK_MIN_SEQUENCE 0 CACHE STRING "lowest Data.Sequence this launcher believes (0: none); zorvik-publish status prints it")
if(NOT ZORVIK_MIN_SEQUENCE MATCHES "^(0|[1-9][0-9]*)$" OR ZORVIK_MIN_SEQUENCE GREATER 18446744073709551615)
  message(FATAL_ERROR "ZORVIK_MIN_SEQUENCE must be a whole number (the Sequence zorvik-publish status prints)")
endif()

# The release preset is the build that ships: it trusts the public roots alone, and its
# launcher requires Expires and Target of a signed manifest.
option(ZORVIK_RELEASE "the shipped build (preset release): public roots only, stricter manifests" OFF)
if(ZORVIK_RELEASE AND ZK_NET_TEST_ROOT)
  message(FATAL_ERROR "ZK_NET_TEST_ROOT is set for a release build: a launcher that trusts a test root "
                      "(${ZK_NET_TEST_ROOT}) must never ship. Use the test or demo preset for that root.")
endif()
if(ZORVIK_RELEASE)
  set(ZORVIK_RELEASE_BUILD 1)
else()
  set(ZORVIK_RELEASE_BUILD 0)
endif()

# A build that trusts the public roots alone is one that can ship: without a publisher key its
# launcher would install whatever the update server says. It needs a key, or this opt-out.
option(ZORVIK_ALLOW_UNSIGNED_RELEASE "build a shippable launcher WITHOUT a publisher key (unsafe: any server can install code)" OFF)
if(NOT ZK_NET_TEST_ROOT AND NOT ZORVIK_MANIFEST_KEY)
  if(ZORVIK_ALLOW_UNSIGNED_RELEASE)
    message(WARNING "ZORVIK_ALLOW_UNSIGNED_RELEASE=ON: this launcher checks no publisher signature; do not ship it")
  else()
    message(FATAL_ERROR "a release build needs the publisher's key: -DZORVIK_MANIFEST_KEY=<zorvik-publish keygen's "
                        "output> (and -DZORVIK_MANIFEST_BACKUP_KEY=<the backup's>), or -DZORVIK_ALLOW_UNSIGNED_RELEASE=ON "
                        "to build one that installs whatever the update server sends")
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
