/*
 * Checks that bad arguments to the library's C interface give ZK_ERR_ARGUMENT, and that a refused
 * zk_http_get leaves its output parameters alone.
 */
#include <gtest/gtest.h>

#include "zk_net.h"

TEST(ZkNetArguments, NullUrlOrNegativeCountIsArgumentError) {
    // Marker values, compared afterwards and never dereferenced.
    uint8_t* body = reinterpret_cast<uint8_t*>(0x1234);
    size_t len = 77;
    EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_get(nullptr, nullptr, 0, &body, &len));
    EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_get("https://127.0.0.1:1/", nullptr, -1, &body, &len));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(0x1234), body);
    EXPECT_EQ(77u, len);
    EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_download(nullptr, "x", nullptr, nullptr));
    EXPECT_EQ(ZK_ERR_ARGUMENT, zk_http_download("https://127.0.0.1:1/", nullptr, nullptr, nullptr));
    zk_free_buffer(nullptr);
}
