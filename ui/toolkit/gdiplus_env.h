#pragma once
// GDI+ for the toolkit: the header (which needs min/max in scope) and a one-time start-up.
#include <windows.h>
// WIN32_LEAN_AND_MEAN leaves out the COM declarations GDI+ needs.
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

namespace zkui {

// Starts GDI+ once per process; it stays up until the process ends, because decoded images
// live in caches with process lifetime. False when GDI+ is not available.
bool EnsureGdiplus();

}  // namespace zkui
