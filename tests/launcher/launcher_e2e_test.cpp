// ZorvikLauncher.exe as a whole: a scratch installation, a manifest served by the launcher's own
// nginx (the test build's update host), the debug lines collected from the launcher process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "debug_listener.h"
#include "launch_helpers.h"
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

    zktest::DebugListener listener_;
    std::wstring inst_;
    std::wstring manifest_;
};

using Lines = std::vector<std::string>;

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

// Every file below root (relative path -> bytes), to tell an untouched installation.
void CollectFiles(const std::wstring& root, const std::wstring& rel, std::map<std::wstring, std::string>& out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((root + rel + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFiles(root, rel + name + L"\\", out);
        else
            out[rel + name] = zktest::ReadFileBytes(root + rel + name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}
std::map<std::wstring, std::string> Files(const std::wstring& root) {
    std::map<std::wstring, std::string> files;
    CollectFiles(root, L"", files);
    return files;
}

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
    const auto before = Files(inst_);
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
        EXPECT_EQ(Files(inst_), before);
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

// Two client builds -> zorvik-publish (archive, manifest, signature) -> nginx -> the launcher.
TEST_F(SignedLauncher, UpdateMadeByThePublishToolInstallsTheNewBuild) {
    const std::wstring fixture = zktest::WinePath(zktest::Env("ZK_SIGNED_UPDATE"));
    for (const auto& f : Files(fixture + L"\\old\\")) {
        for (size_t s = f.first.find(L'\\'); s != std::wstring::npos; s = f.first.find(L'\\', s + 1))
            CreateDirectoryW((inst_ + f.first.substr(0, s)).c_str(), nullptr);
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + f.first, f.second));
    }
    // The player's own files, in the game's folders and beside them.
    ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"data\\player.cfg", "my keys"));
    CreateDirectoryW((inst_ + L"screenshots").c_str(), nullptr);
    ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"screenshots\\1.png", "png"));
    ServeSigned(zktest::ReadFileBytes(fixture + L"\\pub\\update.json"),
                zktest::ReadFileBytes(fixture + L"\\pub\\update.json.sig"));

    const RunResult run = Start();
    EXPECT_EQ(run.exit_code, 0u);
    // The installation writes its lines on the same channel, between the update and the start:
    // a begin and a done line for every file of the archive.
    Lines flow;
    size_t begun = 0, done = 0;
    for (const std::string& l : run.lines) {
        if (l.rfind("[Zorvik] FileBegin:", 0) == 0) {
            ++begun;
            EXPECT_EQ(flow, (Lines{kSuccess, kUpdate}));
        } else if (l.rfind("[Zorvik] FileDone:", 0) == 0) {
            ++done;
        } else {
            flow.push_back(l);
        }
    }
    EXPECT_EQ(flow, (Lines{kSuccess, kUpdate, kExec}));
    EXPECT_GT(begun, 0u);
    EXPECT_EQ(begun, done);
    EXPECT_TRUE(run.client_started);

    auto installed = Files(inst_);
    for (const wchar_t* own : {L"ZorvikLauncher.exe", L"zk_net.dll", L"client_run.txt"}) installed.erase(own);
    EXPECT_EQ(installed[L"data\\player.cfg"], "my keys");
    EXPECT_EQ(installed[L"screenshots\\1.png"], "png");
    EXPECT_EQ(installed[L"old.dll"], "only in the old build");  // an archive cannot remove files
    for (const wchar_t* kept : {L"data\\player.cfg", L"screenshots\\1.png", L"old.dll"}) installed.erase(kept);
    EXPECT_EQ(installed, Files(fixture + L"\\new\\"));
}

}  // namespace
