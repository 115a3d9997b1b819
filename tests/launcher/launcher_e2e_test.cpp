// ZorvikLauncher.exe as a whole: a scratch installation, a manifest served by the launcher's own
// nginx (the test build's update host), the debug lines collected from the launcher process.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "debug_listener.h"
#include "launch_helpers.h"
#include "scripted_files.h"
#include "test_env.h"
#include "test_signer.h"

namespace {

const char kSuccess[] = "[Zorvik] Get Update Url Config Success";
const char kExec[] = "[Zorvik] Exec Zorvik.exe";
const char kUpdate[] = "[Zorvik] bNeedUpdate Start";
const char kNoVersion[] = "[Zorvik] Get VersionConfig File Failuer";

struct RunResult {
    DWORD exit_code = 0xFFFFFFFF;
    std::vector<std::string> lines;
    bool client_started = false;
    std::map<std::string, std::string> client;
};

// The launcher's message boxes (the error notice, the update window's failure notices) wait for
// the player: dismiss each one as it appears, as closing it does. True when the launcher ended.
BOOL CALLBACK CloseBoxesOf(HWND wnd, LPARAM pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    wchar_t cls[32] = {};
    GetClassNameW(wnd, cls, 32);
    if (owner == static_cast<DWORD>(pid) && wcscmp(cls, L"MessageBox") == 0) PostMessageW(wnd, WM_CLOSE, 0, 0);
    return TRUE;
}

bool WaitAnsweringBoxes(const PROCESS_INFORMATION& pi) {
    for (int waited = 0; waited < 120000; waited += 50) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) return true;
        EnumWindows(CloseBoxesOf, static_cast<LPARAM>(pi.dwProcessId));
    }
    return false;
}

// Two starts of the launcher around a kill (the tests of resumed downloads).
struct KillCase {
    std::string first, second;  // Linux paths of the archive served at the first and the second start
    std::string etag1, etag2;
};

const wchar_t kRecord[] = L"zk_update.download";
const wchar_t kArchive[] = L"zk_update.archive";  // whatever the URL's name

std::string Sha256HexOf(const std::string& bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener_.ok()) << "another DBWIN listener is active";
        inst_ = zktest::FreshFolder("inst");
        const std::wstring own = zktest::OwnFolder();
        ASSERT_TRUE(CopyFileW((own + LauncherBuild()).c_str(), (inst_ + L"ZorvikLauncher.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((own + L"zk_net.dll").c_str(), (inst_ + L"zk_net.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((own + L"ZorvikDemoClient.exe").c_str(),
                              (inst_ + L"Zorvik.exe").c_str(), FALSE));
        manifest_ = zktest::ServedManifestPath();
        ASSERT_FALSE(manifest_.empty());
    }
    // The build under test, copied into the installation as ZorvikLauncher.exe.
    virtual const wchar_t* LauncherBuild() const { return L"ZorvikLauncher.exe"; }
    void ServeManifest(const std::string& body) {
        ASSERT_TRUE(zktest::WriteFileBytes(manifest_, body));
    }
    void RemoveManifest() { DeleteFileW(manifest_.c_str()); }
    void InstalledVersion(const std::string& text) {
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"versionConfig.dat", text));
    }

    // Starts the launcher with the given arguments and show state and waits for it to end.
    RunResult Start(const std::wstring& args = L"", WORD show = SW_SHOWNORMAL) {
        RunResult run;
        DeleteFileW((inst_ + L"client_run.txt").c_str());
        std::wstring cmd = L"\"" + inst_ + L"ZorvikLauncher.exe\"" + args;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, inst_.c_str(),
                            &si, &pi)) {
            ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
            return run;
        }
        if (!WaitAnsweringBoxes(pi)) {
            ADD_FAILURE() << "the launcher did not end";
            TerminateProcess(pi.hProcess, 1);
        }
        GetExitCodeProcess(pi.hProcess, &run.exit_code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        // Every line was handed over before the process ended; give the listener a moment.
        Sleep(200);
        run.lines = listener_.Lines(pi.dwProcessId);
        // A started client writes its record shortly after; a client never asked for does not.
        const bool asked = std::find(run.lines.begin(), run.lines.end(), kExec) != run.lines.end();
        const bool present =
            GetFileAttributesW((inst_ + L"Zorvik.exe").c_str()) != INVALID_FILE_ATTRIBUTES;
        run.client = zktest::WaitForClientRecord(inst_, asked && present ? 30000 : 1000);
        run.client_started = !run.client.empty();
        return run;
    }

    // Starts the launcher and ends it (TerminateProcess, as a crash or a power cut would) once
    // the archive at `archive` holds at least `bytes` bytes. False when it ended by itself or
    // never got there.
    bool StartAndKillAt(const std::wstring& archive, uint64_t bytes) {
        std::wstring cmd = L"\"" + inst_ + L"ZorvikLauncher.exe\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, inst_.c_str(), &si, &pi))
            return false;
        bool killed = false;
        for (int waited = 0; waited < 60000 && WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT; waited += 10) {
            WIN32_FILE_ATTRIBUTE_DATA d;
            if (GetFileAttributesExW(archive.c_str(), GetFileExInfoStandard, &d) &&
                ((uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow) >= bytes) {
                killed = TerminateProcess(pi.hProcess, 1) != FALSE;
                break;
            }
        }
        if (!killed) TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 10000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return killed;
    }

    // The launcher ended at 60 % of a download from the scripted server, then started again
    // (see the tests of resumed downloads); returns the second start's requests.
    std::vector<std::string> KilledThenAgain(const KillCase& c, const std::wstring& archive,
                                             const std::function<void(const std::string& url)>& serveManifest,
                                             const std::function<void()>& beforeSecond, uint64_t* killedAt);

    zktest::DebugListener listener_;
    std::wstring inst_;
    std::wstring manifest_;
};

using Lines = std::vector<std::string>;

// The launcher's own lines, without the installation's line for each item it writes.
Lines WithoutItemLines(const Lines& lines) {
    Lines out;
    for (const std::string& l : lines)
        if (l.rfind("[Zorvik] FileBegin:", 0) != 0 && l.rfind("[Zorvik] FileDone:", 0) != 0 &&
            l.rfind("[Zorvik] DirBegin:", 0) != 0)
            out.push_back(l);
    return out;
}

std::string Manifest(const std::string& latest) {
    return R"({"Code":0,"Msg":"","Data":{"LatestVersion":")" + latest +
           R"(","UpdateContent":"New|Fixes","DownloadUrl":"https://localhost:18443/u.7z"}})";
}

TEST_F(Launcher, UpToDateStartsTheClient) {
    ServeManifest(Manifest("1.0.3.12"));
    for (const char* installed : {"1.0.3.12\r\n", "1.0.3.13", "2.0.0.0"}) {
        SCOPED_TRACE(installed);
        InstalledVersion(installed);
        const RunResult run = Start();
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.lines, (Lines{kSuccess, kExec}));
        ASSERT_TRUE(run.client_started);
        EXPECT_TRUE(zktest::HasNoArguments(run.client.at("cmdline"), inst_ + L"Zorvik.exe"))
            << run.client.at("cmdline");
    }
}

TEST_F(Launcher, NewerVersionTakesTheUpdatePath) {
    ServeManifest(Manifest("1.0.0.10"));
    InstalledVersion("1.0.0.9");
    const RunResult run = Start();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, (Lines{kSuccess, kUpdate}));
    EXPECT_FALSE(run.client_started);
}

TEST_F(Launcher, MissingVersionFileTakesTheUpdatePath) {
    ServeManifest(Manifest("1.0.0.0"));
    const RunResult run = Start();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, (Lines{kNoVersion, kSuccess, kUpdate}));
    EXPECT_FALSE(run.client_started);
}

TEST_F(Launcher, RefusedManifestStartsTheClientWithoutSuccessLine) {
    ServeManifest(R"({"Code":1,"Msg":"busy","Data":{"LatestVersion":"99.0.0.0"}})");
    InstalledVersion("1.0.0.0");
    const RunResult run = Start();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, (Lines{kExec}));
    EXPECT_TRUE(run.client_started);
}

TEST_F(Launcher, BodiesThatAreNotManifestsTakeTheUpdatePathSilently) {
    InstalledVersion("1.0.0.0");
    for (const char* body : {"<html>oops</html>", "", R"({"Code":"0"})", "[1,2,3]"}) {
        SCOPED_TRACE(body);
        ServeManifest(body);
        const RunResult run = Start();
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.lines, (Lines{kUpdate}));
        EXPECT_FALSE(run.client_started);
    }
    // An empty object is a manifest: Code 0, no version.
    ServeManifest("{}");
    const RunResult run = Start();
    EXPECT_EQ(run.lines, (Lines{kSuccess, kUpdate}));
    EXPECT_FALSE(run.client_started);
}

TEST_F(Launcher, ManifestNotFoundDoesNotStartTheClient) {
    RemoveManifest();
    InstalledVersion("1.0.0.0");
    const RunResult run = Start();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, Lines{});
    EXPECT_FALSE(run.client_started);
}

TEST_F(Launcher, MissingClientStillEndsWithZero) {
    ServeManifest(Manifest("1.0.0.0"));
    InstalledVersion("1.0.0.0");
    ASSERT_TRUE(DeleteFileW((inst_ + L"Zorvik.exe").c_str()));
    const RunResult run = Start();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.lines, (Lines{kSuccess, kExec}));
    EXPECT_FALSE(run.client_started);
}

TEST_F(Launcher, CommandLineAndShowStateChangeNothing) {
    InstalledVersion("1.0.0.0");
    ServeManifest(Manifest("1.0.0.0"));
    const RunResult up = Start(L" --update --url https://evil.example/x.7z \"C:\\a b\" /force", SW_HIDE);
    EXPECT_EQ(up.exit_code, 0u);
    EXPECT_EQ(up.lines, (Lines{kSuccess, kExec}));
    ASSERT_TRUE(up.client_started);
    EXPECT_TRUE(zktest::HasNoArguments(up.client.at("cmdline"), inst_ + L"Zorvik.exe"))
        << up.client.at("cmdline");
    EXPECT_EQ(up.client.at("show"), std::to_string(SW_SHOWNORMAL));

    ServeManifest(Manifest("1.0.0.1"));
    const RunResult update = Start(L" --skip-update", SW_MINIMIZE);
    EXPECT_EQ(update.lines, (Lines{kSuccess, kUpdate}));
    EXPECT_FALSE(update.client_started);
}

// ---- The launcher built with the test publisher's key ------------------------------------------

// Requests for the manifest's signature that the launchers' nginx has logged so far.
int SignatureRequests() {
    const std::string log = zktest::ReadFileBytes(zktest::WinePath(zktest::Env("ZK_LAUNCHER_WWW") + "/../access.log"));
    int n = 0;
    for (size_t at = log.find("update.json.sig"); at != std::string::npos; at = log.find("update.json.sig", at + 1)) ++n;
    return n;
}

class SignedLauncher : public Launcher {
protected:
    const wchar_t* LauncherBuild() const override { return L"ZorvikLauncherKeyed.exe"; }
    void TearDown() override { DeleteFileW(Signature().c_str()); }
    std::wstring Signature() const { return manifest_ + L".sig"; }
    void ServeSigned(const std::string& body, const std::string& signature) {
        ServeManifest(body);
        ASSERT_TRUE(zktest::WriteFileBytes(Signature(), signature));
    }
};

const char kDigest[] = "5c1e4b9b2e0f7f8b8a4d3f0e1c2b3a49586766554433221100ffeeddccbbaa99";

std::string SignedManifest(const std::string& latest, const std::string& extra) {
    return R"({"Code":0,"Msg":"","Data":{"LatestVersion":")" + latest +
           R"(","UpdateContent":"New","DownloadUrl":"https://localhost:18443/u.7z")" + extra + "}}\n";
}
std::string WithChecks(const std::string& latest) {
    return SignedManifest(latest, std::string(R"(,"Size":1234,"Sha256":")") + kDigest + "\"");
}

TEST_F(SignedLauncher, ManifestsThatFailTheCheckEndAsAManifestNotFetched) {
    InstalledVersion("1.0.0.0");
    const std::string good = WithChecks("1.0.0.1");
    const std::string other = WithChecks("1.0.0.2");
    struct Case {
        const char* name;
        std::string body;
        std::string signature;  // "-" serves none: nginx answers 404
    } cases[] = {
        {"signed with another key", good, zktest::SignBase64("other", good)},
        {"signature of another manifest", good, zktest::SignBase64("publisher", other)},
        {"signature missing (404)", good, "-"},
        {"signature not base64", good, "<html>not found</html>"},
        {"signature empty", good, ""},
        {"manifest changed after signing", good + " ", zktest::SignBase64("publisher", good)},
        {"signed without Sha256", SignedManifest("1.0.0.1", R"(,"Size":1234)"),
         zktest::SignBase64("publisher", SignedManifest("1.0.0.1", R"(,"Size":1234)"))},
        {"signed without Size", SignedManifest("1.0.0.1", std::string(R"(,"Sha256":")") + kDigest + "\""),
         zktest::SignBase64("publisher", SignedManifest("1.0.0.1", std::string(R"(,"Sha256":")") + kDigest + "\""))},
        {"signed body that is not JSON", "<html>oops</html>", zktest::SignBase64("publisher", "<html>oops</html>")},
    };
    const auto before = zktest::FilesBelow(inst_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signature == "-") {
            ServeManifest(c.body);
            DeleteFileW(Signature().c_str());
        } else {
            ServeSigned(c.body, c.signature);
        }
        const RunResult run = Start();
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.lines, Lines{});  // the error notice, no update window
        EXPECT_FALSE(run.client_started);
        EXPECT_EQ(zktest::FilesBelow(inst_), before);
    }
}

TEST_F(SignedLauncher, SignedManifestsDecideAsBefore) {
    InstalledVersion("1.0.0.1");
    const std::string up_to_date = WithChecks("1.0.0.1");
    std::string wrapped = zktest::SignBase64("publisher", up_to_date);
    wrapped.insert(76, "\r\n");
    struct Case {
        const char* name;
        std::string body, signature;
        Lines lines;
    } cases[] = {
        {"up to date", up_to_date, zktest::SignBase64("publisher", up_to_date) + "\n", {kSuccess, kExec}},
        {"signature wrapped, CRLF", up_to_date, wrapped + "\r\n", {kSuccess, kExec}},
        // A refusal carries no archive, so it needs neither Size nor Sha256.
        {"refused by the server", R"({"Code":2,"Msg":"later"})",
         zktest::SignBase64("publisher", R"({"Code":2,"Msg":"later"})"), {kExec}},
    };
    const int requests = SignatureRequests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeSigned(c.body, c.signature);
        const RunResult run = Start();
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_TRUE(run.client_started);
    }
    EXPECT_EQ(SignatureRequests(), requests + 3);
}

TEST_F(Launcher, WithoutAKeyTheSignatureIsNeverFetched) {
    InstalledVersion("1.0.0.1");
    ServeManifest(Manifest("1.0.0.1"));
    ASSERT_TRUE(zktest::WriteFileBytes(manifest_ + L".sig", "garbage"));
    const int before = SignatureRequests();
    const RunResult run = Start();
    DeleteFileW((manifest_ + L".sig").c_str());
    EXPECT_EQ(run.lines, (Lines{kSuccess, kExec}));
    EXPECT_TRUE(run.client_started);
    EXPECT_EQ(SignatureRequests(), before);
}

// The archives (.7z) that nginx's access log lines name below `under`, in the order they were
// asked for, each as the path after `under`.
std::vector<std::string> ArchivesFetched(const std::string& requests, const std::string& under) {
    std::vector<std::string> out;
    const std::string get = "GET " + under;
    for (size_t at = requests.find(get); at != std::string::npos; at = requests.find(get, at + 1)) {
        const size_t name = at + get.size();
        const std::string file = requests.substr(name, requests.find(' ', name) - name);
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".7z") == 0) out.push_back(file);
    }
    return out;
}

// Two client builds -> zorvik-publish (full package, file list, delta over the old build,
// manifest, signature) -> nginx -> the launcher. Whatever the old installation holds, it ends as
// exactly the new build: the delta when it is exactly the old build, else (a file altered or
// missing) the full package after the delta's check failed; the player's own files stay.
TEST_F(SignedLauncher, UpdateMadeByThePublishToolInstallsTheNewBuild) {
    const std::wstring fixture = zktest::WinePath(zktest::Env("ZK_SIGNED_UPDATE"));
    const std::wstring log = zktest::WinePath(zktest::Env("ZK_LAUNCHER_WWW") + "/../access.log");
    const struct {
        const char* name;
        const wchar_t* altered;  // a file both builds share, changed or (with no text) removed
        const char* text;
        std::vector<std::string> archives;  // fetched, in order
    } cases[] = {
        {"the old build", nullptr, nullptr, {"Zorvik-1.0.3.12-to-1.0.4.0.7z"}},
        {"a shared file altered", L"Zorvik.exe", "damaged", {"Zorvik-1.0.3.12-to-1.0.4.0.7z", "Zorvik-1.0.4.0.7z"}},
        {"a shared file missing", L"Zorvik.exe", nullptr, {"Zorvik-1.0.3.12-to-1.0.4.0.7z", "Zorvik-1.0.4.0.7z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& f : zktest::FilesBelow(fixture + L"\\old\\")) {
            for (size_t s = f.first.find(L'\\'); s != std::wstring::npos; s = f.first.find(L'\\', s + 1))
                CreateDirectoryW((inst_ + f.first.substr(0, s)).c_str(), nullptr);
            ASSERT_TRUE(zktest::WriteFileBytes(inst_ + f.first, f.second));
        }
        if (c.altered) {
            DeleteFileW((inst_ + c.altered).c_str());
            if (c.text) {
                ASSERT_TRUE(zktest::WriteFileBytes(inst_ + c.altered, c.text));
            }
        }
        // The player's own files, in the game's folders and beside them.
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"data\\player.cfg", "my keys"));
        CreateDirectoryW((inst_ + L"screenshots").c_str(), nullptr);
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"screenshots\\1.png", "png"));
        ServeSigned(zktest::ReadFileBytes(fixture + L"\\pub\\update.json"),
                    zktest::ReadFileBytes(fixture + L"\\pub\\update.json.sig"));
        const size_t logAt = zktest::ReadFileBytes(log).size();

        const RunResult run = Start();
        EXPECT_EQ(run.exit_code, 0u);
        // The installation writes its lines on the same channel, between the update and the
        // start: a begin and a done line for every file of an archive.
        Lines flow;
        size_t begun = 0, done = 0;
        for (const std::string& l : run.lines) {
            if (l.rfind("[Zorvik] FileBegin:", 0) == 0) {
                ++begun;
                EXPECT_EQ(flow, (Lines{kSuccess, kUpdate}));
            } else if (l.rfind("[Zorvik] FileDone:", 0) == 0) {
                ++done;
            } else if (l.rfind("[Zorvik] install:", 0) != 0) {  // the check's own lines
                flow.push_back(l);
            }
        }
        EXPECT_EQ(flow, (Lines{kSuccess, kUpdate, kExec}));
        EXPECT_GT(begun, 0u);
        EXPECT_EQ(begun, done);
        EXPECT_TRUE(run.client_started);
        EXPECT_EQ(ArchivesFetched(zktest::ReadFileBytes(log).substr(logAt), "/signed/pub/"), c.archives);

        auto installed = zktest::FilesBelow(inst_);
        // The trust record: the tool's manifest carries a sequence, which the launcher remembers.
        EXPECT_EQ(installed[L"zk_update.trust"].rfind("zorvik-trust 1\nsequence ", 0), 0u);
        EXPECT_FALSE(installed[L"zk_update.index"].empty());  // the installed build's index
        for (const wchar_t* own : {L"ZorvikLauncher.exe", L"zk_net.dll", L"client_run.txt", L"zk_update.trust",
                                   L"zk_update.index"})
            installed.erase(own);
        EXPECT_EQ(installed[L"data\\player.cfg"], "my keys");
        EXPECT_EQ(installed[L"screenshots\\1.png"], "png");
        // The first update with a list cannot know what the old build had: its own file stays.
        EXPECT_EQ(installed[L"old.dll"], "only in the old build");
        for (const wchar_t* kept : {L"data\\player.cfg", L"screenshots\\1.png", L"old.dll"}) installed.erase(kept);
        EXPECT_EQ(installed, zktest::FilesBelow(fixture + L"\\new\\"));
    }
}

// ---- Checked and resumed downloads ----------------------------------------------------------

// The publish tool's manifest with its full package at another URL, and without its deltas, so
// that the package is what the launcher downloads.
std::string WithUrl(std::string manifest, const std::string& url) {
    const size_t deltas = manifest.find("\"Deltas\"");
    if (deltas != std::string::npos) {
        const size_t end = manifest.find(']', deltas);   // deltas hold no arrays themselves
        const size_t comma = manifest.find(',', end);    // members follow: DownloadUrl at least
        manifest.erase(deltas, comma + 1 - deltas);
    }
    const size_t at = manifest.find('"', manifest.find(':', manifest.find("\"DownloadUrl\""))) + 1;
    return manifest.substr(0, at) + url + manifest.substr(manifest.find('"', at));
}

void LayOut(const std::wstring& root, const std::map<std::wstring, std::string>& files) {
    for (const auto& f : files) {
        for (size_t s = f.first.find(L'\\'); s != std::wstring::npos; s = f.first.find(L'\\', s + 1))
            CreateDirectoryW((root + f.first.substr(0, s)).c_str(), nullptr);
        ASSERT_TRUE(zktest::WriteFileBytes(root + f.first, f.second));
    }
}

// The names whose content differs between the installation's game files (the launcher's own,
// the client's record and the file only the old build had left out) and a build; "" when none.
std::string Differences(const std::wstring& inst, const std::wstring& build) {
    auto files = zktest::FilesBelow(inst);
    for (const wchar_t* own : {L"ZorvikLauncher.exe", L"zk_net.dll", L"client_run.txt", L"old.dll", L"zk_update.trust",
                               L"zk_update.index"})
        files.erase(own);
    auto want = zktest::FilesBelow(build);
    std::string out;
    for (const auto& f : files) {
        auto w = want.find(f.first);
        if (w == want.end() || w->second != f.second) out += " " + std::string(f.first.begin(), f.first.end());
        if (w != want.end()) want.erase(w);
    }
    for (const auto& w : want) out += " missing:" + std::string(w.first.begin(), w.first.end());
    return out;
}

// The archive is checked against the signed manifest before anything is installed: a damaged or
// longer archive is refused and deleted, the right bytes from another place are taken.
TEST_F(SignedLauncher, ArchiveIsCheckedBeforeTheInstallation) {
    const std::wstring fixture = zktest::WinePath(zktest::Env("ZK_SIGNED_UPDATE"));
    LayOut(inst_, zktest::FilesBelow(fixture + L"\\old\\"));
    const std::string manifest = zktest::ReadFileBytes(fixture + L"\\pub\\update.json");
    const std::string archive = zktest::ReadFileBytes(fixture + L"\\pub\\Zorvik-1.0.4.0.7z");
    ASSERT_FALSE(archive.empty());
    std::string flipped = archive;
    flipped[flipped.size() / 2] ^= 0x04;
    struct Case {
        const char* dir;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"flipped", flipped, false},
        {"longer", archive + "appended", false},
        {"mirror", archive, true},  // last: it installs
    };
    const auto before = zktest::FilesBelow(inst_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const std::wstring dir = fixture + L"\\" + std::wstring(c.dir, c.dir + strlen(c.dir));
        CreateDirectoryW(dir.c_str(), nullptr);
        ASSERT_TRUE(zktest::WriteFileBytes(dir + L"\\Zorvik-1.0.4.0.7z", c.bytes));
        const std::string body =
            WithUrl(manifest, std::string("https://localhost:18443/signed/") + c.dir + "/Zorvik-1.0.4.0.7z");
        ServeSigned(body, zktest::SignBase64("publisher", body));
        const RunResult run = Start();
        EXPECT_EQ(run.exit_code, 0u);
        if (c.accepted) {
            EXPECT_EQ(WithoutItemLines(run.lines), (Lines{kSuccess, kUpdate, kExec}));
            EXPECT_TRUE(run.client_started);
            EXPECT_EQ(Differences(inst_, fixture + L"\\new\\"), "");
        } else {
            EXPECT_EQ(run.lines, (Lines{kSuccess, kUpdate}));  // then the download failure notice
            EXPECT_FALSE(run.client_started);
            // The archive gone as well; the accepted manifest's sequence is remembered.
            auto files = zktest::FilesBelow(inst_);
            EXPECT_EQ(files.erase(L"zk_update.trust"), 1u);
            EXPECT_TRUE(files == before);
        }
    }
}

// The launcher ended at 60 % of the download; the next start asks the server only for the rest
// (Range from where the file ends, If-Range with the first answer's ETag) and installs. When
// the archive was replaced on the server meanwhile, the server sends it whole and the new one
// is installed.
std::vector<std::string> Launcher::KilledThenAgain(const KillCase& c, const std::wstring& archive,
                                                   const std::function<void(const std::string& url)>& serveManifest,
                                                   const std::function<void()>& beforeSecond, uint64_t* killedAt) {
    const std::string token = scripted::Token("e2e");
    const std::wstring url = scripted::Url(token, std::string(archive.begin(), archive.end()));
    const std::string urlBytes(url.begin(), url.end());
    const std::string first = zktest::ReadFileBytes(zktest::WinePath(c.first));
    scripted::FileSettings s;
    s.path = c.first;
    s.etag = c.etag1;
    s.rate = first.size() / 3;
    EXPECT_TRUE(scripted::Serve(token, s));
    serveManifest(urlBytes);
    EXPECT_TRUE(StartAndKillAt(inst_ + kArchive, first.size() * 6 / 10));
    const std::string partial = zktest::ReadFileBytes(inst_ + kArchive);
    *killedAt = partial.size();
    EXPECT_LT(partial.size(), first.size());
    EXPECT_TRUE(first.compare(0, partial.size(), partial) == 0);
    EXPECT_NE(GetFileAttributesW((inst_ + kRecord).c_str()), INVALID_FILE_ATTRIBUTES);

    s.path = c.second;
    s.etag = c.etag2;
    s.rate = 0;
    EXPECT_TRUE(scripted::Serve(token, s));
    beforeSecond();
    const size_t seen = scripted::Heads(token).size();
    serveManifest(urlBytes);
    const RunResult run = Start();
    EXPECT_EQ(WithoutItemLines(run.lines), (Lines{kSuccess, kUpdate, kExec}));
    EXPECT_TRUE(run.client_started);
    EXPECT_EQ(GetFileAttributesW((inst_ + kArchive).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((inst_ + kRecord).c_str()), INVALID_FILE_ATTRIBUTES);
    const std::vector<std::string> heads = scripted::Heads(token);
    return std::vector<std::string>(heads.begin() + static_cast<ptrdiff_t>(seen), heads.end());
}

TEST_F(SignedLauncher, KilledMidDownloadResumesAtTheNextStart) {
    const std::string fixture = zktest::Env("ZK_SIGNED_UPDATE");
    LayOut(inst_, zktest::FilesBelow(zktest::WinePath(fixture) + L"\\old\\"));
    const std::string archive = fixture + "/pub/Zorvik-1.0.4.0.7z";
    const std::string manifest = zktest::ReadFileBytes(zktest::WinePath(fixture + "/pub/update.json"));
    uint64_t killedAt = 0;
    const auto heads = KilledThenAgain(
        {archive, archive, "\"pub-1\"", "\"pub-1\""}, L"Zorvik-1.0.4.0.7z",
        [&](const std::string& url) {
            const std::string body = WithUrl(manifest, url);
            ServeSigned(body, zktest::SignBase64("publisher", body));
        },
        [] {}, &killedAt);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(scripted::Header(heads[0], "Range"), "bytes=" + std::to_string(killedAt) + "-");
    EXPECT_EQ(scripted::Header(heads[0], "If-Range"), "\"pub-1\"");
    EXPECT_EQ(Differences(inst_, zktest::WinePath(fixture) + L"\\new\\"), "");
}

TEST_F(Launcher, ArchiveReplacedBetweenStartsIsDownloadedAnew) {
    const std::string archives = zktest::Env("ZK_TEST_ARCHIVES");
    InstalledVersion("1.0.0.0");
    std::string latest = "2.0.0.0";
    // A partial archive is only built on when the manifest gives the digest to check it by.
    std::string digest = Sha256HexOf(zktest::ReadFileBytes(zktest::WinePath(archives + "/resume_a.7z")));
    uint64_t killedAt = 0;
    const auto heads = KilledThenAgain(
        {archives + "/resume_a.7z", archives + "/resume_b.7z", "\"a-1\"", "\"b-1\""}, L"resume_a.7z",
        [&](const std::string& url) {
            ServeManifest(R"({"Code":0,"Msg":"","Data":{"LatestVersion":")" + latest +
                          R"(","UpdateContent":"New","DownloadUrl":")" + url + R"(","Sha256":")" + digest + "\"}}");
        },
        [&] {
            latest = "3.0.0.0";
            digest = Sha256HexOf(zktest::ReadFileBytes(zktest::WinePath(archives + "/resume_b.7z")));
        },
        &killedAt);
    // Asked for the rest of the old one; the server's answer (200) is the new one, whole.
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(scripted::Header(heads[0], "Range"), "bytes=" + std::to_string(killedAt) + "-");
    EXPECT_EQ(scripted::Header(heads[0], "If-Range"), "\"a-1\"");
    const std::wstring b = zktest::WinePath(archives) + L"\\resume\\b\\";
    EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"versionConfig.dat"), "3.0.0.0");
    EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"data\\b.txt"), "only in b");
    EXPECT_TRUE(zktest::ReadFileBytes(inst_ + L"data\\pack.bin") == zktest::ReadFileBytes(b + L"data\\pack.bin"));
}

// ---- Three builds: every installation ends as exactly the published build ---------------------

// The names whose bytes differ between two snapshots, and those only one of them has; "" when
// they are equal.
std::string Diff(const std::map<std::wstring, std::string>& got, std::map<std::wstring, std::string> want) {
    std::string out;
    for (const auto& f : got) {
        auto w = want.find(f.first);
        if (w == want.end()) out += " extra:" + zktest::Utf8(f.first);
        else if (w->second != f.second) out += " changed:" + zktest::Utf8(f.first);
        if (w != want.end()) want.erase(w);
    }
    for (const auto& w : want) out += " missing:" + zktest::Utf8(w.first);
    return out;
}

std::map<std::wstring, std::string> Joined(std::map<std::wstring, std::string> a,
                                           const std::map<std::wstring, std::string>& b) {
    for (const auto& f : b) a[f.first] = f.second;
    return a;
}

// The one occurrence of `from` in `text` replaced by `to`.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A stand-in client started moments ago has written its record but may still be running from
// the installation: wait until it has ended, so that the next update finds its image free.
void WaitForClientsToEnd() {
    const zk::KernelHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return;
    PROCESSENTRY32W e = {};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap.get(), &e); more; more = Process32NextW(snap.get(), &e)) {
        if (_wcsicmp(e.szExeFile, L"Zorvik.exe") != 0) continue;
        const zk::KernelHandle p(OpenProcess(SYNCHRONIZE, FALSE, e.th32ProcessID));
        if (p) WaitForSingleObject(p.get(), 10000);
    }
}

// Builds A0 (1.0.0.0), A (1.0.1.0) and B (1.0.2.0) and what zorvik-publish made of them
// (make-exact-fixture.sh): pubA (A over A0), full (B alone: the package and the list) and delta
// (B over A: besides, the delta From A, none From A0). A drops legacy.dll; B drops bin/drop.dll
// and data/maps/old.map, changes the client and keeps data/shared.pak.
class ExactBuild : public SignedLauncher {
protected:
    enum class From { kA0, kA };  // A0 laid out as files; A reached from A0 by the launcher itself

    static std::wstring Fixture(const std::wstring& part) {
        return zktest::WinePath(zktest::Env("ZK_EXACT_UPDATE")) + L"\\" + part;
    }
    static std::map<std::wstring, std::string> Build(const wchar_t* name) {
        return zktest::FilesBelow(Fixture(name) + L"\\");
    }
    static std::string Published(const std::wstring& file) { return zktest::ReadFileBytes(Fixture(file)); }
    void Publish(const std::wstring& pub) {
        ServeSigned(Published(pub + L"\\update.json"), Published(pub + L"\\update.json.sig"));
    }

    struct Outcome {
        RunResult run;
        Lines flow;                         // the launcher's lines without the installation's
        bool listRefused = false;           // the installation found a result that is not the list
        std::vector<std::string> fetched;   // archives below /exact/, in order
    };
    Outcome Run() {
        const std::wstring log = zktest::WinePath(zktest::Env("ZK_LAUNCHER_WWW") + "/../access.log");
        const size_t logAt = zktest::ReadFileBytes(log).size();
        Outcome o;
        o.run = Start();
        for (const std::string& l : o.run.lines) {
            if (l.rfind("[Zorvik] install: not the signed build:", 0) == 0) o.listRefused = true;
            if (l.rfind("[Zorvik] install:", 0) != 0 && l.rfind("[Zorvik] FileBegin:", 0) != 0 &&
                l.rfind("[Zorvik] FileDone:", 0) != 0 && l.rfind("[Zorvik] DirBegin:", 0) != 0)
                o.flow.push_back(l);
        }
        o.fetched = ArchivesFetched(zktest::ReadFileBytes(log).substr(logAt), "/exact/");
        return o;
    }

    // The installation without the launcher, its bookkeeping and the client's record.
    std::map<std::wstring, std::string> GameFiles() const {
        auto files = zktest::FilesBelow(inst_);
        for (const wchar_t* own : {L"ZorvikLauncher.exe", L"zk_net.dll", L"client_run.txt", L"zk_update.trust",
                                   L"zk_update.index"})
            files.erase(own);
        return files;
    }

    // A fresh installation of A0, or of A by the launcher's own update from A0 (the delta From
    // A0): A with its index, beside A0's legacy.dll, which no index named.
    void Install(From from) {
        SetUp();
        LayOut(inst_, Build(L"A0"));
        if (from == From::kA0) return;
        Publish(L"pubA");
        const Outcome o = Run();
        ASSERT_EQ(o.flow, (Lines{kSuccess, kUpdate, kExec}));
        ASSERT_TRUE(o.run.client_started);
        ASSERT_EQ(o.fetched, (std::vector<std::string>{"pubA/Zorvik-1.0.0.0-to-1.0.1.0.7z"}));
        ASSERT_EQ(Diff(GameFiles(), Joined(Build(L"A"), {{L"legacy.dll", Build(L"A0").at(L"legacy.dll")}})), "");
        ASSERT_FALSE(zktest::ReadFileBytes(inst_ + L"zk_update.index").empty());
        WaitForClientsToEnd();
    }

    // Exactly B's files, and `kept` beside them byte for byte; the client started.
    void ExpectB(const Outcome& o, const std::map<std::wstring, std::string>& kept) {
        EXPECT_EQ(o.flow, (Lines{kSuccess, kUpdate, kExec}));
        EXPECT_TRUE(o.run.client_started);
        EXPECT_EQ(Diff(GameFiles(), Joined(Build(L"B"), kept)), "");
        EXPECT_FALSE(zktest::ReadFileBytes(inst_ + L"zk_update.index").empty());
        EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"zk_update.trust").rfind("zorvik-trust 1\nsequence 200", 0), 0u);
    }
};

const char kFullB[] = "full/Zorvik-1.0.2.0.7z";
const char kPackageB[] = "delta/Zorvik-1.0.2.0.7z";  // B's package in the publication with the delta
const char kDeltaAB[] = "delta/Zorvik-1.0.1.0-to-1.0.2.0.7z";

// Installed {A0, A, A changed by the player} x published {B's full package, B with the delta From
// A}: the installation ends as exactly B (files B dropped removed where the index names them,
// files no index names kept), the client started. What was fetched is one column of its own.
TEST_F(ExactBuild, EveryInstallationEndsAsThePublishedBuild) {
    const auto a0 = Build(L"A0");
    const std::map<std::wstring, std::string> legacy = {{L"legacy.dll", a0.at(L"legacy.dll")}};
    const std::map<std::wstring, std::string> players = {
        {L"data\\player.cfg", "my keys"}, {L"screenshots\\1.png", "png"}, {L"bin\\mod.txt", "my mod, beside a dropped file"}};
    const std::string mine = "changed by the player";
    struct Row {
        const char* name;
        From from;
        std::function<void(const std::wstring& inst)> change;  // what the player did since
        std::map<std::wstring, std::string> kept;              // beside B's files
        std::vector<std::string> fetched[2];                   // per publication: full, delta
    } rows[] = {
        // No index: the launcher cannot tell A0's files from the player's.
        {"A0, two builds behind", From::kA0, nullptr,
         Joined(legacy, {{L"data\\maps\\old.map", a0.at(L"data\\maps\\old.map")}}), {{kFullB}, {kPackageB}}},
        {"A", From::kA, nullptr, legacy, {{kFullB}, {kDeltaAB}}},
        {"A, a file B keeps altered", From::kA,
         [&](const std::wstring& inst) { ASSERT_TRUE(zktest::WriteFileBytes(inst + L"data\\shared.pak", mine)); },
         legacy, {{kFullB}, {kDeltaAB, kPackageB}}},
        {"A, a file B keeps deleted", From::kA,
         [](const std::wstring& inst) { ASSERT_TRUE(DeleteFileW((inst + L"data\\shared.pak").c_str())); },
         legacy, {{kFullB}, {kDeltaAB, kPackageB}}},
        {"A and the player's files", From::kA, [&](const std::wstring& inst) { LayOut(inst, players); },
         Joined(legacy, players), {{kFullB}, {kDeltaAB}}},
        // A file the player changed is the player's, even one the new build drops.
        {"A, a file B drops altered", From::kA,
         [&](const std::wstring& inst) { ASSERT_TRUE(zktest::WriteFileBytes(inst + L"data\\maps\\old.map", mine)); },
         Joined(legacy, {{L"data\\maps\\old.map", mine}}), {{kFullB}, {kDeltaAB}}},
    };
    const wchar_t* pubs[] = {L"full", L"delta"};
    for (const Row& r : rows) {
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(std::string(r.name) + ", published: " + (p ? "with the delta From A" : "the full package"));
            Install(r.from);
            if (HasFatalFailure()) return;
            if (r.change) r.change(inst_);
            Publish(pubs[p]);
            const Outcome o = Run();
            EXPECT_EQ(o.fetched, r.fetched[p]);
            ExpectB(o, r.kept);
        }
    }
}

// Archives damaged or of another build on the server never finish the update: the installation
// stays exactly as it was, or ends exactly as B (and only then is the client started). The tool's
// signed manifest over altered files; or, a publisher's mistake, one signed for the wrong files,
// so that only the file list can tell.
TEST_F(ExactBuild, DamagedOrWrongArchivesNeverFinishTheUpdate) {
    const std::string packageB = Published(L"full\\Zorvik-1.0.2.0.7z");
    const std::string deltaAB = Published(L"delta\\Zorvik-1.0.1.0-to-1.0.2.0.7z");
    const std::string packageA = Published(L"pubA\\Zorvik-1.0.1.0.7z");
    const std::string deltaA0A = Published(L"pubA\\Zorvik-1.0.0.0-to-1.0.1.0.7z");
    ASSERT_FALSE(packageB.empty() || deltaAB.empty() || packageA.empty() || deltaA0A.empty());
    std::string packageFlipped = packageB, deltaFlipped = deltaAB;
    packageFlipped[packageFlipped.size() / 2] ^= 0x04;
    deltaFlipped[deltaFlipped.size() / 2] ^= 0x04;
    const auto alterShared = [](const std::wstring& inst) {
        ASSERT_TRUE(zktest::WriteFileBytes(inst + L"data\\shared.pak", "changed by the player"));
    };
    struct Served {
        const wchar_t* name;  // in the publication's folder
        const std::string* bytes;
    };
    struct Row {
        const char* name;
        std::function<void(const std::wstring& inst)> change;  // A, then this
        const wchar_t* pub;
        std::vector<Served> served;
        bool signedFor;    // the manifest signed for the served bytes, else the tool's own
        bool endsAsB;      // else exactly as it was
        bool listRefused;  // the installation's check against the list said no (then rolled back)
        std::vector<std::string> fetched;
    } rows[] = {
        {"package bytes altered", nullptr, L"full", {{L"Zorvik-1.0.2.0.7z", &packageFlipped}}, false, false, false,
         {kFullB}},
        {"package bytes altered, the delta not enough", alterShared, L"delta",
         {{L"Zorvik-1.0.2.0.7z", &packageFlipped}}, false, false, true, {kDeltaAB, kPackageB}},
        {"package bytes altered, the delta enough", nullptr, L"delta", {{L"Zorvik-1.0.2.0.7z", &packageFlipped}},
         false, true, false, {kDeltaAB}},
        {"package of another build under the right name", nullptr, L"full", {{L"Zorvik-1.0.2.0.7z", &packageA}},
         false, false, false, {kFullB}},
        {"package of another build, signed for", nullptr, L"full", {{L"Zorvik-1.0.2.0.7z", &packageA}}, true,
         false, true, {kFullB}},
        {"delta bytes altered", nullptr, L"delta", {{L"Zorvik-1.0.1.0-to-1.0.2.0.7z", &deltaFlipped}}, false,
         false, false, {kDeltaAB}},
        {"delta From A with another build's content, signed for", nullptr, L"delta",
         {{L"Zorvik-1.0.1.0-to-1.0.2.0.7z", &deltaA0A}}, true, true, true, {kDeltaAB, kPackageB}},
        {"delta and package of other builds, signed for", nullptr, L"delta",
         {{L"Zorvik-1.0.1.0-to-1.0.2.0.7z", &deltaA0A}, {L"Zorvik-1.0.2.0.7z", &packageA}}, true, false, true,
         {kDeltaAB, kPackageB}},
    };
    const auto legacy = std::map<std::wstring, std::string>{{L"legacy.dll", Build(L"A0").at(L"legacy.dll")}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Install(From::kA);
        if (HasFatalFailure()) return;
        if (r.change) r.change(inst_);
        // The server's files for this row, put back afterwards.
        std::string manifest = Published(std::wstring(r.pub) + L"\\update.json");
        std::vector<std::pair<std::wstring, std::string>> originals;
        struct PutBack {
            std::vector<std::pair<std::wstring, std::string>>& files;
            ~PutBack() {
                for (const auto& f : files) zktest::WriteFileBytes(f.first, f.second);
            }
        } putBack{originals};
        for (const Served& s : r.served) {
            const std::wstring path = Fixture(std::wstring(r.pub) + L"\\" + s.name);
            originals.emplace_back(path, zktest::ReadFileBytes(path));
            ASSERT_TRUE(zktest::WriteFileBytes(path, *s.bytes));
            if (r.signedFor) {
                const std::string& was = originals.back().second;
                ReplaceOnce(manifest, Sha256HexOf(was), Sha256HexOf(*s.bytes));
                ReplaceOnce(manifest, "\"Size\" : " + std::to_string(was.size()) + ",",
                            "\"Size\" : " + std::to_string(s.bytes->size()) + ",");
            }
        }
        if (r.signedFor)
            ServeSigned(manifest, zktest::SignBase64("publisher", manifest));
        else
            Publish(r.pub);
        DeleteFileW((inst_ + L"client_run.txt").c_str());
        auto before = zktest::FilesBelow(inst_);
        before.erase(L"zk_update.trust");  // the accepted manifest's sequence is remembered

        const Outcome o = Run();
        EXPECT_EQ(o.fetched, r.fetched);
        EXPECT_EQ(o.listRefused, r.listRefused);
        if (r.endsAsB) {
            ExpectB(o, legacy);
        } else {
            EXPECT_EQ(o.flow, (Lines{kSuccess, kUpdate}));  // then the failure notice
            EXPECT_FALSE(o.run.client_started);
            auto after = zktest::FilesBelow(inst_);
            after.erase(L"zk_update.trust");
            // An archive the installation refused stays, as a failed extraction leaves it; with no
            // download record to vouch for it, the next start deletes it.
            after.erase(kArchive);
            EXPECT_EQ(GetFileAttributesW((inst_ + kRecord).c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(Diff(after, before), "");
        }
    }
}

}  // namespace
