// Interpretation of update.json bodies.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debug_listener.h"
#include "update_manifest.h"

namespace {

// ParseUpdateManifest is expected to write this debug line when it could read the body and its
// Code came out as 0. A refused manifest and an unreadable body both leave it out.
const char kSuccess[] = "[Zorvik] Get Update Url Config Success";

// One row of the table: a response body, the fields it must produce and the debug lines it must
// cause. An unreadable body yields code 0 and empty texts, the same as an accepted "{}", so
// success_line is what tells those two apart.
struct ManifestCase {
    const char* name;
    // A std::string and not a char pointer, because the zero_byte row has a NUL inside its text.
    // Its length is given as 12, which counts the NUL and the three characters after it.
    std::string body;
    int32_t code;
    std::wstring latest, content, url;
    bool success_line;
    // The default of nullptr lets the rows that cause no conversion line leave it out.
    const char* conversion_line = nullptr;  // a diagnostic line of the text conversion
};

// Numbers for Code are cut toward zero before they are judged: 2.9 becomes 2 and refuses, while
// -0.5 becomes 0, so Data is read and LatestVersion is filled. A boolean counts as 0 or 1, so true
// refuses. A value outside int32_t, such as 4294967296, makes the whole body unreadable and is not
// wrapped round to 0, which would accept it. One value of an unusable type drops the good members
// beside it too, as version_number does with its DownloadUrl.
const ManifestCase kCases[] = {
    {"full", R"({"Code":0,"Msg":"ok","Data":{"LatestVersion":"1.0.3.12",)"
             R"("UpdateContent":"Fixes|\u4e0b\u8f7d|","DownloadUrl":"https://h/p/u.7z?x=1"}})",
     0, L"1.0.3.12", L"Fixes|\u4E0B\u8F7D|", L"https://h/p/u.7z?x=1", true},
    {"raw_utf8_and_pair", "{\"Code\":0,\"Data\":{\"UpdateContent\":\"\xE4\xB8\x8B \\ud83d\\ude00\"}}",
     0, L"", L"\u4E0B \xD83D\xDE00", L"", true},
    {"comments", "// server\n{ /* c */ \"Code\": 0, \"Data\": {\"LatestVersion\": \"2.0.0.0\"} }",
     0, L"2.0.0.0", L"", L"", true},
    {"only_code", R"({"Code":0})", 0, L"", L"", L"", true},
    {"empty_object", "{}", 0, L"", L"", L"", true},
    {"null_root", "null", 0, L"", L"", L"", true},
    {"null_members", R"({"Code":null,"Data":{"LatestVersion":null}})", 0, L"", L"", L"", true},
    {"refused_with_newer_data",
     R"({"Code":7,"Msg":"maintenance","Data":{"LatestVersion":"99.0.0.0","DownloadUrl":"https://x"}})",
     7, L"", L"", L"", false},
    {"refused_ignores_bad_data", R"({"Code":-3,"Data":[1,2]})", -3, L"", L"", L"", false},
    {"booleans", R"({"Code":false,"Data":{"LatestVersion":true,"UpdateContent":false}})", 0,
     L"true", L"false", L"", true},
    {"code_true", R"({"Code":true,"Data":{"LatestVersion":"9.0.0.0"}})", 1, L"", L"", L"", false},
    {"code_fraction", R"({"Code":2.9})", 2, L"", L"", L"", false},
    {"code_small_fraction", R"({"Code":-0.5,"Data":{"LatestVersion":"1.0.0.1"}})", 0, L"1.0.0.1",
     L"", L"", true},
    {"names_are_case_sensitive", R"({"code":5,"data":{"LatestVersion":"1"}})", 0, L"", L"", L"",
     true},
    {"invalid_utf8_in_one_member",
     "{\"Code\":0,\"Data\":{\"LatestVersion\":\"1.0.0.1\",\"UpdateContent\":\"bad \x80 text\","
     "\"DownloadUrl\":\"https://u/a.7z\"}}",
     0, L"1.0.0.1", L"", L"https://u/a.7z", true, "[Zorvik] bad conversion"},
    // Not JSON: the defaults, silently.
    {"empty_body", "", 0, L"", L"", L"", false},
    {"html", "<html><body>502 Bad Gateway</body></html>", 0, L"", L"", L"", false},
    {"truncated", R"({"Code":0,"Data":{"LatestVersion":"1.0)", 0, L"", L"", L"", false},
    {"zero_byte", std::string("{\"Code\":\0 0}", 12), 0, L"", L"", L"", false},
    {"deep_nesting", std::string(100000, '['), 0, L"", L"", L"", false},
    // Types a manifest never uses count as not JSON.
    {"array_root", R"([{"Code":0}])", 0, L"", L"", L"", false},
    {"string_root", R"("Code")", 0, L"", L"", L"", false},
    {"number_root", "5", 0, L"", L"", L"", false},
    {"code_string", R"({"Code":"7"})", 0, L"", L"", L"", false},
    {"code_array", R"({"Code":[7]})", 0, L"", L"", L"", false},
    {"code_object", R"({"Code":{}})", 0, L"", L"", L"", false},
    {"code_too_big", R"({"Code":4294967296})", 0, L"", L"", L"", false},
    {"code_too_small", R"({"Code":-2147483649})", 0, L"", L"", L"", false},
    {"code_huge_real", R"({"Code":1e300})", 0, L"", L"", L"", false},
    {"data_array", R"({"Code":0,"Data":[{"LatestVersion":"2.0.0.0"}]})", 0, L"", L"", L"", false},
    {"data_string", R"({"Code":0,"Data":"2.0.0.0"})", 0, L"", L"", L"", false},
    {"version_number", R"({"Code":0,"Data":{"LatestVersion":2.5,"DownloadUrl":"https://u"}})", 0,
     L"", L"", L"", false},
    {"url_object", R"({"Code":0,"Data":{"LatestVersion":"2.0.0.0","DownloadUrl":{"a":1}}})", 0, L"",
     L"", L"", false},
    {"content_array", R"({"Code":0,"Data":{"UpdateContent":["a","b"]}})", 0, L"", L"", L"", false},
};

// Runs each body through the parser while the debug output is captured, then compares the lines as
// well as the fields. A body that is wrongly accepted or rejected shows up in the lines even where
// the fields would be the same.
TEST(ParseUpdateManifest, Table) {
    // One listener serves the whole table, and OwnLinesDuring delimits what belongs to each row.
    // Nothing can be said about the lines if it did not start, hence the assertion before the
    // loop.
    zktest::DebugListener listener;
    ASSERT_TRUE(listener.ok());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        UpdateManifest m;
        // The lambda stores the result in m, so that fields and lines come from one and the same
        // call.
        const auto lines = listener.OwnLinesDuring([&] { m = ParseUpdateManifest(c.body); });
        // The whole list is compared, so an extra line fails a row just as a lacking one does.
        // Order counts: the conversion line comes while members are read, before the success line.
        // The invalid_utf8_in_one_member row expects both, because a text that cannot be converted
        // becomes empty without spoiling the rest.
        std::vector<std::string> expected;
        if (c.conversion_line) expected.push_back(c.conversion_line);
        if (c.success_line) expected.push_back(kSuccess);
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(m.Code, c.code);
        EXPECT_EQ(m.LatestVersion, c.latest);
        EXPECT_EQ(m.UpdateContent, c.content);
        EXPECT_EQ(m.DownloadUrl, c.url);
    }
}

// The archive's length and digest: optional, strict when present.
TEST(ParseUpdateManifest, ArchiveSizeAndDigest) {
    // 64 hex digits, of which the second half of the first 32 is in capitals, to show that case is
    // folded. The bad digests are cut from it: substr(1) leaves 63 digits, and adding "g" restores
    // the length of 64 with one character that is not hex.
    const std::string hex = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // The members are pasted in after DownloadUrl, so a text that is not empty must begin with its
    // own comma. An empty one still gives valid JSON.
    auto body = [](const std::string& members) {
        return R"({"Code":0,"Data":{"LatestVersion":"1.0.0.1","DownloadUrl":"https://u/a.7z")" + members + "}}";
    };
    struct Case {
        const char* name;
        std::string body;
        bool read;  // Data was read (otherwise: the defaults, as for a body that is not JSON)
        // Optional, because a size of 0 is a value and differs from no size: "Size":0 must give 0,
        // while null or absence must give nullopt.
        std::optional<uint64_t> size;
        // Here absence is the empty string, since a digest that is present has 64 digits.
        std::string sha;
    } cases[] = {
        {"absent", body(""), true, std::nullopt, ""},
        {"null", body(R"(,"Size":null,"Sha256":null)"), true, std::nullopt, ""},
        {"both, digest folded to lowercase", body(R"(,"Size":12345,"Sha256":")" + hex + "\""), true, 12345, lower},
        {"zero", body(R"(,"Size":0)"), true, 0, ""},
        {"largest", body(R"(,"Size":18446744073709551615)"), true, UINT64_MAX, ""},
        {"beyond 32 bits", body(R"(,"Size":6000000000)"), true, 6000000000ull, ""},
        {"negative size", body(R"(,"Size":-1)"), false, std::nullopt, ""},
        {"fractional size", body(R"(,"Size":10.5)"), false, std::nullopt, ""},
        {"real size", body(R"(,"Size":10.0)"), false, std::nullopt, ""},
        {"size as text", body(R"(,"Size":"10")"), false, std::nullopt, ""},
        {"size as boolean", body(R"(,"Size":true)"), false, std::nullopt, ""},
        {"digest too short", body(R"(,"Sha256":")" + hex.substr(1) + "\""), false, std::nullopt, ""},
        {"digest not hex", body(R"(,"Sha256":")" + hex.substr(1) + "g\""), false, std::nullopt, ""},
        {"digest as number", body(R"(,"Sha256":5)"), false, std::nullopt, ""},
    };
    // LatestVersion is good in every row, so finding it empty proves that a single bad Size or
    // Sha256 discards the whole manifest and not just that member.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateManifest m;
        // InterpretUpdateManifest reports through its result whether Data was read, and fills m.
        // Unlike the table above, this needs no debug lines to tell defaults from an accepted
        // manifest.
        EXPECT_EQ(InterpretUpdateManifest(c.body, m), c.read);
        EXPECT_EQ(m.LatestVersion, c.read ? L"1.0.0.1" : L"");
        EXPECT_EQ(m.Size, c.size);
        EXPECT_EQ(m.Sha256, c.sha);
    }
    // A refused manifest ignores Data, whatever it holds.
    UpdateManifest m;
    // Both members here would make a manifest with Code 0 unreadable. Code coming back as 3, and
    // not as the default 0, shows that they were not looked at.
    EXPECT_FALSE(InterpretUpdateManifest(R"({"Code":3,"Data":{"Size":"x","Sha256":1}})", m));
    EXPECT_EQ(m.Code, 3);
}

// The signed build's file list and the archives of changed files: optional, strict when present.
TEST(ParseUpdateManifest, SignedBuildMembers) {
    // Any 64 hex digits will do, as only the form of the digest is checked when a manifest is
    // read.
    const std::string h(64, 'a');
    // This object has no From, which lets the "delta without From" row use it as a faulty entry of
    // Deltas.
    const std::string file = R"({"Url":"https://u/f.json","Size":10,"Sha256":")" + h + R"("})";
    const std::string delta = R"({"From":"1.0.0.0","Url":"https://u/d.7z","Size":7,"Sha256":")" + h + R"("})";
    auto body = [](const std::string& members) {
        return R"({"Code":0,"Data":{"LatestVersion":"1.0.0.1","DownloadUrl":"https://u/a.7z")" + members + "}}";
    };
    // Expected values are just the presence of the file list and the number of deltas. An empty
    // array and an absent one both give 0 deltas, and both are accepted.
    const struct {
        const char* name;
        std::string body;
        bool read;
        bool files;
        size_t deltas;
    } cases[] = {
        {"absent", body(""), true, false, 0},
        {"null", body(R"(,"Files":null,"Deltas":null)"), true, false, 0},
        {"both", body(",\"Files\":" + file + ",\"Deltas\":[" + delta + "," + delta + "]"), true, true, 2},
        {"no deltas", body(",\"Files\":" + file + ",\"Deltas\":[]"), true, true, 0},
        {"file list without digest", body(R"(,"Files":{"Url":"https://u/f.json","Size":10})"), false, false, 0},
        {"file list as text", body(R"(,"Files":"https://u/f.json")"), false, false, 0},
        {"deltas not an array", body(",\"Deltas\":" + delta), false, false, 0},
        {"delta without From", body(",\"Deltas\":[" + file + "]"), false, false, 0},
        {"delta of a size as text", body(R"(,"Deltas":[{"From":"1","Url":"https://u/d","Size":"7","Sha256":")" + h + R"("}])"),
         false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateManifest m;
        EXPECT_EQ(InterpretUpdateManifest(c.body, m), c.read);
        EXPECT_EQ(m.Files.has_value(), c.files);
        EXPECT_EQ(m.Deltas.size(), c.deltas);
        // The rows that expect a file list share one object, so fixed values fit them all.
        if (c.files) {
            EXPECT_EQ(m.Files->Url, L"https://u/f.json");
            EXPECT_EQ(m.Files->Size, 10u);
        }
        // Both entries are the same text, so the first stands for the second. From belongs to the
        // delta itself, while its size is kept under Archive.
        if (c.deltas) {
            EXPECT_EQ(m.Deltas[0].From, L"1.0.0.0");
            EXPECT_EQ(m.Deltas[0].Archive.Size, 7u);
        }
    }
}

// Mirrors: optional; an array of https base URLs, kept ending with "/"; anything else is a bad
// member (the manifest is not read).
TEST(ParseUpdateManifest, Mirrors) {
    auto body = [](const std::string& members) {
        return R"({"Code":0,"Data":{"LatestVersion":"1.0.0.1","DownloadUrl":"https://u/a.7z")" + members + "}}";
    };
    const struct {
        const char* name;
        std::string members;
        bool read;
        std::vector<std::wstring> mirrors;
    } cases[] = {
        {"absent", "", true, {}},
        {"null", R"(,"Mirrors":null)", true, {}},
        {"empty", R"(,"Mirrors":[])", true, {}},
        {"two", R"(,"Mirrors":["https://m1.example/pub/","HTTPS://m2.example:8443/a/b"])", true,
         {L"https://m1.example/pub/", L"HTTPS://m2.example:8443/a/b/"}},
        {"host only", R"(,"Mirrors":["https://m.example"])", true, {L"https://m.example/"}},
        {"plain http", R"(,"Mirrors":["http://m.example/pub/"])", false, {}},
        {"no host", R"(,"Mirrors":["https:///pub/"])", false, {}},
        {"user name", R"(,"Mirrors":["https://u:p@m.example/"])", false, {}},
        {"query", R"(,"Mirrors":["https://m.example/pub/?x=1"])", false, {}},
        {"white space", R"(,"Mirrors":["https://m.example/a b/"])", false, {}},
        {"not a string", R"(,"Mirrors":["https://m.example/",7])", false, {}},
        {"not an array", R"(,"Mirrors":"https://m.example/")", false, {}},
        {"relative", R"(,"Mirrors":["/pub/"])", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateManifest m;
        EXPECT_EQ(InterpretUpdateManifest(body(c.members), m), c.read);
        EXPECT_TRUE(m.Mirrors == c.mirrors);
    }
}

// What the publisher's tool checks is what the launcher read: digests in lower case whatever
// their case, and of a member given twice the last one.
TEST(ParseUpdateManifest, SignedBuildMembersAsRead) {
    const std::string upper(64, 'A'), lower(64, 'a');
    UpdateManifest m;
    ASSERT_TRUE(InterpretUpdateManifest(
        R"({"Code":0,"Data":{"Files":{"Url":"https://u/f.json","Size":1,"Sha256":"0","Size":10,"Sha256":")" + upper +
            R"("},"Deltas":[{"From":"1.0.0.0","Url":"https://u/d.7z","Size":7,"Sha256":")" + upper + R"("}]}})",
        m));
    ASSERT_TRUE(m.Files.has_value());
    EXPECT_EQ(m.Files->Size, 10u);
    EXPECT_EQ(m.Files->Sha256, lower);
    ASSERT_EQ(m.Deltas.size(), 1u);
    EXPECT_EQ(m.Deltas[0].Archive.Sha256, lower);
    EXPECT_EQ(m.Deltas[0].Archive.Url, L"https://u/d.7z");
}

// Freshness members: Expires in exactly one UTC form, the others of their one JSON type; read
// whatever Code is, so that a signed refusal carries them too.
TEST(UpdateManifest, FreshnessMembers) {
    // Seconds count from 1970-01-01 UTC. The leap day row ends one second before 1709251200, the
    // start of March 1, 2024. The rejected rows each break one thing: a day, month, hour or second
    // out of range, a small z, a numeric offset, a space for the T, or a month of one digit.
    const struct {
        const char* text;
        bool ok;
        int64_t seconds;
    } times[] = {
        {"2027-01-31T00:00:00Z", true, 1801353600},
        {"1970-01-01T00:00:00Z", true, 0},
        {"2024-02-29T23:59:59Z", true, 1709251199},  // leap day
        {"2100-03-01T12:00:00Z", true, 4107585600},  // 2100 is no leap year: March follows February 28
        {"9999-12-31T23:59:59Z", true, 253402300799},
        {"2023-02-29T00:00:00Z", false, 0},
        {"2100-02-29T00:00:00Z", false, 0},
        {"2027-13-01T00:00:00Z", false, 0},
        {"2027-01-31T24:00:00Z", false, 0},
        {"2027-01-31T00:00:60Z", false, 0},
        {"2027-01-31T00:00:00z", false, 0},
        {"2027-01-31T00:00:00+00:00", false, 0},
        {"2027-01-31 00:00:00Z", false, 0},
        {"2027-1-31T00:00:00Z", false, 0},
        {"", false, 0},
    };
    // Each text is tried twice: straight through ParseUtcTime, then as Expires inside a manifest,
    // which must accept and reject the same texts.
    for (const auto& t : times) {
        SCOPED_TRACE(t.text);
        // Starting from -1 proves that the 1970 row really writes its 0.
        int64_t seconds = -1;
        EXPECT_EQ(ParseUtcTime(t.text, seconds), t.ok);
        if (t.ok) {
            EXPECT_EQ(seconds, t.seconds);
        }
        UpdateManifest m;
        InterpretUpdateManifest(std::string(R"({"Code":0,"Data":{"LatestVersion":"1.0.0.1","Expires":")") + t.text +
                                    "\"}}",
                                m);
        // A bad Expires makes the manifest unreadable, so the good LatestVersion beside it is lost
        // too.
        EXPECT_EQ(m.LatestVersion, t.ok ? L"1.0.0.1" : L"");
        EXPECT_EQ(m.Expires.has_value(), t.ok);
    }
    UpdateManifest m;
    // Data is accepted here without LatestVersion or DownloadUrl: no member has to be there for
    // the manifest to be read.
    ASSERT_TRUE(InterpretUpdateManifest(
        R"({"Code":0,"Data":{"Sequence":18446744073709551615,"Target":"zorvik/win/live","RetireKey":"k="}})", m));
    EXPECT_EQ(m.Sequence, UINT64_MAX);
    EXPECT_EQ(m.Target, std::optional<std::string>("zorvik/win/live"));
    EXPECT_EQ(m.RetireKey, std::optional<std::string>("k="));
    for (const char* bad : {R"("Sequence":-1)", R"("Sequence":1.5)", R"("Sequence":"5")", R"("Target":5)",
                            R"("Target":["a"])", R"("RetireKey":true)", R"("Expires":1801353600)"}) {
        SCOPED_TRACE(bad);
        // These members are checked under a refusal as well. That differs from Size and Sha256,
        // which a refusal may hold in any form: with Code 7 and a bad Sequence, even the 7 is
        // dropped.
        for (const char* code : {"0", "7"}) {
            UpdateManifest b;
            InterpretUpdateManifest(std::string(R"({"Code":)") + code + R"(,"Data":{"LatestVersion":"1.0.0.1",)" +
                                        bad + "}}",
                                    b);
            EXPECT_EQ(b.Code, 0);  // the defaults, as for a body that is not JSON
            // Each optional counts as true when it holds a value, so a Sequence of 0 would be
            // caught here as well.
            EXPECT_FALSE(b.Sequence || b.Target || b.RetireKey || b.Expires);
        }
    }
    // The result is false because of Code 7, yet the members are filled in. So false alone does
    // not mean that m holds defaults. The date is long past, which shows that reading a manifest
    // does not compare Expires with the clock.
    UpdateManifest refusal;
    EXPECT_FALSE(InterpretUpdateManifest(R"({"Code":7,"Data":{"Sequence":9,"Expires":"2020-01-01T00:00:00Z"}})", refusal));
    EXPECT_EQ(refusal.Code, 7);
    EXPECT_EQ(refusal.Sequence, 9u);
    EXPECT_EQ(refusal.Expires, 1577836800);
}

}  // namespace
