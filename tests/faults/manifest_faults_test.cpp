// The launcher's start-up path (manifest GET, interpretation, decision) for manifests that put
// every JSON type into every member, bodies that are not JSON or not UTF-8, and failed
// requests; served by the fault server over HTTPS.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "decision.h"
#include "fault_util.h"
#include "http_get.h"
#include "update_manifest.h"
#include "version_compare.h"

namespace {

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

struct Result {
    int32_t request = -1;
    UpdateManifest m;
    Outcome outcome = Outcome::Error;
};

// What the launcher decides for this body, installed version 1.0.0.0.
Result Start(const std::string& url) {
    Result r;
    const std::string body = HttpGetString(url, r.request);
    r.m = ParseUpdateManifest(body);
    r.outcome = Decide(r.request, r.m, NeedsUpdate(L"1.0.0.0", r.m.LatestVersion));
    return r;
}

Result StartWithBody(const std::string& body) {
    return Start(faults::Url("tls", "/bytes?ct=application/json&hex=" + Hex(body)));
}

const char* kTypes[] = {"null", "true", "false", "0", "7", "-1", "1.5", "2147483648", "\"s\"", "\"\xff\"", "[]", "{}"};

// Expected per type, in kTypes order: D defaults (as for a body that is not JSON), B the base
// manifest, a digit: Code refused with that value (- for -1), or for a text member the text it
// reads as: e empty, t "true", f "false", s "s".
struct Row {
    const char* member;
    const char* expect;
};
const Row kRows[] = {
    {"", "DDDDDDDDDDDD"},  // the whole document
    {"Code", "B1BB7-1DDDDD"},
    {"Data", "DDDDDDDDDDDD"},
    {"LatestVersion", "etfDDDDDseDD"},
    {"UpdateContent", "etfDDDDDseDD"},
    {"DownloadUrl", "etfDDDDDseDD"},
    {"Msg", "BBBBBBBBBBBB"},
};

std::string Document(const std::string& member, const std::string& value) {
    auto v = [&](const char* m, const char* base) { return member == m ? value : std::string(base); };
    if (member.empty()) return value;
    return "{\"Code\":" + v("Code", "0") + ",\"Msg\":" + v("Msg", "\"m\"") + ",\"Data\":" +
           (member == "Data" ? value
                             : "{\"LatestVersion\":" + v("LatestVersion", "\"2.0.0.0\"") +
                                   ",\"UpdateContent\":" + v("UpdateContent", "\"a|b\"") +
                                   ",\"DownloadUrl\":" + v("DownloadUrl", "\"https://h/u.7z\"") + "}") +
           "}";
}

TEST(ManifestFaults, EveryJsonTypeInEveryMember) {
    ASSERT_NE(faults::Port("tls"), 0) << "fault server not running";
    for (const Row& row : kRows) {
        for (size_t t = 0; t < sizeof kTypes / sizeof *kTypes; ++t) {
            const std::string doc = Document(row.member, kTypes[t]);
            SCOPED_TRACE(doc);
            const char e = row.expect[t];
            UpdateManifest want;
            if (e != 'D' && !(e >= '0' && e <= '9') && e != '-') {
                want.LatestVersion = L"2.0.0.0";
                want.UpdateContent = L"a|b";
                want.DownloadUrl = L"https://h/u.7z";
                if (e != 'B') {
                    std::wstring text = e == 'e' ? L"" : e == 't' ? L"true" : e == 'f' ? L"false" : L"s";
                    std::string m = row.member;
                    (m == "LatestVersion" ? want.LatestVersion : m == "UpdateContent" ? want.UpdateContent
                                                                                       : want.DownloadUrl) = text;
                }
            } else if (e != 'D') {
                want.Code = e == '-' ? -1 : e - '0';
            }
            const Result r = Start(faults::Url("tls", "/bytes?ct=application/json&hex=" + Hex(doc)));
            ASSERT_EQ(r.request, 0);
            EXPECT_EQ(r.m.Code, want.Code);
            EXPECT_EQ(r.m.LatestVersion, want.LatestVersion);
            EXPECT_EQ(r.m.UpdateContent, want.UpdateContent);
            EXPECT_EQ(r.m.DownloadUrl, want.DownloadUrl);
            // The decision: refused codes start the client, an unreadable or empty latest version
            // asks for an update, a latest version without numbers counts as 0.0.0.0 (no update).
            Outcome expected = want.Code != 0 ? Outcome::StartRefused
                               : (e == 't' || e == 'f' || e == 's') && std::string(row.member) == "LatestVersion"
                                   ? Outcome::StartUpToDate
                                   : Outcome::Update;
            EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(expected));
        }
    }
}

TEST(ManifestFaults, BodiesThatAreNotJsonOrNotUtf8) {
    const struct {
        const char* name;
        std::string body;
        std::wstring latest, content;
    } cases[] = {
        {"empty", "", L"", L""},
        {"binary", std::string("\x00\xff\xfe\x01", 4), L"", L""},
        {"truncated", "{\"Code\":0,\"Data\":{\"LatestVersion\":\"2.0", L"", L""},
        {"deep nesting", std::string(100000, '['), L"", L""},
        {"UTF-8 BOM", "\xef\xbb\xbf{\"Code\":0}", L"", L""},
        {"overlong and surrogate text", "{\"Data\":{\"LatestVersion\":\"\xc0\xae\",\"UpdateContent\":\"\xed\xa0\x80\"}}",
         L"", L""},
        {"one member bad, the other fine",
         "{\"Data\":{\"LatestVersion\":\"2.0.0.0\xff\",\"UpdateContent\":\"\xe6\x9b\xb4\xe6\x96\xb0|ok\"}}", L"",
         L"\x66f4\x65b0|ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = StartWithBody(c.body);
        ASSERT_EQ(r.request, 0);
        EXPECT_EQ(r.m.Code, 0);
        EXPECT_EQ(r.m.LatestVersion, c.latest);
        EXPECT_EQ(r.m.UpdateContent, c.content);
        EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(Outcome::Update));
    }
}

TEST(ManifestFaults, FailedRequestsShowTheError) {
    const std::string urls[] = {
        faults::Url("refused", "/update/client/win/update.json"),
        faults::Url("rst_hello", "/update/client/win/update.json"),
        faults::Url("tls", "/fin_head"),
        faults::Url("tls", "/cut_body?how=rst"),
        faults::Url("tls", "/nothing-here"),
    };
    const int32_t codes[] = {999, 999, 999, 991, 404};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(urls[i]);
        const Result r = Start(urls[i]);
        EXPECT_EQ(r.request, codes[i]);
        EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(Outcome::Error));
    }
}

}  // namespace
