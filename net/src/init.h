#pragma once
// The library's one-time initialisation (logging set-up), run by every request function first.
namespace zknet {
void EnsureInitialized();
}
