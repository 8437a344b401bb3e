#pragma once

// Ports on 127.0.0.1 for tests that start servers.

#include <cstdint>

namespace testing_support {

/// A port on 127.0.0.1 that had no listener a moment ago (throws std::runtime_error when the
/// system gives none).
std::uint16_t FreeLoopbackPort();

/// True when something accepts connections on 127.0.0.1 at `port`.
bool LoopbackPortAnswers(std::uint16_t port);

} // namespace testing_support
