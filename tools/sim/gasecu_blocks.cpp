/*
 * Builds the factory contents of the Gas ECU's blocks and gives the length each reply has in each
 * release letter. Each length function compares the letter with the first release that grew that
 * block, so a later letter never gets a shorter length. The default blocks are built at full size,
 * and callers cut them to length, as identity_block does with resize. Multi-byte fields go through
 * put16 and put32, which store big-endian and skip a store that would not fit. ms_to_ticks turns
 * milliseconds into the 16-bit tick counts those fields hold.
 */
#include "gasecu_blocks.h"

#include <cmath>

namespace sim::gasecu {

namespace {

// Copies the characters with no terminator and stops at the end of the buffer, so text that runs
// past it is cut rather than written out of range.
void put_text(Bytes& b, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size() && at + i < b.size(); ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

// Goes through int8_t so that a negative table entry lands as its two's-complement byte: -6
// becomes 250.
std::uint8_t signed_byte(int v) { return static_cast<std::uint8_t>(static_cast<std::int8_t>(v)); }

}  // namespace

// Accepts exactly one character, folds lower case to upper, and keeps it only inside
// kFirstRelease..kLastRelease: "b" gives 'B', while "", "AB" and "j" give nothing.
std::optional<char> parse_release(std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < kFirstRelease || c > kLastRelease) return std::nullopt;
  return c;
}

// A letter outside the range, such as 'Z', is treated as the newest release, so the length
// functions get a letter whose layout they know.
char release_behaviour(char letter) {
  return letter >= kFirstRelease && letter <= kLastRelease ? letter : kLastRelease;
}

std::size_t test_length(char release) { return release >= 'B' ? 12 : 3; }

// 64 bytes ends with the hardware version at index 63. Release D adds service mode at 64 and the
// lowest program version at 65..68, and release F adds no-petrol-add at 69, as identity_block lays
// them out.
std::size_t info_length(char release) {
  if (release >= 'F') return 70;
  if (release >= 'D') return 69;
  return 64;
}

// default_config fills all 140 bytes, so release 'A' takes its first 95 and 'B' adds bytes
// 95..107, the group marked B there.
std::size_t config_length(char release) {
  if (release >= 'I') return 140;
  if (release >= 'F') return 128;
  if (release >= 'E') return 120;
  if (release >= 'D') return 118;
  if (release >= 'C') return 116;
  if (release >= 'B') return 108;
  return 95;
}

std::size_t readings_length(char release) {
  if (release >= 'I') return 151;
  if (release >= 'G') return 131;
  if (release >= 'F') return 125;
  if (release >= 'E') return 120;
  if (release >= 'C') return 119;
  if (release >= 'B') return 115;
  return 111;
}

std::size_t error_records(char release) {
  if (release >= 'G') return 36;
  if (release >= 'E') return 32;
  if (release >= 'B') return 31;
  return 29;
}

// The fifth present-errors byte arrives with the last four records.
std::size_t errors_length(char release) {
  // Worked: release 'A' has 29 records, giving 4 + 58 = 62 bytes; release 'G' has 36, giving 4 +
  // 72 + 1 = 77.
  return 4 + 2 * error_records(release) + (release >= 'G' ? 1 : 0);
}

std::size_t freeze_length(char release) {
  // Four frames of 14 bytes, each 6 bytes longer from release 'C': 56 bytes before that and 80
  // from then on.
  return kFreezeFrames * (kFreezeBase + (release >= 'C' ? kFreezeExtra : 0));
}

std::size_t changes_length(char release) { return release >= 'B' ? 52 : 48; }

std::size_t atd_length(char release) { return release >= 'C' ? 24 : 14; }

std::size_t correction_blocks(char release) { return release >= 'C' ? 5 : 4; }

// Rounds to the nearest tick and clamps to 0..65535, so negative input gives 0 and anything past
// about 350 ms saturates; 5 ms gives 935 and 3 ms gives 561.
std::uint16_t ms_to_ticks(double ms) {
  const double t = std::round(ms * kTicksPerMs);
  if (t <= 0) return 0;
  if (t >= 65535) return 65535;
  return static_cast<std::uint16_t>(t);
}

// Writes the high byte first and keeps only the low 16 bits of value. When the second byte would
// not fit, nothing is written, so a field is never half stored.
void put16(Bytes& b, std::size_t at, unsigned value) {
  if (at + 1 >= b.size()) return;
  b[at] = static_cast<std::uint8_t>(value >> 8);
  b[at + 1] = static_cast<std::uint8_t>(value);
}

// Worked: serial 1234567 is 0x0012D687 and lands as 00 12 D6 87. Each half is checked separately,
// so near the end only the high half may be written.
void put32(Bytes& b, std::size_t at, std::uint32_t value) {
  put16(b, at, value >> 16);
  put16(b, at + 2, value & 0xFFFF);
}

// Reads 0 when the second byte would fall outside the buffer, so a short block reads as zero
// fields instead of failing.
unsigned get16(const Bytes& b, std::size_t at) {
  if (at + 1 >= b.size()) return 0;
  return static_cast<unsigned>(b[at] << 8 | b[at + 1]);
}

// The halves are read independently, so a value whose low half lies past the end comes back with
// that half zero.
std::uint32_t get32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(get16(b, at)) << 16 | get16(b, at + 2);
}

// Always built at kConfigSize. Each lettered group below starts where the previous release's
// config_length ended, so a shorter reply just drops those groups. Bytes not set stay 0.
Bytes default_config() {
  Bytes c(kConfigSize, 0);
  c[0] = 1;             // LPG
  c[1] = 2;             // injector type
  put16(c, 2, 935);     // full-open time 5 ms
  c[4] = 63;
  c[5] = 38;
  c[6] = 4;             // cylinders
  c[7] = 1;             // sequential
  c[9] = 1;
  c[10] = 1;
  put16(c, 11, 100);    // working pressure 1.00 bar
  put16(c, 13, 2500);   // switch-over at 25.00 C
  put16(c, 15, 400);
  put16(c, 19, 2000);
  put16(c, 21, 500);
  c[23] = 255;
  put16(c, 24, 561);    // overlap 3 ms
  put16(c, 26, 1500);   // injector heating 15 C
  put16(c, 28, 50);     // minimal pressure 0.5 bar
  c[30] = 4;            // 400 ms
  put16(c, 31, 0xFFFF);
  put16(c, 33, 205);    // microinjection 1.1 ms, truncated
  c[35] = 2;
  c[36] = 1;
  c[37] = 1;
  c[38] = 200;
  c[39] = 143;
  c[40] = 92;
  c[41] = 40;
  c[42] = 210;
  c[43] = 150;          // nozzle 1.5 mm
  put16(c, 49, 0xFFFF);
  put16(c, 51, 8000);
  put16(c, 53, 1309);   // 7 ms
  put16(c, 55, 374);    // 2 ms
  put16(c, 57, 250);    // 2.5 bar
  put16(c, 59, 0xFFFF);
  put16(c, 61, 1000);
  put16(c, 63, 0xFFFF);
  put16(c, 65, 6545);   // 35 ms, truncated
  put16(c, 67, 0xFFFF);
  put16(c, 69, 0xFFFF);
  put16(c, 71, 0xFFFF);
  c[73] = 255;
  c[74] = 255;
  c[75] = 255;
  put16(c, 76, 0xFFFF);
  c[78] = 1;
  c[79] = 90;
  put16(c, 80, 0xFFFF);
  c[82] = 1;
  c[83] = 90;
  put16(c, 84, 0xFFFF);
  put16(c, 86, 500);
  c[89] = 85;
  c[92] = 5;
  c[94] = 20;
  // B
  c[103] = 255;
  put16(c, 104, 1024);  // bank 2 multiplier 0 %
  // C: ignition sequence 0..7
  for (std::size_t i = 0; i < 8; ++i) c[108 + i] = static_cast<std::uint8_t>(i);
  // D
  c[116] = 5;
  c[117] = 1;           // camshaft divider
  // E
  c[118] = 1;
  c[119] = 1;
  // F
  c[120] = 1;
  c[122] = 25;
  c[123] = 10;
  c[125] = 10;
  c[126] = 10;
  c[127] = 18;
  // I
  c[128] = 1;
  c[129] = 10;
  c[130] = 2;
  c[131] = 1;
  c[133] = 100;
  c[134] = 50;
  c[136] = 1;
  c[137] = 100;
  return c;
}

Bytes default_calibration() {
  Bytes c(kCalibSize, 0);
  put16(c, 0, 1500);
  put16(c, 2, 3000);
  c[4] = 15;
  c[5] = 2;  // verifies itself after a set-up
  c[7] = 3;  // pressure and gas temperature corrections on
  return c;
}

// The block starts filled with 0xFF, so every slot left unwritten reads 0xFFFF. Bytes 8..37 and
// 38..67 each hold fifteen 16-bit points, and only the first seven of each are filled, for Tb and
// Tg.
Bytes default_model() {
  Bytes m(kModelSize, 0xFF);
  put16(m, 0, 561);   // idle 0: Tb 3 ms
  put16(m, 2, 1122);  // idle 1: Tb 6 ms
  put16(m, 4, 748);   // idle 0: Tg 4 ms
  put16(m, 6, 1309);  // idle 1: Tg 7 ms
  // Seven points in use, the rest marked unused (0xFFFF).
  constexpr unsigned tb[] = {0, 374, 748, 1496, 2244, 2805, 4675};
  constexpr unsigned tg[] = {187, 467, 935, 1683, 2431, 2992, 4862};
  for (std::size_t i = 0; i < 7; ++i) {
    put16(m, 8 + 2 * i, tb[i]);
    put16(m, 38 + 2 * i, tg[i]);
  }
  return m;
}

// Each block is 19 range bytes at 0..18 followed by 20 values at 19..38. A block number outside
// 0..4, and the values of blocks 3 and 4, stay all zero.
Bytes default_correction(std::size_t block) {
  Bytes c(kCorrSize, 0);
  auto* ranges = c.data();
  auto* values = c.data() + 19;
  switch (block) {
    case 0: {  // rail gas pressure, 0.2 .. 2.0 bar
      constexpr int v[] = {102, 80, 60, 47, 33, 23, 15, 9, 0, -6, -10, -12, -16, -18, -22, -24, -26, -28, -31, -32};
      // Boundaries 20, 30, ... 200, in hundredths of a bar.
      for (int i = 0; i < 19; ++i) ranges[i] = static_cast<std::uint8_t>(20 + 10 * i);
      for (int i = 0; i < 20; ++i) values[i] = signed_byte(v[i]);
      break;
    }
    case 1: {  // gas temperature
      constexpr int r[] = {-30, -20, -10, -5, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80};
      constexpr int v[] = {-8, -7, -6, -6, -5, -5, -4, -4, -3, -3, -2, -1, 0, 1, 1, 2, 2, 3, 4, 5};
      // Negative boundaries such as -30 are stored as their two's-complement byte, 226.
      for (int i = 0; i < 19; ++i) ranges[i] = signed_byte(r[i]);
      for (int i = 0; i < 20; ++i) values[i] = signed_byte(v[i]);
      break;
    }
    case 2: {  // RPM, hundreds of r/min
      constexpr int v[] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 8, 10, 11, 12, 13, 14, 15, 16, 17};
      // Boundaries 5, 10, ... 95.
      for (int i = 0; i < 19; ++i) ranges[i] = static_cast<std::uint8_t>(5 + 5 * i);
      for (int i = 0; i < 20; ++i) values[i] = signed_byte(v[i]);
      break;
    }
    case 3:  // manifold vacuum, 0.2 .. 2.0 bar
      for (int i = 0; i < 19; ++i) ranges[i] = static_cast<std::uint8_t>(20 + 10 * i);
      break;
    case 4:  // reducer temperature, 0 .. 90 C
      // Boundaries 0, 5, ... 90.
      for (int i = 0; i < 19; ++i) ranges[i] = static_cast<std::uint8_t>(5 * i);
      break;
  }
  return c;
}

// Byte 0 is set, bytes 1..12 take the twelve x steps and bytes 13..24 the twelve y steps, which
// fills all 25 bytes.
Bytes default_corrs_ranges() {
  Bytes r(kRangesSize, 0);
  r[0] = 1;  // petrol time by RPM
  constexpr std::uint8_t x[] = {4, 6, 8, 10, 12, 14, 16, 18, 20, 24, 28, 32};   // half ms
  constexpr std::uint8_t y[] = {8, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60};  // hundreds of r/min
  for (std::size_t i = 0; i < 12; ++i) {
    r[1 + i] = x[i];
    r[13 + i] = y[i];
  }
  return r;
}

Bytes session_block() {
  Bytes s(kSessionSize, 0);
  s[0] = 8;            // injector outputs
  s[1] = 20;           // vacuum of interest 0.20 .. 1.00 bar
  s[2] = 100;
  s[3] = 5;            // 0.05 bar per class
  s[4] = 16;
  put16(s, 5, 800);    // RPM of interest 800 .. 6800
  put16(s, 7, 6800);
  s[9] = 100;
  s[10] = 60;
  s[11] = 12;          // last automatic set-up step
  put16(s, 12, 40);    // last automatic calibration step
  return s;
}

// Lays out all twelve fields and lets resize cut them. Release 'A' keeps only the main version,
// the letter and the compatible boot version, while 'B' and later report all twelve.
Bytes test_block(char release, const Firmware& firmware, const Product& product, std::uint8_t modules,
                 const std::array<std::uint8_t, 3>& vexa_version) {
  Bytes t{firmware.main_version, static_cast<std::uint8_t>(firmware.letter), product.line.compat_boot,
          product.line.family, product.application, modules,
          2, 1, 3,  // OBD part
          vexa_version[0], vexa_version[1], vexa_version[2]};
  t.resize(test_length(release));
  return t;
}

Bytes info_block(char release, const Firmware& firmware, const Product& product) {
  return identity_block(info_length(release), firmware, product);
}

// Builds the full 70-byte layout, then resizes to length. A shorter length drops the trailing
// fields, and a longer one pads with zero bytes.
Bytes identity_block(std::size_t length, const Firmware& firmware, const Product& product) {
  Bytes b(70, 0);
  b[0] = firmware.family;
  b[1] = product.line.compat_boot;
  b[2] = firmware.main_version;
  b[3] = static_cast<std::uint8_t>(firmware.letter);
  b[4] = firmware.revision;
  put_text(b, 5, firmware.time);
  put_text(b, 13, firmware.date);
  b[24] = kBootFamily;
  b[25] = product.line.family;  // the application family the bootloader takes
  b[26] = product.boot_main;
  b[27] = product.boot_release;
  b[28] = kBootRevision;
  put_text(b, 29, kBootTime);
  put_text(b, 37, kBootDate);
  b[48] = product.name;
  b[49] = product.kit;
  b[50] = product.application;
  b[51] = product.cylinders;
  b[52] = product.emulator;
  // The serial goes most significant byte first at 53..56, which get32 reads back.
  put32(b, 53, product.serial);
  b[57] = product.year;
  b[58] = product.month;
  b[59] = product.day;
  b[60] = 1;  // device type
  b[61] = 1;  // software options
  b[62] = 1;  // hardware options
  b[63] = 1;  // hardware version
  b[64] = product.service_mode;
  for (std::size_t i = 0; i < 4; ++i) b[65 + i] = product.line.min_program[i];
  b[69] = product.no_petrol_add;
  b.resize(length);
  return b;
}

}  // namespace sim::gasecu
