// Frames and the shared message codecs of the provider protocol.

#include "platform/wmi/error.h"
#include "platform/wmi/wire_frame.h"
#include "platform/wmi/wire_protocol.h"
#include "test_schema.h"

#include <gtest/gtest.h>

namespace {

namespace wire = platform::wmi::wire;
using nlohmann::json;
using wire::FrameStatus;

// Writes the payload length as four big-endian bytes ahead of the payload, e.g. a 5-byte payload
// gets 00 00 00 05. Nothing is validated, so the tests can frame bytes that EncodeFrame would
// never produce.
std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                       static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

TEST(WireFrame, RoundTripsAndWaitsForWholeFrames) {
    const json message = {{"type", "request"}, {"id", 7}, {"path", "Tessaro_Repository.Name=\"a\\\"b\""},
                          {"hresult", 0x80041002u}, {"nested", {{"list", {1, -2, "three", nullptr, true}}}}};
    auto frame = wire::EncodeFrame(message);
    ASSERT_GT(frame.size(), 4u);
    EXPECT_EQ(wire::ReadLength(frame.data()), frame.size() - 4) << "the length is big-endian and excludes the header";

    // Every proper prefix, from empty through header-only to one byte short, must yield NeedMore
    // rather than Malformed.
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        EXPECT_EQ(wire::DecodeFrame({frame.data(), cut}).status, FrameStatus::NeedMore) << "cut at " << cut;
    }
    // Two frames are appended back to back. DecodeFrame returns only the first and reports in
    // consumed where the next one starts.
    const auto second = wire::EncodeFrame({{"type", "cancel"}, {"id", 8}});
    frame.insert(frame.end(), second.begin(), second.end());
    const auto decoded = wire::DecodeFrame(frame);
    ASSERT_EQ(decoded.status, FrameStatus::Complete);
    EXPECT_EQ(decoded.message, message);
    const auto next = wire::DecodeFrame(std::span(frame).subspan(decoded.consumed));
    ASSERT_EQ(next.status, FrameStatus::Complete);
    EXPECT_EQ(next.message["type"], "cancel");
}

TEST(WireFrame, RefusesWhatCannotBeAFrame) {
    // These refusals depend on the decoder's own limits on nesting depth and item count, not on
    // the frame length.
    std::vector<std::uint8_t> deep(200, 0x81);  // arrays nested 200 deep
    deep.push_back(0xF6);
    std::vector<std::uint8_t> many = {0x9A, 0x00, 0x10, 0x00, 0x01};  // an array of 2^20 + 1 items
    many.resize(many.size() + (std::size_t{1} << 20) + 1, 0xF6);
    // A complete CBOR map followed by one extra byte. The payload must be exactly one map, so the
    // leftover byte makes it Malformed.
    std::vector<std::uint8_t> trailing = json::to_cbor(json{{"a", 1}});
    trailing.push_back(0xF6);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        FrameStatus status;
    } cases[] = {
        {"empty payload", {0, 0, 0, 0}, FrameStatus::Malformed},
        {"over the limit, known from the header", {0x01, 0x00, 0x00, 0x01}, FrameStatus::TooLarge},
        {"not CBOR", Framed({0xFF, 0x00}), FrameStatus::Malformed},
        {"truncated CBOR", Framed({0xA1, 0x61}), FrameStatus::Malformed},
        {"a number, not a map", Framed({0x01}), FrameStatus::Malformed},
        {"trailing bytes", Framed(trailing), FrameStatus::Malformed},
        {"nested too deeply", Framed(deep), FrameStatus::Malformed},
        {"too many items", Framed(many), FrameStatus::Malformed},
        {"a tag", Framed({0xA1, 0x61, 0x61, 0xC1, 0x01}), FrameStatus::Malformed},
    };
    for (const auto& c : cases) {
        const auto result = wire::DecodeFrame(c.bytes);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
        EXPECT_EQ(result.consumed, 0u) << c.what;
    }
    // The second argument is the size limit used by the decoder, and it is smaller than this
    // payload. EncodeFrame enforces a limit too, by throwing std::length_error.
    EXPECT_EQ(wire::DecodeFrame(Framed(json::to_cbor(json{{"a", 1}})), 3).status, FrameStatus::TooLarge);
    EXPECT_THROW(wire::EncodeFrame(json{{"text", std::string(100, 'x')}}, 50), std::length_error);
}

// An HRESULT is sent as its unsigned 32-bit pattern. Decoding accepts both the unsigned and the
// negative signed form of the same bits. It returns an empty result for values beyond 32 bits and
// for strings.
TEST(WireProtocol, HResultsTravelAsTheirBits) {
    EXPECT_EQ(wire::HResultToJson(WBEM_E_NOT_FOUND), json(0x80041002u));
    EXPECT_EQ(wire::HResultFromJson(json(0x80041002u)), WBEM_E_NOT_FOUND);
    EXPECT_EQ(wire::HResultFromJson(json(static_cast<std::int64_t>(WBEM_E_NOT_FOUND))), WBEM_E_NOT_FOUND);
    EXPECT_EQ(wire::HResultFromJson(json(0)), S_OK);
    EXPECT_FALSE(wire::HResultFromJson(json(0x100000000ull)));
    EXPECT_FALSE(wire::HResultFromJson(json("0x80041002")));
}

TEST(WireProtocol, ClassChainsRebuildTheDerivation) {
    const auto& schema = wmi_test::TessaroSchema();
    const auto original = schema.Get("Tessaro_ExtendedError");
    // The chain lists ancestors root first, __SystemClass here, and ends with the class itself,
    // four entries for Tessaro_ExtendedError.
    json chain = wire::ClassChainToJson(*original);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0]["name"], "__SystemClass");
    chain[1]["future"] = "ignored";  // members from a later version are passed over

    const auto rebuilt = wire::ClassChainFromJson(chain, nullptr);
    EXPECT_EQ(rebuilt->Name(), "Tessaro_ExtendedError");
    EXPECT_EQ(rebuilt->Derivation(), original->Derivation());
    EXPECT_EQ(rebuilt->Properties(), original->Properties());

    // Classes the receiver already holds are shared, not rebuilt.
    const auto shared = wire::ClassChainFromJson(chain, [&](std::string_view name) {
        // With a resolver, an ancestor the receiver already holds is reused by pointer. The third
        // superclass of the rebuilt class is __SystemClass, and only that name is resolved.
        return name == "__SystemClass" ? rebuilt->Superclass()->Superclass()->Superclass() : nullptr;
    });
    EXPECT_EQ(shared->Superclass()->Superclass()->Superclass(), rebuilt->Superclass()->Superclass()->Superclass());

    const auto job = wire::ClassChainFromJson(wire::ClassChainToJson(*schema.Get("Tessaro_BackupJob")), nullptr);
    EXPECT_EQ(job->KeyIndexes().size(), 1u);
    EXPECT_EQ(job->OwnMethods().size(), schema.Get("Tessaro_BackupJob")->OwnMethods().size());

    json broken = wire::ClassChainToJson(*original);
    // Dropping the second entry leaves a class whose superclass is absent from the chain, which
    // must be refused with WBEM_E_INVALID_CLASS.
    broken.erase(1);
    try {
        wire::ClassChainFromJson(broken, nullptr);
        FAIL() << "a chain with a gap must be refused";
    } catch (const platform::wmi::Error& error) {
        EXPECT_EQ(error.Code(), WBEM_E_INVALID_CLASS);
    }
}

} // namespace
