// ZorvikLauncher.exe as a whole: a scratch installation, a manifest served by the launcher's own
// nginx (the test build's update host), the debug lines collected from the launcher process.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_index.h"
#include "debug_listener.h"
#include "index_util.h"
#include "install_names.h"
#include "launch_helpers.h"
#include "links.h"
#include "package_copy.h"
#include "package_plan.h"
#include "scripted_files.h"
#include "seven_zip_archive.h"
#include "signed_build.h"
#include "test_env.h"
#include "test_signer.h"
#include "trust_store.h"

namespace {

const char kSuccess[] = "[Zorvik] Get Update Url Config Success";
const char kExec[] = "[Zorvik] Exec Zorvik.exe";
const char kUpdate[] = "[Zorvik] bNeedUpdate Start";
const char kRepair[] = "[Zorvik] repair Start";
const char kNoVersion[] = "[Zorvik] Get VersionConfig File Failuer";

struct RunResult {
    DWORD exit_code = 0xFFFFFFFF;
    std::vector<std::string> lines;
    bool client_started = false;
    std::map<std::string, std::string> client;
    std::set<std::wstring> windows;  // classes of the launcher's top-level windows seen
};

// How the test answers the launcher's message boxes. Closing one (WM_CLOSE, what the title's
// close button does) answers Cancel, and is how the error notice and the failure notices are
// dismissed; kOk clicks OK on the first box and closes any later one.
enum class BoxAnswer { kClose, kOk };

// OK of an OK/Cancel box, in its client area (MessageBox.xml: 370 wide, the buttons 120 wide
// and 30 apart, centred below the 36 px title and the 108 px text).
const int kOkX = 95, kOkY = 162;

struct WindowsOf {
    DWORD pid;
    std::set<std::wstring> classes;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectWindowsOf(HWND wnd, LPARAM context) {
    auto* w = reinterpret_cast<WindowsOf*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    if (owner != w->pid) return TRUE;
    wchar_t cls[32] = {};
    GetClassNameW(wnd, cls, 32);
    w->classes.insert(cls);
    if (wcscmp(cls, L"MessageBox") == 0) w->boxes.push_back(wnd);
    return TRUE;
}

// The box is another process's window: the click is posted, as the system would deliver it.
void ClickAt(HWND wnd, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(wnd, WM_MOUSEMOVE, 0, at);
    PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(wnd, WM_LBUTTONUP, 0, at);
}

// Waits for the launcher to end, answering its message boxes as they appear (they wait for the
// player) and noting the classes of its windows. True when the launcher ended.
bool WaitAnsweringBoxes(const PROCESS_INFORMATION& pi, BoxAnswer answer, std::set<std::wstring>* classes) {
    HWND confirmed = nullptr;
    for (int waited = 0; waited < 120000; waited += 50) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) return true;
        WindowsOf w{pi.dwProcessId, {}, {}};
        EnumWindows(CollectWindowsOf, reinterpret_cast<LPARAM>(&w));
        classes->insert(w.classes.begin(), w.classes.end());
        for (HWND box : w.boxes) {
            if (box == confirmed) continue;
            if (answer == BoxAnswer::kOk && !confirmed) {
                if (!IsWindowVisible(box)) continue;
                Sleep(300);  // laid out, so that the button is where its layout puts it
                ClickAt(box, kOkX, kOkY);
                confirmed = box;
            } else {
                PostMessageW(box, WM_CLOSE, 0, 0);
            }
        }
    }
    return false;
}

// Two starts of the launcher around a kill (the tests of resumed downloads).
struct KillCase {
    std::string first, second;  // Linux paths of the archive served at the first and the second start
    std::string etag1, etag2;
};

// What an installation holds besides the game's files: the launcher, its library, the client's
// record of its start, and the bookkeeping a signed update leaves.
const wchar_t* const kLauncherOwn[] = {L"ZorvikLauncher.exe", L"zk_net.dll",    L"client_run.txt",
                                       L"zk_update.trust",    L"zk_update.index", L"zk_update.manifest",
                                       L"zk_update.manifest.sig", L"zk_update.list"};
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
        // The machine's copy of the trust record outlives the folder: every test starts without it.
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kMachineTrustKey, MachineTrustValueName(inst_).c_str());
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
    RunResult Start(const std::wstring& args = L"", WORD show = SW_SHOWNORMAL, BoxAnswer answer = BoxAnswer::kClose) {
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
        if (!WaitAnsweringBoxes(pi, answer, &run.windows)) {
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

    // Starts the launcher and ends it (TerminateProcess, as a crash or a power cut would) as soon
    // as `when` says so (asked every 10 ms). False when it ended by itself or never got there.
    bool StartAndKillWhen(const std::function<bool()>& when) {
        std::wstring cmd = L"\"" + inst_ + L"ZorvikLauncher.exe\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, inst_.c_str(), &si, &pi))
            return false;
        bool killed = false;
        for (int waited = 0; waited < 60000 && WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT; waited += 10) {
            if (when()) {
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
    // ... once the archive at `archive` holds at least `bytes` bytes.
    bool StartAndKillAt(const std::wstring& archive, uint64_t bytes) {
        return StartAndKillWhen([&] {
            WIN32_FILE_ATTRIBUTE_DATA d;
            return GetFileAttributesExW(archive.c_str(), GetFileExInfoStandard, &d) &&
                   ((uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow) >= bytes;
        });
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

// The launcher's own lines, without the installation's line for each item it writes and its
// diagnostics ("[Zorvik] install: ...": what it fetched, why it took the whole package).
Lines WithoutItemLines(const Lines& lines) {
    Lines out;
    for (const std::string& l : lines)
        if (l.rfind("[Zorvik] FileBegin:", 0) != 0 && l.rfind("[Zorvik] FileDone:", 0) != 0 &&
            l.rfind("[Zorvik] DirBegin:", 0) != 0 && l.rfind("[Zorvik] install:", 0) != 0)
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
    // The archive is not on the server: the failure says so, with zk_net's result and the URL.
    EXPECT_EQ(run.lines, (Lines{kSuccess, kUpdate, "[Zorvik] install: update failed at request zk_net 404 "
                                                   "https://localhost:18443/u.7z"}));
    EXPECT_FALSE(run.client_started);
}

TEST_F(Launcher, MissingVersionFileTakesTheUpdatePath) {
    ServeManifest(Manifest("1.0.0.0"));
    const RunResult run = Start();
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(WithoutItemLines(run.lines), (Lines{kNoVersion, kSuccess, kUpdate}));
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
        // No archive URL: the update fails before any request.
        EXPECT_EQ(run.lines, (Lines{kUpdate, "[Zorvik] install: update failed at archive url"}));
        EXPECT_FALSE(run.client_started);
    }
    // An empty object is a manifest: Code 0, no version.
    ServeManifest("{}");
    const RunResult run = Start();
    EXPECT_EQ(WithoutItemLines(run.lines), (Lines{kSuccess, kUpdate}));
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

// zk_net.dll runs inside the elevated launcher: a replaced one (another DLL, whose code would run
// as it is loaded, or the right one with a byte more) is never loaded; the player is told the
// data could not be fetched and nothing is started.
TEST_F(Launcher, ReplacedNetLibraryIsNotLoaded) {
    ServeManifest(Manifest("1.0.0.0"));
    InstalledVersion("1.0.0.0");
    const std::wstring dll = inst_ + L"zk_net.dll";
    const std::wstring marker = inst_ + L"impostor_loaded.txt";
    const std::string genuine = zktest::ReadFileBytes(dll);
    const std::string impostor = zktest::ReadFileBytes(zktest::OwnFolder() + L"zk_net_impostor.dll");
    ASSERT_FALSE(genuine.empty());
    ASSERT_FALSE(impostor.empty());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"another DLL", impostor}, {"one byte more", genuine + std::string(1, '\0')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zktest::WriteFileBytes(dll, c.bytes));
        const RunResult run = Start();
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.lines, Lines{"[Zorvik] zk_net.dll is not the library this launcher was built with"});
        EXPECT_EQ(run.windows.count(L"MessageBox"), 1u);
        EXPECT_FALSE(run.client_started);
        EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // The impostor does mark its loading (so its absence above means it was not loaded).
    const std::wstring probe = inst_ + L"impostor_probe.dll";
    ASSERT_TRUE(zktest::WriteFileBytes(probe, impostor));
    const HMODULE loaded = LoadLibraryW(probe.c_str());
    ASSERT_NE(loaded, nullptr);
    FreeLibrary(loaded);
    EXPECT_NE(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(marker.c_str());
    DeleteFileW(probe.c_str());
    ASSERT_TRUE(zktest::WriteFileBytes(dll, genuine));
    const RunResult run = Start();
    EXPECT_EQ(run.lines, (Lines{kSuccess, kExec}));
    EXPECT_TRUE(run.client_started);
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
    EXPECT_EQ(WithoutItemLines(update.lines), (Lines{kSuccess, kUpdate}));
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

// One request of the launchers' nginx, from its access log.
struct Logged {
    std::string path;
    int status = 0;
    uint64_t bytes = 0;  // body bytes sent
    std::string range;   // the Range asked for, "-" when none
    std::string conn;    // the connection's number
};

std::wstring AccessLog() { return zktest::WinePath(zktest::Env("ZK_LAUNCHER_WWW") + "/../access.log"); }
size_t AccessLogSize() { return zktest::ReadFileBytes(AccessLog()).size(); }

// The requests logged from byte `at` of the log on, in order.
std::vector<Logged> LoggedSince(size_t at) {
    std::vector<Logged> out;
    std::istringstream lines(zktest::ReadFileBytes(AccessLog()).substr(at));
    for (std::string line; std::getline(lines, line);) {
        const size_t get = line.find("\"GET ");
        const size_t r = line.find("range=\"");
        if (get == std::string::npos || r == std::string::npos) continue;
        Logged l;
        const size_t pathEnd = line.find(' ', get + 5);
        l.path = line.substr(get + 5, pathEnd - get - 5);
        std::istringstream rest(line.substr(line.find("\" ", pathEnd) + 2));
        rest >> l.status >> l.bytes;
        l.range = line.substr(r + 7, line.find('"', r + 7) - r - 7);
        l.conn = line.substr(line.find("conn=") + 5);
        out.push_back(l);
    }
    return out;
}

// The archives (.7z) fetched below `under` (or below /norange + `under`, named "norange/..."),
// in order, each as its path after `under`: "NAME" for a whole download, "NAME [ranges]" for
// one or more ranged reads (206) in a row, "NAME [range answered S]" for a Range answered
// otherwise (200: the whole resource; 416: not there).
std::vector<std::string> ArchivesFetched(const std::vector<Logged>& log, const std::string& under) {
    std::vector<std::string> out;
    for (const Logged& l : log) {
        std::string name;
        if (l.path.rfind(under, 0) == 0)
            name = l.path.substr(under.size());
        else if (l.path.rfind("/norange" + under, 0) == 0)
            name = "norange/" + l.path.substr(under.size() + 8);
        if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".7z") != 0) continue;
        if (l.status == 206)
            name += " [ranges]";
        else if (l.range != "-")
            name += " [range answered " + std::to_string(l.status) + "]";
        if (l.status == 206 && !out.empty() && out.back() == name) continue;
        out.push_back(name);
    }
    return out;
}

const char kMostOfThePackage[] = "[Zorvik] install: the needed parts are most of the package (";

bool HasLineStarting(const Lines& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// Two client builds -> zorvik-publish (full package, file list, delta over the old build,
// manifest, signature) -> nginx -> the launcher. Whatever the old installation holds, it ends as
// exactly the new build: the delta when it is exactly the old build, else (a file altered or
// missing) the full package after the delta's check failed; the player's own files stay. The
// new build's map (200 KB of the package's 295 KB) is not in the old one, so the launcher reads
// the package's headers, finds that the needed parts are most of it, and takes these archives
// whole.
TEST_F(SignedLauncher, UpdateMadeByThePublishToolInstallsTheNewBuild) {
    const std::wstring fixture = zktest::WinePath(zktest::Env("ZK_SIGNED_UPDATE"));
    const char kHeaders[] = "Zorvik-1.0.4.0.7z [ranges]";
    const struct {
        const char* name;
        const wchar_t* altered;  // a file both builds share, changed or (with no text) removed
        const char* text;
        std::vector<std::string> archives;  // fetched, in order
    } cases[] = {
        {"the old build", nullptr, nullptr, {kHeaders, "Zorvik-1.0.3.12-to-1.0.4.0.7z"}},
        {"a shared file altered", L"Zorvik.exe", "damaged",
         {kHeaders, "Zorvik-1.0.3.12-to-1.0.4.0.7z", "Zorvik-1.0.4.0.7z"}},
        {"a shared file missing", L"Zorvik.exe", nullptr,
         {kHeaders, "Zorvik-1.0.3.12-to-1.0.4.0.7z", "Zorvik-1.0.4.0.7z"}},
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
        const size_t logAt = AccessLogSize();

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
        EXPECT_TRUE(HasLineStarting(run.lines, kMostOfThePackage));
        EXPECT_GT(begun, 0u);
        EXPECT_EQ(begun, done);
        EXPECT_TRUE(run.client_started);
        EXPECT_EQ(ArchivesFetched(LoggedSince(logAt), "/signed/pub/"), c.archives);

        auto installed = zktest::FilesBelow(inst_);
        // The trust record: the tool's manifest carries a sequence, which the launcher remembers.
        EXPECT_EQ(installed[L"zk_update.trust"].rfind("zorvik-trust 1\nsequence ", 0), 0u);
        EXPECT_FALSE(installed[L"zk_update.index"].empty());  // the installed build's index
        // The record of the signed build: the manifest it was installed from, its signature, its list.
        EXPECT_EQ(installed[L"zk_update.manifest"], zktest::ReadFileBytes(fixture + L"\\pub\\update.json"));
        EXPECT_EQ(installed[L"zk_update.manifest.sig"], zktest::ReadFileBytes(fixture + L"\\pub\\update.json.sig"));
        EXPECT_EQ(installed[L"zk_update.list"], zktest::ReadFileBytes(fixture + L"\\pub\\Zorvik-1.0.4.0.files.json"));
        for (const wchar_t* own : kLauncherOwn) installed.erase(own);
        EXPECT_EQ(installed[L"data\\player.cfg"], "my keys");
        EXPECT_EQ(installed[L"screenshots\\1.png"], "png");
        // The first update with a list cannot know what the old build had: its own file stays.
        EXPECT_EQ(installed[L"old.dll"], "only in the old build");
        for (const wchar_t* kept : {L"data\\player.cfg", L"screenshots\\1.png", L"old.dll"}) installed.erase(kept);
        EXPECT_EQ(installed, zktest::FilesBelow(fixture + L"\\new\\"));
    }
}

// ---- Checked and resumed downloads ----------------------------------------------------------

// The publish tool's manifest with its full package at another URL.
std::string WithPackageUrl(const std::string& manifest, const std::string& url) {
    const size_t at = manifest.find('"', manifest.find(':', manifest.find("\"DownloadUrl\""))) + 1;
    return manifest.substr(0, at) + url + manifest.substr(manifest.find('"', at));
}

// ... and without its deltas, so that the package is what the launcher downloads.
std::string WithUrl(std::string manifest, const std::string& url) {
    const size_t deltas = manifest.find("\"Deltas\"");
    if (deltas != std::string::npos) {
        const size_t end = manifest.find(']', deltas);   // deltas hold no arrays themselves
        const size_t comma = manifest.find(',', end);    // members follow: DownloadUrl at least
        manifest.erase(deltas, comma + 1 - deltas);
    }
    return WithPackageUrl(manifest, url);
}

// The manifest without its file list: the launcher then downloads the whole package and checks it
// against Size and Sha256, as launchers did before the list.
std::string WithoutFileList(std::string manifest) {
    const size_t files = manifest.find("\"Files\"");
    if (files != std::string::npos) {
        const size_t end = manifest.find('}', files);  // the list's reference holds no objects
        manifest.erase(files, manifest.find(',', end) + 1 - files);
    }
    return manifest;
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
    files.erase(L"old.dll");
    for (const wchar_t* own : kLauncherOwn)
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
// longer archive is refused and deleted, the right bytes from another place are taken. The
// manifests name no file list, so that the launcher downloads the whole package (with a list it
// would first compare the installation with it and read only the needed files).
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
        const std::string body = WithoutFileList(
            WithUrl(manifest, std::string("https://localhost:18443/signed/") + c.dir + "/Zorvik-1.0.4.0.7z"));
        ASSERT_EQ(body.find("\"Files\""), std::string::npos);
        ServeSigned(body, zktest::SignBase64("publisher", body));
        const RunResult run = Start();
        EXPECT_EQ(run.exit_code, 0u);
        if (c.accepted) {
            EXPECT_EQ(WithoutItemLines(run.lines), (Lines{kSuccess, kUpdate, kExec}));
            EXPECT_TRUE(run.client_started);
            EXPECT_EQ(Differences(inst_, fixture + L"\\new\\"), "");
        } else {
            EXPECT_EQ(WithoutItemLines(run.lines), (Lines{kSuccess, kUpdate}));  // then the failure notice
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

// With the file list: the installation holds nothing of the new build (no client, another
// version), so every file is needed and the launcher, having read the package's headers by
// ranges, downloads the whole package; that download is what the kill interrupts and the next
// start resumes.
TEST_F(SignedLauncher, KilledMidDownloadResumesAtTheNextStart) {
    const std::string fixture = zktest::Env("ZK_SIGNED_UPDATE");
    ASSERT_TRUE(DeleteFileW((inst_ + L"Zorvik.exe").c_str()));
    InstalledVersion("1.0.3.12\r\n");
    const std::string archive = fixture + "/pub/Zorvik-1.0.4.0.7z";
    const std::string manifest = zktest::ReadFileBytes(zktest::WinePath(fixture + "/pub/update.json"));
    ASSERT_NE(manifest.find("\"Files\""), std::string::npos);
    const uint64_t size = zktest::ReadFileBytes(zktest::WinePath(archive)).size();
    uint64_t killedAt = 0;
    const auto heads = KilledThenAgain(
        {archive, archive, "\"pub-1\"", "\"pub-1\""}, L"Zorvik-1.0.4.0.7z",
        [&](const std::string& url) {
            const std::string body = WithUrl(manifest, url);
            ServeSigned(body, zktest::SignBase64("publisher", body));
        },
        [] {}, &killedAt);
    // The package's tail (its headers) again, as a fresh copy begins, then the rest of the
    // interrupted download.
    ASSERT_GE(heads.size(), 2u);
    EXPECT_EQ(scripted::Header(heads.front(), "Range"), "bytes=" + std::to_string(size - size / 16) + "-");
    EXPECT_EQ(scripted::Header(heads.front(), "If-Range"), "-");
    for (size_t i = 1; i + 1 < heads.size(); ++i) {  // headers the tail did not hold: closed ranges
        const std::string range = scripted::Header(heads[i], "Range");
        EXPECT_TRUE(range.rfind("bytes=", 0) == 0 && range.back() != '-') << range;
        EXPECT_EQ(scripted::Header(heads[i], "If-Range"), "\"pub-1\"");
    }
    EXPECT_EQ(scripted::Header(heads.back(), "Range"), "bytes=" + std::to_string(killedAt) + "-");
    EXPECT_EQ(scripted::Header(heads.back(), "If-Range"), "\"pub-1\"");
    EXPECT_EQ(Differences(inst_, zktest::WinePath(fixture) + L"\\new\\"), "");
    for (const wchar_t* copy : {L"zk_update.package", L"zk_update.ranges"})
        EXPECT_EQ(GetFileAttributesW((inst_ + copy).c_str()), INVALID_FILE_ATTRIBUTES);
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

std::string Diff(const std::map<std::wstring, std::string>& got, const std::map<std::wstring, std::string>& want) {
    return zktest::SnapshotDiff(got, want);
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

// Flips one bit of the file's byte at `at`, keeping its size and last-write time: only the file's
// change time tells (the index then no longer vouches for it), or reading it.
void FlipKeepingStamp(const std::wstring& path, size_t at) {
    FILETIME written = {};
    {
        const zk::KernelHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                             nullptr));
        ASSERT_TRUE(h);
        ASSERT_TRUE(GetFileTime(h.get(), nullptr, nullptr, &written));
    }
    std::string bytes = zktest::ReadFileBytes(path);
    ASSERT_LT(at, bytes.size());
    bytes[at] ^= 0x20;
    ASSERT_TRUE(zktest::WriteFileBytes(path, bytes));
    const zk::KernelHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &written));
}

// The bytes of a package that some of its files take, read with the launcher's own 7z reader
// and plan: their blocks, and the spans the launcher asks for (neighbours joined).
struct Planned {
    bool ok = false;
    uint64_t size = 0;    // the package's
    uint64_t packed = 0;  // the files' blocks alone
    size_t blocks = 0;
    std::vector<ByteSpan> spans;
};

Planned PlanOf(const std::wstring& package, const std::vector<std::wstring>& files) {
    Planned out;
    SevenZipArchive archive;
    archive.SetArchivePath(package);
    ArchiveLayout layout;
    if (!archive.DetectFormat() || !archive.ReadLayout(&layout)) return out;
    out.size = zktest::ReadFileBytes(package).size();
    PackagePlan plan;
    if (!PlanPackageItems(layout, out.size, files, &plan)) return out;
    out.packed = plan.packed;
    out.spans = plan.spans;
    for (const std::wstring& f : files) {
        PackagePlan one;
        if (!PlanPackageItems(layout, out.size, {f}, &one)) return out;
        out.blocks += one.packed > 0;
    }
    out.ok = true;
    return out;
}

// What a fresh copy asks for first: the package's tail, where a 7z keeps its headers.
uint64_t TailOf(uint64_t size) {
    return std::min<uint64_t>(size, std::max<uint64_t>(4u << 10, std::min<uint64_t>(128u << 10, size / 16)));
}

// "bytes=FIRST-LAST" as the span [FIRST, LAST + 1); "bytes=FIRST-" up to `size`.
ByteSpan AskedSpan(const std::string& range, uint64_t size) {
    ByteSpan s;
    if (range.rfind("bytes=", 0) != 0) return s;
    const size_t dash = range.find('-');
    s.begin = std::stoull(range.substr(6, dash - 6));
    s.end = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) + 1 : size;
    return s;
}

// Header reads besides the tail: the 32-byte signature header at the start, read 4 KiB ahead,
// and what of the headers the tail did not hold.
const uint64_t kHeaderRead = 4u << 10;
const size_t kHeaderReads = 4;

// Builds A0 (1.0.0.0), A (1.0.1.0), B (1.0.2.0) and C (1.0.3.0) and what zorvik-publish made of
// them (make-exact-fixture.sh): pubA (A over A0), full (B alone: the package and the list),
// delta (B over A: besides, the delta From A, none From A0) and next (C alone). A drops
// legacy.dll; B drops bin/drop.dll and data/maps/old.map, changes the client and keeps
// data/shared.pak and the two large files every build has (data/world.pak, data/sound.pak); C
// changes data/b.pak of B.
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
    // The publication with its package at another URL, signed anew; its list and deltas stay.
    void PublishWithPackageAt(const std::wstring& pub, const std::string& url) {
        const std::string body = WithPackageUrl(Published(pub + L"\\update.json"), url);
        ServeSigned(body, zktest::SignBase64("publisher", body));
    }
    // The same package where the server ignores Range (nginx's /norange/).
    static std::string NoRangeUrl(const std::string& pub, const std::string& package) {
        return "https://localhost:18443/norange/exact/" + pub + "/" + package;
    }

    struct Outcome {
        RunResult run;
        Lines flow;                        // the launcher's lines without the installation's
        bool listRefused = false;          // the installation found a result that is not the list
        std::string ranged;                // its line on what it read by ranges, "" when none
        std::vector<Logged> log;           // requests below /exact/ (and /norange/exact/)
        std::vector<std::string> fetched;  // the archives among them, in order (ArchivesFetched)
    };
    Outcome Run(const std::wstring& args = L"", BoxAnswer answer = BoxAnswer::kClose) {
        const size_t logAt = AccessLogSize();
        Outcome o;
        o.run = Start(args, SW_SHOWNORMAL, answer);
        for (const std::string& l : o.run.lines) {
            if (l.rfind("[Zorvik] install: not the signed build:", 0) == 0) o.listRefused = true;
            if (l.rfind("[Zorvik] install:", 0) == 0 && l.find(" files from the package by ranges: ") != std::string::npos)
                o.ranged = l;
        }
        o.flow = WithoutItemLines(o.run.lines);
        for (const Logged& l : LoggedSince(logAt))
            if (l.path.find("/exact/") != std::string::npos) o.log.push_back(l);
        o.fetched = ArchivesFetched(o.log, "/exact/");
        return o;
    }

    // The installation without the launcher, its bookkeeping and the client's record.
    std::map<std::wstring, std::string> GameFiles() const {
        auto files = zktest::FilesBelow(inst_);
        for (const wchar_t* own : kLauncherOwn) files.erase(own);
        return files;
    }

    // A fresh installation of A0, or of A by the launcher's own update from A0 (by ranges of A's
    // package: A0 lacks a few small files of it): A with its index, beside A0's legacy.dll, which
    // no index named.
    void Install(From from) {
        WaitForClientsToEnd();
        SetUp();
        LayOut(inst_, Build(L"A0"));
        if (from == From::kA0) return;
        Publish(L"pubA");
        const Outcome o = Run();
        ASSERT_EQ(o.flow, (Lines{kSuccess, kUpdate, kExec}));
        ASSERT_TRUE(o.run.client_started);
        ASSERT_EQ(o.fetched, (std::vector<std::string>{"pubA/Zorvik-1.0.1.0.7z [ranges]"}));
        ASSERT_EQ(Diff(GameFiles(), Joined(Build(L"A"), {{L"legacy.dll", Build(L"A0").at(L"legacy.dll")}})), "");
        ASSERT_FALSE(zktest::ReadFileBytes(inst_ + L"zk_update.index").empty());
        WaitForClientsToEnd();
    }

    // A fresh installation of exactly B with the index and the record of its signed build that
    // an update to B would have written, so that the index vouches for every file as it is now.
    void InstallBWithIndex() {
        WaitForClientsToEnd();
        SetUp();
        LayOut(inst_, Build(L"B"));
        BuildList list;
        const std::string listBytes = Published(L"full\\Zorvik-1.0.2.0.files.json");
        ASSERT_TRUE(ParseBuildList(listBytes, &list));
        ASSERT_TRUE(insttest::WriteIndexAsInstalled(inst_, list));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"zk_update.manifest", Published(L"full\\update.json")));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"zk_update.manifest.sig", Published(L"full\\update.json.sig")));
        ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"zk_update.list", listBytes));
    }

    // Exactly the build's files, and `kept` beside them byte for byte; the client started.
    void ExpectBuild(const Outcome& o, const wchar_t* build, const std::map<std::wstring, std::string>& kept,
                     const Lines& flow = {kSuccess, kUpdate, kExec}) {
        EXPECT_EQ(o.flow, flow);
        EXPECT_TRUE(o.run.client_started);
        EXPECT_EQ(Diff(GameFiles(), Joined(Build(build), kept)), "");
        EXPECT_FALSE(zktest::ReadFileBytes(inst_ + L"zk_update.index").empty());
        const char* sequence = wcscmp(build, L"C") == 0 ? "300" : "200";
        EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"zk_update.trust").rfind(std::string("zorvik-trust 1\nsequence ") +
                                                                           sequence, 0),
                  0u);
        // The copy and its record go with the commit.
        for (const wchar_t* copy : {L"zk_update.package", L"zk_update.ranges"})
            EXPECT_EQ(GetFileAttributesW((inst_ + copy).c_str()), INVALID_FILE_ATTRIBUTES) << zktest::Utf8(copy);
    }
    void ExpectB(const Outcome& o, const std::map<std::wstring, std::string>& kept) { ExpectBuild(o, L"B", kept); }

    // Read by ranges: first the package's tail, then at most a few small header reads and the
    // blocks of exactly the `needed` files, no byte twice, within the budget (the blocks, the
    // tail, the header reads and the joined gaps); the launcher's own count agrees with nginx's.
    void ExpectOnlyTheNeededRead(const Outcome& o, const wchar_t* build, const std::string& package,
                                 const std::vector<std::wstring>& needed, const char* row) {
        const Planned plan = PlanOf(Fixture(std::wstring(package.begin(), package.end())), needed);
        ASSERT_TRUE(plan.ok);
        std::vector<Logged> reads;
        for (const Logged& l : o.log)
            if (l.path == "/exact/" + package) reads.push_back(l);
        ASSERT_FALSE(reads.empty());
        const uint64_t tail = TailOf(plan.size);
        EXPECT_EQ(reads.front().range, "bytes=" + std::to_string(plan.size - tail) + "-");
        ByteRangeSet asked;
        uint64_t bytes = 0, askedBytes = 0;
        size_t headerReads = 0;
        std::set<std::string> connections, blockConnections;
        for (size_t i = 0; i < reads.size(); ++i) {
            const Logged& l = reads[i];
            EXPECT_EQ(l.status, 206) << l.range;
            const ByteSpan s = AskedSpan(l.range, plan.size);
            EXPECT_EQ(l.bytes, s.size()) << l.range;  // every answer whole
            bytes += l.bytes;
            askedBytes += s.size();
            asked.Add(s);
            connections.insert(l.conn);
            if (i == 0) continue;
            const bool inBlocks = std::any_of(plan.spans.begin(), plan.spans.end(), [&](const ByteSpan& p) {
                return p.begin <= s.begin && s.end <= p.end;
            });
            if (inBlocks) {
                blockConnections.insert(l.conn);
            } else {
                ++headerReads;
                EXPECT_LE(s.size(), kHeaderRead) << l.range;
            }
        }
        EXPECT_EQ(asked.Bytes(), askedBytes);  // no byte asked for twice
        for (const ByteSpan& p : plan.spans) EXPECT_TRUE(asked.Covers(p)) << p.begin << "-" << p.end;
        EXPECT_LE(headerReads, kHeaderReads);
        EXPECT_LE(blockConnections.size(), 1u);  // the needed blocks over one kept-alive connection
        const uint64_t budget =
            plan.packed + tail + kHeaderReads * kHeaderRead + kJoinSlack * (plan.blocks - plan.spans.size());
        EXPECT_GE(bytes, plan.packed);
        EXPECT_LE(bytes, budget);
        EXPECT_EQ(o.ranged, "[Zorvik] install: " + std::to_string(needed.size()) + " of " +
                                std::to_string(Build(build).size()) + " files from the package by ranges: " +
                                std::to_string(bytes) + " bytes in " + std::to_string(reads.size()) +
                                " requests over " + std::to_string(connections.size()) + " connections");
        std::printf("[ figures  ] %s: %llu of %llu bytes in %zu requests over %zu connections (tail %llu, %zu header "
                    "reads); the needed blocks %llu bytes (%zu blocks in %zu spans); budget %llu\n",
                    row, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(plan.size),
                    reads.size(), connections.size(), static_cast<unsigned long long>(tail), headerReads,
                    static_cast<unsigned long long>(plan.packed), plan.blocks, plan.spans.size(),
                    static_cast<unsigned long long>(budget));
    }
};

const char kFullRanges[] = "full/Zorvik-1.0.2.0.7z [ranges]";
const char kFullB[] = "full/Zorvik-1.0.2.0.7z";
const char kPackageRanges[] = "delta/Zorvik-1.0.2.0.7z [ranges]";  // B's package beside the delta
const char kPackageB[] = "delta/Zorvik-1.0.2.0.7z";
const char kDeltaAB[] = "delta/Zorvik-1.0.1.0-to-1.0.2.0.7z";
// B's package beside the delta, where the server ignores Range: the copy's first request is
// answered whole (and dropped at once), then the whole package when the delta cannot serve.
const char kNoRangeProbe[] = "norange/delta/Zorvik-1.0.2.0.7z [range answered 200]";
const char kNoRangeB[] = "norange/delta/Zorvik-1.0.2.0.7z";

// What A0 and A lack of B (a.pak and b.pak differ, or are not there).
const std::vector<std::wstring> kBehindB = {L"Zorvik.exe", L"data\\a.pak", L"data\\b.pak", L"data\\maps\\snow.map",
                                            L"empty.cfg", L"versionConfig.dat", L"\u97f3\u4e50\\\u4e3b\u9898 \u66f2.ogg"};

// Installed {A0, A, A changed by the player} x published {B's full package, B with the delta From
// A}: the installation ends as exactly B (files B dropped removed where the index names them,
// files no index names kept), the client started. What was fetched is one column of its own: B's
// package by ranges (what A0 and A lack of B is a fifth of it); with the delta, the package on a
// server that ignores Range, so that the delta From exactly the installed version is what
// serves, else the whole package.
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
         Joined(legacy, {{L"data\\maps\\old.map", a0.at(L"data\\maps\\old.map")}}),
         {{kFullRanges}, {kNoRangeProbe, kNoRangeB}}},
        {"A", From::kA, nullptr, legacy, {{kFullRanges}, {kNoRangeProbe, kDeltaAB}}},
        {"A, a file B keeps altered", From::kA,
         [&](const std::wstring& inst) { ASSERT_TRUE(zktest::WriteFileBytes(inst + L"data\\shared.pak", mine)); },
         legacy, {{kFullRanges}, {kNoRangeProbe, kDeltaAB, kNoRangeB}}},
        {"A, a file B keeps deleted", From::kA,
         [](const std::wstring& inst) { ASSERT_TRUE(DeleteFileW((inst + L"data\\shared.pak").c_str())); },
         legacy, {{kFullRanges}, {kNoRangeProbe, kDeltaAB, kNoRangeB}}},
        {"A and the player's files", From::kA, [&](const std::wstring& inst) { LayOut(inst, players); },
         Joined(legacy, players), {{kFullRanges}, {kNoRangeProbe, kDeltaAB}}},
        // A file the player changed is the player's, even one the new build drops.
        {"A, a file B drops altered", From::kA,
         [&](const std::wstring& inst) { ASSERT_TRUE(zktest::WriteFileBytes(inst + L"data\\maps\\old.map", mine)); },
         Joined(legacy, {{L"data\\maps\\old.map", mine}}), {{kFullRanges}, {kNoRangeProbe, kDeltaAB}}},
    };
    for (const Row& r : rows) {
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(std::string(r.name) + ", published: " +
                         (p ? "with the delta From A, the package without ranges" : "the full package"));
            Install(r.from);
            if (HasFatalFailure()) return;
            if (r.change) r.change(inst_);
            if (p == 0)
                Publish(L"full");
            else
                PublishWithPackageAt(L"delta", NoRangeUrl("delta", "Zorvik-1.0.2.0.7z"));
            const Outcome o = Run();
            EXPECT_EQ(o.fetched, r.fetched[p]);
            ExpectB(o, r.kept);
        }
    }
}

// Archives damaged or of another build on the server never finish the update: the installation
// stays exactly as it was, or ends exactly as B (and only then is the client started). The tool's
// signed manifest over altered files; or, a publisher's mistake, one signed for the wrong files,
// so that only the file list can tell. Read by ranges, a package whose altered bytes lie outside
// the blocks the installation needs gives B all the same (every installed file is checked
// against the list); altered bytes inside a needed block fail that file, and the launcher falls
// back to the delta over exactly A, else to the whole package, which then fails its Sha256.
TEST_F(ExactBuild, DamagedOrWrongArchivesNeverFinishTheUpdate) {
    const std::string packageB = Published(L"full\\Zorvik-1.0.2.0.7z");
    const std::string deltaAB = Published(L"delta\\Zorvik-1.0.1.0-to-1.0.2.0.7z");
    const std::string packageA = Published(L"pubA\\Zorvik-1.0.1.0.7z");
    const std::string deltaA0A = Published(L"pubA\\Zorvik-1.0.0.0-to-1.0.1.0.7z");
    ASSERT_FALSE(packageB.empty() || deltaAB.empty() || packageA.empty() || deltaA0A.empty());
    // A byte in the middle of the new map's block (A lacks the map), and one in the middle of
    // world.pak's block (A has it as B does).
    const Planned map = PlanOf(Fixture(L"full\\Zorvik-1.0.2.0.7z"), {L"data\\maps\\snow.map"});
    const Planned world = PlanOf(Fixture(L"full\\Zorvik-1.0.2.0.7z"), {L"data\\world.pak"});
    ASSERT_TRUE(map.ok && world.ok);
    std::string packageNeededFlipped = packageB, packageElsewhereFlipped = packageB, deltaFlipped = deltaAB;
    packageNeededFlipped[(map.spans[0].begin + map.spans[0].end) / 2] ^= 0x04;
    packageElsewhereFlipped[(world.spans[0].begin + world.spans[0].end) / 2] ^= 0x04;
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
        bool noRange;      // the package where the server ignores Range: the delta serves first
        bool endsAsB;      // else exactly as it was
        bool listRefused;  // the installation's check against the list said no (then rolled back)
        std::vector<std::string> fetched;
    } rows[] = {
        {"package bytes altered in a block A lacks", nullptr, L"full",
         {{L"Zorvik-1.0.2.0.7z", &packageNeededFlipped}}, false, false, false, false, {kFullRanges, kFullB}},
        {"package bytes altered in a block A has", nullptr, L"full",
         {{L"Zorvik-1.0.2.0.7z", &packageElsewhereFlipped}}, false, false, true, false, {kFullRanges}},
        {"package bytes altered, the delta not enough", alterShared, L"delta",
         {{L"Zorvik-1.0.2.0.7z", &packageNeededFlipped}}, false, false, false, true,
         {kPackageRanges, kDeltaAB, kPackageB}},
        {"package bytes altered, the delta enough", nullptr, L"delta",
         {{L"Zorvik-1.0.2.0.7z", &packageNeededFlipped}}, false, false, true, false, {kPackageRanges, kDeltaAB}},
        // Shorter than the manifest says: the tail asked for is past its end (416), no copy is
        // made, and the whole download fails its check.
        {"package of another build under the right name", nullptr, L"full", {{L"Zorvik-1.0.2.0.7z", &packageA}},
         false, false, false, false, {"full/Zorvik-1.0.2.0.7z [range answered 416]", kFullB}},
        // A's package does not hold B's new files: no plan, the whole package, then the list.
        {"package of another build, signed for", nullptr, L"full", {{L"Zorvik-1.0.2.0.7z", &packageA}}, true,
         false, false, true, {kFullRanges, kFullB}},
        {"delta bytes altered", nullptr, L"delta", {{L"Zorvik-1.0.1.0-to-1.0.2.0.7z", &deltaFlipped}}, false, true,
         false, false, {kNoRangeProbe, kDeltaAB}},
        {"delta From A with another build's content, signed for", nullptr, L"delta",
         {{L"Zorvik-1.0.1.0-to-1.0.2.0.7z", &deltaA0A}}, true, true, true, true, {kNoRangeProbe, kDeltaAB, kNoRangeB}},
        {"delta and package of other builds, signed for", nullptr, L"delta",
         {{L"Zorvik-1.0.1.0-to-1.0.2.0.7z", &deltaA0A}, {L"Zorvik-1.0.2.0.7z", &packageA}}, true, false, false, true,
         {kPackageRanges, kDeltaAB, kPackageB}},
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
        if (r.noRange) manifest = WithPackageUrl(manifest, NoRangeUrl(zktest::Utf8(r.pub), "Zorvik-1.0.2.0.7z"));
        if (r.signedFor || r.noRange)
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
            // download record to vouch for it, the next start deletes it. No copy of the package
            // stays: its bytes are not trusted again.
            after.erase(kArchive);
            EXPECT_EQ(GetFileAttributesW((inst_ + kRecord).c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(Diff(after, before), "");
        }
    }
}

// The signed manifest names a mirror (Data.Mirrors) and the origin serves nothing but the
// manifest: the list and the package come from the mirror, checked as before, and the
// installation ends as B. A mirror that serves another build's package under B's name fails as a
// bad download: nothing is installed, the installation is as it was.
TEST_F(ExactBuild, MirrorServesWhatTheOriginCannot) {
    const std::string www = zktest::Env("ZK_LAUNCHER_WWW");
    // The stale mirror: B's list as published, C's package under B's package's name.
    const std::wstring stale = zktest::WinePath(www) + L"\\stale\\full\\";
    CreateDirectoryW((zktest::WinePath(www) + L"\\stale").c_str(), nullptr);
    CreateDirectoryW(stale.c_str(), nullptr);
    ASSERT_TRUE(zktest::WriteFileBytes(stale + L"Zorvik-1.0.2.0.files.json", Published(L"full\\Zorvik-1.0.2.0.files.json")));
    // Of B's length, so that only its bytes tell (C's package is about as long).
    std::string other = Published(L"next\\Zorvik-1.0.3.0.7z");
    other.resize(Published(L"full\\Zorvik-1.0.2.0.7z").size(), '\0');
    ASSERT_TRUE(zktest::WriteFileBytes(stale + L"Zorvik-1.0.2.0.7z", other));
    const struct {
        const char* name;
        const char* mirror;
        bool endsAsB;
    } rows[] = {
        {"the mirror serves the build", "https://127.0.0.1:18443/exact/full/", true},
        {"the mirror serves another build's package", "https://127.0.0.1:18443/stale/full/", false},
    };
    const auto legacy = std::map<std::wstring, std::string>{{L"legacy.dll", Build(L"A0").at(L"legacy.dll")}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Install(From::kA);
        if (HasFatalFailure()) return;
        // The origin has moved away: every URL of the publication answers 404 there.
        std::string manifest = Published(L"full\\update.json");
        const std::string origin = "https://localhost:18443/exact/full/";
        for (size_t at = manifest.find(origin); at != std::string::npos; at = manifest.find(origin, at))
            manifest.replace(at, origin.size(), "https://localhost:18443/gone/full/");
        const size_t data = manifest.find('{', manifest.find("\"Data\""));
        ASSERT_NE(data, std::string::npos);
        manifest.insert(data + 1, std::string("\"Mirrors\":[\"") + r.mirror + "\"],");
        ServeSigned(manifest, zktest::SignBase64("publisher", manifest));
        DeleteFileW((inst_ + L"client_run.txt").c_str());
        auto before = zktest::FilesBelow(inst_);
        before.erase(L"zk_update.trust");

        const size_t logAt = AccessLogSize();
        const Outcome o = Run();
        // The origin is asked first, for the list and the package alike; the mirror answers both.
        const std::string mirrorPath = std::string(r.mirror).substr(std::string(r.mirror).find('/', 8));
        std::set<std::string> atOrigin, atMirror;
        uint64_t packageBytes = 0;
        for (const Logged& l : LoggedSince(logAt)) {
            // A needed file's chunk list is asked of the origin only (this publication is served
            // without its chunks): its 404 sends the update to the package.
            if (l.path.rfind("/gone/full/chunks/", 0) == 0) {
                EXPECT_EQ(l.status, 404) << l.path;
                continue;
            }
            if (l.path.rfind("/gone/full/", 0) == 0) {
                EXPECT_EQ(l.status, 404) << l.path;
                atOrigin.insert(l.path.substr(11));
            } else if (l.path.rfind(mirrorPath, 0) == 0 && l.status / 100 == 2) {
                atMirror.insert(l.path.substr(mirrorPath.size()));
                if (l.path.size() > 3 && l.path.compare(l.path.size() - 3, 3, ".7z") == 0) packageBytes += l.bytes;
            }
        }
        // The mirror serves the package by ranges as the origin would have: only what differs.
        if (r.endsAsB) {
            EXPECT_LT(packageBytes, Published(L"full\\Zorvik-1.0.2.0.7z").size() / 2);
        }
        const std::set<std::string> both = {"Zorvik-1.0.2.0.files.json", "Zorvik-1.0.2.0.7z"};
        EXPECT_EQ(atOrigin, both);
        EXPECT_EQ(atMirror, both);
        if (r.endsAsB) {
            ExpectB(o, legacy);
            continue;
        }
        EXPECT_EQ(o.flow, (Lines{kSuccess, kUpdate}));  // then the failure notice
        EXPECT_FALSE(o.run.client_started);
        bool badDownload = false;
        for (const std::string& l : o.run.lines)
            badDownload |= l.rfind("[Zorvik] install: update failed at archive check", 0) == 0;
        EXPECT_TRUE(badDownload);
        auto after = zktest::FilesBelow(inst_);
        after.erase(L"zk_update.trust");
        after.erase(kArchive);
        EXPECT_EQ(Diff(after, before), "");
    }
}

// Through the whole launcher against nginx: what an installation lacks of the published build is
// all it reads of the full package, by ranges over a kept-alive connection (the request log shows
// them: the tail with the headers, a few header reads, the needed blocks), and it ends as exactly
// that build. Even where a delta From the installed version is published, the ranges come
// first. A server that ignores Range gets the whole download, with the same result.
TEST_F(ExactBuild, ReadsOnlyWhatDiffersFromThePackage) {
    const auto a0 = Build(L"A0");
    const auto b = Build(L"B");
    const std::map<std::wstring, std::string> legacy = {{L"legacy.dll", a0.at(L"legacy.dll")}};
    const std::wstring ogg = L"\u97f3\u4e50\\\u4e3b\u9898 \u66f2.ogg";
    const std::string packageC = "next/Zorvik-1.0.3.0.7z";
    const struct Row {
        const char* name;
        std::function<void()> lay;     // the installation
        const wchar_t* pub;            // the publication served
        const wchar_t* build;          // what it ends as
        std::string package;           // below /exact/
        std::vector<std::wstring> needed;
        std::map<std::wstring, std::string> kept;  // beside the build's files
        bool noRange;
    } rows[] = {
        // C changes b.pak of B; the new version file comes with it.
        {"B less one file", [&] { LayOut(inst_, b); DeleteFileW((inst_ + L"data\\maps\\snow.map").c_str()); },
         L"next", L"C", packageC, {L"data\\b.pak", L"data\\maps\\snow.map", L"versionConfig.dat"}, {}, false},
        {"B with three files altered (one large one a byte only)",
         [&] {
             LayOut(inst_, b);
             ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"data\\a.pak", "altered"));
             FlipKeepingStamp(inst_ + L"data\\sound.pak", 1000);
             ASSERT_TRUE(zktest::WriteFileBytes(inst_ + ogg, "altered"));
         },
         L"next", L"C", packageC,
         {L"data\\a.pak", L"data\\b.pak", L"data\\sound.pak", L"versionConfig.dat", ogg}, {}, false},
        {"A, one version behind (the delta From A published as well)", [&] { Install(From::kA); }, L"delta", L"B",
         kPackageB, kBehindB, legacy, false},
        {"A0, two versions behind", [&] { LayOut(inst_, a0); }, L"full", L"B", kFullB, kBehindB,
         Joined(legacy, {{L"data\\maps\\old.map", a0.at(L"data\\maps\\old.map")}}), false},
        {"B less one file, a server that ignores Range",
         [&] { LayOut(inst_, b); DeleteFileW((inst_ + L"data\\maps\\snow.map").c_str()); }, L"next", L"C",
         packageC, {}, {}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WaitForClientsToEnd();
        SetUp();
        r.lay();
        if (HasFatalFailure()) return;
        if (r.noRange)
            PublishWithPackageAt(r.pub, NoRangeUrl("next", "Zorvik-1.0.3.0.7z"));
        else
            Publish(r.pub);
        const Outcome o = Run();
        ExpectBuild(o, r.build, r.kept);
        if (!r.noRange) {
            EXPECT_EQ(o.fetched, std::vector<std::string>{r.package + " [ranges]"});
            ExpectOnlyTheNeededRead(o, r.build, r.package, r.needed, r.name);
            continue;
        }
        // The copy's first request answered whole, dropped at once; then the package, once.
        EXPECT_EQ(o.fetched, (std::vector<std::string>{"norange/" + r.package + " [range answered 200]",
                                                         "norange/" + r.package}));
        EXPECT_EQ(o.ranged, "");
        const uint64_t size = Published(L"next\\Zorvik-1.0.3.0.7z").size();
        // The list, the chunk list this server lacks (404), the refused range, the package.
        ASSERT_EQ(o.log.size(), 4u);
        EXPECT_EQ(o.log[1].status, 404);
        EXPECT_EQ(o.log.back().range, "-");
        EXPECT_EQ(o.log.back().status, 200);
        EXPECT_EQ(o.log.back().bytes, size);
        std::printf("[ figures  ] %s: the range answered whole, dropped after %llu bytes; then %llu of %llu bytes "
                    "whole\n",
                    r.name, static_cast<unsigned long long>(o.log[1].bytes),
                    static_cast<unsigned long long>(o.log.back().bytes), static_cast<unsigned long long>(size));
    }
}

// A installed by the launcher (so it keeps A's list), then the player's own things, a file
// outside the installation, and B published: the player's "temp", a file at a path B now lists
// (empty.cfg) and a folder where B lists a file (data/maps/snow.map, a save inside) are kept, the
// two beside their paths under "_" names; an index planted over A's naming the player's files
// with their real stamps removes nothing; links planted at the launcher's own names never
// reach what they point to. The client starts on B, or (a link the system would follow) the
// update stops with the installation as it was.
TEST_F(ExactBuild, PlayersFilesAndWhatLiesOutsideStay) {
    const auto a0 = Build(L"A0");
    const std::map<std::wstring, std::string> legacy = {{L"legacy.dll", a0.at(L"legacy.dll")}};
    const std::wstring outside = zktest::WinePath(zktest::Env("ZK_TEST_WORK")) + L"\\outside.txt";
    enum Plant { kNothing, kIndex, kLinks };
    const struct {
        const char* name;
        std::map<std::wstring, std::string> player;
        Plant plant;
        std::map<std::wstring, std::string> kept;  // beside B's files and legacy.dll
    } rows[] = {
        {"the player's temp, a file and a folder at paths B lists",
         {{L"temp", "my notes\r\n"}, {L"empty.cfg", "my config"}, {L"data\\maps\\snow.map\\1.sav", "a save"}},
         kNothing,
         {{L"temp", "my notes\r\n"}, {L"_empty.cfg", "my config"}, {L"data\\maps\\_snow.map\\1.sav", "a save"}}},
        {"an index naming the player's files planted over A's",
         {{L"user.ini", "the player's"}, {L"saves\\1.sav", "a save"}}, kIndex,
         {{L"user.ini", "the player's"}, {L"saves\\1.sav", "a save"}}},
        {"links at the launcher's names", {{L"user.ini", "the player's"}}, kLinks, {{L"user.ini", "the player's"}}},
    };
    const wchar_t* linked[] = {L"zk_update.files", L"zk_update.index.new", L"zk_update.package", L"zk_update.ranges.new",
                               L"zk_update.list.new", L"zk_update.version"};
    // Links are removed by the system's own tools after each row: a Windows delete of the folder
    // (the next SetUp's) would reach what they point to under Wine and leave them dangling.
    struct RemoveLinks {
        const std::wstring& inst;
        ~RemoveLinks() { zktest::RemoveTreeOnDisk(inst); }
    } removeLinks{inst_};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        zktest::RemoveTreeOnDisk(inst_);
        Install(From::kA);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(zktest::WriteFileBytes(outside, "outside the installation"));
        LayOut(inst_, r.player);
        if (r.plant == kIndex) {
            BuildList list;
            ASSERT_TRUE(ParseBuildList(Published(L"pubA\\Zorvik-1.0.1.0.files.json"), &list));
            for (const auto& f : r.player) list.files.push_back({f.first, f.second.size(), Sha256HexOf(f.second), 0, {}});
            ASSERT_TRUE(insttest::WriteIndexAsInstalled(inst_, list));
        }
        if (r.plant == kLinks) {
            for (const wchar_t* name : linked) ASSERT_TRUE(zktest::PlantLink(inst_ + name, outside));
        }
        const auto before = GameFiles();
        Publish(L"full");
        const Outcome o = Run();
        EXPECT_EQ(zktest::ReadFileBytes(outside), "outside the installation");
        if (r.plant == kLinks && !o.run.client_started) {
            // Wine follows every link: the first name the update needs fails it, untouched.
            auto after = GameFiles(), was = before;
            for (const wchar_t* own : {L"zk_update.archive", L"zk_update.download", L"zk_update.package",
                                       L"zk_update.ranges"}) {
                after.erase(own);
                was.erase(own);
            }
            EXPECT_EQ(Diff(after, was), "");
            EXPECT_FALSE(o.run.client_started);
        } else {
            auto kept = Joined(legacy, r.kept);
            if (r.plant == kLinks)
                for (const wchar_t* name : linked)
                    if (zktest::IsLinkOnDisk(inst_ + name)) kept[name] = "outside the installation";
            ExpectB(o, kept);
        }
        WaitForClientsToEnd();
        zktest::RemoveTreeOnDisk(inst_);
    }
}

// The package's copy and its record over the scripted server (TLS): the launcher ends mid-way
// through the needed parts (here after a dropped connection it had begun to take up again), and
// the next start asks only for what the record lacks (no second tail, If-Range on the same
// validator); a package replaced on the server between the runs (another ETag, a new signed
// manifest) starts over with a fresh tail and ends as the new build.
TEST_F(ExactBuild, RangedCopyGoesOnAfterTheLauncherEnded) {
    const std::string fixture = zktest::Env("ZK_EXACT_UPDATE");
    const std::string packageB = fixture + "/full/Zorvik-1.0.2.0.7z";
    const std::string packageC = fixture + "/next/Zorvik-1.0.3.0.7z";
    const auto a0 = Build(L"A0");
    const std::map<std::wstring, std::string> kept = {{L"legacy.dll", a0.at(L"legacy.dll")},
                                                      {L"data\\maps\\old.map", a0.at(L"data\\maps\\old.map")}};
    const Planned plan = PlanOf(Fixture(L"full\\Zorvik-1.0.2.0.7z"), kBehindB);
    ASSERT_TRUE(plan.ok);
    ASSERT_GE(plan.spans.size(), 2u);
    const uint64_t tail = TailOf(plan.size);
    const ByteSpan tailSpan{plan.size - tail, plan.size};
    // Inside the first needed span, past the 4 KiB read at the start.
    const uint64_t cut = (plan.spans[0].begin + plan.spans[0].end) / 2;
    const struct {
        const char* name;
        bool replaced;
    } rows[] = {{"the same package", false}, {"the package replaced between the runs", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        WaitForClientsToEnd();
        SetUp();
        LayOut(inst_, a0);
        const std::string token = scripted::Token("ranges");
        const std::wstring wurl = scripted::Url(token, "Zorvik-1.0.2.0.7z");
        const std::string url(wurl.begin(), wurl.end());
        scripted::FileSettings s;
        s.path = packageB;
        s.etag = "\"b-1\"";
        s.rate = 128u << 10;  // slow enough to end the launcher on the way
        if (!r.replaced) s.cuts = {cut};
        ASSERT_TRUE(scripted::Serve(token, s));
        PublishWithPackageAt(L"full", url);
        const std::wstring record = inst_ + kPackageRecordName;
        PackageRecord seen;
        const auto recorded = [&](const std::function<bool(const PackageRecord&)>& enough) {
            return ReadPackageRecord(record, &seen) && enough(seen);
        };
        bool killed = false;
        if (r.replaced) {
            // Once the record lists the tail.
            killed = StartAndKillWhen([&] { return recorded([](const PackageRecord&) { return true; }); });
        } else {
            // Once the line dropped at the cut, its part up to there is in the record, and the
            // launcher asked for the rest of that range again.
            killed = StartAndKillWhen([&] {
                if (!recorded([&](const PackageRecord& rec) {
                        return std::any_of(rec.present.begin(), rec.present.end(),
                                           [&](const ByteSpan& p) { return p.end == cut; });
                    }))
                    return false;
                for (const std::string& h : scripted::Heads(token))
                    if (scripted::Header(h, "Range").rfind("bytes=" + std::to_string(cut) + "-", 0) == 0) return true;
                return false;
            });
        }
        ASSERT_TRUE(killed);
        PackageRecord after;
        ASSERT_TRUE(ReadPackageRecord(record, &after));
        const ByteRangeSet had(after.present);
        EXPECT_TRUE(had.Covers(tailSpan));
        EXPECT_EQ(after.validator, "\"b-1\"");
        const std::vector<std::string> firstHeads = scripted::Heads(token);

        if (r.replaced) {
            s.path = packageC;
            s.etag = "\"c-1\"";
            PublishWithPackageAt(L"next", url);
        } else {
            EXPECT_TRUE(had.Covers({plan.spans[0].begin, cut}));
            EXPECT_FALSE(had.Covers(plan.spans[0]));
        }
        s.rate = 0;
        s.cuts.clear();
        ASSERT_TRUE(scripted::Serve(token, s));
        const Outcome o = Run();
        ExpectBuild(o, r.replaced ? L"C" : L"B", kept);
        std::vector<std::string> heads = scripted::Heads(token);
        heads.erase(heads.begin(), heads.begin() + static_cast<ptrdiff_t>(firstHeads.size()));
        ASSERT_FALSE(heads.empty());
        uint64_t asked = 0;
        if (r.replaced) {
            // The record is of another package: deleted, and a fresh copy begins with its tail.
            const uint64_t sizeC = zktest::ReadFileBytes(zktest::WinePath(packageC)).size();
            EXPECT_EQ(scripted::Header(heads.front(), "Range"), "bytes=" + std::to_string(sizeC - TailOf(sizeC)) + "-");
            EXPECT_EQ(scripted::Header(heads.front(), "If-Range"), "-");
            for (size_t i = 1; i < heads.size(); ++i) EXPECT_EQ(scripted::Header(heads[i], "If-Range"), "\"c-1\"");
            for (const std::string& h : heads) asked += AskedSpan(scripted::Header(h, "Range"), sizeC).size();
        } else {
            // Only what the record lacks, on the validator the copy began with; with what it had,
            // every needed block.
            ByteRangeSet now = had;
            for (const std::string& h : heads) {
                const ByteSpan span = AskedSpan(scripted::Header(h, "Range"), plan.size);
                EXPECT_EQ(scripted::Header(h, "If-Range"), "\"b-1\"");
                EXPECT_EQ(had.BytesOf(span), 0u) << scripted::Header(h, "Range");
                EXPECT_NE(span.begin, tailSpan.begin);
                now.Add(span);
                asked += span.size();
            }
            for (const ByteSpan& p : plan.spans) EXPECT_TRUE(now.Covers(p));
        }
        std::printf("[ figures  ] %s: the first run had %llu bytes on record (%zu requests); the second asked for "
                    "%llu bytes in %zu requests\n",
                    r.name, static_cast<unsigned long long>(had.Bytes()), firstHeads.size(),
                    static_cast<unsigned long long>(asked), heads.size());
    }
}

// /repair (also -REPAIR) hashes every listed file whatever the index says: a byte flipped in a
// large file at its size and last-write time (an up-to-date start runs no update and finds
// nothing) and a small file deleted are all it reads of the package; the update window shows,
// and the client starts. A repair that finds the installation intact reads nothing of the
// package.
TEST_F(ExactBuild, RepairReadsOnlyTheDamagedFiles) {
    InstallBWithIndex();
    if (HasFatalFailure()) return;
    Publish(L"full");
    FlipKeepingStamp(inst_ + L"data\\sound.pak", 300000);
    ASSERT_TRUE(DeleteFileW((inst_ + L"data\\b.pak").c_str()));

    const Outcome normal = Run();
    EXPECT_EQ(normal.flow, (Lines{kSuccess, kExec}));
    EXPECT_TRUE(normal.run.client_started);
    EXPECT_EQ(normal.log.size(), 0u);
    EXPECT_EQ(normal.run.windows.count(L"MainWindow"), 0u);
    WaitForClientsToEnd();

    const Outcome repair = Run(L" /repair");
    EXPECT_EQ(repair.run.exit_code, 0u);
    EXPECT_EQ(repair.run.windows.count(L"MainWindow"), 1u);
    ExpectBuild(repair, L"B", {}, {kSuccess, kRepair, kExec});
    EXPECT_EQ(repair.fetched, std::vector<std::string>{kFullRanges});
    ExpectOnlyTheNeededRead(repair, L"B", kFullB, {L"data\\b.pak", L"data\\sound.pak"}, "/repair");
    WaitForClientsToEnd();

    const auto intact = GameFiles();
    const Outcome again = Run(L" -REPAIR");
    EXPECT_EQ(again.run.windows.count(L"MainWindow"), 1u);
    EXPECT_EQ(again.flow, (Lines{kSuccess, kRepair, kExec}));
    EXPECT_TRUE(again.run.client_started);
    ASSERT_EQ(again.log.size(), 1u);  // the list alone
    EXPECT_EQ(again.log[0].path, "/exact/full/Zorvik-1.0.2.0.files.json");
    EXPECT_EQ(Diff(GameFiles(), intact), "");
}

// A client that cannot start (missing, not a program) or is not the signed build's (replaced by
// another program, which would run elevated) after an up-to-date check: the launcher asks whether
// to repair, and starts nothing else. Closing the box is Cancel: nothing is read or changed, no
// client. OK runs the repair, which reads only the client from the package, and starts it.
TEST_F(ExactBuild, ClientThatCannotStartOffersTheRepair) {
    const std::string signedClient = Build(L"B").at(L"Zorvik.exe");
    const std::string replaced = signedClient + "!";  // still a program that runs
    const char kNotSigned[] = "[Zorvik] Zorvik.exe is not the signed build's";
    const std::string notAProgram = "not a program";
    const struct {
        const char* name;
        const std::string* client;  // the file in Zorvik.exe's place, nullptr: none
        BoxAnswer answer;
        const char* refusal;  // the line instead of the start, nullptr: the start fails
    } rows[] = {
        {"Zorvik.exe missing, the box closed", nullptr, BoxAnswer::kClose, nullptr},
        {"Zorvik.exe missing, OK", nullptr, BoxAnswer::kOk, nullptr},
        {"Zorvik.exe not a program, OK", &notAProgram, BoxAnswer::kOk, kNotSigned},
        {"Zorvik.exe replaced, the box closed", &replaced, BoxAnswer::kClose, kNotSigned},
        {"Zorvik.exe replaced, OK", &replaced, BoxAnswer::kOk, kNotSigned},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        InstallBWithIndex();
        if (HasFatalFailure()) return;
        Publish(L"full");
        ASSERT_TRUE(DeleteFileW((inst_ + L"Zorvik.exe").c_str()));
        if (r.client) {
            ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"Zorvik.exe", *r.client));
        }
        const auto before = zktest::FilesBelow(inst_);
        const Outcome o = Run(L"", r.answer);
        EXPECT_EQ(o.run.exit_code, 0u);
        EXPECT_EQ(o.run.windows.count(L"MessageBox"), 1u);
        const Lines refused = r.refusal ? Lines{kSuccess, r.refusal} : Lines{kSuccess, kExec};
        if (r.answer == BoxAnswer::kClose) {
            EXPECT_EQ(o.flow, refused);
            EXPECT_FALSE(o.run.client_started);
            EXPECT_EQ(o.run.windows.count(L"MainWindow"), 0u);
            EXPECT_EQ(o.log.size(), 0u);
            auto after = zktest::FilesBelow(inst_);
            after.erase(L"zk_update.trust");
            auto was = before;
            was.erase(L"zk_update.trust");
            EXPECT_EQ(Diff(after, was), "");
            continue;
        }
        EXPECT_EQ(o.run.windows.count(L"MainWindow"), 1u);
        Lines flow = refused;
        flow.push_back(kRepair);
        flow.push_back(kExec);
        ExpectBuild(o, L"B", {}, flow);
        EXPECT_EQ(zktest::ReadFileBytes(inst_ + L"Zorvik.exe"), signedClient);
        EXPECT_EQ(o.fetched, std::vector<std::string>{kFullRanges});
        ExpectOnlyTheNeededRead(o, L"B", kFullB, {L"Zorvik.exe"}, r.name);
    }
}


// ---- Updates from chunks ---------------------------------------------------------------------

// Builds A, B, C that differ inside one 64 MiB incompressible file and in small files, published
// one after another into one folder by the tool (make-chunk-rows-fixture.sh).
class ChunkRows : public ExactBuild {
protected:
    static std::wstring Rows(const std::wstring& part) {
        return zktest::WinePath(zktest::Env("ZK_CHUNK_ROWS")) + L"\\" + part;
    }
    static std::map<std::wstring, std::string> RowBuild(wchar_t b) { return zktest::FilesBelow(Rows(std::wstring(1, b)) + L"\\"); }
    void PublishRow(wchar_t b) {
        const std::wstring m = Rows(std::wstring(L"update-") + b + L".json");
        ServeSigned(zktest::ReadFileBytes(m), zktest::ReadFileBytes(m + L".sig"));
    }
    // A fresh installation laid out as the build's files, beside the player's own.
    void LayRow(wchar_t b) {
        WaitForClientsToEnd();
        SetUp();
        LayOut(inst_, Joined(RowBuild(b), Players()));
    }
    static std::map<std::wstring, std::string> Players() {
        return {{L"data\\player.cfg", "my keys"}, {L"screenshots\\1.png", "png"}};
    }
    struct Sent {
        uint64_t bytes = 0;
        int packages = 0;
    };
    static Sent SentSince(size_t at) {
        Sent s;
        for (const Logged& l : LoggedSince(at)) {
            if (l.path.find("/chunkrows/") == std::string::npos) continue;
            s.bytes += l.bytes;
            if (l.path.find(".7z") != std::string::npos) ++s.packages;
        }
        return s;
    }
    std::map<std::wstring, std::string> GameFilesNow() const {
        auto files = GameFiles();
        files.erase(L"zk_update.chunklists");
        return files;
    }
};

const uint64_t kChunkMeta = 128u << 10;

// A -> B (1 MiB overwritten), B -> C (1 MB inserted, 200 kB appended), /repair of C (a byte
// flipped, a small file deleted), and A -> C: each ends as exactly the build with the player's
// files untouched, the client started, and nginx sent (manifests, lists, chunk lists, packs)
// within 1.3 times the changed bytes plus 128 KiB and the changed small files, never the package.
TEST_F(ChunkRows, EachUpdateSendsAboutWhatChanged) {
    const uint64_t small = 50 * 22;
    const struct {
        const char* name;
        wchar_t from;  // 0: the installation the row before left
        wchar_t to;
        bool repair;
        uint64_t changed;
    } rows[] = {
        {"A -> B", L'A', L'B', false, (1u << 20) + 2 * small},
        {"B -> C", 0, L'C', false, 1200000 + 2 * small},
        {"repair of C", 0, L'C', true, (256u << 10) + small},
        {"A -> C", L'A', L'C', false, (1u << 20) + 1200000 + 3 * small},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.from) LayRow(r.from);
        if (r.repair) {
            std::string big = zktest::ReadFileBytes(inst_ + L"data\\big.pak");
            big[40u << 20] ^= 0x08;
            ASSERT_TRUE(zktest::WriteFileBytes(inst_ + L"data\\big.pak", big));
            ASSERT_TRUE(DeleteFileW((inst_ + L"data\\small3.txt").c_str()));
        }
        PublishRow(r.to);
        const size_t at = AccessLogSize();
        const RunResult run = Start(r.repair ? L" /repair" : L"");
        EXPECT_EQ(WithoutItemLines(run.lines), (Lines{kSuccess, r.repair ? kRepair : kUpdate, kExec}));
        EXPECT_TRUE(run.client_started);
        EXPECT_EQ(Diff(GameFilesNow(), Joined(RowBuild(r.to), Players())), "");
        const Sent s = SentSince(at);
        printf("  %s: nginx sent %llu bytes for %llu changed\n", r.name, static_cast<unsigned long long>(s.bytes),
               static_cast<unsigned long long>(r.changed));
        EXPECT_EQ(s.packages, 0);
        EXPECT_LE(s.bytes, r.changed * 13 / 10 + kChunkMeta);
        WaitForClientsToEnd();
    }
}

// The launcher killed mid-fetch (after the 8th chunk kept) or mid-assembly (after the first file
// put together): the folder is A until the next start, which ends as B, and the two starts
// together send about one update's bytes (no chunk twice).
TEST_F(ChunkRows, KilledUpdateGoesOnAtTheNextStart) {
    for (const wchar_t* hook : {L"kill:chunk:8", L"kill:extract:1"}) {
        SCOPED_TRACE(testing::Message() << (hook[5] == L'c' ? "mid-fetch" : "mid-assembly"));
        LayRow(L'A');
        PublishRow(L'B');
        const size_t at = AccessLogSize();
        SetEnvironmentVariableW(L"ZK_TEST_INSTALL_HOOK", hook);
        const RunResult killed = Start();
        SetEnvironmentVariableW(L"ZK_TEST_INSTALL_HOOK", nullptr);
        EXPECT_EQ(killed.exit_code, 9u);
        EXPECT_FALSE(killed.client_started);
        EXPECT_NE(GetFileAttributesW((inst_ + L"zk_update.chunks").c_str()), INVALID_FILE_ATTRIBUTES);
        const uint64_t first = SentSince(at).bytes;
        const size_t again = AccessLogSize();
        const RunResult run = Start();
        EXPECT_EQ(WithoutItemLines(run.lines), (Lines{kSuccess, kUpdate, kExec}));
        EXPECT_EQ(Diff(GameFilesNow(), Joined(RowBuild(L'B'), Players())), "");
        EXPECT_EQ(GetFileAttributesW((inst_ + L"zk_update.chunks").c_str()), INVALID_FILE_ATTRIBUTES);
        const uint64_t second = SentSince(again).bytes;
        printf("  killed, then again: %llu + %llu bytes\n", static_cast<unsigned long long>(first),
               static_cast<unsigned long long>(second));
        EXPECT_GT(first, 8u * (16u << 10));
        EXPECT_LE(first + second, (1u << 20) * 13 / 10 + 2 * kChunkMeta);
        WaitForClientsToEnd();
    }
}

}  // namespace
