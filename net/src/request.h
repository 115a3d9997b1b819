#pragma once
// Request headers as the caller sets them, and the request head as it goes on the wire.
#include <string>
#include <utility>
#include <vector>

#include "url.h"

namespace zknet {

struct Header {
    std::string name;
    std::string value;
};
using HeaderList = std::vector<Header>;

// Adds a header: earlier ones with a byte-equal name go first, unless the name starts with
// "x-"/"X-" (then both are sent).
void SetHeader(HeaderList* headers, std::string name, std::string value);

bool HasHeader(const HeaderList& headers, const std::string& name);  // name compared without case

// Name: HTTP token characters; value: tab, space and visible ASCII. On failure *bad names it.
bool ValidateHeaders(const HeaderList& headers, std::string* bad);

extern const char kUserAgent[];
// A character allowed in an HTTP token (a header name, a method).
bool IsTokenChar(unsigned char c);

// The complete head of a GET for url: request line, Host, User-Agent, Accept, the caller's
// headers, accept-encoding (unless accept-encoding or range is set), Authorization from the
// URL's user information (unless one is set), empty line.
std::string BuildRequestHead(const Url& url, const HeaderList& headers);

// Same head with secrets masked, for the log.
std::string MaskHeadForLog(const std::string& head);

std::string Base64(const std::string& data);

}  // namespace zknet
