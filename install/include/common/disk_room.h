#pragma once
// Room on the installation's volume for what an update will write, checked before anything is
// fetched, so that a full disk is told to the player instead of failing the update half-way.
// What an update writes, by the way it fetches (each file in whole clusters, OnVolume):
// - the whole archive: what is still to come of it (its Size less what a resumed partial already
//   holds) and the files it gives: with the signed list, the listed sizes of its files (every
//   file for the full package, the changed ones for a delta); without, the archive's Size as the
//   estimate until its header is read, then the unpacked sizes the header gives;
// - the full package by ranges: the needed files' parts (at most their sizes in a non-solid
//   package, and never more than the share above which the whole package serves) and the
//   changed files themselves;
// - chunks: the changed files and the chunks fetched (the chunk path's own figure).
// Old files are moved aside, not copied: they cost nothing.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "update_result.h"

// The volume's allocation unit assumed for every file written (NTFS's default).
inline constexpr uint64_t kClusterBytes = 4096;
// Kept free beyond the files: the journal, the index, the build's record, the file system's own.
inline constexpr uint64_t kDiskRoomMargin = 1u << 20;

// A file of `size` bytes on the volume: whole clusters (saturating).
uint64_t OnVolume(uint64_t size);
// The sum of the files' OnVolume (saturating).
uint64_t OnVolume(const std::vector<uint64_t>& sizes);
// Saturating sum.
uint64_t AddBytes(uint64_t a, uint64_t b);

// Whether `needed` bytes and the margin fit in `free` bytes.
bool RoomSuffices(uint64_t needed, uint64_t free);

// Whether the volume holding `folder` has `needed` bytes free; on false fills *free_bytes and
// the worker reports UpdateStep-appropriate failure with the box. A volume whose free space
// cannot be read counts as having room (the writes then fail as they would).
bool HasRoomFor(const std::wstring& folder, uint64_t needed, uint64_t* free_bytes);

// The worker's check: Done when the room is there; else the window is told the figures
// (WM_DISK_FULL) and the result is the download step's failure at kDiskRoom, before anything
// is fetched or touched.
UpdateResult CheckDiskRoom(HWND window, const std::wstring& folder, uint64_t needed);
