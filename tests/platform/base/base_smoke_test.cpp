/*
 * Checks that a new GUID prints as 38 characters and parses back to an equal value.
 */
#include "platform/base/guid.h"

#include <gtest/gtest.h>

TEST(Guid, RoundTripsThroughRegistryForm) {
    const GUID g = platform::CreateGuid();
    const std::string text = platform::GuidToString(g);
    EXPECT_EQ(text.size(), 38u);
    EXPECT_EQ(platform::ParseGuid(text), g);
}
