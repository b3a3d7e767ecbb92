/*
 * Simulates the OBD Adapter's side of the line: answer() takes each request and picks who replies,
 * and control() lets the test script change the adapter's state and inject faults. A request gets
 * nothing while the power is off; otherwise a queued action goes first, then the bootloader in
 * boot mode, then silence, and then either tester() for the first generation or serve() for the
 * second. serve() hands OBD commands to obd_ and actions to do_action(), and builds the identity,
 * info and state blocks itself. follow_bootloader() runs after each bootloader reply or boot
 * command, so a newly started image changes release_ and, after an erase, the OBD settings.
 */
#include "adapter_persona.h"

#include "text.h"

namespace sim {

namespace adapter {

// Accepts exactly one character and folds a lower-case letter to upper case: "b" gives 'B', while
// "D" or "ab" give nullopt.
std::optional<char> parse_release(std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < kFirstRelease || c > kLastRelease) return std::nullopt;
  return c;
}

}  // namespace adapter

namespace {

// The command numbers serve() handles itself, apart from OBD commands; any other number is refused
// as unknown.
constexpr std::uint8_t kGetTest = 1;
constexpr std::uint8_t kGetInfo = 2;
constexpr std::uint8_t kGoToBootloader = 3;
constexpr std::uint8_t kDoAction = 4;

// kAccepted is the acknowledgement byte in replies; action numbers 0 and above kLastAction are
// refused as bad values.
constexpr std::uint8_t kAccepted = 0xA5;
constexpr std::uint8_t kLastAction = 11;

// The error frames' second byte, as the Gas ECU's.
constexpr std::uint8_t kUnknownCommand = 0x01;
constexpr std::uint8_t kBadLength = 0x02;
constexpr std::uint8_t kBadValue = 0x04;

// Actions.
constexpr std::uint8_t kAllowInternal = 1;
constexpr std::uint8_t kBlockInternal = 2;
constexpr std::uint8_t kGetState = 3;
constexpr std::uint8_t kTestModeRequest = 7;
constexpr std::uint8_t kTestModeExit = 8;
constexpr std::uint8_t kResetSettings = 9;

// Its first helper byte: internal communication with the Gas ECU allowed.
constexpr std::uint8_t kInternalAllowed = 0x01;
// Its second: the Gas ECU's version found.
constexpr std::uint8_t kGasEcuFound = 0x01;
// Test-mode result bits.
constexpr std::uint8_t kTestRequested = 0x01;
constexpr std::uint8_t kTestInit = 0x02;
constexpr std::uint8_t kTestActive = 0x08;
constexpr std::uint8_t kNormalMode = 0x80;

constexpr gasecu::Line kAdapterLine{adapter::kFamily, 7, {0, 1, 0, 0}};

// Data bytes of the information reply: bytes 67-71 came with B, byte 72 with C.
std::size_t info_length(char release) {
  // The >= tests make any letter past C count as C: 'A' gives 64, 'B' 69, 'C' or 'D' 70.
  if (release >= 'C') return 70;
  if (release >= 'B') return 69;
  return 64;
}

// firmware() also uses this, with the last release, when the bootloader holds no image.
gasecu::Firmware factory_firmware(char release) {
  gasecu::Firmware f;
  f.family = adapter::kFamily;
  f.main_version = 0x20;
  f.letter = release;
  f.revision = 3;
  f.time = "09:15:00";
  f.date = "Nov 18 2022";
  return f;
}

gasecu::Product factory_product() {
  gasecu::Product p;
  p.line = kAdapterLine;
  p.name = 2;
  p.kit = 1;
  p.application = 1;  // OBD v2
  p.cylinders = 1;
  p.emulator = 1;
  p.serial = 2345678;
  p.year = 22;
  p.month = 11;
  p.day = 21;
  return p;
}

// A letter outside A..C behaves as the last release.
char release_behaviour(char letter) {
  return letter >= adapter::kFirstRelease && letter <= adapter::kLastRelease ? letter : adapter::kLastRelease;
}

}  // namespace

// Members are initialised in their declared order, so product_ is built before boot_ takes it.
// answered_ is the tester protocol for generation 1 and the adapter protocol otherwise, and queue_
// is bound to it.
AdapterPersona::AdapterPersona(AdapterOptions options)
    : protocol_(*find_protocol("adapter")),
      tester_(*find_protocol("tester")),
      boot_protocol_(*find_protocol("boot")),
      generation_(options.generation),
      answered_(options.generation == 1 ? tester_ : protocol_),
      behind_gasecu_(options.behind_gasecu),
      release_(options.release),
      product_(factory_product()),
      boot_(boot_protocol_, product_, factory_firmware(options.release), gasecu::Bootloader::Start::Running),
      obd_(obd::Function::Engine::Own, options.seed),
      queue_(answered_) {}

// Only the second generation switches to boot frames, and only while the bootloader's protocol is
// active.
std::vector<const Protocol*> AdapterPersona::answering() const {
  if (generation_ == 2 && boot_.boot_protocol()) return {&boot_protocol_};
  return {&answered_};
}

// The second generation overhears whichever of the adapter and boot protocols it is not answering,
// plus the tester frames.
std::vector<const Protocol*> AdapterPersona::overheard() const {
  if (generation_ == 1) return {&protocol_};
  return {boot_.boot_protocol() ? &protocol_ : &boot_protocol_, &tester_};
}

// The fallback is built once and shared, so the returned reference stays valid.
const gasecu::Firmware& AdapterPersona::firmware() const {
  static const gasecu::Firmware kNone = factory_firmware(adapter::kLastRelease);
  const gasecu::Firmware* f = boot_.image();
  return f ? *f : kNone;
}

// Does nothing unless the application has started again since the last call. An erase seen since
// then also resets the OBD settings, so a restart without an erase keeps them.
void AdapterPersona::follow_bootloader() {
  if (boot_.app_starts() == app_starts_) return;
  app_starts_ = boot_.app_starts();
  if (const gasecu::Firmware* f = boot_.image()) release_ = release_behaviour(f->letter);
  if (boot_.erases() != erases_seen_) {
    erases_seen_ = boot_.erases();
    obd_.reset_settings();
  }
}

// ---- the line ----

Reply AdapterPersona::reply(std::uint8_t command, const Bytes& data, std::string kind) const {
  // When length_reply gives no frame, the reply carries empty bytes.
  return Reply{std::move(kind), length_reply(protocol_, command, data).value_or(Bytes{}), 0, 0};
}

// The error frame carries the command and the reason, and the kind gets the "error:" prefix.
Reply AdapterPersona::refuse(std::uint8_t command, std::uint8_t why, const std::string& kind) const {
  const std::uint8_t info[] = {command, why};
  return Reply{"error:" + kind, error_frame(protocol_, info), 0, 0};
}

// A queued action goes ahead of the bootloader and silence, and is performed with the first
// protocol answering() lists.
Reply AdapterPersona::answer(const Request& request) {
  if (boot_.mode() == gasecu::Mode::Off) return Reply{"off", {}, 0, 0};
  if (auto queued = queue_.take()) return perform(*answering().front(), *queued, request);
  if (boot_.mode() == gasecu::Mode::Boot) {
    Reply r = boot_.answer(request, Clock::now());
    follow_bootloader();
    return r;
  }
  if (silent_) return Reply{"silent", {}, 0, 0};
  if (generation_ == 1) return tester(request);
  Reply r = serve(request);
  // Cut short, but still a sound frame, so the client judges it by its length.
  auto cut = truncate_.find(request.command);
  // Only replies longer than the set length, and never error replies. For N = 10 the frame is cut
  // to 9 bytes, byte 1 becomes 10 and a checksum is appended.
  if (cut != truncate_.end() && !r.kind.starts_with("error:") && r.bytes.size() > cut->second) {
    r.bytes.resize(cut->second - 1);
    r.bytes[1] = static_cast<std::uint8_t>(cut->second);
    append_checksum(r.bytes);
  }
  return r;
}

// The first generation only says that it is there.
Reply AdapterPersona::tester(const Request& request) const {
  // Only a one-byte kGetTest request gets the presence reply. Empty data is read as 0, and every
  // other request gets an error frame naming its first byte.
  const std::uint8_t what = request.data.empty() ? 0 : request.data[0];
  const std::string kind = "tester:" + std::to_string(what);
  if (request.data.size() == 1 && what == kGetTest) {
    const std::uint8_t data[] = {kGetTest, 0x01, 0x00, 0x00};
    return Reply{kind, fixed_reply(tester_, data), 0, 0};
  }
  const std::uint8_t info[] = {what};
  return Reply{"error:" + kind, error_frame(tester_, info), 0, 0};
}

Reply AdapterPersona::serve(const Request& request) {
  const std::uint8_t cmd = request.command;
  const std::string kind = "cmd:" + std::to_string(cmd);
  // Without bit 0 of modules_, OBD commands fall through and are refused as unknown. The carrier's
  // two flags follow the release: both false for A, the first true for B, both true for C.
  if (obd::Function::owns(cmd) && carries_obd()) {
    const obd::Carrier carrier{&protocol_, release_ >= 'B', release_ >= 'C', false};
    return obd_.answer(request, carrier, obd::Clock::now());
  }
  if (cmd == kDoAction) return do_action(request);
  if (cmd != kGetTest && cmd != kGetInfo && cmd != kGoToBootloader) return refuse(cmd, kUnknownCommand, kind);
  // The three plain commands take no data, so any data byte is a bad length.
  if (!request.data.empty()) return refuse(cmd, kBadLength, kind);
  switch (cmd) {
    case kGetTest:
      return reply(cmd, test_block(), kind);
    case kGetInfo:
      return reply(cmd, info_block(), kind);
    default:
      // The reply is already the application's; the bootloader takes the next request.
      boot_.enter_on_request();
      return reply(cmd, {kAccepted}, kind);
  }
}

Reply AdapterPersona::do_action(const Request& request) {
  const Bytes& d = request.data;
  // Without an action byte the kind cannot name one, so the generic "cmd:4" is logged.
  if (d.empty()) return refuse(kDoAction, kBadLength, "cmd:4");
  const std::uint8_t a = d[0];
  const std::string kind = "act:" + std::to_string(a);
  // The range is checked before the length, so action 12 with extra bytes is reported as a bad
  // value.
  if (a == 0 || a > kLastAction) return refuse(kDoAction, kBadValue, kind);
  if (d.size() != 1) return refuse(kDoAction, kBadLength, kind);
  switch (a) {
    case kAllowInternal:
      // Bit 0 of helper1_ is the first byte state_block() reports.
      helper1_ |= kInternalAllowed;
      return reply(kDoAction, {a, kAccepted}, kind);
    case kBlockInternal:
      helper1_ &= static_cast<std::uint8_t>(~kInternalAllowed);
      return reply(kDoAction, {a, kAccepted}, kind);
    case kGetState: {
      Bytes out{a};
      const Bytes state = state_block();
      out.insert(out.end(), state.begin(), state.end());
      return reply(kDoAction, out, kind);
    }
    case kTestModeRequest:
      // Sets test_mode_ to 0x0B (requested, init, active) with one result; exiting restores 0x80
      // with none.
      test_mode_ = kTestRequested | kTestInit | kTestActive;
      test_results_ = 1;
      return reply(kDoAction, {a, 1}, kind);
    case kTestModeExit:
      test_mode_ = kNormalMode;
      test_results_ = 0;
      return reply(kDoAction, {a, 1}, kind);
    case kResetSettings:
      obd_.reset_settings();
      return reply(kDoAction, {a}, kind);
    default:
      if (a < kResetSettings) {  // the three steps into test mode
        // Only actions 5 and 6 reach here: from normal mode 0x80 the mode becomes 0x02. Actions 10
        // and 11 fall to the plain echo below.
        test_mode_ = static_cast<std::uint8_t>((test_mode_ & ~kNormalMode) | kTestInit);
        return reply(kDoAction, {a, 1}, kind);
      }
      return reply(kDoAction, {a}, kind);  // the line's rate after a reset: nothing to show
  }
}

// ---- blocks ----

Bytes AdapterPersona::test_block() const {
  // Twelve bytes: six of firmware and product identity, then the OBD and input/output parts.
  // modules_ follows the "modules" control.
  const gasecu::Firmware& f = firmware();
  Bytes t{f.main_version,
          static_cast<std::uint8_t>(f.letter),
          product_.line.compat_boot,
          product_.line.family,
          product_.application,
          modules_};
  t.insert(t.end(), {2, 1, 3});  // OBD part
  t.insert(t.end(), {1, 4, 0});  // input/output part
  return t;
}

// The length follows release_, which follow_bootloader() updates when a new image starts.
Bytes AdapterPersona::info_block() const { return gasecu::identity_block(info_length(release_), firmware(), product_); }

// Helpers, Gas ECU detections, then the test mode's global result, status, CAN errors and the
// results of the K-line, CAN, L-line and input/output tests.
Bytes AdapterPersona::state_block() const {
  // Ten bytes. behind_gasecu_ sets both detection bytes, test_results_ fills five places, and the
  // CAN error byte is always 0.
  return {helper1_,
          static_cast<std::uint8_t>(behind_gasecu_ ? kGasEcuFound : 0),
          static_cast<std::uint8_t>(behind_gasecu_ ? 1 : 0),
          test_mode_,
          test_results_,
          0,
          test_results_,
          test_results_,
          test_results_,
          test_results_};
}

// ---- control ----

std::optional<std::string> AdapterPersona::control(std::string_view verb, std::string_view args) {
  // The action queue sees every verb first. Only "adapter" reaches adapter_control(), and unknown
  // verbs give nullopt.
  if (auto answer = queue_.control(verb, args)) return answer;
  if (verb == "obd") return obd_.control(args);
  if (verb == "boot") return boot_control(args);
  if (verb != "adapter") return std::nullopt;
  return adapter_control(args);
}

// Follows the bootloader afterwards, so a start or erase caused by the command takes effect at
// once.
std::string AdapterPersona::boot_control(std::string_view args) {
  std::string answer = boot_.control(args);
  follow_bootloader();
  return answer;
}

std::string AdapterPersona::adapter_control(std::string_view args) {
  const std::vector<std::string_view> w = split_words(args);
  const std::string_view what = w.empty() ? std::string_view{} : w[0];
  auto on_off = [&](bool& flag) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return false;
    flag = w[1] == "on";
    return true;
  };
  if (what == "service") {
    bool on = false;
    if (!on_off(on)) return "error: adapter service on|off";
    product_.service_mode = on ? 1 : 0;
    return "ok";
  }
  if (what == "silence") {
    if (!on_off(silent_)) return "error: adapter silence on|off";
    return "ok";
  }
  if (what == "product" || what == "app-type" || what == "modules") {
    // "modules" takes at most 3 (two bits); "product" and "app-type" take at most 255.
    auto n = w.size() == 2 ? parse_unsigned(w[1], what == "modules" ? 3 : 255) : std::nullopt;
    if (!n) return "error: adapter " + std::string(what) + (what == "modules" ? " MASK (0..3)" : " N (0..255)");
    (what == "product"    ? product_.name
     : what == "app-type" ? product_.application
                          : modules_) = static_cast<std::uint8_t>(*n);
    return "ok";
  }
  // Passes everything after "boot" to the bootloader, as the "boot" verb would.
  if (what == "boot") return boot_control(split_verb(args).second);
  if (what == "truncate") {
    // A frame needs its preamble, length, command and check.
    auto cmd = w.size() == 3 ? parse_unsigned(w[1], 255) : std::nullopt;
    // w[2] is read only when cmd parsed, which needs exactly three words; "off" removes the cut
    // for that command.
    if (cmd && w[2] == "off") {
      truncate_.erase(static_cast<std::uint8_t>(*cmd));
      return "ok";
    }
    auto n = cmd ? parse_unsigned(w[2], 255) : std::nullopt;
    // N below 4 is refused, and a later setting for the same command replaces the earlier one.
    if (!n || *n < 4) return "error: adapter truncate CMD N (4..255) | truncate CMD off";
    truncate_[static_cast<std::uint8_t>(*cmd)] = *n;
    return "ok";
  }
  return "error: adapter service on|off | product N | app-type N | modules MASK | truncate CMD N|off | "
         "silence on|off | boot ...";
}

}  // namespace sim
