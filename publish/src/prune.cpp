// zorvik-publish prune: the output folder keeps the publications whose file lists are there (with
// --keep N only the N newest, and always the one update.json names); every chunk list and pack
// none of them reaches goes.
#include "prune.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "chunk_list.h"
#include "chunk_store.h"
#include "cli.h"
#include "file_list.h"
#include "text_convert.h"
#include "texts.h"
#include "update_manifest.h"

namespace fs = std::filesystem;

namespace publish {
namespace {

struct Publication {
    std::string name;  // the file list's
    FileList list;
};

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The file list update.json names ("" when none).
std::string CurrentList(const std::string& dir) {
    std::string bytes;
    UpdateManifest m;
    // Every failure gives the same empty name, which matches no publication below, so only --keep
    // then decides what stays.
    if (!ReadFileBytes(dir + "/update.json", bytes) || !InterpretUpdateManifest(bytes, m) || !m.Files) return "";
    const std::string url = WideToUtf8(m.Files->Url);
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // taken as the name.
    return url.substr(url.find_last_of('/') + 1);
}

}  // namespace

int Prune(int argc, char** argv) {
    std::map<std::string, std::string> o;
    std::string error;
    if (!ParseOptions(argc, argv, 2, {"--dir", "--keep"}, o, error)) return Fail(error + "\n" + kUsage);
    if (!o.count("--dir")) return Fail(std::string("--dir is required\n") + kUsage);
    // The largest value stands for "no limit": every index is below it, so without --keep no
    // publication is dropped.
    uint64_t keep = UINT64_MAX;
    if (o.count("--keep") && (!ParseCount(o["--keep"], UINT64_MAX, keep) || keep == 0))
        return Fail("--keep takes a whole number above 0");
    const std::string dir = o["--dir"];
    const std::string current = CurrentList(dir);

    std::vector<Publication> pubs;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!EndsWith(name, ".files.json") || !it->is_regular_file(ec)) continue;
        Publication p;
        p.name = name;
        std::string bytes;
        // One unreadable list stops the run before the first removal, because the chunks it needs
        // would be unknown and could be deleted as unused.
        if (!ReadFileBytes(it->path().string(), bytes) || !ParseFileList(bytes, p.list, error))
            return Fail(name + ": not a file list the tool reads (" + error + "); nothing removed");
        pubs.push_back(p);
    }
    if (ec) return Fail(dir + ": cannot be read: " + ec.message());
    if (pubs.empty()) return Fail(dir + " holds no file list: nothing would be kept, nothing removed");
    std::sort(pubs.begin(), pubs.end(), [](const Publication& a, const Publication& b) {
        // Newest first, so that a publication's index can be compared with keep directly.
        return CompareVersions(a.list.version, b.list.version) > 0;
    });

    // The older publications beyond --keep: their file list and full package by their default names.
    std::vector<std::string> removed;
    std::vector<Publication> kept;
    for (size_t i = 0; i < pubs.size(); ++i) {
        // With --keep 2, five publications and the current one at index 3, those at 0, 1 and 3
        // stay and those at 2 and 4 go.
        if (i < keep || pubs[i].name == current) {
            kept.push_back(pubs[i]);
            continue;
        }
        // fs::remove returns false for a file that is not there, so only names that were really
        // deleted are reported.
        for (const std::string& n : {pubs[i].name, "Zorvik-" + pubs[i].list.version + ".7z"})
            if (fs::remove(fs::path(dir) / n, ec)) removed.push_back(n);
    }

    // Everything the kept publications reach, as paths relative to the folder. It must be complete
    // before any chunk file is deleted, since whatever is absent from it counts as unused.
    std::set<std::string> needed;
    for (const auto& p : kept) {
        for (const auto& f : p.list.files) {
            // A file without a chunk list has size 0 here and needs nothing from the chunk folder.
            if (!f.chunks.size) continue;
            const std::string list_name = ChunkListName(f.chunks.sha256);
            std::string bytes, why;
            chunks::ChunkList cl;
            chunks::ChunkIndex index;
            // A list that cannot be loaded ends the run with all chunk lists and packs still in
            // place; only the older publications' own files are gone by then.
            if (!ReadFileBytes(dir + "/" + list_name, bytes) || !LoadChunkList({dir}, bytes, &cl, &index, &why))
                return Fail(p.name + " names " + list_name + ", which is missing or damaged (" + why +
                            "); nothing more removed");
            needed.insert(list_name);
            // Packs named by the index and by the chunk list are both kept; the set absorbs those
            // named twice, and packs shared between publications.
            for (const auto& pk : index.packs) needed.insert(PackName(chunks::HexDigest(pk.digest)));
            for (const auto& pk : cl.packs) needed.insert(PackName(chunks::HexDigest(pk.digest)));
        }
    }
    uint64_t freed = 0;
    const fs::path folder = fs::path(dir) / kChunkFolder;
    std::vector<fs::path> candidates;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Other kinds of file in the chunk folder are never candidates. The names in needed carry
        // the folder prefix, so it is added before the lookup.
        if ((EndsWith(name, ".pack") || EndsWith(name, ".list")) && !needed.count(std::string(kChunkFolder) + "/" + name))
            candidates.push_back(it->path());
    }
    // Lists first: a pack goes only once no list left in the folder locates a chunk in it.
    std::sort(candidates.begin(), candidates.end(), [](const fs::path& a, const fs::path& b) {
        // true sorts above false, so the comparison puts every .list before every .pack. If the
        // run is interrupted, packs may be left unused, but no remaining list has lost a pack to
        // this loop.
        return EndsWith(a.string(), ".list") > EndsWith(b.string(), ".list");
    });
    for (const auto& c : candidates) {
        const uint64_t size = fs::file_size(c, ec);
        if (fs::remove(c, ec)) {
            freed += ec ? 0 : size;
            removed.push_back(std::string(kChunkFolder) + "/" + c.filename().string());
        }
    }
    for (const auto& r : removed) std::printf("removed   %s\n", r.c_str());
    std::printf("kept      %zu publication(s), %zu chunk lists and packs; %zu files removed, %llu bytes of chunks freed\n",
                kept.size(), needed.size(), removed.size(), static_cast<unsigned long long>(freed));
    return 0;
}

}  // namespace publish
