/*
 * Checks how WMI call results become exceptions. Success codes return. A Tessaro_ExtendedError
 * object becomes a WMIClientException with its four fields. Any other failure becomes a
 * ComException whose message falls back from the error object's Description, to the failure text,
 * to the HRESULT's own text. Error objects are built with the fake provider's MakeInstance, and
 * CallWMI is checked for passing values through and for translating model errors.
 */
#include "manager/client/wmi_result_check.h"

#include "manager/client/exception.h"
#include "manager/client/hresult_text.h"
#include "wmi_fake_provider.h"

#include <gtest/gtest.h>

using namespace wmi_fake;

namespace {

// This builds an instance of a class other than Tessaro_ExtendedError, so it yields a ComException
// and never a client exception.
std::shared_ptr<const Object> ExtendedStatus(const Value& description) {
    return std::make_shared<const Object>(MakeInstance("__ExtendedStatus", {{"Description", description}}));
}

} // namespace

TEST(CheckWMIResult, SuccessCodesReturn) {
    EXPECT_NO_THROW(CheckWMIResult(S_OK));
    // WBEM_S_FALSE counts as success even with an extended error attached, and nothing is thrown.
    EXPECT_NO_THROW(CheckWMIResult(WBEM_S_FALSE, ExtendedError("x", "y", "z", 1)));
}

TEST(CheckWMIResult, ExtendedErrorsBecomeClientExceptionsWithTheirFourFields) {
    try {
        RaiseWMIFailure(CallFailure(WBEM_E_FAILED, "log text",
                                    ExtendedError("Cannot reach the master.", "Replication failed",
                                                  "Connection refused.", 2)));
    } catch (const WMIClientException& error) {
        EXPECT_EQ(error.GetHResult(), WBEM_E_FAILED);
        EXPECT_EQ(error.GetDescription(), "Cannot reach the master.");
        EXPECT_EQ(error.GetSummary(), "Replication failed");
        EXPECT_EQ(error.GetDetails(), "Connection refused.");
        EXPECT_EQ(error.GetProbableReason(), 2u);
        // When a Description is set, it becomes the message.
        EXPECT_EQ(error.GetMessage(), "Cannot reach the master.");
        // The clone travels with its type, as failures do between threads.
        EXPECT_THROW(error.Clone()->Rethrow(), WMIClientException);
    }
}

// With every field null, the message falls back to the failure text and, without one, to
// HResultText of the code. A null Summary reads as empty and a null ProbableReason as 0.
TEST(CheckWMIResult, ExtendedErrorWithNullFieldsStillExplainsItself) {
    auto bare = std::make_shared<const Object>(MakeInstance("Tessaro_ExtendedError"));
    try {
        CheckWMIResult(WBEM_E_FAILED, bare, "the provider's log text");
        FAIL() << "no exception";
    } catch (const WMIClientException& error) {
        EXPECT_EQ(error.GetMessage(), "the provider's log text");
        EXPECT_EQ(error.GetSummary(), "");
        EXPECT_EQ(error.GetProbableReason(), 0u);
    }
    try {
        CheckWMIResult(WBEM_E_FAILED, bare);
        FAIL() << "no exception";
    } catch (const WMIClientException& error) {
        EXPECT_EQ(error.GetMessage(), HResultText(WBEM_E_FAILED));
    }
}

// hasInfo says whether error info is attached. In these cases it is attached only when a
// Description or a non-empty failure text exists. With a null Description and an empty text, there
// is no info and the message is the HRESULT's text.
TEST(CheckWMIResult, OtherFailuresBecomeComExceptions) {
    const struct {
        const char* what;
        std::shared_ptr<const Object> errorObject;
        const char* failureText;
        bool hasInfo;
        std::string message;
    } cases[] = {
        {"no error object", nullptr, "ignored", false, HResultText(WBEM_E_INVALID_CLASS)},
        {"another class with a description", ExtendedStatus(Value::String("Class is not registered.")), "log",
         true, "Class is not registered."},
        {"another class, NULL description", ExtendedStatus(Value::Null()), "the log text", true, "the log text"},
        {"another class, nothing to say", ExtendedStatus(Value::Null()), "", false, HResultText(WBEM_E_INVALID_CLASS)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The same code is used in every case, so only the error object and the failure text
            // decide the message and the info.
            CheckWMIResult(WBEM_E_INVALID_CLASS, c.errorObject, c.failureText);
            ADD_FAILURE() << "no exception";
        } catch (const WMIClientException&) {
            ADD_FAILURE() << "only Tessaro_ExtendedError is explained to the user";
        } catch (const ComException& error) {
            EXPECT_EQ(error.GetHResult(), WBEM_E_INVALID_CLASS);
            // No context is added by CheckWMIResult itself.
            EXPECT_EQ(error.GetContext(), "");
            EXPECT_EQ(error.GetErrorInfo() != nullptr, c.hasInfo);
            EXPECT_EQ(error.GetMessage(), c.message);
        }
    }
}

// CallWMI returns the callable's value unchanged. It turns a thrown Error into a ComException with
// the same HRESULT and no error info.
TEST(CheckWMIResult, CallWMITranslatesModelErrorsAndPassesResults) {
    EXPECT_EQ(CallWMI([] { return 7; }), 7);
    try {
        CallWMI([]() -> int { throw Error(WBEM_E_TYPE_MISMATCH, "bad type"); });
        FAIL() << "no exception";
    } catch (const ComException& error) {
        EXPECT_EQ(error.GetHResult(), WBEM_E_TYPE_MISMATCH);
        EXPECT_EQ(error.GetErrorInfo(), nullptr);
    }
}
