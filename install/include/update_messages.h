#pragma once
// Messages the update worker posts to the update window. Fixed numbers, not registered.
// All carry wParam = lParam = 0, except WM_UPDATE_PROGRESS: wParam = low 32 bits of the bytes
// received so far, lParam = low 32 bits of the total (0 when the size is unknown).
#define WM_DOWNLOAD_FAILED 0xFFE0
#define WM_EXTRACT_FAILED 0xFFE1
#define WM_UPDATE_FINISHED 0xFFE2
#define WM_UPDATE_PROGRESS 0xFFF0
