#pragma once
// 7-Zip's interfaces for the archive wrapper. Common/Common.h must come first: it sets up the
// Windows headers the way 7-Zip's declarations expect.
#include "Common/Common.h"

// The project builds with WIN32_LEAN_AND_MEAN, which leaves out the COM declarations.
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <windows.h>

#include "7zip/Archive/IArchive.h"
#include "7zip/ICoder.h"
#include "7zip/IPassword.h"
#include "7zip/IStream.h"
#include "Windows/PropVariant.h"

// 7-Zip's object factory (handlers and codecs linked into the program).
STDAPI CreateObject(const GUID* clsid, const GUID* iid, void** outObject);
