#include "range_probe.h"

namespace {

struct Probe {
    uint64_t size;
    zk_download_result* res;
};

// Before the first body byte: only a 206 of a resource of exactly this length that names its
// version will do.
int32_t ZK_NET_CALL OnProbe(void* context, uint64_t, uint64_t) {
    const auto* p = static_cast<const Probe*>(context);
    return p->res->status == 206 && p->res->range_length == p->size && p->res->validator[0] != '\0' ? 0 : 1;
}

}  // namespace

bool ProbeRanges(const std::string& url, const std::string& file, uint64_t size, uint64_t offset,
                 zk_download_result* res) {
    *res = zk_download_result{};
    res->struct_size = sizeof *res;
    Probe probe{size, res};
    zk_download_options opt{};
    opt.struct_size = sizeof opt;
    opt.flags = ZK_DL_RANGE;
    opt.offset = offset;
    opt.max_size = size;
    opt.context = &probe;
    opt.progress = &OnProbe;
    const int32_t rc = zk_http_download_ex(url.c_str(), file.c_str(), &opt, res);
    return rc == ZK_OK && (res->flags & ZK_DLR_COMPLETE) && res->status == 206;
}
