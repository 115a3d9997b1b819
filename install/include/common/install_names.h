#pragma once
// The names the installation keeps for itself, and how relative paths inside the installation
// folder are compared (the file system ignores case and takes '/' for '\\').
#include <string>
#include <vector>

// The journal of an installation in progress.
extern const wchar_t kJournalName[];
// Where the extraction puts the version file until every other item is in place.
extern const wchar_t kStagedVersionName[];
extern const wchar_t kVersionFileName[];
// The list of moved-aside items that could not be deleted.
extern const wchar_t kLeftoverListName[];
// What a partial archive was downloaded from, so that a later run can resume it.
extern const wchar_t kDownloadRecordName[];
// The update archive while it is downloaded and installed. The URL's last component is only
// checked: a name of the launcher's own means the download never writes or deletes anything
// else (a URL ending in Zorvik.exe or a player's file).
extern const wchar_t kArchiveName[];
// The index of the installed signed build, and the name it is written under before it replaces
// the old one.
extern const wchar_t kIndexName[];
extern const wchar_t kIndexTempName[];
// The signed build's file list while it is fetched and checked.
extern const wchar_t kFileListName[];
// The full package's local copy while only some of its parts are fetched (by ranges), and the
// record of which parts it holds, with the name that record is written under first.
extern const wchar_t kPackageCopyName[];
extern const wchar_t kPackageRecordName[];
extern const wchar_t kPackageRecordTempName[];

// Chunks fetched for an update, kept until its commit so that a run that ends goes on without
// fetching one twice; the chunk lists of the installed build (with the name they are written
// under first); a pack's ranges while they arrive.
extern const wchar_t kChunkStoreName[];
extern const wchar_t kChunkListsName[];
extern const wchar_t kChunkListsTempName[];
extern const wchar_t kChunkPackName[];

// The signed build the installation holds (installed_build.h): the manifest it was installed
// from, its signature and its file list, each with the name a repair writes it under first.
extern const wchar_t kSignedManifestName[];
extern const wchar_t kSignedSignatureName[];
extern const wchar_t kSignedListName[];
extern const wchar_t kSignedManifestTempName[];
extern const wchar_t kSignedSignatureTempName[];
extern const wchar_t kSignedListTempName[];

// The names above that the installation keeps for itself at the top of its folder: neither an
// archive item nor the archive may take one.
const std::vector<std::wstring>& BookkeepingNames();

// A relative path in the form two paths are compared in: '\\' as the only separator, no empty
// components, upper case.
std::wstring PathKey(const std::wstring& relative);

// The relative path with '\\' as the only separator and no empty components.
std::wstring NormalizeRelative(const std::wstring& relative);

// The path's parent folders, outermost first: a\\b\\c gives a and a\\b.
std::vector<std::wstring> ParentPaths(const std::wstring& normalized);

// True when key names the same entry as other or lies below it.
bool IsSameOrBelow(const std::wstring& key, const std::wstring& other);
