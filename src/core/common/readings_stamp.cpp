/*
 * Builds the eight-byte stamp for live-readings requests from a PC identifier and an encoded
 * date-time word; the parameterless form uses the cached identifier and the local time.
 */
#include "core/common/readings_stamp.h"

#include "core/common/pc_identifier.h"

namespace kestro {

TBytes ReadingsRequestStamp(std::uint32_t PcIdentifier, const TDateTimeParts& Time) {
    const std::uint32_t Word = EncodeTimeAndDate(Time);
    TBytes Stamp(8);
    for (std::size_t I = 0; I < 4; ++I) {
        // Big-endian: identifier 0x11223344 fills bytes 0 to 3 with 11, 22, 33 and 44.
        Stamp[I] = static_cast<std::uint8_t>(PcIdentifier >> (24 - 8 * I));
        Stamp[4 + I] = static_cast<std::uint8_t>(Word >> (24 - 8 * I));
    }
    return Stamp;
}

TBytes ReadingsRequestStamp() { return ReadingsRequestStamp(GetSystemVolumeSerialNumber(), LocalDateTimeParts()); }

}  // namespace kestro
