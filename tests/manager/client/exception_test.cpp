#include "manager/client/exception.h"

#include <gtest/gtest.h>

TEST(HResultTextInMessages, UnknownCodeIsUpperCaseHex) {
    EXPECT_EQ(ComException(HResult(0x8badf00d)).GetMessage(), "HRESULT 0x8BADF00D");
}
