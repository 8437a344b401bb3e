/*
 * Tests the object model built on a shared test schema. A ClassDef looked up by name spawns Object
 * instances whose properties all start null. Put and Get check property names and value types
 * against the class definition. System properties such as __RELPATH and __PATH are derived from
 * the key values and the origin set on the object. MethodDef spawns __PARAMETERS objects for in
 * and out parameters. Error codes are read through CodeOf, and refused writes are checked to leave
 * the object unchanged.
 */
#include "platform/wmi/error.h"
#include "platform/wmi/object.h"
#include "test_schema.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace platform::wmi;
using wmi_test::TessaroSchema;

// Looks the class definition up by name in the shared TessaroSchema.
std::shared_ptr<const ClassDef> Class(std::string_view name) { return TessaroSchema().Get(name); }

// Returns the code of the thrown Error, or S_OK when the action completes; other exception types
// propagate.
HRESULT CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.Code();
    }
    return S_OK;
}

TEST(Object, SpawnedInstanceHasEveryPropertyNullAndTheSystemProperties) {
    const Object job = Class("Tessaro_BackupJob")->SpawnInstance();
    // The loop covers the properties that Properties() returns; the inherited Name is also checked
    // by its name below.
    for (const PropertyDef& property : job.Class().Properties()) {
        EXPECT_TRUE(job.IsNull(property.name)) << property.name;
    }
    EXPECT_TRUE(job.IsNull("Name"));  // inherited from Tessaro_Job
    EXPECT_EQ(job.Get("__CLASS").GetString(), "Tessaro_BackupJob");
    EXPECT_EQ(job.Get("__SUPERCLASS").GetString(), "Tessaro_Job");
    // __DERIVATION lists the ancestors nearest first, without the class itself: one entry here and
    // three for the error class below.
    EXPECT_EQ(job.Get("__DERIVATION").GetStringArray(), std::vector<std::string>{"Tessaro_Job"});
    EXPECT_TRUE(job.Get("__RELPATH").IsNull());  // key not set yet
    EXPECT_TRUE(job.Get("__PATH").IsNull());
    EXPECT_TRUE(job.InheritsFrom("Tessaro_Job"));
    // InheritsFrom matches names without regard to case and counts the class itself, while a class
    // outside the chain does not match.
    EXPECT_TRUE(job.InheritsFrom("tessaro_backupjob"));
    EXPECT_FALSE(job.InheritsFrom("Tessaro_VerifyJob"));

    const Object error = Class("Tessaro_ExtendedError")->SpawnInstance();
    EXPECT_EQ(error.Get("__DERIVATION").GetStringArray(),
              (std::vector<std::string>{"__ExtendedStatus", "__NotifyStatus", "__SystemClass"}));
    EXPECT_TRUE(error.InheritsFrom("__ExtendedStatus"));
    // A root class has no superclass, so __SUPERCLASS is null rather than empty.
    EXPECT_TRUE(Class("__SystemClass")->SpawnInstance().Get("__SUPERCLASS").IsNull());
}

TEST(Object, PathsFollowTheKeys) {
    Object job = Class("Tessaro_VerifyJob")->SpawnInstance();
    job.Put("Name", Value::String("Nightly \"verify\""));
    // __RELPATH is recomputed from the keys right after Put, with the quotes inside the value
    // escaped.
    EXPECT_EQ(job.Get("__RELPATH").GetString(), R"(Tessaro_VerifyJob.Name="Nightly \"verify\"")");
    // __PATH needs a server and a namespace, so it stays null until SetOrigin supplies them.
    EXPECT_TRUE(job.Get("__PATH").IsNull());
    job.SetOrigin("SERVER", "root\\Tessaro");
    EXPECT_EQ(job.Get("__PATH").GetString(), R"(\\SERVER\root\Tessaro:Tessaro_VerifyJob.Name="Nightly \"verify\"")");
    EXPECT_EQ(job.Get("__SERVER").GetString(), "SERVER");

    Object entry = Class("Tessaro_RepositoryEntry")->SpawnInstance();
    entry.Put("RepositoryName", Value::String("repo"));
    entry.Put("Path", Value::String("/trunk"));
    // Keys render in name order, whatever order they were put in.
    EXPECT_EQ(entry.RelativePath().GetText(), R"(Tessaro_RepositoryEntry.Path="/trunk",RepositoryName="repo")");
    // Rebuilding an instance from its own relative path gives an object equal to the one that was
    // spawned and filled.
    EXPECT_EQ(Class("Tessaro_RepositoryEntry")->InstanceFromPath(entry.RelativePath()), entry);

    EXPECT_EQ(Class("Tessaro_VersionInfo")->SpawnInstance().Get("__RELPATH").GetString(), "Tessaro_VersionInfo=@");
    // An instance that yields no path reports WBEM_E_INVALID_OBJECT from both RelativePath and
    // Path, not the object-path code.
    EXPECT_EQ(CodeOf([] { Class("Tessaro_PermissionEntry")->SpawnInstance().RelativePath(); }),
              WBEM_E_INVALID_OBJECT);
    EXPECT_EQ(CodeOf([] { Class("Tessaro_User")->SpawnInstance().Path(); }), WBEM_E_INVALID_OBJECT);
    // SetOrigin validates the server as the path builder does and refuses an option-like name.
    EXPECT_EQ(CodeOf([&] { job.SetOrigin("-x", "root"); }), WBEM_E_INVALID_PARAMETER);
}

TEST(Object, PutAndGetAreCheckedAgainstTheDefinition) {
    Object repository = Class("Tessaro_Repository")->SpawnInstance();
    Object entry = Class("Tessaro_PermissionEntry")->SpawnInstance();
    Object credential = Class("Tessaro_Credential")->SpawnInstance();
    Object job = Class("Tessaro_BackupJob")->SpawnInstance();
    // Types must match exactly: there is no widening from uint8 to uint32 and no uint32 to
    // boolean. Text is converted only where a date-time or uint64 is declared, and then it must
    // parse. Object properties check the class of the embedded object.
    const struct {
        const char* what;
        std::function<void()> action;
        HRESULT code;
    } cases[] = {
        {"unknown property read", [&] { repository.Get("Nope"); }, WBEM_E_NOT_FOUND},
        {"unknown property write", [&] { repository.Put("Nope", Value::String("x")); }, WBEM_E_NOT_FOUND},
        {"unknown system property", [&] { repository.Get("__NOPE"); }, WBEM_E_NOT_FOUND},
        {"system property write", [&] { repository.Put("__CLASS", Value::String("X")); }, WBEM_E_READ_ONLY},
        {"string into uint32", [&] { repository.Put("FormatNumber", Value::String("7")); }, WBEM_E_TYPE_MISMATCH},
        {"uint32 into string", [&] { repository.Put("Name", Value::UInt32(7)); }, WBEM_E_TYPE_MISMATCH},
        {"uint32 into boolean", [&] { repository.Put("LogAddressing", Value::UInt32(1)); }, WBEM_E_TYPE_MISMATCH},
        {"uint8 into uint32", [&] { repository.Put("FormatNumber", Value::UInt8(7)); }, WBEM_E_TYPE_MISMATCH},
        {"string array into object",
         [&] { repository.Put("HalyxAuthOptions", Value::StringArray({})); }, WBEM_E_TYPE_MISMATCH},
        {"object of another class",
         [&] { job.Put("Schedule", Value::EmbeddedObject(Class("Tessaro_VerifyJobSchedule")->SpawnInstance())); },
         WBEM_E_TYPE_MISMATCH},
        {"object array element of another class",
         [&] {
             // Each element of an object array is checked, and one element of another class is
             // enough to refuse the whole Put.
             Class("Tessaro_Repository")->GetMethod("SetSecurity").SpawnInParameters().Put(
                 "Permissions", Value::ObjectArray({entry, credential}));
         },
         WBEM_E_TYPE_MISMATCH},
        {"bad datetime text", [] {
             Class("Tessaro_CertificateInformation")->SpawnInstance().Put("ValidTo", Value::String("2024"));
         }, WBEM_E_TYPE_MISMATCH},
        {"negative uint64 text", [] {
             // A uint64 given as text must be a non-negative decimal, so -1 is refused rather than
             // wrapped.
             Class("Tessaro_Repository")->GetMethod("GetSize").SpawnOutParameters().Put("Size", Value::String("-1"));
         }, WBEM_E_TYPE_MISMATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy taken before each case and compared after it shows that a refused Put leaves no
        // partial change; the Schedule check below covers the job case.
        const Object before = repository;
        EXPECT_EQ(CodeOf(c.action), c.code);
        EXPECT_EQ(repository, before);
    }
    EXPECT_TRUE(job.IsNull("Schedule"));
}

TEST(Object, PutAcceptsTheValueConventions) {
    Object repository = Class("Tessaro_Repository")->SpawnInstance();
    repository.Put("name", Value::String("r"));  // names are case-insensitive
    EXPECT_EQ(repository.Get("Name").GetString(), "r");
    repository.Put("Type", Value::SInt32(-1));  // uint32 written as its bit pattern
    // The stored value is the uint32 0xFFFFFFFF, and GetOptionalSInt32 reads the same bits back as
    // -1.
    EXPECT_EQ(repository.Get("Type"), Value::UInt32(0xFFFFFFFFu));
    EXPECT_EQ(repository.Get("Type").GetOptionalSInt32(), -1);
    // Putting an empty Value clears the property back to null.
    repository.Put("Type", Value());
    EXPECT_TRUE(repository.IsNull("Type"));

    Object size = Class("Tessaro_Repository")->GetMethod("GetSize").SpawnOutParameters();
    // The largest uint64 arrives as decimal text and is stored as a typed UInt64, which GetType
    // then reports as CIM_UINT64.
    size.Put("Size", Value::String("18446744073709551615"));
    EXPECT_EQ(size.Get("Size"), Value::UInt64(18446744073709551615u));
    EXPECT_EQ(size.GetType("Size"), CIM_UINT64);

    Object info = Class("Tessaro_CertificateInformation")->SpawnInstance();
    // A valid DMTF text put into a date-time property is stored with type CIM_DATETIME, not as a
    // plain string.
    info.Put("ValidTo", Value::String("20300101000000.000000+000"));
    EXPECT_EQ(info.Get("ValidTo").Type(), CIM_DATETIME);

    // Derived classes satisfy an object class; any class fits an unrestricted object.
    Object entry = Class("Tessaro_PermissionEntry")->SpawnInstance();
    entry.Put("Account", Value::EmbeddedObject(Class("Tessaro_WindowsAccount")->SpawnInstance()));
    Object job = Class("Tessaro_Job")->SpawnInstance();
    job.Put("LastRunStatus", Value::EmbeddedObject(Class("Tessaro_JobRunStatus")->SpawnInstance()));
    // The embedded object keeps its own class name, not the class the property declares.
    EXPECT_EQ(job.Get("LastRunStatus").GetObject().ClassName(), "Tessaro_JobRunStatus");
}

TEST(ClassDef, MethodSignaturesSpawnParameterObjects) {
    const auto repository = Class("Tessaro_Repository");
    const MethodDef& getHook = repository->GetMethod("GetHook");
    EXPECT_FALSE(getHook.IsStatic());
    // In-parameter objects have the class __PARAMETERS and hold only the in parameters, so writing
    // the out parameter Hook fails with WBEM_E_NOT_FOUND.
    Object in = getHook.SpawnInParameters();
    EXPECT_EQ(in.ClassName(), "__PARAMETERS");
    EXPECT_TRUE(in.IsNull("Kind"));
    in.Put("Kind", Value::UInt32(3));
    EXPECT_EQ(CodeOf([&] { in.Put("Hook", Value::String("x")); }), WBEM_E_NOT_FOUND);  // an out-parameter
    Object out = getHook.SpawnOutParameters();
    out.Put("Hook", Value::String("#!/bin/sh"));
    // The return value is put as an out parameter named ReturnValue, and ReturnValue() describes
    // its type.
    out.Put("ReturnValue", Value::Boolean(true));
    ASSERT_NE(getHook.ReturnValue(), nullptr);
    EXPECT_EQ(getHook.ReturnValue()->type, CIM_BOOLEAN);

    // Method names match without regard to case; Create is static and returns nothing, so its
    // ReturnValue() is null.
    EXPECT_TRUE(repository->GetMethod("create").IsStatic());
    EXPECT_EQ(repository->GetMethod("Create").ReturnValue(), nullptr);
    EXPECT_TRUE(repository->GetMethod("Upgrade").InParameters().empty());
    // GetMethod throws WBEM_E_NOT_FOUND for an unknown name, while FindMethod returns a pointer
    // that is checked against nullptr.
    EXPECT_EQ(CodeOf([&] { repository->GetMethod("Nope"); }), WBEM_E_NOT_FOUND);

    // Inherited methods are found on the subclass and report their declaring class.
    const MethodDef* enable = Class("Tessaro_BackupJob")->FindMethod("Enable");
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->ClassName(), "Tessaro_Job");
    // The return value of the inherited Update is typed with the subclass rather than its
    // declaring class, Tessaro_Job.
    EXPECT_EQ(Class("Tessaro_BackupJob")->GetMethod("Update").ReturnValue()->objectClass, "Tessaro_BackupJob");
}

TEST(ClassDef, InstanceFromPathNeedsExactlyTheKeysOfTheClass) {
    // Defines a class inline whose key is the sint16 Number, beside the non-key Label, to test
    // converting integer keys.
    const auto numbered = ClassDef::Create(ClassSpec{
        "Numbered", false, {{"Number", CIM_SINT16, true, ""}, {"Label", CIM_STRING, false, ""}}, {}});
    // The integer text in the path is converted to the key's declared type, so the value comes
    // back as an SInt16.
    const Object byNumber = numbered->InstanceFromPath(ObjectPath::Parse("Numbered.Number=-12"));
    EXPECT_EQ(byNumber.Get("Number"), Value::SInt16(-12));
    EXPECT_EQ(byNumber.RelativePath().GetText(), "Numbered.Number=-12");

    const auto entry = Class("Tessaro_RepositoryEntry");
    // Each refused path differs from what the class expects in one way. It may have a missing,
    // extra or misnamed key, a value of the wrong kind, or another class. It may give a singleton
    // marker or no keys at all for a keyed class, or keys for a singleton class. The last case
    // gives 40000, which is outside sint16 because its largest value is 32767.
    const struct {
        std::shared_ptr<const ClassDef> cls;
        const char* path;
    } refused[] = {
        {entry, R"(Tessaro_RepositoryEntry.RepositoryName="r")"},
        {entry, R"(Tessaro_RepositoryEntry.Path="/",RepositoryName="r",Extra="x")"},
        {entry, R"(Tessaro_RepositoryEntry.Path="/",Repository="r")"},
        {entry, R"(Tessaro_RepositoryEntry.Path=1,RepositoryName="r")"},
        {entry, R"(Tessaro_Repository.Name="r")"},
        {entry, "Tessaro_RepositoryEntry=@"},
        {entry, "Tessaro_RepositoryEntry"},
        {Class("Tessaro_VersionInfo"), R"(Tessaro_VersionInfo.Name="x")"},
        {Class("Tessaro_PermissionEntry"), R"(Tessaro_PermissionEntry.Account="x")"},
        {numbered, R"(Numbered.Number="12")"},
        {numbered, "Numbered.Number=40000"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CodeOf([&] { c.cls->InstanceFromPath(ObjectPath::Parse(c.path)); }), WBEM_E_INVALID_OBJECT_PATH);
    }
    // A singleton class is built from the =@ form, which the keyed class above refused.
    EXPECT_NO_THROW(Class("Tessaro_VersionInfo")->InstanceFromPath(ObjectPath::Parse("Tessaro_VersionInfo=@")));
}

} // namespace
