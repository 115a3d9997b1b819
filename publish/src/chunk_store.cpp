/*
 * Publishes a build's files as chunks, reusing those the output folder already holds, and checks
 * such a publication. PublishChunks cuts and hashes each file, packs the chunks the folder lacks
 * into staging, then stores each file's chunk list as segments in a pack plus a small index naming
 * them. Naming forces that order: a pack is named by its digest once closed, lists hold the
 * digests of chunk packs, and indexes hold those of segment packs. LoadChunkList goes back from an
 * index to the full list, for ReadCatalog and for CheckChunks, which then unpacks and hashes the
 * chunks.
 */
#include "chunk_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "chunk_codec.h"
#include "chunk_list.h"
#include "chunk_pack.h"
#include "file_cutter.h"
#include "parallel.h"
#include "texts.h"

namespace fs = std::filesystem;
using chunks::ChunkList;
using chunks::ChunkRef;
using chunks::CutChunk;
using chunks::Digest;

namespace publish {

// Names are relative to the output or staging folder and come from the content's SHA-256, so equal
// bytes get the same name in both and a file found under its name need not be written again.
const char kChunkFolder[] = "chunks";
std::string ChunkListName(const std::string& sha256) { return std::string(kChunkFolder) + "/" + sha256 + ".list"; }
std::string PackName(const std::string& sha256) { return std::string(kChunkFolder) + "/" + sha256 + ".pack"; }

namespace {

// A pack stays below 1 GiB: servers and caches that cap a file's size take it.
constexpr uint64_t kMaxPackBytes = uint64_t(1) << 30;

// The digest's first bytes serve as the hash: SHA-256 output is already spread evenly. They are
// copied out because the byte array need not be aligned for a size_t.
struct DigestHash {
    size_t operator()(const Digest& d) const {
        size_t h;
        std::memcpy(&h, d.data(), sizeof h);
        return h;
    }
};

// A descriptor closed with its owner.
class Fd {
public:
    // Takes the result of open() directly: a negative value means no file, and the destructor then
    // closes nothing.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same number twice, and by then another thread could have been given
    // it for a different file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly n bytes or fails. pread may return fewer than asked, hence the loop; a return of 0
// means the file ends before offset + n, which counts as failure too. The descriptor's own
// position is neither used nor moved.
bool ReadAt(int fd, uint8_t* buf, size_t n, uint64_t offset) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(offset));
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// dir/name of the first of dirs that holds it, or "".
std::string FindIn(const std::vector<std::string>& dirs, const std::string& name) {
    std::error_code ec;
    // The order of dirs is the order of preference: the first folder holding the name wins. An
    // error while looking counts as not found.
    for (const auto& d : dirs)
        if (fs::is_regular_file(fs::path(d) / name, ec)) return d + "/" + name;
    return std::string();
}

// Cuts a file, and hashes it whole on the way (what the file list names).
bool CutFile(const std::string& path, const chunks::ChunkParams& params, std::vector<CutChunk>& out,
             ListedFile& whole) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    chunks::Sha256 sha;
    // One pass over the file does both jobs: the cutter pulls bytes through the first callback and
    // hands each finished chunk to the second, which feeds the whole-file hash. The digest is
    // right only because chunks arrive in file order and without gaps.
    if (!chunks::CutStream(
            params,
            [&](uint8_t* buf, size_t n, size_t* got) {
                const ssize_t r = ::read(fd.get(), buf, n);
                // End of file is no error: read gives 0, which is passed on as a count of 0 with
                // true.
                if (r < 0) return false;
                *got = static_cast<size_t>(r);
                return true;
            },
            &out, &whole.size,
            [&](const CutChunk& c, const uint8_t* data) {
                sha.Update(data, c.length);
                return true;
            }))
        return false;
    whole.sha256 = chunks::HexDigest(sha.Final());
    return true;
}

// Where a chunk's packed bytes are: a pack of the folder (by digest) or one this run writes.
struct Place {
    // Set for bytes already in the folder, together with offset and packed. While fresh is an
    // index, these three stay at their defaults and the real location is in that NewChunk.
    chunks::PackRef pack;
    size_t fresh = SIZE_MAX;  // index of a chunk packed by this run, else SIZE_MAX
    uint64_t offset = 0;
    uint32_t packed = 0;
};

// Where segments and chunks are: a pack of the folder (by digest) or one this run writes.
using Catalog = std::unordered_map<Digest, Place, DigestHash>;

// What the folder's chunk lists locate in the folder's packs: their chunks, and their segments.
void ReadCatalog(const std::string& out, Catalog& catalog) {
    // A folder that does not exist yet sets ec, so the loop does not run and the catalog stays
    // empty: a first publication packs everything.
    std::error_code ec;
    const fs::path folder = fs::path(out) / kChunkFolder;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // 64 hex digits and the 5 characters of ".list" make 69; packs, which end in ".pack", fall
        // out here as well.
        if (name.size() != 69 || name.compare(64, 5, ".list") != 0) continue;
        std::string bytes;
        ChunkList list;
        chunks::ChunkIndex index;
        // A list counts only if its bytes match its name and LoadChunkList finds its packs in this
        // folder at the right size. Otherwise it is passed over whole, and chunks located by no
        // other list are packed again rather than pointed at a pack that is not there.
        if (!ReadFileBytes(it->path().string(), bytes) ||
            chunks::HexDigest(chunks::DigestOf(bytes.data(), bytes.size())) != name.substr(0, 64) ||
            !LoadChunkList({out}, bytes, &list, &index, nullptr))
            continue;
        // Several lists may hold the same chunk; emplace keeps the first place found. Either will
        // do, as the digest fixes the content.
        for (const ChunkRef& c : list.chunks) catalog.emplace(c.digest, Place{list.packs[c.pack], SIZE_MAX, c.offset, c.packed});
        // Segments share the map with chunks, keyed by their own digest. They are stored as they
        // are, so the stored size is simply the segment's size.
        for (const chunks::SegmentRef& s : index.segments)
            catalog.emplace(s.digest, Place{index.packs[s.pack], SIZE_MAX, s.offset, s.size});
    }
}

// A chunk this run packs: where its bytes are in the build, and where they went.
struct NewChunk {
    // Index into the paths given to Write. PublishChunks fills file, offset and length; Write
    // fills the other three once the bytes are in a pack.
    size_t file = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    size_t pack = 0;  // of this run's packs
    uint64_t pack_offset = 0;
    uint32_t packed = 0;
};

// Writes the new chunks into packs in order, a batch packed on every core at a time.
class PackWriter {
public:
    PackWriter(const std::string& staging, ChunkPublication& result) : staging_(staging), result_(result) {}

    // Packs each batch in parallel into slots of its own, then appends the slots one after
    // another, so the order inside a pack follows news and not the timing of the threads. On
    // success the last pack is closed, which gives every chunk pack its digest before the lists
    // need it.
    bool Write(const std::vector<std::string>& paths, std::vector<NewChunk>& news, int level, std::string& error) {
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        // Limits how many packed chunks are held in memory. With 8 threads a batch is 256, so 600
        // new chunks go in rounds of 256, 256 and 88.
        const size_t batch = 32 * threads;
        std::vector<std::string> packed(batch);
        for (size_t first = 0; first < news.size(); first += batch) {
            const size_t n = std::min(batch, news.size() - first);
            const bool ok = ParallelFor(
                n,
                [&](size_t i) {
                    NewChunk& c = news[first + i];
                    std::vector<uint8_t> data(c.length);
                    Fd fd(::open(paths[c.file].c_str(), O_RDONLY | O_CLOEXEC));
                    // Reads the chunk again from the build, as the cut kept only offset, length
                    // and digest. A file that has become shorter since then fails here.
                    return fd.get() >= 0 && ReadAt(fd.get(), data.data(), c.length, c.offset) &&
                           chunks::PackChunk(data.data(), c.length, level, packed[i]);
                },
                threads);
            if (!ok) {
                error = "cannot read or pack the chunks of the build (a file changed or out of memory)";
                return false;
            }
            for (size_t i = 0; i < n; ++i) {
                NewChunk& c = news[first + i];
                if (!Put(packed[i], &c.pack, &c.pack_offset, error)) return false;
                c.packed = static_cast<uint32_t>(packed[i].size());
                result_.new_packed += packed[i].size();
            }
        }
        return Close(error);
    }

    // Appends bytes to the open pack (a new one past kMaxPackBytes): where they went.
    bool Put(const std::string& bytes, size_t* pack, uint64_t* offset, std::string& error) {
        // The limit is tested before the write, so an item is never split over two packs. With
        // 1,073,741,000 bytes in the open pack, an item of 1,000 would pass 1,073,741,824 and goes
        // into a new pack at offset 0.
        if (file_ && size_ + bytes.size() > kMaxPackBytes && !Close(error)) return false;
        if (!file_) {
            tmp_ = staging_ + "/" + kChunkFolder + "/pack.tmp";
            std::error_code ec;
            fs::create_directories(fs::path(tmp_).parent_path(), ec);
            file_.reset(std::fopen(tmp_.c_str(), "wbe"));  // not inherited by 7zz
            if (!file_) {
                error = "cannot write " + tmp_;
                return false;
            }
            // The hash and size belong to one pack, so both start afresh with each new file.
            hash_ = chunks::Sha256();
            size_ = 0;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
            error = "cannot write " + tmp_;
            return false;
        }
        // The open pack is not in packs_ yet, so its index is the current count; it becomes valid
        // for packs() when Close appends the pack. The offset is the size before these bytes are
        // added.
        hash_.Update(bytes.data(), bytes.size());
        *pack = packs_.size();
        *offset = size_;
        size_ += bytes.size();
        return true;
    }

    // Names the open pack by its digest; Put opens the next.
    bool Close(std::string& error) {
        // Nothing open is no error: a run with no new chunks or no new segments ends here without
        // leaving an empty pack.
        if (!file_) return true;
        // The pointer is released first so that it is not closed a second time by its owner.
        // fclose writes out what is still buffered, so a full disk may show only here.
        if (std::fclose(file_.release()) != 0) {
            error = "cannot write " + tmp_;
            return false;
        }
        const Digest d = hash_.Final();
        const std::string name = PackName(chunks::HexDigest(d));
        std::error_code ec;
        fs::rename(tmp_, staging_ + "/" + name, ec);
        if (ec) {
            error = "cannot name the pack " + name + ": " + ec.message();
            return false;
        }
        packs_.push_back({d, size_});
        result_.outputs.push_back(name);
        ++result_.packs;
        return true;
    }

    const std::vector<chunks::PackRef>& packs() const { return packs_; }

private:
    // Closes a pack left open when an error ends the run early; the result is not looked at, since
    // that pack is never named.
    struct FileCloser {
        void operator()(FILE* f) const {
            if (f) std::fclose(f);
        }
    };
    std::string staging_, tmp_;
    ChunkPublication& result_;
    std::unique_ptr<FILE, FileCloser> file_;
    chunks::Sha256 hash_;
    uint64_t size_ = 0;
    std::vector<chunks::PackRef> packs_;
};

}  // namespace

// Writes only to staging; out is read for what can be reused. result.outputs collects the names
// written there, relative to staging. On false, staging may hold part of the output and result is
// incomplete.
bool PublishChunks(const std::string& build, const std::vector<std::string>& files, const std::string& out,
                   const std::string& staging, int level, const chunks::ChunkParams& params, ChunkPublication& result,
                   std::string& error) {
    result = ChunkPublication();
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(build + "/" + f);
    std::vector<std::vector<CutChunk>> cuts(files.size());
    // Sized before the threads start: each one writes only to its own index of cuts and
    // result.files, so only the list of failures needs the lock.
    result.files.resize(files.size());
    std::vector<size_t> failed;
    std::mutex failed_lock;
    ParallelFor(files.size(), [&](size_t i) {
        result.files[i].path = files[i];
        if (CutFile(paths[i], params, cuts[i], result.files[i])) return true;
        std::lock_guard<std::mutex> l(failed_lock);
        failed.push_back(i);
        return false;
    });
    if (!failed.empty()) {
        error = paths[failed.front()] + ": cannot be read";
        return false;
    }

    // Each chunk the folder lacks is packed once, however often the build holds it.
    std::unordered_map<Digest, Place, DigestHash> places;
    ReadCatalog(out, places);
    std::vector<NewChunk> news;
    for (size_t f = 0; f < files.size(); ++f) {
        for (const CutChunk& c : cuts[f]) {
            ++result.chunks;
            const auto at = places.find(c.digest);
            if (at != places.end()) {
                // Counts only chunks found in the folder. A new chunk that the build holds three
                // times adds 3 to chunks, 1 to new_chunks and nothing to reused.
                if (at->second.fresh == SIZE_MAX) ++result.reused;
                continue;
            }
            Place p;
            p.fresh = news.size();
            places.emplace(c.digest, p);
            news.push_back(NewChunk{f, c.offset, c.length});
            result.new_bytes += c.length;
        }
    }
    result.new_chunks = news.size();
    PackWriter writer(staging, result);
    if (!writer.Write(paths, news, level, error)) return false;

    // Each file's list, cut into segments; the segments the folder lacks go into a pack of their
    // own (they name the chunks' packs, which are named by their digest only once closed).
    std::vector<ChunkList> lists(files.size());
    std::vector<std::vector<chunks::EncodedSegment>> segments(files.size());
    for (size_t f = 0; f < files.size(); ++f) {
        ChunkList& list = lists[f];
        list.params = params;
        // Numbers the packs of this one file in order of first use. Chunks lying in packs A, B, A
        // give the pack list A, B and the indexes 0, 1, 0.
        std::map<Digest, uint32_t> pack_index;  // by the pack's digest
        for (const CutChunk& c : cuts[f]) {
            const Place& p = places[c.digest];
            ChunkRef r;
            r.digest = c.digest;
            r.length = c.length;
            chunks::PackRef pack = p.pack;
            r.offset = p.offset;
            r.packed = p.packed;
            // Packed by this run: its place was not known when the map was filled, so it is taken
            // from the NewChunk that Write has since completed.
            if (p.fresh != SIZE_MAX) {
                const NewChunk& n = news[p.fresh];
                pack = writer.packs()[n.pack];
                r.offset = n.pack_offset;
                r.packed = n.packed;
            }
            const auto ix = pack_index.emplace(pack.digest, static_cast<uint32_t>(list.packs.size()));
            if (ix.second) list.packs.push_back(pack);
            r.pack = ix.first->second;
            list.file_size += c.length;
            list.chunks.push_back(r);
        }
        segments[f] = chunks::CutSegments(list);
    }
    std::map<Digest, std::pair<size_t, uint64_t>> new_segments;  // digest -> this run's pack, offset
    for (auto& file_segments : segments) {
        for (const auto& s : file_segments) {
            const Digest d = chunks::DigestOf(s.bytes.data(), s.bytes.size());
            // Files with equal parts of their lists share the segment: it is stored once, and not
            // at all if the folder's lists already locate it.
            if (places.count(d) || new_segments.count(d)) continue;
            size_t pack = 0;
            uint64_t offset = 0;
            if (!writer.Put(s.bytes, &pack, &offset, error)) return false;
            new_segments[d] = {pack, offset};
            result.segment_bytes += s.bytes.size();
        }
    }
    // Must come before the indexes are built: they look up the segment packs in packs(), which
    // holds only closed ones.
    if (!writer.Close(error)) return false;

    std::set<std::string> written;
    for (size_t f = 0; f < files.size(); ++f) {
        chunks::ChunkIndex index;
        index.params = params;
        index.file_size = lists[f].file_size;
        std::map<Digest, uint32_t> pack_index;
        for (const auto& s : segments[f]) {
            chunks::SegmentRef r;
            r.digest = chunks::DigestOf(s.bytes.data(), s.bytes.size());
            r.size = static_cast<uint32_t>(s.bytes.size());
            r.chunks = s.chunks;
            r.covers = s.covers;
            chunks::PackRef pack;
            const auto fresh = new_segments.find(r.digest);
            // The same two cases as for chunks: a segment written by this run takes its pack from
            // the writer, any other was found in the folder.
            if (fresh != new_segments.end()) {
                pack = writer.packs()[fresh->second.first];
                r.offset = fresh->second.second;
            } else {
                const Place& p = places[r.digest];
                pack = p.pack;
                r.offset = p.offset;
            }
            const auto ix = pack_index.emplace(pack.digest, static_cast<uint32_t>(index.packs.size()));
            if (ix.second) index.packs.push_back(pack);
            r.pack = ix.first->second;
            index.segments.push_back(r);
        }
        const std::string bytes = chunks::EncodeChunkIndex(index);
        const std::string hex = chunks::HexDigest(chunks::DigestOf(bytes.data(), bytes.size()));
        const std::string name = ChunkListName(hex);
        // Set before the skip below, so a file whose index is already published still names it in
        // the file list.
        result.files[f].chunks = ChunkRefOfFile{bytes.size(), hex};
        std::error_code ec;
        // Two identical files in a build give the same index and so the same name; written keeps
        // it from being written and counted twice.
        if (fs::exists(fs::path(out) / name, ec) || !written.insert(name).second) continue;
        fs::create_directories(fs::path(staging) / kChunkFolder, ec);
        std::ofstream o(staging + "/" + name, std::ios::binary | std::ios::trunc);
        o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings a failed write to light now; a failed open or write has already marked
        // the stream, so this one test covers them all.
        if (!o.flush()) {
            error = "cannot write " + staging + "/" + name;
            return false;
        }
        result.outputs.push_back(name);
        result.list_bytes += bytes.size();
    }
    return true;
}

// Rebuilds the full chunk list from an index: decodes it, opens the packs it names, then reads and
// joins the segments. The packs opened here are those of the segments; the chunks' own packs are
// named in the resulting list and not looked at. why and index may be null; index is set only on
// success.
bool LoadChunkList(const std::vector<std::string>& dirs, const std::string& index_bytes, ChunkList* list,
                   chunks::ChunkIndex* index, std::string* why) {
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    chunks::ChunkIndex got;
    if (!chunks::DecodeChunkIndex(reinterpret_cast<const uint8_t*>(index_bytes.data()), index_bytes.size(), &got))
        return fail("not a chunk list the launcher reads");
    // Kept in the order of got.packs, because a segment names its pack by position.
    std::vector<std::unique_ptr<Fd>> packs;
    for (const chunks::PackRef& p : got.packs) {
        const std::string name = PackName(chunks::HexDigest(p.digest));
        const std::string path = FindIn(dirs, name);
        packs.emplace_back(new Fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
        struct stat st {};
        if (packs.back()->get() < 0) return fail(name + " is missing");
        // A size that differs shows a cut-off or replaced pack cheaply, without hashing up to a
        // gigabyte.
        if (::fstat(packs.back()->get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != p.size)
            return fail(name + " is not the " + std::to_string(p.size) + " bytes the chunk list names");
    }
    if (!chunks::JoinSegments(
            got,
            [&](size_t, const chunks::SegmentRef& s, std::string* bytes) {
                bytes->resize(s.size);
                return ReadAt(packs[s.pack]->get(), reinterpret_cast<uint8_t*>(&(*bytes)[0]), s.size, s.offset);
            },
            list))
        return fail("a segment of it is not in its pack as the chunk list names it");
    if (index) *index = std::move(got);
    return true;
}

void CheckChunks(const std::vector<std::string>& dirs, const FileList& list, std::vector<std::string>& problems,
                 std::vector<std::string>& notes) {
    std::mutex lock;
    // One slot per file: threads need no lock for it, and the problems come out in the order of
    // the file list whichever thread ends first. Each file reports its first fault only.
    std::vector<std::string> found(list.files.size());
    uint64_t chunk_count = 0, chunked = 0;
    ParallelFor(list.files.size(), [&](size_t i) {
        const ListedFile& f = list.files[i];
        // A chunk list size of 0 means the file is published without chunks; it is neither a
        // problem nor counted in the note.
        if (!f.chunks.size) return true;
        auto fail = [&](const std::string& why) {
            found[i] = "\"" + f.path + "\": " + why;
            return false;
        };
        const std::string name = ChunkListName(f.chunks.sha256);
        const std::string path = FindIn(dirs, name);
        std::string bytes, why;
        if (path.empty() || !ReadFileBytes(path, bytes)) return fail(name + " is missing");
        if (bytes.size() != f.chunks.size ||
            chunks::HexDigest(chunks::DigestOf(bytes.data(), bytes.size())) != f.chunks.sha256)
            return fail(name + " differs from the length and SHA-256 the file list names");
        ChunkList cl;
        if (!LoadChunkList(dirs, bytes, &cl, nullptr, &why)) return fail(name + ": " + why);
        if (cl.file_size != f.size) return fail(name + " describes " + std::to_string(cl.file_size) + " bytes");
        // These are the packs holding the file's chunks; LoadChunkList opened and closed those of
        // the segments by itself.
        std::vector<std::unique_ptr<Fd>> packs;
        for (const chunks::PackRef& p : cl.packs) {
            const std::string pack_name = PackName(chunks::HexDigest(p.digest));
            const std::string pack = FindIn(dirs, pack_name);
            packs.emplace_back(new Fd(pack.empty() ? -1 : ::open(pack.c_str(), O_RDONLY | O_CLOEXEC)));
            struct stat st {};
            if (packs.back()->get() < 0) return fail(pack_name + " is missing");
            if (::fstat(packs.back()->get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != p.size)
                return fail(pack_name + " is not the " + std::to_string(p.size) + " bytes its chunk list names");
        }
        // Hashing the unpacked chunks in list order checks the order and completeness of the list
        // as well: each chunk could be sound and still the file come out wrong.
        chunks::Sha256 whole;
        std::vector<uint8_t> packed, data;
        for (size_t k = 0; k < cl.chunks.size(); ++k) {
            const ChunkRef& c = cl.chunks[k];
            packed.resize(c.packed);
            data.resize(c.length);
            if (!ReadAt(packs[c.pack]->get(), packed.data(), c.packed, c.offset))
                return fail("chunk " + std::to_string(k) + " lies past the end of its pack");
            if (!chunks::UnpackAndCheck(c, packed.data(), data.data()))
                return fail("chunk " + std::to_string(k) + " does not unpack to its SHA-256");
            whole.Update(data.data(), data.size());
        }
        if (chunks::HexDigest(whole.Final()) != f.sha256) return fail("its chunks do not give the listed SHA-256");
        std::lock_guard<std::mutex> l(lock);
        // Reached only by a file that passed every check, so the note counts what was proved and
        // not what was tried.
        chunk_count += cl.chunks.size();
        ++chunked;
        return true;
    });
    for (const auto& f : found)
        if (!f.empty()) problems.push_back("chunks: " + f);
    if (chunked)
        notes.push_back("chunks    " + std::to_string(chunked) + " of " + std::to_string(list.files.size()) +
                        " files as " + std::to_string(chunk_count) + " chunks, each unpacked and hashed");
}

}  // namespace publish
