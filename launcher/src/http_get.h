#pragma once
#include <cstdint>
#include <string>

// One blocking GET through zk_net, without request headers. The URL is in the ANSI code page.
// result receives the library's result code unchanged; the body is filled only when it is 0.
// max_body (0: none) caps the body, decoded size included: a longer one is ZK_ERR_BODY.
std::string HttpGetString(const std::string& url, int32_t& result, uint64_t max_body = 0);
