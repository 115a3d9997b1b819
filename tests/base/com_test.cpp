// ComObject (our objects' reference count) and ComPtr (the one COM pointer), with two
// interfaces of our own and with a real system object.
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "zkbase/com.h"

namespace {

// {5A1C0E44-2F7B-4C61-9E0A-1B2C3D4E5F01}, {...02}
const IID IID_IFirst = {0x5a1c0e44, 0x2f7b, 0x4c61, {0x9e, 0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x01}};
const IID IID_ISecond = {0x5a1c0e44, 0x2f7b, 0x4c61, {0x9e, 0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x02}};

struct IFirst : IUnknown {
    virtual int STDMETHODCALLTYPE First() = 0;
};
struct ISecond : IUnknown {
    virtual int STDMETHODCALLTYPE Second() = 0;
};

class Both final : public zk::ComObject<IFirst, ISecond> {
public:
    explicit Both(std::atomic<int>* deletions) noexcept : deletions_(deletions) {}
    ~Both() override { ++*deletions_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        return Answer(iid, out, {{IID_IFirst, static_cast<IFirst*>(this)}, {IID_ISecond, static_cast<ISecond*>(this)}});
    }
    int STDMETHODCALLTYPE First() noexcept override { return 1; }
    int STDMETHODCALLTYPE Second() noexcept override { return 2; }

private:
    std::atomic<int>* deletions_;
};

class Throws final : public zk::ComObject<IFirst> {
public:
    Throws() { throw std::bad_alloc(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        return Answer(iid, out, {{IID_IFirst, static_cast<IFirst*>(this)}});
    }
    int STDMETHODCALLTYPE First() noexcept override { return 1; }
};

TEST(ComObject, CountsFromTheCreatorsReferenceAndDeletesItselfOnce) {
    std::atomic<int> deletions{0};
    zk::ComPtr<Both> obj = zk::MakeComObject<Both>(&deletions);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->AddRef(), 2u);  // the creator's reference is the first
    EXPECT_EQ(obj->Release(), 1u);

    zk::ComPtr<ISecond> second;
    ASSERT_EQ(obj.query(IID_ISecond, &second), S_OK);
    EXPECT_EQ(second->Second(), 2);
    obj.reset();
    EXPECT_EQ(deletions, 0);
    second.reset();  // the last reference goes through the other interface
    EXPECT_EQ(deletions, 1);
}

TEST(ComObject, AnswersItsInterfacesWithOneIdentity) {
    std::atomic<int> deletions{0};
    zk::ComPtr<Both> obj = zk::MakeComObject<Both>(&deletions);
    zk::ComPtr<IUnknown> viaUnknown, viaSecondUnknown;
    zk::ComPtr<IFirst> first;
    zk::ComPtr<ISecond> second;
    ASSERT_EQ(obj.query(IID_IUnknown, &viaUnknown), S_OK);
    ASSERT_EQ(obj.query(IID_IFirst, &first), S_OK);
    ASSERT_EQ(obj.query(IID_ISecond, &second), S_OK);
    ASSERT_EQ(second.query(IID_IUnknown, &viaSecondUnknown), S_OK);
    EXPECT_EQ(viaUnknown.get(), static_cast<IUnknown*>(static_cast<IFirst*>(obj.get())));
    EXPECT_EQ(viaSecondUnknown.get(), viaUnknown.get());
    EXPECT_EQ(static_cast<void*>(second.get()), static_cast<void*>(static_cast<ISecond*>(obj.get())));
    EXPECT_EQ(first->First(), 1);

    void* out = &deletions;
    EXPECT_EQ(obj->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(obj->QueryInterface(IID_IFirst, nullptr), E_POINTER);
    // Four pointers plus the creator's: every answer added one reference.
    EXPECT_EQ(obj->AddRef(), 6u);
    obj->Release();
}

TEST(ComObject, CountIsSafeAcrossThreads) {
    std::atomic<int> deletions{0};
    zk::ComPtr<Both> obj = zk::MakeComObject<Both>(&deletions);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&obj] {
            for (int i = 0; i < 100000; ++i) zk::ComPtr<Both> copy(obj);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(obj->AddRef(), 2u);
    obj->Release();
    obj.reset();
    EXPECT_EQ(deletions, 1);
}

TEST(ComObject, AFailedConstructionGivesAnEmptyPointer) { EXPECT_FALSE(zk::MakeComObject<Throws>()); }

// ComPtr's ownership rules, counted on a system object (a memory stream).
ULONG Refs(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

TEST(ComPtr, SharesAdoptsAndHandsOnReferences) {
    zk::ComPtr<IStream> stream = zk::AdoptCom(::SHCreateMemStream(nullptr, 0));  // its one reference
    ASSERT_TRUE(stream);
    IStream* raw = stream.get();
    EXPECT_EQ(Refs(raw), 1u);
    {
        zk::ComPtr<IStream> shared(raw);  // from a raw pointer: a reference of its own
        zk::ComPtr<IStream> copy = shared;
        EXPECT_EQ(Refs(raw), 3u);
        zk::ComPtr<IStream> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(Refs(raw), 3u);
        zk::ComPtr<IUnknown> base = moved;  // to a base interface: shares too
        EXPECT_EQ(Refs(raw), 4u);
    }
    EXPECT_EQ(Refs(raw), 1u);

    // detach() hands the reference on; attach() takes one over.
    IStream* handed = stream.detach();
    EXPECT_FALSE(stream);
    EXPECT_EQ(Refs(handed), 1u);
    stream.attach(handed);
    EXPECT_EQ(Refs(raw), 1u);

    // put() releases what was held before a creating call fills it.
    zk::ComPtr<IStream> other(raw);
    EXPECT_EQ(Refs(raw), 2u);
    *other.put() = ::SHCreateMemStream(nullptr, 0);
    EXPECT_EQ(Refs(raw), 1u);
    EXPECT_NE(other.get(), raw);

    zk::ComPtr<IUnknown> none;
    zk::ComPtr<IStream> out(raw);
    EXPECT_EQ(none.query(IID_IStream, &out), E_POINTER);  // an empty pointer has nothing to ask
    EXPECT_FALSE(out);
}

}  // namespace
