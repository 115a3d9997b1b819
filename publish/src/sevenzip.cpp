/*
 * Runs the external 7-Zip program to pack, list and extract, and turns its exit status and text
 * output into results. Each public function builds an argument vector, hands it to Run and then
 * checks the status itself, because true from Run only says that the process was started and
 * waited for. Temporary files carry the file names in and the listing out, and are removed before
 * the result is judged.
 */
#include "sevenzip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace publish {
namespace {

std::string SevenZipProgram() {
    // An empty variable counts as unset. A program name without a slash is looked up in PATH by
    // posix_spawnp.
    const char* env = std::getenv("ZORVIK_7ZZ");
    return env && *env ? env : "7zz";
}

// Runs the program with args in folder cwd; its standard output goes to the file out (or nowhere).
bool Run(const std::vector<std::string>& args, const std::string& cwd, const std::string& out, int& status,
         std::string& error) {
    // No shell parses these, so spaces and quotes in a path arrive as they are. The pointers refer
    // into args, which must outlive the spawn; a null pointer has to end the vector.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child performs the actions in the order they were added: out is opened before the change
    // of folder, so a relative out would be taken from the caller's folder. Standard error stays
    // as inherited.
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start " + args[0] + " (install Debian's package 7zip)";
        return false;
    }
    // A signal can interrupt the wait; giving up then would leave the child unreaped and perhaps
    // still writing.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost track of " + args[0];
            return false;
        }
    }
    return true;
}

std::string TempFile(const std::string& near) {
    // mkstemp replaces the six X and creates the file, so the name stays taken after the
    // descriptor is closed. The caller removes the file; an empty string means failure.
    std::string t = near + ".XXXXXX";
    const int fd = mkstemp(&t[0]);
    if (fd < 0) return {};
    close(fd);
    return t;
}

}  // namespace

bool Pack7z(const std::string& root, const std::vector<std::string>& files, const std::string& archive, int level,
            std::string& error) {
    const std::string list = TempFile(archive + ".list");
    if (list.empty()) {
        error = "cannot write a file list beside " + archive;
        return false;
    }
    {
        // The stream's scope ends before 7-Zip starts, so the list is closed by the time it is
        // read.
        std::ofstream l(list, std::ios::binary);
        for (const auto& f : files) l << f << '\n';
        if (!l) {
            std::remove(list.c_str());
            error = "cannot write " + list;
            return false;
        }
    }
    // Named one by one from a list file, files are stored without folder items; -spd keeps
    // every name literal (no wildcards). Both paths are absolute, so none reads as a switch.
    const std::vector<std::string> args = {SevenZipProgram(), "a", "-t7z", "-mx=" + std::to_string(level), "-ms=off",
                                           "-scsUTF-8", "-spd", "-bd", "-bb0", "-y", archive, "@" + list};
    int status = 0;
    const bool ran = Run(args, root, "", status, error);
    // Removed before either result is looked at, so the returns below leave no list behind.
    std::remove(list.c_str());
    if (!ran) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "7-Zip could not pack the archive (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        return false;
    }
    return true;
}

bool List7z(const std::string& archive, std::vector<ArchiveItem>& items, std::string& error) {
    const std::string out = TempFile("/tmp/zorvik-publish-list");
    if (out.empty()) {
        error = "cannot make a temporary file";
        return false;
    }
    int status = 0;
    const bool ran = Run({SevenZipProgram(), "l", "-slt", "-sccUTF-8", "-t7z", archive}, "", out, status, error);
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(out.c_str());
    if (!ran) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = archive + ": 7-Zip cannot open it as a 7z archive";
        return false;
    }
    // Item records follow the line of dashes, one "Key = value" per line, a blank line between.
    items.clear();
    std::string line;
    // Lines above the dashes describe the archive itself and use keys such as Path too; reading
    // them would add the archive as an item.
    bool in_items = false;
    ArchiveItem cur;
    bool have = false;
    auto flush = [&] {
        if (have) items.push_back(cur);
        cur = ArchiveItem();
        have = false;
    };
    while (std::getline(text, line)) {
        if (!in_items) {
            in_items = line == "----------";
            continue;
        }
        if (line.empty()) {
            flush();
            continue;
        }
        // The first " = " splits the line, so "Path = a = b.txt" gives the path "a = b.txt".
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        if (key == "Path") {
            // Path opens a record, so one that had no blank line after it is stored first.
            flush();
            cur.path = value;
            have = true;
        } else if (key == "Folder") {
            // Either this line or Attributes can mark a folder and neither clears it, so their
            // order does not matter.
            cur.folder = cur.folder || value == "+";
        } else if (key == "Attributes") {
            cur.folder = cur.folder || (!value.empty() && value[0] == 'D');
        } else if (key == "Size") {
            cur.size = std::strtoull(value.c_str(), nullptr, 10);
        } else if (key == "Block") {
            cur.block = value;
        }
    }
    // The last record may end with the text instead of a blank line; have keeps an empty item from
    // being added when it was stored already.
    flush();
    return true;
}

bool Extract7z(const std::string& archive, const std::string& dest, std::string& error) {
    int status = 0;
    // -o takes its folder without a space. -y answers questions such as whether to overwrite,
    // which nobody could answer with standard input at /dev/null.
    if (!Run({SevenZipProgram(), "x", "-t7z", "-sccUTF-8", "-bd", "-y", "-o" + dest, archive}, "", "", status, error))
        return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = archive + ": 7-Zip cannot extract it";
        return false;
    }
    return true;
}

}  // namespace publish
