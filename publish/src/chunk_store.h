#pragma once
// The build as content-defined chunks in the output folder, beside the full package:
//   chunks/<sha256>.pack  chunks packed one after another (chunk_codec.h), or the segments of
//                         chunk lists (the last pack a publication writes); written once, never
//                         changed, named by the SHA-256 of their bytes
//   chunks/<sha256>.list  a file's chunk list, the index of its segments (chunk_list.h), named by
//                         the SHA-256 of its bytes
// The file list names each file's chunk list by that digest and its length, so a launcher reaches
// every chunk through the signed manifest. A publication packs only the chunks that no chunk
// list already in the folder locates in a pack there.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chunk_list.h"
#include "chunk_params.h"
#include "file_list.h"

namespace publish {

extern const char kChunkFolder[];  // "chunks"
std::string ChunkListName(const std::string& sha256);  // chunks/<hex>.list
std::string PackName(const std::string& sha256);       // chunks/<hex>.pack

struct ChunkPublication {
    std::vector<ListedFile> files;                // each file as the list names it, in the order given
    std::vector<std::string> outputs;             // written into the staging folder, relative paths
    uint64_t chunks = 0, reused = 0;              // chunks of the build, of them already in the folder
    uint64_t new_chunks = 0, new_bytes = 0;       // chunks packed by this publication, their length
    uint64_t new_packed = 0, packs = 0;           // their packed length, the packs written
    uint64_t list_bytes = 0;                      // new chunk lists' length
    uint64_t segment_bytes = 0;                   // new segments' length (in the last new pack)
};

// Cuts the files (relative paths below build) by params, packs the chunks the folder out lacks
// into new packs in staging at LZMA level (0: stored), and writes the chunk lists out lacks.
bool PublishChunks(const std::string& build, const std::vector<std::string>& files, const std::string& out,
                   const std::string& staging, int level, const chunks::ChunkParams& params, ChunkPublication& result,
                   std::string& error);

// A file's whole chunk list from its index's bytes, each segment read from its pack in the first
// of dirs that holds it (its length as the index names it) and checked; index (may be null) gets
// the index. why (may be null) tells what is missing or wrong.
bool LoadChunkList(const std::vector<std::string>& dirs, const std::string& index_bytes, chunks::ChunkList* list,
                   chunks::ChunkIndex* index, std::string* why);

// Every file of the list that names a chunk list: the list is found in one of dirs (in order)
// under its name with its length and digest, reads as the launcher reads it, and its chunks,
// read from their packs and unpacked with the launcher's own decoder, hash right and give the
// file's size and SHA-256.
void CheckChunks(const std::vector<std::string>& dirs, const FileList& list, std::vector<std::string>& problems,
                 std::vector<std::string>& notes);

}  // namespace publish
