/*
 * Plays a gas-injection controller on a serial line. answer sends each request to one of these, in
 * order: a queued reply, the bootloader, the OBD or Vexa function, or serve, which checks the
 * command against kCommands for release, frame length and block number before reading or writing
 * the stored blocks. Readings polls (command 6) and injector-test polls (40) call tick, which
 * steps the Engine one second, stores any map point it collected and advances the procedure
 * work_type_ names. do_action starts and stops the procedures, and their progress fields are
 * copied into readings_block; pending_bits_ gathers notifications until the next readings poll
 * clears them. control and gasecu_control let a script silence, truncate, refuse, force results,
 * raise errors or dump blocks.
 */
#include "gasecu_persona.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <vector>

#include "text.h"

namespace sim {

using namespace gasecu;

namespace {

// serve hands command 4 to do_action before it looks at the command table, which is why the table
// has no row for it; the action number is the first data byte.
constexpr std::uint8_t kDoAction = 4;
// After the action number, an accepted start or stop answers kAccepted and a declined start
// answers kNotAccepted.
constexpr std::uint8_t kAccepted = 0xA5;
constexpr std::uint8_t kNotAccepted = 0x00;
// do_action refuses 0 and anything above this with BadValue, before it checks the frame length.
constexpr std::uint8_t kLastAction = 53;

// Block numbers a command takes: none, a fixed count, or the correction
// tables of the release.
constexpr std::uint8_t kNoBlock = 0;
// This is a marker, not a count: serve replaces it with correction_blocks(release_), so the number
// of correction tables follows the release letter.
constexpr std::uint8_t kCorrectionBlocks = 0xFF;

// serve answers UnknownCommand when a code has no row or release_ sorts before from, BadLength
// when the raw frame size differs from length, and BadBlock when the block number in data[0] is
// not below the count.
struct CommandRule {
  std::uint8_t code;
  std::uint8_t length;  // the whole request frame
  // Releases compare as plain characters, so 'C' is later than 'B' and release_ < from means the
  // command is too new.
  char from;            // first release that has it
  std::uint8_t blocks;
};

// For the block commands the reads take a 5-byte frame holding just the block number, and the
// writes take the block number followed by its data. For example, 13 reads one of 4 petrol map
// blocks and 14 writes one with an 86-byte frame.
constexpr CommandRule kCommands[] = {
    {1, 4, 'A', kNoBlock},   {2, 4, 'A', kNoBlock},   {3, 4, 'A', kNoBlock},   {5, 4, 'A', kNoBlock},
    {6, 12, 'A', kNoBlock},  {7, 4, 'A', kNoBlock},   {8, 144, 'A', kNoBlock}, {9, 4, 'A', kNoBlock},
    {10, 19, 'A', kNoBlock}, {11, 4, 'A', kNoBlock},  {12, 72, 'A', kNoBlock}, {13, 5, 'A', 4},
    {14, 86, 'A', 4},        {15, 5, 'A', 4},         {38, 86, 'A', 4},        {16, 5, 'A', kCorrectionBlocks},
    {17, 44, 'A', kCorrectionBlocks},                 {18, 4, 'B', kNoBlock},  {19, 29, 'B', kNoBlock},
    {20, 5, 'B', 2},         {21, 5, 'B', 2},         {22, 77, 'B', 2},        {23, 77, 'B', 2},
    {24, 4, 'A', kNoBlock},  {25, 5, 'A', kNoBlock},  {26, 4, 'A', kNoBlock},  {27, 40, 'A', kNoBlock},
    {28, 4, 'A', kNoBlock},  {29, 5, 'A', 5},         {30, 46, 'A', 5},        {31, 5, 'A', 5},
    {39, 46, 'A', 5},        {32, 4, 'A', kNoBlock},  {33, 4, 'A', kNoBlock},  {35, 29, 'A', kNoBlock},
    {37, 4, 'A', kNoBlock},  {40, 4, 'B', kNoBlock},  {41, 4, 'C', kNoBlock},  {42, 4, 'C', kNoBlock},
    {43, 29, 'C', kNoBlock}, {44, 29, 'C', kNoBlock}, {46, 5, 'A', kNoBlock},
};

// Linear scan of kCommands, so if a code were listed twice the first row would win. Codes that are
// not listed, such as 34, give nullptr.
const CommandRule* find_command(std::uint8_t code) {
  for (const auto& c : kCommands) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// Whole frame size do_action expects for each action, compared with request.raw. A bare action
// takes 5 bytes. Larger sizes carry parameters: 28 and 29 take 7 so that the 16-bit code in
// data[1..2] fits, 21 takes 6 for its injector mask, and 36 takes 8 for a ratio byte and a 16-bit
// distance.
std::size_t action_length(std::uint8_t action) {
  switch (action) {
    case 1: case 33: return 10;
    case 21: case 23: case 24: case 32: case 34: case 45: return 6;
    case 28: case 29: case 47: return 7;
    case 36: return 8;
    default: return 5;
  }
}

// Actions that start a procedure: one at a time.
bool is_start(std::uint8_t action) { return action == 1 || action == 3 || action == 33 || action == 21; }

// Actions that only ask; they change nothing worth a history entry.
bool is_query(std::uint8_t action) {
  // At the end of do_action these skip record_change, so reading the markers (31), the relay mask
  // (46), the live RPM (48) or the test mode (39) leaves the change history as it is.
  return action == 31 || action == 35 || action == 39 || action == 46 || action == 48;
}

// Scales to hundredths, rounds, and passes through int16, so negative values come out as
// two's-complement 16-bit words; for example -0.5 gives -50, written as 0xFFCE.
std::uint16_t centi(double v) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 100.0)));
}

// Rounds and clamps to 0..255, so readings out of range saturate instead of wrapping: 300.4 gives
// 255 and -3 gives 0.
std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The whole word must be unsigned decimal digits and no larger than max. An empty word, a sign,
// trailing characters, a value too big for unsigned, or one above max all give nullopt.
std::optional<unsigned> parse_number(std::string_view word, unsigned max) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc{} || end != word.data() + word.size() || value > max) return std::nullopt;
  return value;
}

// Per-injector counts the next injector test reports. next_cycles_ starts from these,
// "injector-cycles default" restores them, and the test reports each count times 37 as its result.
constexpr std::array<std::uint16_t, 8> kInjectorCycles = {200, 212, 195, 204, 198, 207, 201, 193};
// The most injection cycles the controller counts for one injector.
constexpr unsigned kMaxInjectorCycles = 350;
// The reducer must be this warm before the procedures go on.
constexpr double kWarmReducer = 50.0;
// OptionAutoVerifyEnabled in the calibration block's model options.
constexpr std::size_t kModelOptions = 5;
// Bit tested in calib_[kModelOptions] by finish_setup; when it is set, a set-up that ends well
// starts verification.
constexpr std::uint8_t kAutoVerifyOption = 0x02;

// Procedure states as the readings report them.
constexpr std::uint8_t kSetupWaitReducer = 2;
constexpr std::uint8_t kSetupPreparingCalibration = 6;
constexpr std::uint8_t kSetupCalibrationPhase = 7;
constexpr std::uint8_t kSetupFinished = 8;
constexpr std::uint8_t kSetupAborted = 9;
constexpr std::uint8_t kCalibWaitReducer = 4;
constexpr std::uint8_t kCalibAborted = 17;
constexpr std::uint8_t kCalibFinished = 18;
constexpr std::uint8_t kCalibError = 19;
// Status bytes for set-up and calibration. While a procedure runs its status is 0, since each
// start clears it.
constexpr std::uint8_t kStatusOk = 1;
constexpr std::uint8_t kStatusError = 2;

Firmware factory_firmware(char release) {
  Firmware f;
  f.letter = release;
  return f;
}

}  // namespace

// With options.bootloader the bootloader starts Erased; otherwise it starts Running with a factory
// image of the chosen release. release_ starts from the options and follow_bootloader may change
// it later.
GasEcuPersona::GasEcuPersona(const Protocol& protocol, GasEcuOptions options)
    : protocol_(protocol),
      boot_protocol_(*find_protocol("boot")),
      release_(options.release),
      boot_(boot_protocol_, product_, factory_firmware(options.release),
            options.bootloader ? Bootloader::Start::Erased : Bootloader::Start::Running),
      engine_(options.scenario, options.seed),
      modules_(options.modules),
      obd_(obd::Function::Engine::Carrier, options.seed),
      vexa_(options.seed) {
  product_.boot_main = options.boot_main;
  product_.boot_release = options.boot_release;
  product_.application = options.app_type;
  // reset_to_factory must run before the fills below: it gives the maps, tables and freeze area
  // their zeroed sizes, and point() and the index writes rely on those sizes.
  reset_to_factory();

  // A controller that has been driven a while: part of each map is filled.
  auto point = [](Bytes& map, std::size_t i, double tb_ms, unsigned rpm_class, unsigned pcol_class) {
    // One point is kPointSize bytes: the injection time as a 16-bit tick count at offset 0, then
    // the RPM class byte and the collector pressure class byte.
    put16(map, i * kPointSize, ms_to_ticks(tb_ms));
    map[i * kPointSize + 2] = static_cast<std::uint8_t>(rpm_class);
    map[i * kPointSize + 3] = static_cast<std::uint8_t>(pcol_class);
  };
  // 27 petrol and 23 gas points. The classes step by 7 mod 40 and 5 mod 16, so the points spread
  // over the grid. Petrol point 3, for example, gets RPM class 21, pressure class 15 and 2.0 + 6.0
  // + 1.05 = 9.05 ms.
  constexpr std::array<std::uint8_t, 2> kBaseFilled = {27, 23};
  for (std::size_t f = 0; f < 2; ++f) {
    map_filled_[f] = kBaseFilled[f];
    for (std::size_t i = 0; i < kBaseFilled[f]; ++i) {
      const unsigned rpm_class = (i * 7) % 40;
      const unsigned pcol_class = (i * 5) % 16;
      point(map_[f], i, 2.0 + 0.4 * pcol_class + 0.05 * rpm_class + 0.1 * static_cast<double>(f), rpm_class,
            pcol_class);
    }
  }
  // Filled counts per fuel and RPM map. Map m takes RPM class 12 + 10m, and point j takes 3.0 +
  // 0.8j ms with pressure class (3j)/2. So petrol map 1 holds 4 points at class 22 with 3.0, 3.8,
  // 4.6 and 5.4 ms and pressure classes 0, 1, 3 and 4.
  constexpr std::array<std::array<std::uint8_t, kRpmMaps>, 2> kRpmFilled = {{{6, 4, 3, 1, 0}, {5, 3, 2, 0, 0}}};
  for (std::size_t f = 0; f < 2; ++f) {
    for (std::size_t m = 0; m < kRpmMaps; ++m) {
      rpm_filled_[f][m] = kRpmFilled[f][m];
      for (std::size_t j = 0; j < kRpmFilled[f][m]; ++j) {
        point(rpm_map_[f][m], j, 3.0 + 0.8 * static_cast<double>(j), 12 + 10 * m, (j * 3) / 2);
      }
    }
  }
  // Fills the 5x5 grid with -2..2 from (i + 2j) mod 5 minus 2, stored as two's-complement bytes;
  // for example row 1, column 2 gives -2, which is 0xFE.
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 5; ++j) {
      adapt_[5 * i + j] = static_cast<std::uint8_t>(static_cast<std::int8_t>((i + 2 * j) % 5) - 2);
    }
  }
  // One non-zero cell per bank, at row 3, column 4 of the 12-column grid that corrs_map_at indexes
  // as x*12 + y.
  corrs_values_[0][3 * 12 + 4] = 5;
  corrs_values_[1][3 * 12 + 4] = static_cast<std::uint8_t>(-3);

  // E023 (low gas pressure) happened twice, E031 (low voltage) once.
  errors_[22].occurs = 2;
  // Error records are zero-based: error number N lives at errors_[N-1], as "gasecu error N" uses
  // them.
  errors_[22].last_hour = 240;
  errors_[30].occurs = 1;
  errors_[30].last_hour = 210;
  // Frame 0 follows the base layout error_occurs writes. Byte 0 holds the error number (index plus
  // 1), then come RPM, petrol and gas times in ticks, system pressure, collector pressure and
  // supply in hundredths, then the occurrence count at byte 13.
  Bytes& f = freeze_;
  f[0] = 23;
  put16(f, 1, 2350);
  put16(f, 3, ms_to_ticks(6.2));
  put16(f, 5, ms_to_ticks(7.1));
  put16(f, 7, 90);
  put16(f, 9, 60);
  put16(f, 11, 1390);
  f[13] = 2;
  put16(f, 56, 1850);
  put16(f, 58, 4200);
  f[60] = 22;
  f[61] = 25;
  // Stamping frame 0 from freeze_clock_ lets error_occurs rank it by age. Because byte 0 is
  // non-zero, the frame is only overwritten once no free frame is left.
  freeze_stamp_[0] = ++freeze_clock_;
  next_cycles_ = kInjectorCycles;

  // record_change compares each new write with changes_[last_change_], so this seeded entry is the
  // one the first PC write is checked against.
  first_change_ = {0x5A3C1E07, 0x7E532146};  // 2021-03-04 05:06
  changes_[0] = first_change_;
}

// Restores every stored block to its defaults and empties the maps, adaptation tables, error
// records and freeze frames. It leaves the change history, lock, procedures and engine untouched.
// It runs from the constructor, from action 14, and from follow_bootloader after an erase.
void GasEcuPersona::reset_to_factory() {
  config_ = default_config();
  calib_ = default_calibration();
  diag_ = 0;
  model_ = default_model();
  // assign both resizes and zeroes, so a map that an earlier write left at another size is back to
  // kMapPoints points.
  for (auto& m : map_) m.assign(kMapPoints * kPointSize, 0);
  map_filled_ = {};
  for (auto& fuel : rpm_map_) {
    for (auto& m : fuel) m.assign(kRpmMapPoints * kPointSize, 0);
  }
  rpm_filled_ = {};
  for (std::size_t b = 0; b < kCorrBlocks; ++b) corr_[b] = default_correction(b);
  ranges_ = default_corrs_ranges();
  for (auto& v : corrs_values_) v.assign(kCorrsMapSize, 0);
  adapt_.assign(kAdaptSize, 0);
  for (auto& t : obd_adapt_) t.assign(kAdaptSize, 0);
  // Errors that switch to petrol, or petrol with auto-return, out of the box.
  errors_ = {};
  // errors_ = {} clears every record first, so after a reset only these indices and 24 and 25
  // carry a non-zero action.
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 22, 23, 28}) errors_[i].action = 1;
  errors_[24].action = 2;
  errors_[25].action = 2;
  present_errors_ = 0;
  // Room for the base part of every frame, followed by the extra part of every frame. error_occurs
  // writes frame f's extra part after all the base parts.
  freeze_.assign(kFreezeFrames * (kFreezeBase + kFreezeExtra), 0);
}

// ---- the line ----

const Protocol& GasEcuPersona::running_protocol() const {
  // While the bootloader reports its own protocol on the line, requests are answered in
  // boot_protocol_; otherwise in the application protocol.
  return boot_.boot_protocol() ? boot_protocol_ : protocol_;
}

std::vector<const Protocol*> GasEcuPersona::answering() const { return {&running_protocol()}; }

// The mirror of answering: it names the protocol that is not answering at the moment.
std::vector<const Protocol*> GasEcuPersona::overheard() const {
  return {boot_.boot_protocol() ? &protocol_ : &boot_protocol_};
}

// When the bootloader holds no image, for example after an erase, callers get a static firmware of
// kLastRelease, so the returned reference is always usable.
const Firmware& GasEcuPersona::firmware() const {
  static const Firmware kNone = factory_firmware(kLastRelease);
  const Firmware* f = boot_.image();
  return f ? *f : kNone;
}

// Acts only when the bootloader's application-start count has moved since the last look. It then
// takes the release from the image, and if the erase count has moved too it resets to factory
// defaults. It runs after every bootloader answer and every "boot" control, so a flash followed by
// a start is seen at once.
void GasEcuPersona::follow_bootloader() {
  if (boot_.app_starts() == app_starts_) return;
  app_starts_ = boot_.app_starts();
  if (const Firmware* f = boot_.image()) release_ = release_behaviour(f->letter);
  // New firmware starts from its default settings.
  if (boot_.erases() != erases_seen_) {
    erases_seen_ = boot_.erases();
    reset_to_factory();
  }
}

// The order decides precedence. Power off beats everything. A queued reply comes next, even in
// boot mode, and is performed in the running protocol. Boot mode goes to the bootloader. After
// "silence-after N", N more requests are served and then every later one is silent until "wake";
// with N = 2, the third request gets no answer.
Reply GasEcuPersona::answer(const Request& request) {
  if (boot_.mode() == Mode::Off) return Reply{"off", {}, 0, 0};
  if (auto queued = queue_.take()) return perform(running_protocol(), *queued, request);
  if (boot_.mode() == Mode::Boot) {
    Reply r = boot_.answer(request, Clock::now());
    follow_bootloader();
    return r;
  }
  if (silence_left_) {
    if (*silence_left_ == 0) return Reply{"silent", {}, 0, 0};
    --*silence_left_;
  }
  Reply r = serve(request);
  // Cut short, but still a sound frame, so the client judges it by its length.
  auto cut = truncate_.find(request.command);
  // Only replies that are not errors and are longer than the limit are cut. With a limit of 10 on
  // a 29-byte reply, 9 bytes are kept, the length byte becomes 10 and the appended check brings
  // the frame back to 10 bytes.
  if (cut != truncate_.end() && !r.kind.starts_with("error:") && r.bytes.size() > cut->second) {
    r.bytes.resize(cut->second - 1);
    r.bytes[1] = static_cast<std::uint8_t>(cut->second);
    append_checksum(r.bytes);
  }
  return r;
}

// When length_reply gives nothing, the reply goes out with no bytes; kind still names it.
Reply GasEcuPersona::reply(std::uint8_t command, const Bytes& data, std::string kind) const {
  Reply r;
  r.kind = std::move(kind);
  // Every block this device sends fits one frame.
  r.bytes = length_reply(protocol_, command, data).value_or(Bytes{});
  return r;
}

// The error frame carries the refused command and the refusal code. The "error:" prefix on kind is
// also what keeps answer from truncating it.
Reply GasEcuPersona::refuse(std::uint8_t command, GasEcuRefusal why, const std::string& kind) const {
  const std::uint8_t info[] = {command, static_cast<std::uint8_t>(why)};
  return Reply{"error:" + kind, error_frame(protocol_, info), 0, 0};
}

// Both checks need release C or later and a module bit: bit 0 with application 3 or 4 for OBD, bit
// 1 with application 2 to 4 for Vexa. When a check fails, serve passes that function's commands on
// to the command table.
bool GasEcuPersona::carries_obd() const {
  return release_ >= 'C' && (product_.application == 3 || product_.application == 4) && (modules_ & 0x01);
}

bool GasEcuPersona::carries_vexa() const {
  return release_ >= 'C' && product_.application >= 2 && product_.application <= 4 && (modules_ & 0x02);
}

// All zeros when the Vexa function is not carried, which is what the test block then reports.
std::array<std::uint8_t, 3> GasEcuPersona::vexa_version() const {
  return carries_vexa() ? vexa::kVersion : std::array<std::uint8_t, 3>{};
}

namespace {

// The OBD function adapts: its car is connected and its settings switch OSA on.
bool osa_adapting(obd::Function& f, const Protocol& p) {
  // Two conditions must hold. The function's status text must start with "status main=4 ", and bit
  // 1 of the byte at offset 12 of its own reply to a settings read must be set. A reply too short
  // to reach that byte counts as not adapting.
  if (f.control("status").rfind("status main=4 ", 0) != 0) return false;
  Request read;
  read.protocol = &p;
  read.command = 179;  // the settings block
  const Reply r = f.answer(read, obd::Carrier{&p}, obd::Clock::now());
  constexpr std::size_t kConfig1 = 3 + 9;  // MK, length, command, then the block
  return r.bytes.size() > kConfig1 && (r.bytes[kConfig1] & 0x02) != 0;
}

// The cell of the OSA tables the engine works in.
std::size_t osa_cell(const Engine& e) {
  // Columns are RPM bands (up to 2000, then below 3000, 4000, 5000, and above). Rows are petrol
  // time bands (below 3, 6, 10 and 14 ms, and above). So 2500 r/min at 7 ms is row 2, column 1,
  // cell 11.
  const double rpm = e.rpm(), tb = e.tb();
  const int col = rpm <= 2000 ? 0 : rpm < 3000 ? 1 : rpm < 4000 ? 2 : rpm < 5000 ? 3 : 4;
  const int row = tb < 3 ? 0 : tb < 6 ? 1 : tb < 10 ? 2 : tb < 14 ? 3 : 4;
  return static_cast<std::size_t>(5 * row + col);
}

// One step of the cell the engine works in toward a correction of its own.
void osa_learn(Bytes& table, const Engine& e, int bank) {
  // Moves the cell at most one unit per call toward its target, 4 for bank 0 or -3 for bank 1,
  // plus the row minus the column. For cell 11 in bank 0 the target is 4 + 2 - 1 = 5, so a value
  // of 3 becomes 4 and a value of 5 stays.
  const std::size_t at = osa_cell(e);
  const int row = static_cast<int>(at / 5), col = static_cast<int>(at % 5);
  auto& cell = table[at];
  const int now = static_cast<std::int8_t>(cell);
  const int target = (bank == 0 ? 4 : -3) + row - col;
  cell = static_cast<std::uint8_t>(static_cast<std::int8_t>(now + (target > now) - (target < now)));
}

}  // namespace

// Actions go first. OBD and Vexa commands go to their functions when carried, each fed a snapshot
// of the engine first. Everything else passes the table checks and the switch below.
Reply GasEcuPersona::serve(const Request& request) {
  const std::uint8_t cmd = request.command;
  const Bytes& d = request.data;
  if (cmd == kDoAction) return do_action(request);
  if (obd::Function::owns(cmd) && carries_obd()) {
    const Engine& e = engine_;
    obd::EngineNow now;
    now.rpm = e.rpm();
    now.map_bar = e.pcol();
    now.load = std::clamp(e.engine_load(), 0, 100);
    // Road speed is derived from RPM and floored at 0: 2200 r/min gives 30, and anything up to
    // 1000 gives 0. Throttle is 10 plus 0.6 of the load.
    now.speed = std::max(0.0, (e.rpm() - 1000) / 40);
    now.throttle = 10 + 0.6 * now.load;
    obd_.follow(now);
    // The three carrier flags turn on with releases D, F and I.
    const obd::Carrier carrier{&protocol_, release_ >= 'D', release_ >= 'F', release_ >= 'I'};
    return obd_.answer(request, carrier, Clock::now());
  }
  if (vexa::Function::owns(cmd) && carries_vexa()) {
    vexa::EngineNow now;
    now.rpm = engine_.rpm();
    now.pcol = engine_.pcol();
    now.on_gas = engine_.on_gas();
    now.tred = engine_.tred();
    now.tgas = engine_.tgas();
    vexa_.follow(now);
    return vexa_.answer(request, vexa::Carrier{&protocol_, release_});
  }

  // kind names the reply "cmd:N"; for block commands with data it adds ":B" with the block byte,
  // so a script can tell block reads apart.
  std::string kind = "cmd:" + std::to_string(cmd);
  const CommandRule* rule = find_command(cmd);
  if (!rule || release_ < rule->from) return refuse(cmd, GasEcuRefusal::UnknownCommand, kind);
  if (rule->blocks != kNoBlock && !d.empty()) kind += ":" + std::to_string(d[0]);
  if (request.raw.size() != rule->length) return refuse(cmd, GasEcuRefusal::BadLength, kind);
  std::size_t block = 0;
  if (rule->blocks != kNoBlock) {
    // The block count is the fixed count from the table, or the release's number of correction
    // tables. A block number at or above it gets BadBlock.
    const std::size_t count = rule->blocks == kCorrectionBlocks ? correction_blocks(release_) : rule->blocks;
    block = d[0];
    if (block >= count) return refuse(cmd, GasEcuRefusal::BadBlock, kind);
  }
  // with_block puts the block number in front of a body for replies; tail copies the request data
  // from a given index to the end.
  auto with_block = [block](const Bytes& body) {
    Bytes out{static_cast<std::uint8_t>(block)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  auto tail = [&d](std::size_t from) { return Bytes(d.begin() + static_cast<std::ptrdiff_t>(from), d.end()); };

  switch (cmd) {
    case 1:
      return reply(cmd, test_block(release_, firmware(), product_, modules_, vexa_version()), kind);
    case 2:
      return reply(cmd, info_block(release_, firmware(), product_), kind);
    case 3:
      // The reply is already the application's; the bootloader takes the next request.
      boot_.enter_on_request();
      return reply(cmd, {kAccepted}, kind);
    case 5:
      return reply(cmd, session_block(), kind);
    case 6:
      // The PC's code and time are stored first and pc_known_ is set, which lets record_change
      // start recording. tick then moves one second, and the reply is kept in last_readings_ for
      // "dump readings".
      pc_code_ = get32(d, 0);
      pc_time_ = get32(d, 4);
      pc_known_ = true;
      tick();
      last_readings_ = readings_block();
      pending_bits_ = 0;  // each notification is told once
      return reply(cmd, last_readings_, kind);
    case 7:
      // config_ keeps whatever the last write sent, but reads and write echoes are trimmed to the
      // length the release reports.
      return reply(cmd, Bytes(config_.begin(), config_.begin() + static_cast<std::ptrdiff_t>(config_length(release_))),
                   kind);
    case 8:
      // The whole data of the 144-byte frame replaces config_; the echo below is trimmed to the
      // release's length.
      config_ = d;
      record_change();
      return reply(cmd, Bytes(config_.begin(), config_.begin() + static_cast<std::ptrdiff_t>(config_length(release_))),
                   kind);
    case 9:
      return reply(cmd, calib_, kind);
    case 10:
      // The data is the calibration block followed by a byte that must be 1; only the first
      // kCalibSize bytes are stored.
      if (d[kCalibSize] != 1) return refuse(cmd, GasEcuRefusal::BadValue, kind);
      calib_.assign(d.begin(), d.begin() + kCalibSize);
      record_change();
      return reply(cmd, calib_, kind);
    case 11:
      return reply(cmd, model_, kind);
    case 12:
      model_ = d;
      record_change();
      return reply(cmd, model_, kind);
    case 13:
    case 15:
      return reply(cmd, map_block(cmd == 13 ? Fuel::Petrol : Fuel::Gas, block), kind);
    case 14:
    case 38: {
      const auto f = static_cast<std::size_t>(cmd == 14 ? Fuel::Petrol : Fuel::Gas);
      // Copies one block of points after the block byte into its slice of the map. The filled
      // count is then one past the last non-zero point of the whole map, so empty points before it
      // count as filled.
      std::copy(d.begin() + 1, d.begin() + 1 + kMapBlockPoints * kPointSize,
                map_[f].begin() + static_cast<std::ptrdiff_t>(block * kMapBlockPoints * kPointSize));
      // The filled count follows the last point that holds anything.
      std::size_t filled = 0;
      for (std::size_t i = 0; i < kMapPoints; ++i) {
        const auto* p = &map_[f][i * kPointSize];
        if (p[0] || p[1] || p[2] || p[3]) filled = i + 1;
      }
      map_filled_[f] = static_cast<std::uint8_t>(filled);
      record_change();
      return reply(cmd, map_block(static_cast<Fuel>(f), block), kind);
    }
    case 16:
      return reply(cmd, with_block(corr_[block]), kind);
    case 17:
      corr_[block] = tail(1);
      record_change();
      return reply(cmd, with_block(corr_[block]), kind);
    case 18:
      return reply(cmd, ranges_, kind);
    case 19:
      ranges_ = d;
      record_change();
      return reply(cmd, ranges_, kind);
    case 20:
    case 21: {
      const Bytes& bank = corrs_values_[cmd == 20 ? 0 : 1];
      const auto from = bank.begin() + static_cast<std::ptrdiff_t>(block * kCorrsMapBlockSize);
      return reply(cmd, with_block(Bytes(from, from + kCorrsMapBlockSize)), kind);
    }
    case 22:
    case 23: {
      Bytes& bank = corrs_values_[cmd == 22 ? 0 : 1];
      std::copy(d.begin() + 1, d.end(), bank.begin() + static_cast<std::ptrdiff_t>(block * kCorrsMapBlockSize));
      record_change();
      const auto from = bank.begin() + static_cast<std::ptrdiff_t>(block * kCorrsMapBlockSize);
      return reply(cmd, with_block(Bytes(from, from + kCorrsMapBlockSize)), kind);
    }
    case 24:
      return reply(cmd, {diag_}, kind);
    case 25:
      diag_ = d[0];
      record_change();
      return reply(cmd, {diag_}, kind);
    case 26:
      return reply(cmd, errors_block(), kind);
    case 27:
      // One byte per error: recording flag in the high nibble, action in the low.
      for (std::size_t i = 0; i < kErrors; ++i) {
        // Only bit 4 is read as the recording flag and the low two bits as the action; bits 2, 3
        // and 5 to 7 are dropped.
        errors_[i].recording = (d[i] >> 4) & 1;
        errors_[i].action = d[i] & 0x03;
      }
      record_change();
      return reply(cmd, errors_block(), kind);
    case 28:
      return reply(cmd, freeze_block(), kind);
    case 29:
    case 31:
      return reply(cmd, rpm_map_block(cmd == 29 ? Fuel::Petrol : Fuel::Gas, block), kind);
    case 30:
    case 39: {
      const auto f = static_cast<std::size_t>(cmd == 30 ? Fuel::Petrol : Fuel::Gas);
      Bytes& map = rpm_map_[f][block];
      // Copies exactly one RPM map's worth of bytes after the block byte, then recounts the filled
      // points the same way as the main maps.
      std::copy(d.begin() + 1, d.begin() + 1 + static_cast<std::ptrdiff_t>(map.size()), map.begin());
      std::size_t filled = 0;
      for (std::size_t i = 0; i < kRpmMapPoints; ++i) {
        const auto* p = &map[i * kPointSize];
        if (p[0] || p[1] || p[2] || p[3]) filled = i + 1;
      }
      rpm_filled_[f][block] = static_cast<std::uint8_t>(filled);
      record_change();
      return reply(cmd, rpm_map_block(static_cast<Fuel>(f), block), kind);
    }
    case 32:
      return reply(cmd, atd_block(), kind);
    case 33:
      return reply(cmd, adapt_, kind);
    case 35:
      adapt_ = d;
      record_change();
      return reply(cmd, adapt_, kind);
    case 37:
      return reply(cmd, changes_block(), kind);
    case 40:
      tick();
      return reply(cmd, injector_test_block(), kind);
    case 41:
    case 42: {
      // Commands 41 and 42 give bank 0 and bank 1; 43 and 44 below write the same banks.
      Bytes& table = obd_adapt_[cmd - 41];
      // The OSA tables learn while the car is connected and the PC has switched OSA on, so a
      // reader sees them alive: the cell the engine works in moves a step per read.
      if (carries_obd() && osa_adapting(obd_, protocol_)) osa_learn(table, engine_, cmd == 41 ? 0 : 1);
      return reply(cmd, table, kind);
    }
    case 43:
    case 44:
      obd_adapt_[cmd - 43] = d;
      record_change();
      return reply(cmd, obd_adapt_[cmd - 43], kind);
    case 46:
      // The line cannot change speed under the client: the device declines.
      if (d[0] == 0 || d[0] > 5) return refuse(cmd, GasEcuRefusal::BadValue, kind);
      return reply(cmd, {0x00}, kind);
  }
  return refuse(cmd, GasEcuRefusal::UnknownCommand, kind);
}

// Checks run in order: empty data, action number, frame length, the refuse-actions switch, then a
// start declined while refuse-start is on or a procedure is running. A declined start answers
// {action, 0x00} and records nothing.
Reply GasEcuPersona::do_action(const Request& request) {
  const Bytes& d = request.data;
  if (d.empty()) return refuse(kDoAction, GasEcuRefusal::BadLength, "cmd:4");
  const std::uint8_t a = d[0];
  const std::string kind = "act:" + std::to_string(a);
  if (a == 0 || a > kLastAction) return refuse(kDoAction, GasEcuRefusal::BadValue, kind);
  if (request.raw.size() != action_length(a)) return refuse(kDoAction, GasEcuRefusal::BadLength, kind);
  if (refuse_actions_) return refuse(kDoAction, GasEcuRefusal::Refused, kind);
  // Not taken up: a sound answer that changes nothing.
  if (is_start(a) && (refuse_start_ || work_type_ != 0)) return reply(kDoAction, {a, kNotAccepted}, kind);

  Bytes out{a};
  // The 16-bit parameter after the action number, or 0 when the data is shorter than three bytes.
  const unsigned p16 = d.size() >= 3 ? get16(d, 1) : 0;
  switch (a) {
    // Resetting pace_count_ means the first calibration step comes procedure_pace_ polls after the
    // start.
    case 1:  // automatic calibration
      work_type_ = 1;
      calib_phase_ = false;
      start_calibration();
      pace_count_ = 0;
      out.push_back(kAccepted);
      break;
    case 3:   // automatic set-up
    case 33:  // set-up, then calibration
      // work_type_ is 1 for calibration, 2 for set-up, 3 for the injector test and 4 for set-up
      // then calibration. Action 33 clears the calibration fields now, though calibration only
      // runs once calib_phase_ is set.
      work_type_ = a == 3 ? 2 : 4;
      setup_state_ = 1;
      setup_status_ = 0;
      setup_step_ = 0;
      calib_phase_ = false;
      if (a == 33) start_calibration();
      pace_count_ = 0;
      out.push_back(kAccepted);
      break;
    case 2:
    case 4: {
      // Each stop ends its own procedure; both end a set-up with calibration.
      const bool stops = a == 2 ? work_type_ == 1 || work_type_ == 4 : work_type_ == 2 || work_type_ == 4;
      if (stops) {
        if (work_type_ == 1 || calib_phase_) {
          calib_state_ = kCalibAborted;
          calib_status_ = kStatusError;
        }
        if (work_type_ != 1) {
          setup_state_ = kSetupAborted;
          setup_status_ = kStatusError;
        }
        work_type_ = 0;
        calib_phase_ = false;
      }
      out.push_back(kAccepted);
      break;
    }
    case 5:
      // advance_procedures raises verify_state_ by 10 per procedure step, so verification ends
      // after ten steps and raises bit 16.
      verifying_ = true;
      verify_state_ = 0;
      out.push_back(kAccepted);
      break;
    case 6:
      verifying_ = false;
      verify_state_ = 0;
      out.push_back(kAccepted);
      break;
    case 7:
      // Fuel switch actions 7 to 10 add no acceptance byte, so their reply is the action number
      // alone.
      engine_.to_gas_with_conditions();
      break;
    case 8:
    case 10:
      engine_.to_petrol();
      break;
    case 9:
      engine_.to_gas_immediately();
      break;
    case 11:
    case 12: {
      const auto f = static_cast<std::size_t>(a == 11 ? Fuel::Petrol : Fuel::Gas);
      std::fill(map_[f].begin(), map_[f].end(), 0);
      map_filled_[f] = 0;
      break;
    }
    case 13:
      // Clears counts, overflow flags and hours but keeps each record's recording flag and action.
      // Zeroing the freeze area frees every frame for error_occurs.
      for (auto& e : errors_) {
        e.occurs = 0;
        e.overflow = 0;
        e.last_hour = 0;
      }
      present_errors_ = 0;
      std::fill(freeze_.begin(), freeze_.end(), 0);
      pending_bits_ |= 32;  // errors state changed
      break;
    case 14:
      reset_to_factory();
      pending_bits_ |= 64 | 4 | 2 | 1;  // configuration, model and both maps
      break;
    case 15:
    case 16: {
      const auto f = static_cast<std::size_t>(a == 15 ? Fuel::Petrol : Fuel::Gas);
      for (auto& m : rpm_map_[f]) std::fill(m.begin(), m.end(), 0);
      rpm_filled_[f] = {};
      break;
    }
    case 17:
    case 18:
      out.push_back(kAccepted);
      break;
    case 19:
      std::fill(adapt_.begin(), adapt_.end(), 0);
      pending_bits_ |= 128;
      break;
    case 21: {
      // The lowest set bit of the mask names the first active injector; mask 0x0C starts on
      // injector 2, and an empty mask gives 0.
      inj_mask_ = d[1];
      work_type_ = 3;
      inj_state_ = 1;
      inj_finished_ = 0;
      inj_progress_ = 0;
      inj_results_ = {};
      inj_cycles_ = {};
      inj_active_ = static_cast<std::uint8_t>(inj_mask_ ? std::countr_zero(inj_mask_) : 0);
      pace_count_ = 0;
      out.push_back(kAccepted);
      break;
    }
    case 22:
      // work_type_ is cleared only when the injector test was the running procedure, so action 22
      // cannot end a calibration or set-up.
      if (work_type_ == 3) work_type_ = 0;
      inj_state_ = 0;
      out.push_back(kAccepted);
      break;
    case 23:
      emulators_mask_ = d[1];
      break;
    case 24:
      valve_pin_ = d[1];
      break;
    case 25:
      emergency_starts_ = 0;
      break;
    case 26:
      resets_ = 0;
      break;
    case 27:
      engine_.reset_highest_pcb();
      break;
    case 28:
      locked_ = true;
      // Locking always takes the new code, even when already locked.
      lock_code_ = static_cast<std::uint16_t>(p16);
      break;
    case 29: {
      // Unlocking succeeds when not locked or when the code matches, answering 0; a wrong code
      // answers 1 and leaves the device locked.
      const bool ok = !locked_ || p16 == lock_code_;
      if (ok) locked_ = false;
      out.push_back(ok ? 0 : 1);
      break;
    }
    case 30:
      pending_bits_ |= 8;  // pressure corrections recalculated
      break;
    case 31:
      out.push_back(soft_markers_);
      break;
    case 32:
      soft_markers_ = d[1];
      out.push_back(soft_markers_);
      break;
    case 34:
      transistor_mask_ = d[1];
      break;
    case 36:
      inspection_ratio_ = d[1];
      inspection_distance_ = static_cast<std::uint16_t>(get16(d, 2));
      break;
    case 37:
    case 38:
      std::fill(obd_adapt_[a - 37].begin(), obd_adapt_[a - 37].end(), 0);
      break;
    case 39:
      // Ten bytes follow the action number, with test_mode_ as the fourth of them.
      out.insert(out.end(), {0, 0, 0, test_mode_, 0, 0, 0, 0, 0, 0});
      break;
    case 40:
    case 41:
    case 42:
      // Actions 40 to 42 clear bit 0x80 and set bit 2, and 42 also sets bit 8. Action 43 sets the
      // mode to exactly 1, and 44 to exactly 0x80. So 44 followed by 42 gives 0x0A.
      test_mode_ = static_cast<std::uint8_t>((test_mode_ & ~0x80) | 2 | (a == 42 ? 8 : 0));
      out.push_back(1);
      break;
    case 43:
      test_mode_ = 1;
      out.push_back(1);
      break;
    case 44:
      test_mode_ = 0x80;
      out.push_back(1);
      break;
    case 45:
      relay_mask_ = d[1];
      break;
    case 46:
      out.push_back(relay_mask_);
      break;
    case 47:
      // The divider that turns what the wire counts into the RPM typed in.
      if (p16 == 0) return refuse(kDoAction, GasEcuRefusal::BadValue, kind);
      if (release_ >= 'D') {
        // The new divider is the current RPM times the old divider over the typed RPM, rounded and
        // clamped to 1..8. Shown 800 with divider 1 and typed 400 gives 2. Releases before D
        // accept the action and change nothing.
        const double counted = engine_.rpm() * std::max<int>(1, config_[117]);
        config_[117] = static_cast<std::uint8_t>(std::clamp(std::lround(counted / p16), 1L, 8L));
        pending_bits_ |= 64;
      }
      break;
    case 48: {
      // The noise draws from the engine's seeded generator, so asking for the RPM shifts every
      // later reading of the run. The reply sends the high byte first.
      const auto rpm = static_cast<unsigned>(std::lround(engine_.rpm() + engine_.noise(15)));
      out.push_back(static_cast<std::uint8_t>(rpm >> 8));
      out.push_back(static_cast<std::uint8_t>(rpm));
      break;
    }
    case 52:
      // The debug counters in readings_block grow from this step, so remembering the current step
      // clears them.
      debug1_from_ = engine_.steps();
      break;
    case 53:
      debug2_from_ = engine_.steps();
      break;
    default:  // 20, 35, 49, 50, 51: nothing to show for them
      break;
  }
  // Only actions that reach the switch get here; refusals and declined starts have already
  // returned without a history entry.
  if (!is_query(a)) record_change();
  return reply(kDoAction, out, kind);
}

// ---- time ----

EngineSettings GasEcuPersona::engine_settings() const {
  // Cylinders come from config byte 6. The switch-over temperature is a signed word of hundredths
  // at 13, so 2500 means 25.00 C, and the switch-over RPM is the word at 15. The Engine clamps
  // cylinders to 1..8 itself.
  EngineSettings s;
  s.cylinders = config_[6];
  s.switching_temp = static_cast<std::int16_t>(get16(config_, 13)) / 100.0;
  s.switching_rpm = get16(config_, 15);
  return s;
}

void GasEcuPersona::tick() {
  // The engine steps before the procedures, so the reducer-warm checks see this second's
  // temperature.
  if (auto point = engine_.step(engine_settings())) collect(*point);
  advance_procedures();
}

// Classes use the session block: minimum pressure and pressure step in hundredths at bytes 1 and
// 3, minimum RPM as a word at 5, RPM step at byte 9. Each class is round((value - minimum) /
// step), clamped to 0..255; a minimum of 500 with step 100 puts 2340 r/min in class 18.
void GasEcuPersona::collect(const Collected& c) {
  const Bytes session = session_block();
  const double min_pcol = session[1] / 100.0;
  const double pcol_step = session[3] / 100.0;
  const unsigned min_rpm = get16(session, 5);
  const unsigned rpm_step = session[9];
  const auto rpm_class = static_cast<std::uint8_t>(std::clamp<long>(
      std::lround((static_cast<double>(c.rpm) - min_rpm) / rpm_step), 0L, 255L));
  const auto pcol_class = static_cast<std::uint8_t>(std::clamp<long>(
      std::lround((c.pcol - min_pcol) / pcol_step), 0L, 255L));
  const auto f = static_cast<std::size_t>(c.gas ? Fuel::Gas : Fuel::Petrol);
  auto store = [&](Bytes& map, std::size_t i) {
    put16(map, i * kPointSize, ms_to_ticks(c.tb_ms));
    map[i * kPointSize + 2] = rpm_class;
    map[i * kPointSize + 3] = pcol_class;
  };
  // Points are appended until the map holds kMapPoints; after that new points are dropped, not
  // replaced.
  if (map_filled_[f] < kMapPoints) store(map_[f], map_filled_[f]++);
  // The RPM maps take points near their own speed only.
  const long m = std::lround(c.rpm / 1000.0) - 2;
  if (m >= 0 && m < static_cast<long>(kRpmMaps) && std::labs(static_cast<long>(c.rpm) - (m + 2) * 1000) <= 250) {
    auto& filled = rpm_filled_[f][static_cast<std::size_t>(m)];
    if (filled < kRpmMapPoints) store(rpm_map_[f][static_cast<std::size_t>(m)], filled++);
  }
}

void GasEcuPersona::advance_procedures() {
  // With a pace of 3 a procedure steps on every third tick. Verification moves at the same pace,
  // and only after the procedure has stepped.
  if (++pace_count_ < procedure_pace_) return;
  pace_count_ = 0;
  switch (work_type_) {
    case 1:
      advance_calibration();
      break;
    case 2:
      advance_setup();
      break;
    case 3:
      advance_injector_test();
      break;
    case 4:
      if (calib_phase_) {
        advance_calibration();
      } else {
        advance_setup();
      }
      break;
    default:
      break;
  }
  if (verifying_) {
    verify_state_ = static_cast<std::uint8_t>(std::min(verify_state_ + 10, 100));
    if (verify_state_ >= 100) {
      verifying_ = false;
      pending_bits_ |= 16;
    }
  }
}

// A quarter of the steps checks the car, then the reducer must be warm, then
// states 3 to 5 share the rest.
void GasEcuPersona::advance_setup() {
  // State 6 lasts exactly one step; setting calib_phase_ makes advance_procedures run calibration
  // from then on in the combined work.
  if (setup_state_ == kSetupPreparingCalibration) {
    setup_state_ = kSetupCalibrationPhase;
    calib_phase_ = true;
    return;
  }
  // The step count comes from session byte 11, and a quarter of it checks the car. The forced
  // set-up result is read once and goes back to OK, so "setup-result" affects one finish only.
  const unsigned last = session_block()[11];
  const unsigned first = last / 4;
  if (setup_step_ >= last) {
    const std::uint8_t result = setup_result_;
    setup_result_ = kStatusOk;
    if (work_type_ == 4 && result == kStatusOk) {
      setup_state_ = kSetupPreparingCalibration;
      pending_bits_ |= 64 | 4;  // it chose settings and a model
    } else {
      finish_setup(result);
    }
    return;
  }
  // Step first is where the set-up waits, repeating each step without counting, until the reducer
  // reads 50 C or more.
  if (setup_step_ == first && engine_.tred() < kWarmReducer) {
    setup_state_ = kSetupWaitReducer;
    return;
  }
  const unsigned s = ++setup_step_;
  // With 40 steps, first is 10: steps 1 to 10 show state 1, step 11 shows 3, step 25 shows 3 +
  // 14*3/30 = 4, and step 40 shows 3 + 29*3/30 = 5.
  setup_state_ = static_cast<std::uint8_t>(s <= first ? 1 : 3 + (s - first - 1) * 3 / (last - first));
}

// States 1 to 3 over the first quarter of the steps, the reducer wait, then 5 to 16.
void GasEcuPersona::advance_calibration() {
  // The step count is the word at session offset 12; the reducer wait sits at a quarter of it, as
  // in the set-up.
  const unsigned last = get16(session_block(), 12);
  const unsigned first = last / 4;
  if (calib_step_ >= last) {
    finish_calibration();
    return;
  }
  if (calib_step_ == first && engine_.tred() < kWarmReducer) {
    calib_state_ = kCalibWaitReducer;
    return;
  }
  const unsigned s = ++calib_step_;
  // With 80 steps, first is 20: step 1 shows 1, step 20 shows 1 + 19*3/20 = 3, step 21 shows 5,
  // and step 80 shows 5 + 59*12/60 = 16.
  calib_state_ =
      static_cast<std::uint8_t>(s <= first ? 1 + (s - 1) * 3 / first : 5 + (s - first - 1) * 12 / (last - first));
}

void GasEcuPersona::advance_injector_test() {
  // Progress rises 2 per step, so a test runs 50 steps. Mask bits at or above the cylinder count
  // are ignored, and a mask that selects nothing ends the test at the first step with no results.
  inj_progress_ = static_cast<std::uint8_t>(std::min(inj_progress_ + 2, 100));
  const int cylinders = std::clamp<int>(config_[6], 1, 8);
  std::vector<int> selected;
  for (int i = 0; i < cylinders; ++i) {
    if (inj_mask_ & (1 << i)) selected.push_back(i);
  }
  if (inj_progress_ >= 100 || selected.empty()) {
    for (int i : selected) {
      const auto n = static_cast<std::size_t>(i);
      inj_cycles_[n] = next_cycles_[n];
      // Counts come from next_cycles_ as set when the test ends, so 200 cycles gives a result of
      // 7400.
      inj_results_[n] = next_cycles_[n] * 37u;
    }
    inj_progress_ = 99;
    inj_finished_ = 1;
    inj_state_ = 2;
    work_type_ = 0;
  } else {
    const std::size_t n = selected.size();
    // The active injector walks the selected ones in order as progress grows. With injectors 0 and
    // 2 at progress 60 the index is min(1, 120/100) = 1, so injector 2 is active.
    inj_active_ = static_cast<std::uint8_t>(selected[std::min(n - 1, inj_progress_ * n / 100)]);
  }
}

// Clears only the calibration's own fields; the caller sets work_type_.
void GasEcuPersona::start_calibration() {
  calib_state_ = 0;
  calib_status_ = 0;
  calib_step_ = 0;
}

// The idle point is where the engine was when the calibration ended.
void GasEcuPersona::finish_calibration() {
  // The forced result is read once and goes back to OK. On success the live petrol time, RPM and
  // collector pressure become the idle point at calibration offsets 8, 10 and 12, and byte 13 is
  // set to 1. calib_status_ keeps any raw status, but the combined work passes on only OK or
  // error.
  const std::uint8_t result = calibration_result_;
  calibration_result_ = kStatusOk;
  calib_status_ = result;
  calib_state_ = result == kStatusOk ? kCalibFinished : kCalibError;
  if (result == kStatusOk) {
    put16(calib_, 8, ms_to_ticks(engine_.tb()));
    put16(calib_, 10, static_cast<unsigned>(std::lround(engine_.rpm())));
    calib_[12] = byte_of(engine_.pcol() * 100);
    calib_[13] = 1;
    pending_bits_ |= 4;
  }
  if (work_type_ == 4) {
    finish_setup(result == kStatusOk ? kStatusOk : kStatusError);
  } else {
    work_type_ = 0;
  }
}

// A set-up that ends well goes on to verify itself while driven, when allowed to.
void GasEcuPersona::finish_setup(std::uint8_t status) {
  // Only a plain set-up raises 64 and 4 here; the combined work raised them when it entered state
  // 6. A failed set-up never starts verification.
  const bool whole = work_type_ == 2;
  setup_state_ = kSetupFinished;
  setup_status_ = status;
  work_type_ = 0;
  calib_phase_ = false;
  if (status != kStatusOk) return;
  if (whole) pending_bits_ |= 64 | 4;
  if (calib_[kModelOptions] & kAutoVerifyOption) {
    verifying_ = true;
    verify_state_ = 0;
  }
}

// The error is marked present and bit 32 raised whether or not it records. A recording error
// counts up to 15. Its hour is the total of whole petrol and gas hours mod 256, so the starting 50
// h and 200 h give 250.
void GasEcuPersona::error_occurs(std::size_t index) {
  present_errors_ |= std::uint64_t{1} << index;
  pending_bits_ |= 32;
  ErrorRecord& e = errors_[index];
  if (!e.recording) return;
  e.occurs = static_cast<std::uint8_t>(std::min(e.occurs + 1, 15));
  e.overflow = 0;
  e.last_hour = static_cast<std::uint8_t>((engine_.seconds_on_petrol() / 3600 + engine_.seconds_on_gas() / 3600) % 256);

  // The first free frame, else the oldest.
  std::size_t f = 0;
  while (f < kFreezeFrames && freeze_[f * kFreezeBase] != 0) ++f;
  // A frame is free when its first byte is 0. With none free, the frame with the smallest stamp is
  // overwritten; freeze_clock_ only grows, so that is the oldest write.
  if (f == kFreezeFrames) {
    f = static_cast<std::size_t>(std::min_element(freeze_stamp_.begin(), freeze_stamp_.end()) - freeze_stamp_.begin());
  }
  freeze_stamp_[f] = ++freeze_clock_;
  const Engine& g = engine_;
  const std::size_t at = f * kFreezeBase;
  // The stored number is the index plus 1, which keeps 0 free for marking an unused frame.
  freeze_[at] = static_cast<std::uint8_t>(index + 1);
  put16(freeze_, at + 1, static_cast<unsigned>(std::lround(g.rpm())));
  put16(freeze_, at + 3, ms_to_ticks(g.tb()));
  put16(freeze_, at + 5, ms_to_ticks(g.tg()));
  put16(freeze_, at + 7, centi(g.psys()));
  put16(freeze_, at + 9, centi(g.pcol()));
  put16(freeze_, at + 11, centi(g.supply()));
  freeze_[at + 13] = e.occurs;
  // The extra part of frame f lies after every frame's base part, in the layout reset_to_factory
  // sizes.
  const std::size_t ext = kFreezeFrames * kFreezeBase + f * kFreezeExtra;
  put16(freeze_, ext, centi(g.tgas()));
  put16(freeze_, ext + 2, centi(g.tred()));
  freeze_[ext + 4] = static_cast<std::uint8_t>(g.injector_load(g.tb()));
  freeze_[ext + 5] = static_cast<std::uint8_t>(g.injector_load(g.tg()));
}

// Nothing is recorded until a readings poll has told the device the PC's code and time.
void GasEcuPersona::record_change() {
  if (!pc_known_) return;
  const Change now{pc_code_, pc_time_};
  if (first_change_.pc == 0 && first_change_.time == 0) first_change_ = now;
  // The same PC within the same minute is one change, however many writes.
  const Change& newest = changes_[last_change_];
  if (newest.pc == now.pc && newest.time == now.time) return;
  // changes_ is a ring of kHistoryEntries; last_change_ always points at the newest entry, and
  // changes_block reports that index.
  last_change_ = static_cast<std::uint8_t>((last_change_ + 1) % kHistoryEntries);
  changes_[last_change_] = now;
}

// ---- blocks ----

Bytes GasEcuPersona::map_block(Fuel fuel, std::size_t block) const {
  // The reply is the block number, that block's points, then a count of its points that have any
  // non-zero byte.
  const Bytes& map = map_[static_cast<std::size_t>(fuel)];
  const auto from = map.begin() + static_cast<std::ptrdiff_t>(block * kMapBlockPoints * kPointSize);
  Bytes out{static_cast<std::uint8_t>(block)};
  out.insert(out.end(), from, from + kMapBlockPoints * kPointSize);
  std::uint8_t used = 0;
  for (std::size_t i = 0; i < kMapBlockPoints; ++i) {
    const auto* p = &out[1 + i * kPointSize];
    if (p[0] || p[1] || p[2] || p[3]) ++used;
  }
  out.push_back(used);
  return out;
}

Bytes GasEcuPersona::rpm_map_block(Fuel fuel, std::size_t block) const {
  const Bytes& map = rpm_map_[static_cast<std::size_t>(fuel)][block];
  Bytes out{static_cast<std::uint8_t>(block)};
  out.insert(out.end(), map.begin(), map.end());
  std::uint8_t used = 0;
  for (std::size_t i = 0; i < kRpmMapPoints; ++i) {
    const auto* p = &out[1 + i * kPointSize];
    if (p[0] || p[1] || p[2] || p[3]) ++used;
  }
  out.push_back(used);
  return out;
}

Bytes GasEcuPersona::errors_block() const {
  Bytes out;
  // The first four bytes are the present bits 0 to 31, low byte first. Each record then takes two
  // bytes: the recording flag in bit 0, the action in bits 1 to 2, the count in bits 3 to 6 and
  // overflow in bit 7, followed by the hour. Recording, action 1 and two occurrences give 0x13.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(present_errors_ >> (8 * i)));
  auto record = [&](const ErrorRecord& e) {
    out.push_back(static_cast<std::uint8_t>((e.recording & 1) | (e.action & 3) << 1 | (e.occurs & 15) << 3 |
                                            (e.overflow & 1) << 7));
    out.push_back(e.last_hour);
  };
  const std::size_t records = error_records(release_);
  for (std::size_t i = 0; i < std::min<std::size_t>(records, 32); ++i) record(errors_[i]);
  // For releases with more than 32 records, the byte of present bits 32 to 39 comes before the
  // remaining records.
  if (records > 32) {
    out.push_back(static_cast<std::uint8_t>(present_errors_ >> 32));
    for (std::size_t i = 32; i < records; ++i) record(errors_[i]);
  }
  return out;
}

Bytes GasEcuPersona::freeze_block() const {
  // Only the part of the freeze area the release reports is sent.
  Bytes out(freeze_.begin(), freeze_.begin() + static_cast<std::ptrdiff_t>(freeze_length(release_)));
  return out;
}

Bytes GasEcuPersona::changes_block() const {
  // Bytes 0 to 7 hold the first change and byte 48 the newest ring index. Bytes 49 to 51 hold the
  // inspection ratio and distance from action 36. The block is then trimmed to the release's
  // length.
  Bytes out(52, 0);
  put32(out, 0, first_change_.pc);
  put32(out, 4, first_change_.time);
  for (std::size_t i = 0; i < kHistoryEntries; ++i) {
    put32(out, 8 + 8 * i, changes_[i].pc);
    put32(out, 12 + 8 * i, changes_[i].time);
  }
  out[48] = last_change_;
  out[49] = inspection_ratio_;
  put16(out, 50, inspection_distance_);
  out.resize(changes_length(release_));
  return out;
}

Bytes GasEcuPersona::atd_block() const {
  Bytes out(24, 0);
  // Each reading is scaled to a 0..255 count: supply over 20 V, collector pressure over 2.5 bar,
  // reducer pressure over 4 bar. A 13.8 V supply gives 176.
  out[2] = byte_of(engine_.supply() / 20.0 * 255);
  out[4] = engine_.tank_level();
  out[8] = byte_of(engine_.pcol() / 2.5 * 255);
  out[9] = byte_of(engine_.pred() / 4.0 * 255);
  // Temperature sensors read lower counts as they warm.
  out[10] = byte_of(230 - 1.6 * engine_.tgas());
  // At 70 C the reducer reads 230 - 112 = 118.
  out[11] = byte_of(230 - 1.6 * engine_.tred());
  out[12] = 0x33;
  out[13] = 0x80;
  const int cylinders = std::clamp<int>(config_[6], 1, 8);
  for (int i = 0; i < cylinders; ++i) out[16 + static_cast<std::size_t>(i)] = 200;
  out.resize(atd_length(release_));
  return out;
}

Bytes GasEcuPersona::injector_test_block() const {
  Bytes out(kInjTestSize, 0);
  out[0] = work_type_;
  out[1] = engine_.state();
  put16(out, 2, static_cast<unsigned>(std::lround(engine_.rpm())));
  put16(out, 4, centi(engine_.pcol()));
  put16(out, 6, centi(engine_.psys()));
  put16(out, 8, centi(engine_.tred()));
  out[10] = inj_state_;
  out[11] = inj_active_;
  out[12] = inj_mask_;
  out[13] = inj_finished_;
  out[14] = inj_progress_;
  for (std::size_t i = 0; i < 8; ++i) {
    put32(out, 15 + 4 * i, inj_results_[i]);
    put16(out, 47 + 2 * i, inj_cycles_[i]);
  }
  return out;
}

// A correction table's value for a quantity: the first column whose range
// reaches it, or the last column above all ranges.
std::int8_t GasEcuPersona::correction_at(std::size_t table, double value) const {
  // A table holds 19 range bytes, then 19 values starting at byte 19, then a last value at byte
  // 38. Ranges are hundredths of bar for tables 0 and 3, signed C for 1 and 4, and hundreds of
  // r/min for 2, so a range byte of 25 in table 2 reaches 2500 r/min.
  const Bytes& t = corr_[table];
  for (std::size_t i = 0; i < 19; ++i) {
    double range = 0;
    switch (table) {
      case 0: case 3: range = t[i] / 100.0; break;                    // bar
      case 1: case 4: range = static_cast<std::int8_t>(t[i]); break;  // C
      case 2: range = t[i] * 100.0; break;                            // r/min
    }
    if (value <= range) return static_cast<std::int8_t>(t[19 + i]);
  }
  return static_cast<std::int8_t>(t[38]);
}

std::int8_t GasEcuPersona::corrs_map_at(std::size_t bank) const {
  // The quantity each map type puts on its rows and columns.
  auto quantity = [&](int kind, std::uint8_t raw) {
    // Pressure axis bytes are fiftieths of bar from release E on and hundredths before. RPM bytes
    // are hundreds of r/min, and petrol-time bytes are half milliseconds.
    switch (kind) {
      case 0: return raw / 2.0;                                // petrol time, ms
      case 1: return raw * 100.0;                              // r/min
      default: return raw / (release_ >= 'E' ? 50.0 : 100.0);  // bar
    }
  };
  auto live = [&](int kind) { return kind == 0 ? engine_.tb() : kind == 1 ? engine_.rpm() : engine_.pcol(); };
  static constexpr int kAxes[7][2] = {{-1, -1}, {0, 1}, {0, 2}, {2, 1}, {2, 0}, {1, 0}, {1, 2}};
  // ranges_[0] picks one of six axis pairs from kAxes, and any other type gives a correction of 0.
  // The first axis is looked up in ranges_[1..12] and the second in ranges_[13..24]; a value above
  // every range takes index 11.
  const std::uint8_t type = ranges_[0];
  if (type < 1 || type > 6) return 0;
  auto index = [&](int kind, std::size_t first) {
    const double v = live(kind);
    for (std::size_t i = 0; i < 12; ++i) {
      if (v <= quantity(kind, ranges_[first + i])) return i;
    }
    return std::size_t{11};
  };
  const std::size_t x = index(kAxes[type][0], 1);
  const std::size_t y = index(kAxes[type][1], 13);
  return static_cast<std::int8_t>(corrs_values_[bank][x * 12 + y]);
}

std::int8_t GasEcuPersona::adaptation_now() const {
  const double tb = engine_.tb();
  const double rpm = engine_.rpm();
  // The load bands are wider than osa_cell's (up to 4, 7, 11 and 15 ms), so 5 ms at 2500 r/min
  // reads cell 6 here but cell 6 there only by chance of the same row.
  const std::size_t load = tb <= 4 ? 0 : tb <= 7 ? 1 : tb <= 11 ? 2 : tb <= 15 ? 3 : 4;
  const std::size_t speed = rpm <= 2000 ? 0 : rpm < 3000 ? 1 : rpm < 4000 ? 2 : rpm < 5000 ? 3 : 4;
  return static_cast<std::int8_t>(adapt_[5 * load + speed]);
}

Bytes GasEcuPersona::readings_block() const {
  const Engine& e = engine_;
  // All 151 bytes are built every time, and the tail the release does not know is cut off at the
  // end; the letter comments below mark the release that adds each group.
  Bytes b(151, 0);
  for (int n = 0; n < 8; ++n) {
    put16(b, 2 * static_cast<std::size_t>(n), ms_to_ticks(e.cylinder_tb(n)));
    put16(b, 16 + 2 * static_cast<std::size_t>(n), ms_to_ticks(e.cylinder_tg(n)));
  }
  put16(b, 32, static_cast<unsigned>(std::lround(e.rpm())));
  put16(b, 34, ms_to_ticks(e.tb()));
  put16(b, 36, ms_to_ticks(e.tg()));
  put16(b, 38, centi(e.pcol()));
  put16(b, 40, centi(e.psys()));
  put16(b, 42, centi(e.pred()));
  put16(b, 44, centi(e.tred()));
  put16(b, 46, centi(e.tgas()));
  b[48] = static_cast<std::uint8_t>(e.injector_load(e.tb()));
  b[49] = static_cast<std::uint8_t>(e.injector_load(e.tg()));
  put16(b, 50, centi(e.supply()));
  b[52] = e.tank_level();
  b[53] = 120;
  // Three level LEDs; the state LED lit on gas, blinking (lit, no colour) while waiting.
  std::uint8_t panel = 0x0E;
  if (e.state() == kGas) panel |= 0x60;
  if (e.state() == kWait) panel |= 0x40;
  b[54] = panel;
  b[55] = e.state();
  b[56] = work_type_;
  b[57] = e.on_gas() ? 1 : 0;
  b[58] = transistor_mask_;
  b[59] = relay_mask_;
  // Action 24 fixes the valve pin byte; until then it reads 1 while on gas or waiting and 0
  // otherwise.
  b[60] = valve_pin_.value_or(e.state() == kGas || e.state() == kWait ? 1 : 0);
  put32(b, 61, e.seconds_on_petrol());
  put32(b, 65, e.seconds_on_gas());
  // Byte 69 counts present errors. Byte 70 counts the records with any occurrence, among those the
  // release knows.
  b[69] = static_cast<std::uint8_t>(std::popcount(present_errors_));
  const auto known = errors_.begin() + static_cast<std::ptrdiff_t>(error_records(release_));
  b[70] = static_cast<std::uint8_t>(
      std::count_if(errors_.begin(), known, [](const ErrorRecord& r) { return r.occurs > 0; }));
  b[71] = map_filled_[0];
  b[72] = map_filled_[1];
  b[73] = 1;
  b[74] = 1;
  b[75] = calib_state_;
  b[76] = calib_status_;
  put16(b, 77, calib_step_);
  b[79] = setup_state_;
  b[80] = setup_status_;
  b[81] = setup_step_;
  b[82] = pending_bits_;
  for (std::size_t m = 0; m < kRpmMaps; ++m) {
    b[83 + m] = rpm_filled_[0][m];
    b[88 + m] = rpm_filled_[1][m];
  }
  b[93] = work_type_ == 3 ? 0x80 : 0;  // injector efficiency test in progress
  b[95] = locked_ ? 1 : 0;
  b[97] = emergency_starts_;
  b[98] = resets_;
  put16(b, 99, centi(e.pcb()));
  put16(b, 101, centi(e.highest_pcb()));
  b[103] = static_cast<std::uint8_t>(correction_at(0, e.psys()));
  b[104] = static_cast<std::uint8_t>(correction_at(1, e.tgas()));
  b[105] = static_cast<std::uint8_t>(correction_at(2, e.rpm()));
  b[106] = static_cast<std::uint8_t>(correction_at(3, e.pcol()));
  b[107] = static_cast<std::uint8_t>(adaptation_now());
  b[108] = emulators_mask_;
  b[109] = static_cast<std::uint8_t>(std::clamp(e.engine_load(), 0, 100));
  b[110] = transistor_mask_;
  // B
  put16(b, 111, inspection_distance_);
  b[113] = static_cast<std::uint8_t>(corrs_map_at(0));
  b[114] = static_cast<std::uint8_t>(corrs_map_at(1));
  // C: the OSA corrections, those of the cell the engine works in
  b[115] = obd_adapt_[0][osa_cell(e)];
  b[116] = obd_adapt_[1][osa_cell(e)];
  b[117] = static_cast<std::uint8_t>(correction_at(4, e.tred()));
  // E
  b[119] = e.switch_on_gas() ? 4 : 0;
  // F
  b[120] = verify_state_;
  // The time of one revolution in ticks; 0xFFFF when the engine is not turning.
  put16(b, 122, e.rpm() > 0 ? ms_to_ticks(60000.0 / e.rpm()) : 0xFFFF);
  // I: debug counters run with time until cleared
  for (std::size_t k = 0; k < 8; ++k) {
    // Counter k grows by k + 1 per step, or by k + 3 for the second set, and wraps in 8 bits.
    b[132 + k] = static_cast<std::uint8_t>((e.steps() - debug1_from_) * (k + 1));
    b[140 + k] = static_cast<std::uint8_t>((e.steps() - debug2_from_) * (k + 3));
  }
  put16(b, 149, get16(config_, 13));  // switch-over temperature in force
  b.resize(readings_length(release_));
  return b;
}

// ---- control ----

std::optional<std::string> GasEcuPersona::control(std::string_view verb, std::string_view args) {
  // The reply queue sees every verb first. "boot" also lets the persona follow a flash or start at
  // once. Verbs other than boot, obd, vexa and gasecu give nullopt.
  if (auto answer = queue_.control(verb, args)) return answer;
  if (verb == "boot") {
    std::string answer = boot_.control(args);
    follow_bootloader();
    return answer;
  }
  if (verb == "obd") return obd_.control(args);
  if (verb == "vexa") return vexa_.control(args, carries_vexa());
  if (verb != "gasecu") return std::nullopt;
  return gasecu_control(args);
}

std::string GasEcuPersona::gasecu_control(std::string_view args) {
  const std::vector<std::string_view> w = split_words(args);
  const std::string_view what = w.empty() ? std::string_view{} : w[0];
  if (what == "silence-after") {
    // N requests are still answered before the device falls silent; 0 silences it at once.
    auto n = w.size() == 2 ? parse_number(w[1], 1000000) : std::nullopt;
    if (!n) return "error: gasecu silence-after N";
    silence_left_ = *n;
    return "ok";
  }
  if (what == "wake") {
    if (w.size() != 1) return "error: gasecu wake takes no arguments";
    silence_left_.reset();
    return "ok";
  }
  if (what == "truncate") {
    // A frame needs its preamble, length, command and check.
    auto cmd = w.size() == 3 ? parse_number(w[1], 255) : std::nullopt;
    // "off" drops the limit for that command. Otherwise N must be 4 to 255, and only replies
    // longer than N are cut.
    if (cmd && w[2] == "off") {
      truncate_.erase(static_cast<std::uint8_t>(*cmd));
      return "ok";
    }
    auto n = cmd ? parse_number(w[2], 255) : std::nullopt;
    if (!n || *n < 4) return "error: gasecu truncate CMD N (4..255) | truncate CMD off";
    truncate_[static_cast<std::uint8_t>(*cmd)] = *n;
    return "ok";
  }
  if (what == "bits") {
    // Change notifications for the next readings poll, as the controller raises them.
    auto b = w.size() == 2 ? parse_hex_byte(w[1]) : std::nullopt;
    if (!b) return "error: gasecu bits HH";
    pending_bits_ |= *b;
    return "ok";
  }
  if (what == "refuse-actions") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return "error: gasecu refuse-actions on|off";
    refuse_actions_ = w[1] == "on";
    return "ok";
  }
  if (what == "refuse-start") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return "error: gasecu refuse-start on|off";
    refuse_start_ = w[1] == "on";
    return "ok";
  }
  if (what == "procedure-pace") {
    auto n = w.size() == 2 ? parse_number(w[1], 1000) : std::nullopt;
    // The count restarts, so the next procedure step comes a full N polls after this command.
    if (!n || *n == 0) return "error: gasecu procedure-pace N (polls per step, 1..1000)";
    procedure_pace_ = *n;
    pace_count_ = 0;
    return "ok";
  }
  if (what == "setup-result" || what == "calibration-result") {
    auto n = w.size() == 2 ? parse_number(w[1], 255) : std::nullopt;
    // The status applies to the next finish only and then goes back to 1; 0 is refused because it
    // is the running status.
    if (!n || *n == 0) return "error: gasecu " + std::string(what) + " N (status 1..255, 1 is OK)";
    (what == "setup-result" ? setup_result_ : calibration_result_) = static_cast<std::uint8_t>(*n);
    return "ok";
  }
  if (what == "error") {
    auto n = w.size() == 3 ? parse_number(w[1], 255) : std::nullopt;
    if (!n || *n == 0 || (w[2] != "occur" && w[2] != "gone")) return "error: gasecu error N occur|gone";
    // Error numbers are 1-based and limited to the records the current release keeps. "gone"
    // clears only the present bit and keeps the counts.
    if (*n > error_records(release_)) {
      return "error: release " + std::string(1, release_) + " records errors 1.." +
             std::to_string(error_records(release_));
    }
    const std::size_t index = *n - 1;
    if (w[2] == "occur") {
      error_occurs(index);
    } else {
      present_errors_ &= ~(std::uint64_t{1} << index);
      pending_bits_ |= 32;
    }
    return "ok";
  }
  if (what == "injector-cycles") {
    if (w.size() == 2 && w[1] == "default") {
      next_cycles_ = kInjectorCycles;
      return "ok";
    }
    const auto counts = w.size() == 2 ? split_list(w[1], ',') : std::vector<std::string_view>{};
    std::array<std::uint16_t, 8> cycles = kInjectorCycles;
    // Up to eight counts of 0 to 350 are accepted, and cylinders not listed keep the default. They
    // take effect when the next injector test ends.
    bool ok = !counts.empty() && counts.size() <= cycles.size();
    for (std::size_t i = 0; ok && i < counts.size(); ++i) {
      auto c = parse_number(counts[i], kMaxInjectorCycles);
      ok = c.has_value();
      if (ok) cycles[i] = static_cast<std::uint16_t>(*c);
    }
    if (!ok) return "error: gasecu injector-cycles C1,..,C8 (0..350; cylinders not given keep the default) | default";
    next_cycles_ = cycles;
    return "ok";
  }
  if (what == "pcol-shift") {
    auto x = w.size() == 2 ? parse_decimal(w[1]) : std::nullopt;
    // The shift stays within 2 bar either way and is added to the collector pressure on every
    // sample until set back to 0.
    if (!x || std::fabs(*x) > 2.0) return "error: gasecu pcol-shift X (bar, -2..2, 0 ends it)";
    engine_.set_pcol_shift(*x);
    return "ok";
  }
  if (what == "tred") {
    if (w.size() == 2 && w[1] == "off") {
      engine_.hold_tred(std::nullopt);
      return "ok";
    }
    auto x = w.size() == 2 ? parse_decimal(w[1]) : std::nullopt;
    // A held reducer stays at that temperature; "off" lets it warm on from there.
    if (!x || *x < -40.0 || *x > 150.0) return "error: gasecu tred X (C, -40..150) | tred off";
    engine_.hold_tred(*x);
    return "ok";
  }
  if (what == "release") {
    auto r = w.size() == 2 ? parse_release(w[1]) : std::nullopt;
    if (!r) return "error: gasecu release takes a letter A..I";
    // Only the release letter changes, in release_ and in any bootloader image; stored blocks keep
    // their current lengths and contents.
    release_ = *r;
    if (Firmware* f = boot_.image()) f->letter = *r;
    return "ok";
  }
  if (what == "dump") {
    auto block = w.size() == 2 ? dump(w[1]) : std::nullopt;
    if (!block) {
      return "error: gasecu dump test|info|session|config|calib|diag|model|map-petrol|map-gas|rpm-petrol|"
             "rpm-gas|corr|ranges|values-b1|values-b2|adapt|obd-b1|obd-b2|errors|freeze|changes|atd|"
             "injtest|readings|markers";
    }
    std::string line(w[1]);
    // The reply is the block name, then the block in hex when it has any bytes.
    if (!block->empty()) line += " " + to_hex(*block);
    return line;
  }
  return "error: gasecu silence-after N | wake | truncate CMD N|off | refuse-actions on|off | refuse-start on|off | "
         "bits HH | release X | dump NAME | procedure-pace N | setup-result N | calibration-result N | "
         "error N occur|gone | injector-cycles C1,..,C8|default | pcol-shift X | tred X|off";
}

std::optional<Bytes> GasEcuPersona::dump(std::string_view name) const {
  // Concatenates a container of blocks, such as the RPM maps of one fuel or the correction tables,
  // in order.
  auto joined = [](const auto& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  if (name == "test") return test_block(release_, firmware(), product_, modules_, vexa_version());
  if (name == "info") return info_block(release_, firmware(), product_);
  if (name == "session") return session_block();
  if (name == "config") return config_;
  if (name == "calib") return calib_;
  if (name == "diag") return Bytes{diag_};
  if (name == "model") return model_;
  if (name == "map-petrol") return map_[0];
  if (name == "map-gas") return map_[1];
  if (name == "rpm-petrol") return joined(rpm_map_[0]);
  if (name == "rpm-gas") return joined(rpm_map_[1]);
  if (name == "corr") return joined(corr_);
  if (name == "ranges") return ranges_;
  if (name == "values-b1") return corrs_values_[0];
  if (name == "values-b2") return corrs_values_[1];
  if (name == "adapt") return adapt_;
  if (name == "obd-b1") return obd_adapt_[0];
  if (name == "obd-b2") return obd_adapt_[1];
  if (name == "errors") return errors_block();
  if (name == "freeze") return freeze_block();
  if (name == "changes") return changes_block();
  if (name == "atd") return atd_block();
  if (name == "injtest") return injector_test_block();
  // This is the block sent by the last readings poll, not a fresh one, so dumping it does not step
  // the engine.
  if (name == "readings") return last_readings_;
  if (name == "markers") return Bytes{soft_markers_};
  return std::nullopt;
}

}  // namespace sim
