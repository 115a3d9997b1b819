#pragma once
// Files another program holds open so that the installation can neither rename nor delete them.
#include <optional>
#include <string>

// Nothing when the file is free (or missing); else the program holding it, by the name the
// system's Restart Manager gives, or "another program" when it names none (Wine 8 answers every
// call with success and an empty list).
std::optional<std::wstring> HolderOf(const std::wstring& path);
