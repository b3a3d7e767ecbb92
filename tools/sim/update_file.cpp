/*
 * Builds firmware update images and writes them from the command line. make_update parses the
 * arguments into a Plan, build lays out the records followed by the info section, and the file is
 * written in one go. Record 0 carries the identity fields that record_firmware reads back, and
 * record_index and record_total read the little-endian header of any record. The parsing helpers
 * write into a Plan only after all their checks have passed.
 */
#include "update_file.h"

#include <array>
#include <cctype>
#include <fstream>

#include "text.h"

namespace sim::update {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr unsigned kMaxRecords = 65535;  // the index is 16 bits

bool digits(std::string_view text, std::size_t from, std::size_t n, unsigned max) {
  const std::string_view part = text.substr(from, n);
  // Refuses a 0x prefix, which parse_unsigned would read as hex: a year of "0x1A" fits four
  // characters but is not four digits.
  return part.size() == n && !part.starts_with("0x") && parse_unsigned(part, max).has_value();
}

// "hh:mm:ss Mmm dd yyyy"
bool split_built(std::string_view text, Plan& plan) {
  // Only the exact 20-character layout passes, so the month lies at 9, the day at 13 and the year
  // at 16.
  if (text.size() != 20 || text[2] != ':' || text[5] != ':' || text[8] != ' ' || text[12] != ' ' || text[15] != ' ')
    return false;
  if (!digits(text, 0, 2, 23) || !digits(text, 3, 2, 59) || !digits(text, 6, 2, 59)) return false;
  const std::string_view month = text.substr(9, 3);
  bool known = false;
  for (auto m : kMonths) known = known || m == month;
  auto day = parse_unsigned(text.substr(13, 2), 31);
  if (!known || !day || *day == 0 || !digits(text, 16, 4, 9999)) return false;
  plan.time = std::string(text.substr(0, 8));
  // The date keeps month, day and year as the 11 characters from offset 9.
  plan.date = std::string(text.substr(9));
  return true;
}

// "4.1I": major and minor as one nibble each, then the letter (I when left out).
bool split_version(std::string_view text, Plan& plan) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  std::size_t end = dot + 1;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  auto major = parse_unsigned(text.substr(0, dot), 15);
  auto minor = parse_unsigned(text.substr(dot + 1, end - dot - 1), 15);
  const std::string_view letter = text.substr(end);
  if (!major || !minor || letter.size() > 1) return false;
  if (letter.size() == 1 && !std::isalpha(static_cast<unsigned char>(letter[0]))) return false;
  plan.main_version = static_cast<std::uint8_t>(*major << 4 | *minor);
  plan.letter = letter.empty() ? gasecu::kLastRelease : letter[0];
  return true;
}

void put_text(Bytes& b, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

int bad(const std::string& why) {
  std::fprintf(stderr, "kestro-sim make-update: %s\n", why.c_str());
  make_update_usage(stderr);
  return 2;
}

}  // namespace

// Little-endian; a record shorter than the header reads as 0, and bytes 2C 01 give 300.
unsigned record_index(const Bytes& record) { return record.size() < 2 ? 0 : record[0] | record[1] << 8; }

unsigned record_total(const Bytes& record) { return record.size() < 4 ? 0 : record[2] | record[3] << 8; }

gasecu::Firmware record_firmware(const Bytes& record) {
  gasecu::Firmware f;
  // A record that is too short yields a default Firmware instead of reading past its end.
  if (record.size() < kRecordSize) return f;
  f.family = record[kFamilyAt];
  f.main_version = record[kVersionAt];
  f.letter = static_cast<char>(record[kLetterAt]);
  f.revision = record[kRevisionAt];
  f.time.assign(record.begin() + kTimeAt, record.begin() + kTimeAt + 8);
  f.date.assign(record.begin() + kDateAt, record.begin() + kDateAt + 11);
  return f;
}

Bytes build(const Plan& plan) {
  Bytes file;
  file.reserve(plan.records * kRecordSize + kInfoSize);
  for (unsigned i = 0; i < plan.records; ++i) {
    Bytes r(kRecordSize);
    r[0] = static_cast<std::uint8_t>(i);
    r[1] = static_cast<std::uint8_t>(i >> 8);
    r[2] = static_cast<std::uint8_t>(plan.records);
    r[3] = static_cast<std::uint8_t>(plan.records >> 8);
    // Filler so that records differ: byte j of record i is the low 8 bits of i*7 + j*13 + 0x5A. In
    // record 0 the identity fields then overwrite bytes 4 to 26.
    for (std::size_t j = kPayload; j < kRecordSum; ++j) r[j] = static_cast<std::uint8_t>(i * 7 + j * 13 + 0x5A);
    if (i == 0) {
      r[kFamilyAt] = plan.family;
      r[kVersionAt] = plan.main_version;
      r[kLetterAt] = static_cast<std::uint8_t>(plan.letter);
      r[kRevisionAt] = plan.release;
      put_text(r, kTimeAt, plan.time);
      put_text(r, kDateAt, plan.date);
    }
    // The sum covers bytes 0 to 34; the bad record gets that sum plus one, so only its sum is
    // wrong.
    r[kRecordSum] = checksum(std::span(r.data(), kRecordSum));
    if (plan.bad_record == i) ++r[kRecordSum];
    file.insert(file.end(), r.begin(), r.end());
  }
  Bytes info(kInfoSize, 0);
  put_text(info, 0, "###");
  info[3] = plan.family;
  info[4] = plan.boot;
  info[5] = plan.main_version;
  info[6] = static_cast<std::uint8_t>(plan.letter);
  info[7] = plan.release;
  // 21 characters: the time, a blank, the date, a NUL.
  put_text(info, 8, plan.time);
  info[16] = ' ';
  put_text(info, 17, plan.date);
  // Sum over bytes 3 to 28, from the family byte through the NUL after the date, leaving out the
  // "###" marker.
  info[29] = checksum(std::span(info.data() + 3, 26));
  file.insert(file.end(), info.begin(), info.end());
  // The last byte holds the low 8 bits of the whole file length: 60 records give 60*36 + 31 = 2191
  // bytes, so 143.
  file.back() = static_cast<std::uint8_t>(file.size());
  return file;
}

void make_update_usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kestro-sim make-update OUT [--family N] [--boot N] [--version M.mL] [--release N]\n"
               "                  [--records N] [--built \"hh:mm:ss Mmm dd yyyy\"] [--bad-record N]\n"
               "  writes a firmware update file the simulated Gas ECU (family 99) or OBD Adapter (family 98)\n"
               "  takes: N records of 36 bytes, then the 31-byte info section. Defaults: --family 99 --boot 7\n"
               "  --version 4.0I --release 3 --records 60\n"
               "  --built \"08:00:00 Jun 01 2026\"; --bad-record N gives record N a wrong sum.\n");
}

int make_update(const std::vector<std::string_view>& args) {
  Plan plan;
  std::optional<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--help" || a == "-h") {
      make_update_usage(stdout);
      return 0;
    }
    // Any word not starting with -- is the output name; only one is allowed, and an empty word is
    // refused.
    if (!a.starts_with("--")) {
      if (out) return bad("more than one output file");
      if (a.empty()) return bad("the output file needs a name");
      out = std::string(a);
      continue;
    }
    std::optional<std::string_view> value;
    // Both --name=value and --name value work; in the second form the next word is taken even if
    // it starts with --.
    if (auto eq = a.find('='); eq != std::string_view::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    const std::string name(a);
    if (!value) return bad(name + " needs a value");
    // Writes the slot only when the value parses in 0..255, so a refused option leaves the default
    // in place.
    auto byte = [&](std::uint8_t& slot) {
      auto v = parse_unsigned(*value, 255);
      if (v) slot = static_cast<std::uint8_t>(*v);
      return v.has_value();
    };
    if (a == "--family" || a == "--boot" || a == "--release") {
      if (!byte(a == "--family" ? plan.family : a == "--boot" ? plan.boot : plan.release))
        return bad(name + " needs a number 0..255");
    } else if (a == "--version") {
      if (!split_version(*value, plan)) return bad("--version needs major.minor (0..15 each) and a letter, as 4.1I");
    } else if (a == "--records") {
      auto v = parse_unsigned(*value, kMaxRecords);
      if (!v || *v == 0) return bad("--records needs a number 1..65535");
      plan.records = *v;
    } else if (a == "--built") {
      if (!split_built(*value, plan)) return bad("--built needs \"hh:mm:ss Mmm dd yyyy\"");
    } else if (a == "--bad-record") {
      auto v = parse_unsigned(*value, kMaxRecords - 1);
      if (!v) return bad("--bad-record needs a record number");
      plan.bad_record = *v;
    } else {
      return bad("unknown argument '" + name + "'");
    }
  }
  if (!out) return bad("no output file");
  // Checked after the loop because --records may come after --bad-record.
  if (plan.bad_record && *plan.bad_record >= plan.records) return bad("--bad-record is past the last record");

  const Bytes file = build(plan);
  std::ofstream to(*out, std::ios::binary | std::ios::trunc);
  to.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  to.close();
  // close flushes, so a failed write or close shows in the stream state here; exit code 1 is kept
  // apart from the 2 for bad arguments.
  if (!to) {
    std::fprintf(stderr, "kestro-sim make-update: cannot write %s\n", out->c_str());
    return 1;
  }
  std::printf("%s: %u records, %u.%u%c r%u, %zu bytes\n", out->c_str(), plan.records, plan.main_version >> 4,
              plan.main_version & 0x0F, plan.letter, plan.release, file.size());
  return 0;
}

}  // namespace sim::update
