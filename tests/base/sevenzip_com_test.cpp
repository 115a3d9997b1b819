// The base library's COM owners with 7-Zip's interfaces: objects of ours implementing two of
// them each are handed to a real 7-Zip reader, which must give back every reference it took.
#include "Common/Common.h"  // first: it sets up the Windows headers the way 7-Zip expects

#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "7zip/Archive/IArchive.h"
#include "7zip/IPassword.h"
#include "7zip/IStream.h"
#include "zkbase/com.h"

STDAPI CreateObject(const GUID* clsid, const GUID* iid, void** outObject);

namespace {

// Counts destructor runs of both classes below. The test sets it back to 0 first, so a repeated
// run in the same process starts from a known value.
int g_deleted = 0;

// Serves a fixed byte string from a cursor, pos_, that Read and Seek share. The cursor may stand
// beyond the end but never before the start.
class MemoryStream final : public zk::ComObject<IInStream, IStreamGetSize> {
public:
    explicit MemoryStream(std::string bytes) noexcept : bytes_(std::move(bytes)) {}
    ~MemoryStream() override { ++g_deleted; }

    // IInStream derives from ISequentialInStream, so one pointer answers for both. IStreamGetSize
    // is a separate base with its own vtable and needs its own cast.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override {
        return Answer(iid, out,
                      {{IID_IInStream, static_cast<IInStream*>(this)},
                       {IID_ISequentialInStream, static_cast<IInStream*>(this)},
                       {IID_IStreamGetSize, static_cast<IStreamGetSize*>(this)}});
    }
    STDMETHOD(Read)(void* data, UInt32 size, UInt32* processed) noexcept override {
        // The comparison comes before the subtraction because both values are unsigned: a cursor
        // past the end would otherwise wrap to a huge count. With 4096 bytes and pos_ at 4090, a
        // request for 32 yields 6, and the next one yields 0 with S_OK, which marks the end of the
        // stream.
        const UInt64 n = std::min<UInt64>(size, pos_ < bytes_.size() ? bytes_.size() - pos_ : 0);
        if (n) std::memcpy(data, bytes_.data() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        if (processed) *processed = static_cast<UInt32>(n);
        return S_OK;
    }
    STDMETHOD(Seek)(Int64 offset, UInt32 origin, UInt64* newPosition) noexcept override {
        const Int64 base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? Int64(pos_) : Int64(bytes_.size());
        // A negative target is refused before pos_ changes, so a failed seek leaves the cursor
        // where it was.
        if (base + offset < 0) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
        pos_ = static_cast<UInt64>(base + offset);
        if (newPosition) *newPosition = pos_;
        return S_OK;
    }
    STDMETHOD(GetSize)(UInt64* size) noexcept override {
        *size = bytes_.size();
        return S_OK;
    }

private:
    std::string bytes_;
    UInt64 pos_ = 0;
};

class OpenCallback final : public zk::ComObject<IArchiveOpenCallback, ICryptoGetTextPassword> {
public:
    ~OpenCallback() override { ++g_deleted; }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) noexcept override {
        return Answer(iid, out,
                      {{IID_IArchiveOpenCallback, static_cast<IArchiveOpenCallback*>(this)},
                       {IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)}});
    }
    STDMETHOD(SetTotal)(const UInt64*, const UInt64*) noexcept override { return S_OK; }
    STDMETHOD(SetCompleted)(const UInt64*, const UInt64*) noexcept override { return S_OK; }
    // Refuses without touching the BSTR, so the caller has no string to free.
    STDMETHOD(CryptoGetTextPassword)(BSTR*) noexcept override { return E_ABORT; }
};

// {23170F69-40C1-278A-1000-000110070000}: 7-Zip's 7z reader.
const GUID kClsid7z = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

TEST(SevenZipCom, AReaderGivesBackEveryReferenceItTook) {
    g_deleted = 0;
    {
        // Declared first and so destroyed last: the stream and callback pointers let go while the
        // reader still exists, and any reference the reader kept ends with it.
        zk::ComPtr<IInArchive> reader;
        ASSERT_EQ(CreateObject(&kClsid7z, &IID_IInArchive, reader.put_void()), S_OK);
        zk::ComPtr<IInStream> stream = zk::MakeComObject<MemoryStream>(std::string(4096, 'x'));
        zk::ComPtr<IArchiveOpenCallback> callback = zk::MakeComObject<OpenCallback>();
        ASSERT_TRUE(stream && callback);
        const UInt64 startLimit = 0;
        // Not a 7z archive: the reader says so with S_FALSE.
        EXPECT_EQ(reader->Open(stream.get(), &startLimit, callback.get()), S_FALSE);
        reader->Close();
        zk::ComPtr<ICryptoGetTextPassword> password;
        // This goes through OpenCallback's QueryInterface and adds a reference to the same object,
        // so the final count is still one for the callback.
        ASSERT_EQ(callback.query(IID_ICryptoGetTextPassword, &password), S_OK);
        BSTR none = nullptr;
        EXPECT_EQ(password->CryptoGetTextPassword(&none), E_ABORT);
        // A count above 0 here would mean a reference was released once too often while our
        // pointers still held the objects.
        EXPECT_EQ(g_deleted, 0);
    }
    EXPECT_EQ(g_deleted, 2);  // both objects gone once the reader and our pointers are
}

}  // namespace
