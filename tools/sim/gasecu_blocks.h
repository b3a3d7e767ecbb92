// The Gas ECU's blocks as they leave the factory, and how long each reply is
// in each firmware release. Releases are the letters 'A' to 'I'; a later one
// appends fields to the blocks of the earlier ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire.h"

namespace sim::gasecu {

constexpr char kFirstRelease = 'A';
constexpr char kLastRelease = 'I';

// One letter, either case.
std::optional<char> parse_release(std::string_view text);
// What a firmware letter does: a letter outside A..I behaves as the last release.
char release_behaviour(char letter);

constexpr std::uint8_t kFamily = 99;
constexpr std::uint8_t kMainVersion = 0x40;  // 4.0: high nibble major, low nibble minor
constexpr std::uint8_t kCompatBoot = 0x13;   // the bootloader version the application was built for

// The resident bootloader, as it reports itself and as the application reports it.
constexpr std::uint8_t kBootFamily = 1;
constexpr std::uint8_t kBootMain = 7;
constexpr std::uint8_t kBootRelease = 6;
constexpr std::uint8_t kBootRevision = 2;
constexpr char kBootTime[] = "12:34:56";
constexpr char kBootDate[] = "Mar 04 2021";

// What a firmware image says of itself; an update replaces it.
struct Firmware {
  std::uint8_t family = kFamily;
  std::uint8_t main_version = kMainVersion;
  char letter = kLastRelease;  // reported as it is
  std::uint8_t revision = 5;
  std::string time = "12:34:56";     // hh:mm:ss
  std::string date = "Mar 04 2021";  // Mmm dd yyyy
};

// What sets a product line's programs apart: the application family its bootloader takes,
// the bootloader version its applications are built for, and the lowest PC program version
// they work with (major, minor, release, build).
struct Line {
  std::uint8_t family;
  std::uint8_t compat_boot;
  std::array<std::uint8_t, 4> min_program;
};

constexpr Line kGasEcuLine{kFamily, kCompatBoot, {0, 1, 0, 0}};

// Written at the factory; the bootloader reads and writes it, the application reports it.
struct Product {
  Line line = kGasEcuLine;
  std::uint8_t name = 1;
  std::uint8_t kit = 1;          // standard kit
  std::uint8_t application = 3;  // PRO
  std::uint8_t cylinders = 3;    // eight cylinders
  std::uint8_t emulator = 1;     // 100R emulator
  std::uint8_t service_mode = 0;
  std::uint8_t no_petrol_add = 0;
  std::uint32_t serial = 1234567;
  std::uint8_t year = 21;
  std::uint8_t month = 3;
  std::uint8_t day = 4;
  std::uint8_t boot_main = kBootMain;  // the bootloader's version, as both programs report it
  std::uint8_t boot_release = kBootRelease;
};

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
// The release decides the length; the firmware and the product what they report.
// Supported modules: bit 0 the OBD function, bit 1 the input/output function, whose version
// (main, release, revision) is given.
Bytes test_block(char release, const Firmware& firmware, const Product& product, std::uint8_t modules,
                 const std::array<std::uint8_t, 3>& vexa_version);
Bytes info_block(char release, const Firmware& firmware, const Product& product);
// The identity as the application reports it, cut to a length: the application, the
// bootloader, the product, then device type, options, hardware version, service mode, the
// lowest program version and no-petrol-add.
Bytes identity_block(std::size_t length, const Firmware& firmware, const Product& product);

// Ticks of the controller's clock: 187 to the millisecond.
constexpr double kTicksPerMs = 187.0;
std::uint16_t ms_to_ticks(double ms);

// Big-endian stores and loads; out-of-range positions are ignored / read 0.
void put16(Bytes& b, std::size_t at, unsigned value);
void put32(Bytes& b, std::size_t at, std::uint32_t value);
unsigned get16(const Bytes& b, std::size_t at);
std::uint32_t get32(const Bytes& b, std::size_t at);

}  // namespace sim::gasecu
