#include "disk_room.h"

#include <limits>

#include "update_messages.h"
#include "zkbase/diagnostics.h"

uint64_t AddBytes(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t OnVolume(uint64_t size) {
    const uint64_t rest = size % kClusterBytes;
    return rest == 0 ? size : AddBytes(size, kClusterBytes - rest);
}

uint64_t OnVolume(const std::vector<uint64_t>& sizes) {
    uint64_t total = 0;
    for (uint64_t s : sizes) total = AddBytes(total, OnVolume(s));
    return total;
}

bool RoomSuffices(uint64_t needed, uint64_t free) { return needed <= free && free - needed >= kDiskRoomMargin; }

bool HasRoomFor(const std::wstring& folder, uint64_t needed, uint64_t* free_bytes) {
    // The caller's share: what a quota leaves this user, not the volume's whole free space.
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
        zk::DebugLine(L"install: the free space of " + folder + L" cannot be read (error " +
                      std::to_wstring(GetLastError()) + L"): not checked");
        return true;
    }
    if (RoomSuffices(needed, available.QuadPart)) return true;
    if (free_bytes) *free_bytes = available.QuadPart;
    return false;
}

UpdateResult CheckDiskRoom(HWND window, const std::wstring& folder, uint64_t needed) {
    uint64_t free = 0;
    if (HasRoomFor(folder, needed, &free)) return UpdateResult::Done();
    zk::DebugLine(L"install: " + std::to_wstring(needed) + L" bytes needed on the volume of " + folder + L", " +
                  std::to_wstring(free) + L" free");
    const DiskRoom room{AddBytes(needed, kDiskRoomMargin), free};
    SendMessageW(window, WM_DISK_FULL, 0, reinterpret_cast<LPARAM>(&room));
    return UpdateResult::Hresult(UpdateStep::kDiskRoom, HRESULT_FROM_WIN32(ERROR_DISK_FULL), folder);
}
