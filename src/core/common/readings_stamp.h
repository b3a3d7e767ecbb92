#pragma once

#include <cstdint>

#include "core/common/date_word.h"
#include "core/common/types.h"

namespace kestro {

// The eight bytes that open every live-readings request (the Gas ECU's, the OBD function's and
// the input/output function's): the PC's identifier, then the device date-time word of Time, each
// most significant byte first. The devices keep them in their history of who read or changed
// them, so every request must carry the same ones. Raises EDateWordError for a time the word
// cannot carry.
TBytes ReadingsRequestStamp(std::uint32_t PcIdentifier, const TDateTimeParts& Time);
// This machine's identifier and the local time now.
TBytes ReadingsRequestStamp();

}  // namespace kestro
