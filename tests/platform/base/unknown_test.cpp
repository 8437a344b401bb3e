/*
 * Tests the COM-style object support: ComObject implements IUnknown for the interfaces it lists,
 * each found by its static iid, MakeObject returns a counting ComPtr, and ClassFactory creates
 * instances by iid. liveObjects counts Both instances so tests can see the last release delete the
 * object.
 */
#include "platform/base/class_factory.h"
#include "platform/base/unknown.h"

#include <gtest/gtest.h>

namespace {

struct IFirst : IUnknown {
    static constexpr IID iid = platform::MakeGuid("A0000000-0000-0000-0000-000000000001");
    virtual int First() = 0;
};
struct ISecond : IUnknown {
    static constexpr IID iid = platform::MakeGuid("A0000000-0000-0000-0000-000000000002");
    virtual int Second() = 0;
};
// Both never implements IAbsent, so every query for it must fail.
struct IAbsent : IUnknown {
    static constexpr IID iid = platform::MakeGuid("A0000000-0000-0000-0000-000000000003");
};

int liveObjects = 0;

class Both final : public platform::ComObject<IFirst, ISecond> {
public:
    Both() { ++liveObjects; }
    ~Both() override { --liveObjects; }
    int First() override { return 1; }
    int Second() override { return 2; }
};

} // namespace

TEST(ComObject, CountsReferencesAndAnswersItsInterfaces) {
    {
        auto object = platform::MakeObject<Both>();
        EXPECT_EQ(object->RefCount(), 1u);
        // As adds a reference, taking the count from 1 to 2.
        auto second = object.As<ISecond>();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->Second(), 2);
        EXPECT_EQ(object->RefCount(), 2u);
        EXPECT_FALSE(object.As<IAbsent>());

        platform::ComPtr<IUnknown> identity = second.As<IUnknown>();
        EXPECT_EQ(identity.get(), object->GetUnknown()) << "IUnknown is the same from every interface";
        // out starts non-null, pointing at itself, so the test can see QueryInterface clear it on
        // failure.
        void* out = &out;
        EXPECT_EQ(object->QueryInterface(IAbsent::iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(object->QueryInterface(IFirst::iid, nullptr), E_POINTER);
    }
    EXPECT_EQ(liveObjects, 0) << "the last release deletes the object";
}

TEST(ClassFactory, CreatesObjectsAndRefusesAggregation) {
    auto factory = platform::MakeObject<platform::ClassFactory<Both>>();
    platform::ComPtr<IFirst> first;
    ASSERT_EQ(factory->CreateInstance(nullptr, IFirst::iid, first.put_void()), S_OK);
    EXPECT_EQ(first->First(), 1);
    platform::ComPtr<IFirst> none;
    // A non-null outer object requests aggregation, which the factory refuses.
    EXPECT_EQ(factory->CreateInstance(first.get(), IFirst::iid, none.put_void()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IAbsent::iid, none.put_void()), E_NOINTERFACE);
    // The factory is still alive, but first held the only Both, so its release brings the count to
    // zero.
    first.reset();
    EXPECT_EQ(liveObjects, 0);
}

TEST(ComModule, ReportsAModuleThatCannotLoad) {
    std::string error;
    // The error text must name the library file that failed to load.
    EXPECT_EQ(platform::ComModule::Load("/nonexistent/libnothing.so", error), nullptr);
    EXPECT_NE(error.find("libnothing"), std::string::npos) << error;
}
