#pragma once
// The launcher's diagnostic lines take the base library's one path ("[Zorvik] " + text to the
// debugger channel).
#include "zkbase/diagnostics.h"

using zk::DebugLine;
