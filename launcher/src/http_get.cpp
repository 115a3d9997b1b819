#include "http_get.h"

#include <memory>
#include <new>

#include "text_convert.h"
#include "zk_net.h"

namespace {
struct BufferRelease {
    void operator()(uint8_t* p) const { zk_free_buffer(p); }
};
}  // namespace

std::string HttpGetString(const std::string& url, int32_t& result, uint64_t max_body) {
    std::string body;
    const std::string utf8_url = AnsiToUtf8(url.c_str());
    uint8_t* raw = nullptr;
    size_t len = 0;
    zk_get_options options{};
    options.struct_size = sizeof options;
    options.max_body = max_body;
    result = zk_http_get_ex(utf8_url.c_str(), &options, &raw, &len, nullptr);
    if (result != ZK_OK) return body;  // the library hands out no buffer then
    // Released only after the copy exists, on every path.
    std::unique_ptr<uint8_t, BufferRelease> buffer(raw);
    if (!buffer || len == 0) return body;
    try {
        body.assign(reinterpret_cast<const char*>(buffer.get()), len);
    } catch (const std::bad_alloc&) {
        // No room for the copy: the body was not received in full.
        body.clear();
        result = ZK_ERR_BODY;
    }
    return body;
}
