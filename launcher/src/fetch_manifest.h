#pragma once
// The manifest request of the start-up: fetch, check when the build holds a key, interpret.
#include <cstdint>
#include <string>

#include "update_manifest.h"

// Returns the request result and fills manifest (left at its defaults unless the result is 0).
// key empty: one GET of url, interpreted by ParseUpdateManifest, exactly as without signing.
// key set (base64 of the publisher's Ed25519 public key): url + ".sig" is fetched as well; a
// failed fetch of it, a signature that is malformed or does not verify, or a manifest with
// Code 0 that lacks Size or Sha256 ends as a failed request (non-zero result, no debug line).
int32_t FetchUpdateManifest(const std::string& url, const std::string& key, UpdateManifest& manifest);
