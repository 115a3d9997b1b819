#include "chunk_update.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>

#include "build_index.h"
#include "chunk_assembly.h"
#include "chunk_codec.h"
#include "chunk_fetch.h"
#include "chunk_plan.h"
#include "chunk_read_ahead.h"
#include "chunk_store.h"
#include "disk_names.h"
#include "disk_room.h"
#include "file_cutter.h"
#include "install_names.h"
#include "install_transaction.h"
#include "test_hooks.h"
#include "zkbase/diagnostics.h"
#include "zkbase/entries.h"
#include "zkbase/files.h"
#include "zkbase/handles.h"

using chunks::ChunkIndex;
using chunks::ChunkList;
using chunks::ChunkRef;
using chunks::Digest;

namespace {

// Chunks closer than this in one pack share a request; a request holds at most kMaxRange (its
// chunks are kept once it is in, so a run that ends loses at most that much a connection; the
// connection is kept alive, so a request costs little more than its head).
const uint64_t kJoinGap = 32u << 10;
const uint64_t kMaxRange = 256u << 10;
// Fetched chunks are put on disk at least this often: a power cut costs at most this much again.
const uint64_t kFlushEvery = 8u << 20;

std::wstring Count(uint64_t n) { return std::to_wstring(n); }

// The read-ahead's threads: a few, leaving a core to the writer and one to the file's digest.
unsigned ReadAheadThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 2 ? 1 : std::min(cores - 2, 4u);
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool ReadAt(HANDLE h, uint64_t at, uint8_t* out, uint32_t n) {
    while (n > 0) {
        OVERLAPPED o = {};
        o.Offset = static_cast<DWORD>(at);
        o.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(h, out, n, &got, &o) || got == 0) return false;
        out += got;
        at += got;
        n -= got;
    }
    return true;
}

// An installed file opened as itself for reading; it may be moved aside or removed while open.
zk::KernelHandle OpenInstalled(const std::wstring& path) {
    if (zk::EntryAt(path) != zk::EntryKind::kFile) return zk::KernelHandle();
    return zk::KernelHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Where chunks are in the installation. The handles stay open through the transaction, which
// moves the old files aside: they are read where they are then. What they give is checked by
// the assembly; a chunk that is not right there is fetched instead.
class AtHand {
public:
    explicit AtHand(std::wstring folder) : folder_(std::move(folder)) {}

    // The installed file at the path cut the list's way and hashed: every chunk it holds.
    void Cut(const std::wstring& relative, const chunks::ChunkParams& params, uint64_t* read) {
        zk::KernelHandle h = OpenInstalled(folder_ + relative);
        if (!h) return;
        std::vector<chunks::CutChunk> cut;
        uint64_t total = 0;
        const HANDLE raw = h.get();
        const chunks::ReadFn readFn = [raw](uint8_t* buf, size_t n, size_t* got) {
            DWORD r = 0;
            const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
            if (!ReadFile(raw, buf, want, &r, nullptr)) return false;
            *got = r;
            return true;
        };
        if (!chunks::CutStream(params, readFn, &cut, &total)) return;
        *read += total;
        const size_t file = Add(relative, std::move(h));
        for (const chunks::CutChunk& c : cut) spots_.emplace(c.digest, Spot{file, c.offset});
    }

    // A file of the build found as listed, whose chunk list the installation keeps: its chunks
    // at hand without reading it now. open: opened now (a file the transaction will replace).
    bool Listed(const std::wstring& relative, const ChunkList& list, bool open = false) {
        zk::KernelHandle h;
        if (open && !(h = OpenInstalled(folder_ + relative))) return false;
        const size_t file = Add(relative, std::move(h));
        uint64_t offset = 0;
        for (const ChunkRef& c : list.chunks) {
            spots_.emplace(c.digest, Spot{file, offset});
            offset += c.length;
        }
        return true;
    }

    bool Has(const Digest& d) const { return spots_.count(d) > 0; }

    bool Read(const ChunkRef& c, uint8_t* out) {
        size_t file = 0;
        uint64_t offset = 0;
        return Locate(c, &file, &offset) && ReadSpot(file, offset, out, c.length);
    }

    // Where the chunk is, its file opened now: for reads on other threads (ReadSpot).
    bool Locate(const ChunkRef& c, size_t* file, uint64_t* offset) {
        const auto it = spots_.find(c.digest);
        if (it == spots_.end()) return false;
        File& f = files_[it->second.file];
        if (!f.handle && !f.tried) {
            f.tried = true;
            f.handle = OpenInstalled(folder_ + f.relative);
        }
        if (!f.handle) return false;
        *file = it->second.file;
        *offset = it->second.offset;
        return true;
    }

    // Positional reads of a located file: safe on several threads at once.
    bool ReadSpot(size_t file, uint64_t offset, uint8_t* out, size_t n) {
        if (file >= files_.size() || !files_[file].handle) return false;
        return ReadAt(files_[file].handle.get(), offset, out, static_cast<uint32_t>(n));
    }

    void Close() { files_.clear(); }

private:
    size_t Add(const std::wstring& relative, zk::KernelHandle h) {
        files_.push_back(File{relative, std::move(h), static_cast<bool>(h)});
        return files_.size() - 1;
    }
    struct Spot {
        size_t file;
        uint64_t offset;
    };
    struct File {
        std::wstring relative;
        zk::KernelHandle handle;
        bool tried;
    };
    std::wstring folder_;
    std::vector<File> files_;
    std::map<Digest, Spot> spots_;
};

// One thing to take out of a pack: its bytes at [offset, offset + length).
struct PackItem {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::function<bool(const uint8_t*)> take;  // false: not right (the rest still goes on)
};

struct PackKey {
    chunks::PackRef ref;
    bool operator<(const PackKey& o) const {
        return ref.digest != o.ref.digest ? ref.digest < o.ref.digest : ref.size < o.ref.size;
    }
};

// One file's chunk list and where it stands.
struct Wanted {
    const BuildFile* file = nullptr;
    Digest listDigest{}, sha256{};
    std::string indexBytes;
    ChunkIndex index;
    ChunkList list;
};

class ChunkRun : public FileSource {
public:
    ChunkRun(const std::wstring& folder, const std::wstring& listUrl, const BuildList& build,
             const BuildList* installed, const BuildSelection& selection, BindCallback& sink)
        : folder_(folder), listUrl_(listUrl), build_(build), installed_(installed), selection_(selection), sink_(sink),
          hand_(folder),
          store_(folder + kChunkStoreName), kept_(folder + kChunkListsName) {}

    // The lists, what is at hand, the missing chunks fetched and kept.
    bool Prepare() {
        kept_.OpenExisting();
        if (!LoadIndexes() || !LoadSegments()) return false;
        FindAtHand();
        if (!store_.Open()) return false;
        return FetchMissing();
    }

    const ChunkFetchStats& Stats() const { return stats_; }

    // FileSource: the file from its chunks, each at hand, kept, or else fetched now.
    HRESULT Write(const std::wstring& path, const WriteFn& write) override {
        const Wanted* w = Find(path);
        if (!w) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        const chunks::ChunkSource atHand = [this](const ChunkRef& c, uint8_t* out) { return hand_.Read(c, out); };
        const chunks::ChunkSource fetched = [this, w](const ChunkRef& c, uint8_t* out) {
            if (store_.Read(c.digest, out, c.length)) return true;
            // Not at hand after all (changed since it was read, or damaged in the store): asked for
            // once more.
            zk::DebugLine(L"install: a chunk of " + w->file->path + L" asked for again");
            return FetchNow(*w, c) && store_.Read(c.digest, out, c.length);
        };
        // What is at hand read ahead in large reads and checked on a few cores while this thread
        // writes; a chunk not right there is tried again singly, then fetched.
        chunks::ChunkReadAhead ahead(
            w->list, [this](const ChunkRef& c, size_t* file, uint64_t* offset) { return hand_.Locate(c, file, offset); },
            [this](size_t file, uint64_t offset, uint8_t* out, size_t n) { return hand_.ReadSpot(file, offset, out, n); },
            ReadAheadThreads());
        const chunks::CheckedSource checked = [&ahead](size_t i) { return ahead.Checked(i); };
        // The file's SHA-256 is the installation's check (it digests what it writes beside this,
        // on a thread of its own).
        const chunks::AssemblyResult r = chunks::AssembleFile(
            w->list, nullptr, atHand, fetched, [&write](const uint8_t* d, size_t n) { return write(d, n); }, checked);
        fromHand_ += r.from_hand;
        fromStore_ += r.from_fetched;
        switch (r.result) {
        case chunks::Assembly::kDone: return S_OK;
        case chunks::Assembly::kMissing:
            missing_ = true;
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        case chunks::Assembly::kWriteFailed: return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        case chunks::Assembly::kMismatch: return HRESULT_FROM_WIN32(ERROR_CRC);
        }
        return E_FAIL;
    }

    // Before the commit removes the old files and the store: nothing of them stays open.
    void Finished() override {
        hand_.Close();
        store_.Close();
    }

    // The chunk lists of the new build, for the next update: those of its files this run knows.
    void KeepLists() {
        std::map<Digest, std::string> records;
        std::string bytes;
        for (const BuildFile& f : build_.files) {
            Digest d;
            if (!f.chunksSize || !chunks::ParseHexDigest(f.chunksSha256, &d)) continue;
            const auto known = lists_.find(d);
            std::string index = known != lists_.end() ? known->second : std::string();
            if (index.empty() && !(kept_.Get(d, &index) && index.size() == f.chunksSize)) continue;
            ChunkIndex idx;
            if (!chunks::DecodeChunkIndex(reinterpret_cast<const uint8_t*>(index.data()), index.size(), &idx)) continue;
            std::map<Digest, std::string> segs;
            bool whole = true;
            for (const chunks::SegmentRef& s : idx.segments) {
                const auto got = segments_.find(s.digest);
                if (got != segments_.end()) segs[s.digest] = got->second;
                else if (kept_.Get(s.digest, &bytes)) segs[s.digest] = bytes;
                else whole = false;
            }
            if (!whole) continue;
            records[d] = index;
            records.insert(segs.begin(), segs.end());
        }
        kept_.Close();
        if (!zk::ReplaceFileDurably(folder_ + kChunkListsName, folder_ + kChunkListsTempName, DigestStoreBytes(records)))
            zk::DebugLine(L"install: the chunk lists of the build could not be kept");
    }

    std::wstring Summary() const {
        return Count(wanted_.size()) + L" files from chunks: " + Count(fromHand_) + L" bytes at hand, " +
               Count(fromStore_) + L" fetched; " + Count(stats_.bytes) + L" bytes in " + Count(stats_.requests) +
               L" requests";
    }

    bool Missing() const { return missing_; }

private:
    const Wanted* Find(const std::wstring& path) const {
        const std::wstring key = PathKey(path);
        for (const Wanted& w : wanted_)
            if (PathKey(w.file->path) == key) return &w;
        return nullptr;
    }

    std::wstring PackUrl(const chunks::PackRef& p) const {
        return ChunkUrl(listUrl_, L"chunks/" + Wide(chunks::HexDigest(p.digest)) + L".pack");
    }

    // Each needed file's index: kept, else fetched, checked against the signed list.
    bool LoadIndexes() {
        for (const BuildFile& f : selection_.needed) {
            Wanted w;
            w.file = &f;
            if (!chunks::ParseHexDigest(f.chunksSha256, &w.listDigest) || !chunks::ParseHexDigest(f.sha256, &w.sha256) ||
                f.chunksSize > DigestStore::kMaxRecord)
                return false;
            const auto known = lists_.find(w.listDigest);
            if (known != lists_.end()) {
                w.indexBytes = known->second;
            } else if (!(kept_.Get(w.listDigest, &w.indexBytes) && w.indexBytes.size() == f.chunksSize)) {
                int32_t rc = 0;
                const std::wstring url = ChunkUrl(listUrl_, L"chunks/" + Wide(f.chunksSha256) + L".list");
                if (!FetchCheckedBytes(url, folder_, f.chunksSize, f.chunksSha256, &w.indexBytes, &rc, &stats_)) {
                    zk::DebugLine(L"install: the chunk list of " + f.path + L" is not to be had (" + Count(rc) + L")");
                    return false;
                }
            }
            if (!chunks::DecodeChunkIndex(reinterpret_cast<const uint8_t*>(w.indexBytes.data()), w.indexBytes.size(),
                                          &w.index) ||
                w.index.file_size != f.size)
                return false;
            lists_[w.listDigest] = w.indexBytes;
            wanted_.push_back(std::move(w));
        }
        return true;
    }

    // Every segment the kept lists lack, from the packs; then each file's whole chunk list.
    bool LoadSegments() {
        std::map<PackKey, std::vector<PackItem>> items;
        std::set<Digest> asked;
        std::string bytes;
        for (const Wanted& w : wanted_) {
            for (const chunks::SegmentRef& s : w.index.segments) {
                if (segments_.count(s.digest) || !asked.insert(s.digest).second) continue;
                if (kept_.Get(s.digest, &bytes) && bytes.size() == s.size) {
                    segments_[s.digest] = bytes;
                    continue;
                }
                const Digest digest = s.digest;
                const uint32_t size = s.size;
                items[PackKey{w.index.packs[s.pack]}].push_back(PackItem{s.offset, s.size, [this, digest, size](const uint8_t* p) {
                    if (chunks::DigestOf(p, size) != digest) return false;
                    segments_[digest] = std::string(reinterpret_cast<const char*>(p), size);
                    return true;
                }});
            }
        }
        for (auto& pack : items)
            if (FetchItems(pack.first.ref, std::move(pack.second), nullptr) != PackFetch::kDone) return false;
        for (Wanted& w : wanted_) {
            const auto get = [this](size_t, const chunks::SegmentRef& s, std::string* out) {
                const auto it = segments_.find(s.digest);
                if (it == segments_.end()) return false;
                *out = it->second;
                return true;
            };
            if (!chunks::JoinSegments(w.index, get, &w.list) || w.list.file_size != w.file->size) return false;
        }
        return true;
    }

    // The kept chunk list of a file of the installed build (checked against its listed size).
    bool KeptList(const BuildFile& f, ChunkList* list) {
        Digest d;
        std::string index;
        ChunkIndex idx;
        if (!f.chunksSize || !chunks::ParseHexDigest(f.chunksSha256, &d) || !kept_.Get(d, &index) ||
            index.size() != f.chunksSize ||
            !chunks::DecodeChunkIndex(reinterpret_cast<const uint8_t*>(index.data()), index.size(), &idx))
            return false;
        const auto get = [this](size_t, const chunks::SegmentRef& s, std::string* out) { return kept_.Get(s.digest, out); };
        return chunks::JoinSegments(idx, get, list) && list->file_size == f.size;
    }

    // The installed build's file at a needed path, when the index vouches that it is still that
    // file (unchanged since recorded) and its chunk list is kept: its chunks without cutting it.
    // A file the index speaks for but that differs from what it listed (as a repair finds one)
    // is cut: the index says what it was, not what it is.
    bool Vouched(const Wanted& w, const std::unordered_map<std::wstring, IndexEntry>& index) {
        if (!installed_) return false;
        const std::wstring key = PathKey(w.file->path);
        const BuildFile* was = nullptr;
        for (const BuildFile& f : installed_->files)
            if (PathKey(f.path) == key) was = &f;
        Digest wasSha, recordedSha;
        const auto it = index.find(key);
        if (!was || it == index.end() || !chunks::ParseHexDigest(was->sha256, &wasSha) ||
            !chunks::ParseHexDigest(it->second.sha256, &recordedSha) || wasSha != recordedSha || wasSha == w.sha256 ||
            it->second.size != was->size)
            return false;
        IndexEntry now{w.file->path, 0, 0, it->second.sha256};
        ChunkList list;
        if (!ReadFileIdentity(folder_ + w.file->path, &now) || !SameFile(it->second, now) || !KeptList(*was, &list))
            return false;
        return hand_.Listed(w.file->path, list, true);
    }

    // The installed files at the needed paths: from their kept chunk lists when the index vouches
    // for them, else cut and hashed; the files found as listed whose chunk lists are kept, without
    // reading them.
    void FindAtHand() {
        uint64_t read = 0;
        size_t vouched = 0;
        std::unordered_map<std::wstring, IndexEntry> index;
        std::vector<IndexEntry> entries;
        if (installed_ && ReadBuildIndex(folder_ + kIndexName, &entries))
            for (IndexEntry& e : entries) index.emplace(PathKey(e.path), std::move(e));
        for (const Wanted& w : wanted_) {
            if (Vouched(w, index)) ++vouched;
            else hand_.Cut(w.file->path, w.list.params, &read);
        }
        std::unordered_set<std::wstring> needed;
        for (const Wanted& w : wanted_) needed.insert(PathKey(w.file->path));
        size_t listed = 0;
        for (const BuildFile& f : build_.files) {
            ChunkList list;
            if (needed.count(PathKey(f.path)) || !KeptList(f, &list)) continue;
            hand_.Listed(f.path, list);
            ++listed;
        }
        zk::DebugLine(L"install: " + Count(read) + L" installed bytes cut and hashed; " + Count(vouched) +
                      L" changed files' and " + Count(listed) + L" intact files' chunks known from the kept lists");
    }

    // The planned chunks, pack by pack; one that arrives wrong is asked for once more.
    bool FetchMissing() {
        std::vector<const ChunkList*> lists;
        for (const Wanted& w : wanted_) lists.push_back(&w.list);
        const chunks::FetchPlan plan =
            chunks::PlanFetch(lists, [this](const Digest& d) { return hand_.Has(d) || store_.Has(d); }, kJoinGap, kMaxRange);
        uint64_t chunkBytes = 0, files = 0;
        for (const chunks::FetchRange& r : plan.ranges)
            for (const chunks::WantedChunk& c : r.chunks) chunkBytes += c.length;
        for (const Wanted& w : wanted_) files += w.file->size;
        // What the volume must hold for this update: the new files beside the old ones, and the chunks.
        zk::DebugLine(L"install: the update from chunks needs " + Count(files + chunkBytes) + L" bytes (" +
                      Count(files) + L" of files, " + Count(chunkBytes) + L" of chunks); " + Count(plan.chunk_bytes) +
                      L" packed bytes in " + Count(plan.ranges.size()) + L" ranges to fetch");
        neededBytes_ = files + chunkBytes;
        if (room_) {
            std::vector<uint64_t> sizes;
            for (const Wanted& w : wanted_) sizes.push_back(w.file->size);
            // The store keeps the chunks one record each: whole clusters for their sum at most.
            UpdateResult room = room_(AddBytes(OnVolume(sizes), OnVolume(chunkBytes)));
            if (!room.ok()) {
                noRoom_ = room;
                return false;
            }
        }
        total_ = plan.range_bytes;
        std::map<PackKey, std::vector<PackItem>> items;
        std::vector<std::pair<chunks::PackRef, chunks::WantedChunk>> bad;
        for (const chunks::FetchRange& r : plan.ranges) {
            for (const chunks::WantedChunk& c : r.chunks) {
                const chunks::PackRef pack = r.pack;
                items[PackKey{pack}].push_back(PackItem{c.offset, c.packed, [this, c, pack, &bad](const uint8_t* p) {
                    if (!Keep(c, p)) bad.push_back({pack, c});
                    return !InstallAbandoned();  // test builds: as if the process had ended here
                }});
            }
        }
        for (auto& pack : items) {
            if (FetchItems(pack.first.ref, std::move(pack.second), &done_) != PackFetch::kDone) {
                store_.Flush();
                return false;
            }
        }
        for (const auto& b : bad) {
            zk::DebugLine(L"install: a chunk arrived wrong: asked for once more");
            bool right = false;
            std::vector<PackItem> again{PackItem{b.second.offset, b.second.packed, [&](const uint8_t* p) {
                right = Keep(b.second, p);
                return true;
            }}};
            if (FetchItems(b.first, std::move(again), nullptr) != PackFetch::kDone || !right) {
                store_.Flush();
                return false;
            }
        }
        return store_.Flush();
    }

    // A fetched chunk unpacked, checked and kept.
    bool Keep(const chunks::WantedChunk& c, const uint8_t* packed) {
        ChunkRef ref;
        ref.digest = c.digest;
        ref.length = c.length;
        ref.packed = c.packed;
        buf_.resize(c.length);
        if (!chunks::UnpackAndCheck(ref, packed, buf_.data()) || !store_.Put(c.digest, buf_.data(), c.length)) return false;
        unflushed_ += c.length;
        if (unflushed_ >= kFlushEvery) {
            store_.Flush();
            unflushed_ = 0;
        }
        InstallStep("chunk");
        return true;
    }

    // A chunk the assembly did not find right where it was: from its pack, now.
    bool FetchNow(const Wanted& w, const ChunkRef& c) {
        if (c.pack >= w.list.packs.size()) return false;
        chunks::WantedChunk wc{c.digest, c.length, c.offset, c.packed};
        bool right = false;
        std::vector<PackItem> one{PackItem{c.offset, c.packed, [&](const uint8_t* p) {
            right = Keep(wc, p);
            return true;
        }}};
        return FetchItems(w.list.packs[c.pack], std::move(one), nullptr) == PackFetch::kDone && right;
    }

    // The items (any order) in requests of neighbours joined.
    PackFetch FetchItems(const chunks::PackRef& pack, std::vector<PackItem> items, uint64_t* done) {
        std::sort(items.begin(), items.end(), [](const PackItem& a, const PackItem& b) { return a.offset < b.offset; });
        std::vector<PackSpan> spans;
        std::vector<std::vector<size_t>> of;
        for (size_t i = 0; i < items.size(); ++i) {
            const PackItem& it = items[i];
            if (it.length == 0 || it.offset > pack.size || it.length > pack.size - it.offset) return PackFetch::kFailed;
            const uint64_t end = it.offset + it.length;
            if (!spans.empty()) {
                PackSpan& s = spans.back();
                const uint64_t sEnd = s.offset + s.length;
                if (it.offset <= sEnd + kJoinGap && std::max(end, sEnd) - s.offset <= kMaxRange) {
                    s.length = std::max(end, sEnd) - s.offset;
                    of.back().push_back(i);
                    continue;
                }
                if (it.offset < sEnd) {
                    // Overlapping a span that cannot grow: the span gives it too.
                    s.length = std::max(end, sEnd) - s.offset;
                    of.back().push_back(i);
                    continue;
                }
            }
            spans.push_back(PackSpan{it.offset, it.length});
            of.push_back({i});
        }
        uint64_t base = done ? *done : 0;
        const auto arrived = [&](size_t i, const uint8_t* data, size_t n) {
            for (size_t k : of[i]) {
                const PackItem& it = items[k];
                if (it.offset - spans[i].offset + it.length > n) return false;
                if (!it.take(data + (it.offset - spans[i].offset))) return false;
            }
            return true;
        };
        const auto progress = [&](uint64_t got, uint64_t) {
            if (done) {
                // Joined requests may hold a little more than the plan counted.
                *done = std::min(base + got, total_);
                ProgressBridge(&sink_, *done, total_ ? total_ : 1);
            }
        };
        return FetchPackSpans(PackUrl(pack), pack.size, folder_, spans, arrived, progress, &stats_);
    }

    const std::wstring& folder_;
    const std::wstring& listUrl_;
    const BuildList& build_;
    const BuildList* installed_;
    const BuildSelection& selection_;
    BindCallback& sink_;
    AtHand hand_;
    DigestStore store_, kept_;
    std::vector<Wanted> wanted_;
    std::map<Digest, std::string> lists_;     // chunk lists (indexes) by their digest
    std::map<Digest, std::string> segments_;  // segments by their digest
    ChunkFetchStats stats_;
    std::vector<uint8_t> buf_;
    uint64_t unflushed_ = 0, total_ = 0, done_ = 0, neededBytes_ = 0;
    std::function<UpdateResult(uint64_t)> room_;
    std::optional<UpdateResult> noRoom_;
    uint64_t fromHand_ = 0, fromStore_ = 0;
    bool missing_ = false;

public:
    uint64_t NeededBytes() const { return neededBytes_; }
    void CheckRoomWith(std::function<UpdateResult(uint64_t)> room) { room_ = std::move(room); }
    // The room check's failure, when that is why Prepare failed.
    const std::optional<UpdateResult>& NoRoom() const { return noRoom_; }
};

}  // namespace

bool ChunksServe(const BuildSelection& selection) {
    if (selection.needed.empty()) return false;
    for (const BuildFile& f : selection.needed)
        if (!f.chunksSize || f.chunksSha256.empty()) return false;
    return true;
}

void DiscardChunkStore(const std::wstring& folder) { DeleteEntryFile(folder + kChunkStoreName); }

ChunkUpdateResult InstallFromChunks(const std::wstring& folder, const std::wstring& listUrl, const BuildList& build,
                                    const BuildList* installedBuild, const BuildSelection& selection, BindCallback& sink,
                                    UpdateControl* control, const std::function<bool()>& begin,
                                    const SignedBuildRecord* record, UpdateResult* failure,
                                    const std::function<UpdateResult(uint64_t bytes)>& room) {
    if (!ChunksServe(selection)) return ChunkUpdateResult::kNotDone;
    ResetInstallSteps();
    std::shared_ptr<ChunkRun> run;
    try {
        run = std::make_shared<ChunkRun>(folder, listUrl, build, installedBuild, selection, sink);
        run->CheckRoomWith(room);
        if (!run->Prepare()) {
            run->Finished();
            if (run->NoRoom()) {
                if (failure) *failure = *run->NoRoom();
                return ChunkUpdateResult::kNoRoom;
            }
            if (InstallAbandoned()) return ChunkUpdateResult::kStopped;
            zk::DebugLine(L"install: the chunks do not give the build: " + run->Summary());
            return ChunkUpdateResult::kNotDone;
        }
    } catch (...) {
        return ChunkUpdateResult::kNotDone;
    }
    if (!begin()) {
        run->Finished();
        return ChunkUpdateResult::kStopped;
    }
    std::vector<std::wstring> only;
    for (const BuildFile& f : selection.needed) only.push_back(f.path);
    bool mismatch = false;
    InstallProgress progress(sink.Window());
    progress.Report(0, 1);
    InstallOptions options;
    options.progress = [&progress](uint64_t written, uint64_t total) { progress.Report(written, total); };
    options.control = control;
    options.build = &build;
    options.buildMismatch = &mismatch;
    options.files = run;
    options.only = &only;
    options.measured = &selection.measured;
    options.record = record;
    options.installed = installedBuild;
    const UpdateResult installed = InstallArchive(folder, folder + kChunkStoreName, options);
    run->Finished();
    zk::DebugLine(L"install: " + run->Summary());
    if (installed.ok()) {
        run->KeepLists();
        return ChunkUpdateResult::kInstalled;
    }
    if (installed.step == UpdateStep::kMove) {
        if (failure) *failure = installed;
        return ChunkUpdateResult::kMoveFailed;
    }
    if (InstallAbandoned()) return ChunkUpdateResult::kStopped;
    ReportFailure(installed);
    if (control && control->StopRequested()) return ChunkUpdateResult::kStopped;
    return ChunkUpdateResult::kNotDone;
}
