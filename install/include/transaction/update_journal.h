#pragma once
// The journal of one installation: a file in the installation folder that records, before each
// step that changes the installation, what the step will do, and is flushed to disk before the
// step begins. A run that stops anywhere (a failure, a quit, a crash, a kill, a power cut) can
// then be taken back exactly, or, once committed, finished.
//
// Format (version 1): a sequence of records [u32 body size][u32 CRC-32 of the body][body],
// little-endian. A body is UTF-16: one type character, then its fields, each ended by U+0000.
// The first record is the header. Reading stops at the first record that is cut short or fails
// its check: it was never completely flushed, so the step it announced never began.
#include <windows.h>

#include <string>
#include <vector>

#include "zkbase/handles.h"

// How far the installation got. Before kExtracting only moves can have happened; from
// kCommitted on the new version is complete and only clean-up remains.
enum class JournalPhase : int { kPlanned = 0, kMoving = 1, kExtracting = 2, kCommitted = 3 };

struct JournalMove {
    std::wstring name;   // the item as it was named on disk, relative to the installation folder
    std::wstring aside;  // the "_" name it is moved to
};

// Everything the journal holds; paths relative to the installation folder.
struct JournalContent {
    bool known = true;                  // false: a journal of a format this program does not read
    std::wstring archive;               // file name of the update archive
    std::vector<JournalMove> moves;     // in the order they are made
    std::vector<std::wstring> targets;  // every path the extraction writes
    std::vector<std::wstring> folders;  // folders the extraction creates
    std::vector<std::wstring> kept;     // folders that stayed in place (their move failed)
    std::vector<std::wstring> saved;    // "_" names of the player's entries, kept at the commit
    JournalPhase phase = JournalPhase::kPlanned;
};

class Journal {
public:
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Creates the journal file, held without sharing while this object lives (a second launcher
    // can then neither start an installation nor take this one back). False when a journal
    // exists or the file cannot be created.
    bool Create(const std::wstring& path);

    enum class OpenResult { kNone, kBusy, kOpened };
    // Opens an existing journal without sharing and reads what was flushed. kBusy: another
    // process holds it (its installation is running) or it cannot be read.
    OpenResult Open(const std::wstring& path);

    // Records for the next batch. They count only once Flush has put them on disk.
    void Archive(const std::wstring& name);
    void Move(const JournalMove& move);
    void Target(const std::wstring& path);
    void Folder(const std::wstring& path);
    void Kept(const std::wstring& path);
    // A move's "_" name that holds the player's entry: the commit keeps it there.
    void Saved(const std::wstring& aside);
    void Phase(JournalPhase phase);

    // Writes the pending records and flushes them to disk (FlushFileBuffers). False when any of
    // it failed; the records then do not count and the step they announce must not begin.
    bool Flush();

    const JournalContent& Content() const { return content_; }
    // Why Create or a Flush failed (the system's error as an HRESULT; after a failed write, that
    // write's error).
    HRESULT Error() const { return error_; }

    // Marks the held file for deletion and closes it, so that it is gone before anyone else can
    // open it. False when it could not be deleted (it stays for the next start).
    bool Remove();

private:
    struct Record {
        wchar_t type;
        std::vector<std::wstring> fields;
    };
    void Add(wchar_t type, std::vector<std::wstring> fields);
    void Apply(const Record& record);
    bool Parse(const std::string& bytes);

    zk::KernelHandle file_;
    std::vector<Record> pending_;
    JournalContent content_;
    bool broken_ = false;
    HRESULT error_ = S_OK;
};
