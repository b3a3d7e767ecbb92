#pragma once

#include <cstdint>
#include <vector>

namespace kestro {

using TBytes = std::vector<std::uint8_t>;
// One frame on the wire.
using TCommandArray = TBytes;
using TAnswerArray = TBytes;

}  // namespace kestro
