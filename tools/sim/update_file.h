// Firmware update files for the simulated Gas ECU: the records its bootloader
// takes, and the info section at the end that the program checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gasecu_blocks.h"
#include "wire.h"

namespace sim::update {

// A record: index (2, little-endian), total records in the image (2, little-endian),
// payload, then the 8-bit sum of all bytes before it. The program sends records as
// they are; only this controller gives them a meaning.
constexpr std::size_t kRecordSize = 36;
constexpr std::size_t kRecordSum = 35;
constexpr std::size_t kPayload = 4;
// Record 0's payload: family, main version, letter, revision, time, date.
constexpr std::size_t kFamilyAt = 4;
constexpr std::size_t kVersionAt = 5;
constexpr std::size_t kLetterAt = 6;
constexpr std::size_t kRevisionAt = 7;
constexpr std::size_t kTimeAt = 8;   // "hh:mm:ss"
constexpr std::size_t kDateAt = 16;  // "Mmm dd yyyy"

constexpr std::size_t kInfoSize = 31;

unsigned record_index(const Bytes& record);
unsigned record_total(const Bytes& record);
// The identity record 0 carries.
gasecu::Firmware record_firmware(const Bytes& record);

struct Plan {
  std::uint8_t family = gasecu::kFamily;
  std::uint8_t boot = gasecu::kBootMain;
  std::uint8_t main_version = gasecu::kMainVersion;
  char letter = gasecu::kLastRelease;
  std::uint8_t release = 3;
  unsigned records = 60;
  std::string time = "08:00:00";
  std::string date = "Jun 01 2026";
  std::optional<unsigned> bad_record;  // its sum is wrong, so it is refused every time
};

Bytes build(const Plan& plan);

// "kestro-sim make-update OUT [options]": the exit code, 2 for bad arguments.
int make_update(const std::vector<std::string_view>& args);
void make_update_usage(std::FILE* to);

}  // namespace sim::update
