// Signed manifests that are stale, meant for another build, signed by a retired key, too large or
// malformed (the signed build's members among them), and the ones that must still pass: one table
// (tests/common/trust_cases.json, also read by the publisher's tool test) through the launcher's
// fetch, trust check and decision, served over HTTPS by the scripted server, with the launcher's
// trust record in a scratch installation.
#include <gtest/gtest.h>
#include <json/json.h>
#include <windows.h>

#include <cctype>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "decision.h"
#include "fetch_manifest.h"
#include "install_transaction.h"
#include "manifest_trust.h"
#include "scripted_files.h"
#include "test_env.h"
#include "test_signer.h"
#include "trust_store.h"
#include "version_compare.h"

namespace {

// Read once, so the expiries of a whole run count from one instant: an offset of 30 days is kNow +
// 2592000 seconds.
const int64_t kNow = static_cast<int64_t>(std::time(nullptr));

// Goes through _gmtime64_s, so the text does not depend on the machine's time zone; 0 gives
// "1970-01-01T00:00:00Z".
std::string UtcText(int64_t seconds) {
    const __time64_t t = seconds;
    struct tm tm {};
    _gmtime64_s(&tm, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

Json::Value ReadCases() {
    Json::Value root;
    Json::CharReaderBuilder b;
    std::string error;
    const std::string text = zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_TRUST_CASES")));
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    // The parse result is not looked at: an empty text leaves root null, the returned value then
    // has size 0, and the table test fails on its count check instead of looping over nothing.
    reader->parse(text.data(), text.data() + text.size(), &root, &error);
    return root["cases"];
}

// A keyword of the table as this side spells it; current is the member's present value.
Json::Value Keyword(const std::string& v, const Json::Value& current) {
    if (v == "$current") return zktest::PublicKey("publisher");
    if (v == "$backup") return zktest::PublicKey("backup");
    if (v == "$http") return "http" + current.asString().substr(5);
    if (v == "$upper") {
        std::string upper = current.asString();
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return upper;
    }
    // Any other text is a plain value and goes into the manifest unchanged.
    return v;
}

// The member at a path into Data ("Files.Url", "Deltas.0.From"), made when missing; parent and
// name say what holds it, for a removal.
Json::Value& MemberAt(Json::Value& data, const std::string& path, Json::Value** parent, std::string* name) {
    // "Deltas.0.From" steps through data["Deltas"], its element 0 and that element's "From";
    // parent ends at element 0 and name is "From". For "Deltas.0" parent ends at the array and
    // name is "0", which is why a removal must ask parent for its type.
    Json::Value* at = &data;
    for (size_t start = 0;;) {
        const size_t dot = path.find('.', start);
        *name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        *parent = at;
        // A part that starts with a digit is taken as an array index, so a member with such a name
        // cannot be reached by a path.
        if (std::isdigit(static_cast<unsigned char>((*name)[0])))
            at = &(*at)[static_cast<Json::ArrayIndex>(std::stoul(*name))];
        else
            at = &(*at)[*name];
        if (dot == std::string::npos) return *at;
        start = dot + 1;
    }
}

std::string Compact(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    // An empty indentation puts the value on one line, so it can be set into the middle of a raw
    // text.
    w["indentation"] = "";
    return Json::writeString(w, v);
}

// The case's manifest, padded with white space as its body asks.
std::string ManifestOf(const Json::Value& c) {
    // Starts from one complete manifest and applies the case's changes to it, so a case lists only
    // what differs. Members are changed first, raw texts go in after writing, and the byte order
    // mark and padding come last. The caller signs the returned bytes, so all of these are under
    // the signature.
    Json::Value root(Json::objectValue);
    root["Code"] = c.get("code", 0).asInt();
    root["Msg"] = "";
    Json::Value& data = root["Data"];
    data["LatestVersion"] = "2.0.0.0";
    data["UpdateContent"] = "a|b";
    data["DownloadUrl"] = "https://localhost/u/Zorvik-2.0.0.0.7z";
    data["Size"] = 1234;
    data["Sha256"] = std::string(64, 'a');
    // DamagedRecordRefusesAndTheNamesAreReserved expects this number in the record, so the two
    // change together.
    data["Sequence"] = 100;
    data["Expires"] = UtcText(kNow + 30 * 86400);
    data["Target"] = "zorvik/win/live";
    data["Files"]["Url"] = "https://localhost/u/Zorvik-2.0.0.0.files.json";
    data["Files"]["Size"] = 321;
    data["Files"]["Sha256"] = std::string(64, 'b');
    Json::Value& delta = data["Deltas"][0];
    delta["From"] = "1.0.0.0";
    delta["Url"] = "https://localhost/u/Zorvik-1.0.0.0-to-2.0.0.0.7z";
    delta["Size"] = 99;
    delta["Sha256"] = std::string(64, 'c');
    // c is const, so a missing "data" reads as null without being added, and null has no member
    // names: such a case keeps the manifest as built above.
    const Json::Value& changes = c["data"];
    for (const auto& path : changes.getMemberNames()) {
        const Json::Value& v = changes[path];
        Json::Value* parent = nullptr;
        std::string name;
        Json::Value& at = MemberAt(data, path, &parent, &name);
        // A null in the table means removal, so a manifest member that is itself null has to be
        // written through "raw". Removing an array element moves the later ones down by one.
        if (v.isNull()) {
            Json::Value removed;
            if (parent->isArray()) parent->removeIndex(static_cast<Json::ArrayIndex>(std::stoul(name)), &removed);
            else parent->removeMember(name);
        } else if (path == "Expires") {
            // The table gives days from now, as a number or as text: -1 is this time yesterday. An
            // expiry that is not a whole number of days has to go through "raw", because stoll
            // throws on text without a leading number.
            at = UtcText(kNow + std::stoll(v.asString()) * 86400);
        } else {
            at = v.isString() ? Keyword(v.asString(), at) : v;
        }
    }
    // Raw member texts go where a placeholder was written.
    std::vector<std::pair<std::string, std::string>> raw;
    // The JSON writer can only produce well-formed members, so each raw text is put in after
    // writing, in place of a quoted marker such as "@raw0@".
    for (const auto& path : c["raw"].getMemberNames()) {
        Json::Value* parent = nullptr;
        std::string name;
        Json::Value& at = MemberAt(data, path, &parent, &name);
        std::string text = c["raw"][path].asString();
        const size_t value = text.find("$value");
        // Must come before the marker overwrites the member. With Size at 1234, the raw text
        // $value,"Size":5 becomes 1234,"Size":5 and so gives the object the same member twice.
        if (value != std::string::npos) text.replace(value, 6, Compact(at));
        const std::string placeholder = "@raw" + std::to_string(raw.size()) + "@";
        at = placeholder;
        raw.emplace_back("\"" + placeholder + "\"", text);
    }
    std::string text = Json::writeString(Json::StreamWriterBuilder(), root);
    // The marker holds no character that JSON escapes, so the written text contains it exactly as
    // stored here, quotes included.
    for (const auto& r : raw) text.replace(text.find(r.first), r.first.size(), r.second);
    const std::string body = c.get("body", "plain").asString();
    if (body == "bom") text = "\xEF\xBB\xBF" + text;
    // One byte over the cap, 64 MiB (67108864 bytes) that compress to very little, or ten bytes
    // under the cap; 0 adds nothing.
    const size_t padded = body == "oversize"    ? kMaxManifestBytes + 1
                          : body == "gzip-bomb" ? 64u << 20
                          : body == "gzip-fits" ? kMaxManifestBytes - 10
                                                : 0;
    // White space after the closing brace leaves the JSON valid, so the length is the only thing
    // these bodies change.
    if (text.size() < padded) text.append(padded - text.size(), ' ');
    return text;
}

class Trust : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(scripted::Port("tls"), 0) << "scripted server not running";
        served_ = zktest::Env("ZK_TEST_WORK") + "/served";
        // The closing backslash is needed because the record's path is made by plain joining,
        // inst_ + kTrustRecordName.
        inst_ = zktest::WinePath(zktest::Env("ZK_TEST_WORK") + "/inst") + L"\\";
        // The results are ignored because the folders may be there from an earlier test.
        CreateDirectoryW(zktest::WinePath(served_).c_str(), nullptr);
        CreateDirectoryW(inst_.c_str(), nullptr);
        Forget();
        trust_ = {zktest::PublicKey("publisher"), zktest::PublicKey("backup"), "zorvik/win/live", inst_};
    }
    void TearDown() override { Forget(); }

    // Both copies of the record gone.
    void Forget() {
        DeleteFileW((inst_ + kTrustRecordName).c_str());
        // The registry value outlives the process, so it has to be cleared between cases and after
        // each test, not just the file.
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kMachineTrustKey, MachineTrustValueName(inst_).c_str());
    }

    // Puts the manifest and its signature side by side and registers the folder under a new token.
    // Url() is built from that token, so it is usable only after this call and changes with each
    // one.
    void Serve(const std::string& manifest, const std::string& signature, bool gzip) {
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(served_ + "/update.json"), manifest));
        ASSERT_TRUE(zktest::WriteFileBytes(zktest::WinePath(served_ + "/update.json.sig"), signature));
        token_ = scripted::Token("trust");
        ASSERT_TRUE(scripted::Get("/_disk/" + token_ + "?dir=" + scripted::Encode(served_) +
                                  (gzip ? "&gzip=update.json" : "")));
    }

    std::string Url() const {
        return "https://127.0.0.1:" + std::to_string(scripted::Port("tls")) + "/disk/" + token_ + "/update.json";
    }

    std::string served_, token_;
    std::wstring inst_;
    ManifestTrustSettings trust_;
};

TEST_F(Trust, TableOfSignedManifests) {
    const Json::Value cases = ReadCases();
    ASSERT_GT(cases.size(), 10u);
    for (const Json::Value& c : cases) {
        SCOPED_TRACE(c["name"].asString());
        // Whatever the launcher refuses, verify refuses too.
        EXPECT_FALSE(!c["accept"].asBool() && c.get("verify", false).asBool());
        const std::string manifest = ManifestOf(c);
        std::string signature = zktest::SignBase64(c["signer"].asCString(), manifest);
        const std::string body = c.get("body", "plain").asString();
        // The real signature still comes first, so what is wrong with the file is its length: over
        // the cap by the signature and the line break.
        if (body == "sig-oversize") signature += "\r\n" + std::string(kMaxSignatureBytes, ' ');
        Serve(manifest, signature, body == "gzip-bomb" || body == "gzip-fits");
        TrustState before;
        // Tested by presence, so a "seen" of 0 is a recorded sequence and not the same as having
        // none.
        if (c.isMember("seen")) before.Sequence = c["seen"].asUInt64();
        if (c.get("retired", false).asBool()) before.Retire(trust_.Key);
        // The previous case may have left a record, and this one would be judged against it. With
        // neither "seen" nor "retired" none is written, as in a new installation.
        Forget();
        if (!(before == TrustState())) {
            ASSERT_TRUE(WriteTrustState(inst_, before));
        }
        // The folder's copy deleted (by the player, or by malware): the machine's remembers.
        if (c.get("kept", "both").asString() == "machine") {
            // There is a file to delete only if a record was written above, so a "machine" case
            // also needs "seen" or "retired".
            ASSERT_TRUE(DeleteFileW((inst_ + kTrustRecordName).c_str()));
        }
        // A copy, so one case's minimum and release rules do not reach the next.
        ManifestTrustSettings settings = trust_;
        settings.MinSequence = c.get("minimum", 0).asUInt64();
        settings.RequireExpiresAndTarget = c.get("release", false).asBool();

        UpdateManifest m;
        const int32_t result = FetchUpdateManifest(Url(), settings, m);
        const Outcome outcome = Decide(result, m, NeedsUpdate(L"1.0.0.0", m.LatestVersion));
        if (c["accept"].asBool()) {
            EXPECT_EQ(result, 0);
            // A non-zero code in an accepted manifest is still obeyed: the fetch gives 0, but the
            // outcome is StartRefused instead of Update.
            EXPECT_EQ(static_cast<int>(outcome),
                      static_cast<int>(c.get("code", 0).asInt() != 0 ? Outcome::StartRefused : Outcome::Update));
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(Outcome::Error));
            // A refused manifest must leave no version behind that a caller could act on.
            EXPECT_EQ(m.LatestVersion, L"");
        }
        TrustState after;
        bool complete = false;
        ASSERT_TRUE(ReadTrustState(inst_, after, &complete));
        // A pair of the expected sequence, or null for none, and whether the publisher key is
        // retired: [100, false] is sequence 100 with no retired key. It is checked after refusals
        // too.
        const Json::Value& want = c["after"];
        EXPECT_EQ(after.Sequence.has_value(), !want[0].isNull());
        // EXPECT_EQ does not stop the test, so the optional is tested again before it is read.
        if (!want[0].isNull() && after.Sequence) {
            EXPECT_EQ(*after.Sequence, want[0].asUInt64());
        }
        EXPECT_EQ(after.RetiredKeys, want[1].asBool() ? std::vector<std::string>{trust_.Key} : std::vector<std::string>{});
        // An accepted manifest leaves both copies whole, a deleted one written again.
        if (c["accept"].asBool() && !(after == TrustState())) {
            EXPECT_TRUE(complete);
        }
    }
}

// Without a key nothing is under a signature: the manifest is read as it always was, no record
// is kept, but the body is still capped.
TEST_F(Trust, WithoutAKeyNothingIsRememberedButTheCapHolds) {
    Json::Value c;
    // An expiry of yesterday and a target other than the one in SetUp: the result 0 below shows
    // that neither counts without a key.
    c["data"]["Expires"] = "-1";
    c["data"]["Target"] = "another/channel";
    Serve(ManifestOf(c), "", false);
    trust_.Key.clear();
    trust_.BackupKey.clear();
    UpdateManifest m;
    EXPECT_EQ(FetchUpdateManifest(Url(), trust_, m), 0);
    EXPECT_EQ(m.LatestVersion, L"2.0.0.0");
    EXPECT_EQ(GetFileAttributesW((inst_ + kTrustRecordName).c_str()), INVALID_FILE_ATTRIBUTES);
    c["body"] = "gzip-bomb";
    Serve(ManifestOf(c), "", true);
    EXPECT_EQ(FetchUpdateManifest(Url(), trust_, m), ZK_ERR_BODY);
}

// A record the launcher did not write believes no manifest, in either place; the record's names
// are the installation's own, so no archive item can replace them.
TEST_F(Trust, DamagedRecordRefusesAndTheNamesAreReserved) {
    Json::Value c;
    const std::string manifest = ManifestOf(c);
    Serve(manifest, zktest::SignBase64("publisher", manifest), false);
    for (const bool machine : {false, true}) {
        // An empty record, a number with a letter after it, a last line without its line break,
        // and a wrong first line.
        for (const std::string damaged : {"", "zorvik-trust 1\nsequence 12x\n", "zorvik-trust 1\nsequence 5", "other\n"}) {
            SCOPED_TRACE((machine ? "machine copy: " : "folder copy: ") + damaged);
            // Leaves the damaged copy as the only one, so each place is shown to refuse by itself.
            Forget();
            if (machine) {
                // The empty text makes a value of zero bytes, which is not the same as no value.
                ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kMachineTrustKey, MachineTrustValueName(inst_).c_str(),
                                          REG_BINARY, damaged.data(), static_cast<DWORD>(damaged.size())),
                          ERROR_SUCCESS);
            } else {
                ASSERT_TRUE(zktest::WriteFileBytes(inst_ + kTrustRecordName, damaged));
            }
            UpdateManifest m;
            EXPECT_EQ(FetchUpdateManifest(Url(), trust_, m), ZK_ERR_BODY);
        }
    }
    // The same manifest and signature now pass, so the refusals above came from the record alone.
    Forget();
    UpdateManifest m;
    EXPECT_EQ(FetchUpdateManifest(Url(), trust_, m), 0);
    const std::string record = "zorvik-trust 1\nsequence 100\n";
    EXPECT_EQ(zktest::ReadFileBytes(inst_ + kTrustRecordName), record);
    char machine[64] = {};
    // Holds the buffer's size going in and the bytes read coming out; the record is 28 bytes,
    // without a terminator.
    DWORD size = sizeof machine;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kMachineTrustKey, MachineTrustValueName(inst_).c_str(), RRF_RT_REG_BINARY,
                           nullptr, machine, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(machine, size), record);
    EXPECT_TRUE(IsBookkeepingName(kTrustRecordName));
    EXPECT_TRUE(IsBookkeepingName(kTrustStagingName));
}

}  // namespace
