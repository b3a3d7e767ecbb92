// The Gas ECU's blocks as they leave the factory, and how long each reply is
// in each firmware release. Releases are the letters 'A' to 'I'; a later one
// appends fields to the blocks of the earlier ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "wire.h"

namespace sim::gasecu {

constexpr char kFirstRelease = 'A';
constexpr char kLastRelease = 'I';

// One letter, either case.
std::optional<char> parse_release(std::string_view text);

// Sizes that do not depend on the release.
constexpr std::size_t kConfigSize = 140;  // what a configuration write always carries
constexpr std::size_t kCalibSize = 14;
constexpr std::size_t kSessionSize = 14;
constexpr std::size_t kModelSize = 68;
constexpr std::size_t kMapPoints = 80;
constexpr std::size_t kMapBlockPoints = 20;
constexpr std::size_t kMapBlocks = 4;
constexpr std::size_t kRpmMaps = 5;
constexpr std::size_t kRpmMapPoints = 10;
constexpr std::size_t kPointSize = 4;     // Tb (2), RPM class, vacuum class
constexpr std::size_t kCorrBlocks = 5;
constexpr std::size_t kCorrSize = 39;     // 19 ranges, 20 values
constexpr std::size_t kRangesSize = 25;
constexpr std::size_t kCorrsMapSize = 144;  // 12 x 12, sent as two blocks of 6 rows
constexpr std::size_t kCorrsMapBlockSize = 72;
constexpr std::size_t kAdaptSize = 25;
constexpr std::size_t kErrors = 36;
constexpr std::size_t kFreezeFrames = 4;
constexpr std::size_t kFreezeBase = 14;
constexpr std::size_t kFreezeExtra = 6;
constexpr std::size_t kHistoryEntries = 5;
constexpr std::size_t kInjTestSize = 63;

// Data bytes of the replies whose layout grows with the release.
std::size_t test_length(char release);
std::size_t info_length(char release);
std::size_t config_length(char release);
std::size_t readings_length(char release);
std::size_t error_records(char release);
std::size_t errors_length(char release);
std::size_t freeze_length(char release);
std::size_t changes_length(char release);
std::size_t atd_length(char release);
// Correction blocks the release knows (the reducer temperature one came later).
std::size_t correction_blocks(char release);

// Factory contents.
Bytes default_config();
Bytes default_calibration();
Bytes default_model();
Bytes default_correction(std::size_t block);
Bytes default_corrs_ranges();
Bytes session_block();
Bytes test_block(char release);
Bytes info_block(char release);

// Ticks of the controller's clock: 187 to the millisecond.
constexpr double kTicksPerMs = 187.0;
std::uint16_t ms_to_ticks(double ms);

// Big-endian stores and loads; out-of-range positions are ignored / read 0.
void put16(Bytes& b, std::size_t at, unsigned value);
void put32(Bytes& b, std::size_t at, std::uint32_t value);
unsigned get16(const Bytes& b, std::size_t at);
std::uint32_t get32(const Bytes& b, std::size_t at);

}  // namespace sim::gasecu
