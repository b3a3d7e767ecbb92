/*
 * Models a car's OBD controller and the device function that talks to it, answering framed
 * commands and taking text commands that set up the simulated car. answer dispatches each command.
 * A get-readings request calls poll, which advances the engine model, the connection state machine
 * and any read or clear job by one step before the readings block is built from that state.
 * do_action only sets phases, jobs and helper bits; their effect shows over the following polls.
 * control edits the car's side (power, protocol, PIDs, codes, forced failures) and can start a
 * connect outside the command path.
 */
#include "obd_function.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "gasecu_blocks.h"
#include "text.h"

namespace sim::obd {

using gasecu::get32;
using gasecu::put16;
using gasecu::put32;

namespace {

// Command numbers answer accepts; 182 and 183 count only when the carrier has the extension or
// debug feature, and any other number is refused as unknown.
constexpr std::uint8_t kDoAction = 176;
constexpr std::uint8_t kGetReadings = 177;
constexpr std::uint8_t kGetErrors = 178;
constexpr std::uint8_t kReadConfig = 179;
constexpr std::uint8_t kWriteConfig = 180;
constexpr std::uint8_t kGetExtdReadings = 182;
constexpr std::uint8_t kGetDebugState = 183;

// Second byte of an action's reply, telling whether the action was taken.
constexpr std::uint8_t kAccepted = 0xA5;
constexpr std::uint8_t kRefused = 0x00;
// Actions 1..14 are valid. Action 14 has no constant here, so it falls to the default case and is
// answered with its number alone.
constexpr std::uint8_t kLastAction = 14;

// Actions.
constexpr std::uint8_t kDetect = 1;
constexpr std::uint8_t kCancelDetect = 2;
constexpr std::uint8_t kConnect = 3;
constexpr std::uint8_t kDisconnect = 4;
constexpr std::uint8_t kClearErrors = 5;
constexpr std::uint8_t kReadCodes = 6;
constexpr std::uint8_t kReadPending = 7;
constexpr std::uint8_t kReadFreeze = 8;
constexpr std::uint8_t kReadAll = 9;
constexpr std::uint8_t kSimEnable = 10;
constexpr std::uint8_t kSimDisable = 11;
constexpr std::uint8_t kTestPidsOff = 12;
constexpr std::uint8_t kTestPidsOn = 13;

// Values of the main action.
constexpr std::uint8_t kMainIdle = 1;
// Values put in readings byte 4. The disconnect runs through kDisconnectSteps before it settles on
// kMainDisconnected.
constexpr std::uint8_t kMainConnectingWait = 2;
constexpr std::uint8_t kMainConnecting = 3;
constexpr std::uint8_t kMainConnected = 4;
constexpr std::uint8_t kMainDisconnected = 15;
constexpr std::uint8_t kMainUnableToConnect = 23;
constexpr std::uint8_t kMainDetecting = 24;
constexpr std::uint8_t kMainDelayConnect = 25;
// The disconnect's steps, one per poll.
constexpr std::uint8_t kDisconnectSteps[] = {6, 10, 14, kMainDisconnected};

// Values of the detect state.
constexpr std::uint8_t kDetectWait = 2;
// Detect states 3..7 are shown while protocols 1..5 are tried; one of these three ends a detect.
constexpr std::uint8_t kDetected = 8;
constexpr std::uint8_t kNotDetected = 9;
constexpr std::uint8_t kDetectCancelled = 10;
constexpr unsigned kProtocolsTried = 5;  // detect states 3..7

// Read and clear states.
constexpr std::uint8_t kBusy = 2;
constexpr std::uint8_t kNothingFound = 3;
constexpr std::uint8_t kFound = 4;
// Shares its value with kFound, but the two go into different state bytes (clear versus the three
// reads).
constexpr std::uint8_t kCleared = 4;
constexpr std::uint8_t kFailed = 5;
// The clear was refused because the engine was running.
constexpr std::uint8_t kEngineRuns = 6;
// Polls a read or a clear keeps the carrier busy, and polls its finished flag is told.
constexpr unsigned kJobPolls = 2;
// step_job sets the counter to 3 inside a poll, and answer decrements it after each readings
// reply, so the finished flag shows in exactly three replies.
constexpr unsigned kFinishedPolls = 3;

// The first connecting poll only sets kMainConnecting; each later poll that finds no matching car
// counts one init error, so the fourth miss, on the fifth poll, fails the connect.
constexpr std::uint8_t kInitErrorsToGiveUp = 4;
constexpr std::uint8_t kLastProtocol = 7;
// Upper bound that control accepts for the connect delay.
constexpr unsigned kMaxDelayMs = 60000;
// PIDs 1..0x60 form twelve groups of eight; polled finds the allow bits of groups 0..7 in settings
// bytes 0..7 and those of groups 8..11 in bytes 19..22.
constexpr unsigned kMaxPid = 0x60;

// Settings block.
constexpr std::size_t kProtocolAt = 8;
// Settings byte 9; its bit 0 enables auto-connect to the protocol stored in byte 8.
constexpr std::size_t kConfig1At = 9;
constexpr std::uint8_t kAutoConnect = 0x01;

// A flag of the readings: byte, mask.
struct Flag {
  // Index into the four flag bytes at the start of the readings.
  std::size_t at;
  std::uint8_t mask;
};
constexpr Flag kAllowToUse{0, 0x01};
constexpr Flag kSystemConnected{0, 0x20};
constexpr Flag kReadErrorsFinished{1, 0x10};
constexpr Flag kRequestClear{1, 0x20};
constexpr Flag kRequestReadCodes{1, 0x40};
constexpr Flag kRequestReadPending{1, 0x80};
constexpr Flag kRequestReadFreeze{2, 0x01};
constexpr Flag kTroubleCodes{2, 0x02};
constexpr Flag kCheckEngine{2, 0x04};
constexpr Flag kFreezeFrame{2, 0x08};
constexpr Flag kInitInProgress{2, 0x10};
constexpr Flag kConnectionResumed{2, 0x20};
constexpr Flag kClearErrorsFinished{3, 0x01};
// Broken and resumed are never set by flags(); they reach a reply only through once_bits_.
constexpr Flag kConnectionBroken{3, 0x40};
constexpr Flag kDelayConnect{3, 0x80};

// Helper bits of the readings.
constexpr std::uint8_t kSimActive = 0x01;
// Both helper bits are set and cleared by actions and sent as readings byte 61.
constexpr std::uint8_t kTestPidsActive = 0x02;

// Sent as readings byte 55.
constexpr std::uint8_t kObdVersion = 3;

// The engine of its own: idle, then a gentle drive up and back once in this many polls.
constexpr std::uint64_t kCyclePolls = 60;

// Rounds to nearest and clamps, so -3.2 gives 0 and 300 gives 255.
std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }
// Same as byte_of, clamped to 0..65535.
unsigned word_of(double v) { return static_cast<unsigned>(std::clamp(std::lround(v), 0L, 65535L)); }
// Scales a percentage onto 0..255: 50 gives 127.5, which lround rounds away from zero to 128.
std::uint8_t percent(double v) { return byte_of(v * 255.0 / 100.0); }

// Accepts hex digits of either case and returns empty for any other character.
std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Two uppercase hex digits per byte, so {0x27, 0xB0} becomes "27B0".
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char buf[3];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

}  // namespace

// ---- codes ----

std::optional<std::uint16_t> parse_code(std::string_view text) {
  // The letter's index in "PCBU" fills bits 14..15, the first digit bits 12..13 and the other
  // three digits one nibble each. "P0301" gives 0x0301; "C1234" gives 0x4000 | 0x1234 = 0x5234.
  static constexpr std::string_view kLetters = "PCBU";
  if (text.size() != 5) return std::nullopt;
  // A lowercase first letter is folded to uppercase; the hex digits are matched case-insensitively
  // by hex_digit.
  const char letter = static_cast<char>(text[0] >= 'a' ? text[0] - 'a' + 'A' : text[0]);
  const std::size_t l = kLetters.find(letter);
  if (l == std::string_view::npos) return std::nullopt;
  unsigned code = static_cast<unsigned>(l) << 14;
  for (std::size_t i = 1; i < 5; ++i) {
    auto d = hex_digit(text[i]);
    // The first digit must be 0..3, since only two bits are left for it under the letter.
    if (!d || (i == 1 && *d > 3)) return std::nullopt;
    code |= *d << (4 * (4 - i));
  }
  return static_cast<std::uint16_t>(code);
}

// Bytes 0..7 are the allow bitmaps that polled reads for PIDs 1..0x40; bytes 19..22 stay zero, so
// PIDs 0x41..0x60 are not polled until the settings are written. Byte 8 stays zero and bit 0 of
// byte 9 is clear, so auto-connect is off and there is no stored protocol.
Bytes default_settings() {
  Bytes s(kSettingsSize, 0);
  // One byte per group of eight PIDs, the group's first PID at bit 7.
  constexpr std::uint8_t kAllows[] = {0x27, 0xB0, 0x19, 0x80, 0x80, 0x00, 0x11, 0x00};
  std::copy(std::begin(kAllows), std::end(kAllows), s.begin());
  s[kConfig1At] = 0x08;  // adaptation watches the long term trims
  s[10] = 2;             // adaptation by RPM
  s[12] = 4;             // short term trim range
  s[15] = 4;             // long term trim range
  s[16] = 25;            // largest correction, percent
  put16(s, 17, 1200);    // adaptation above this RPM, when asked to
  return s;
}

// A petrol car with one bank and narrow-band oxygen sensors.
std::vector<std::uint8_t> default_pids() {
  // Every entry lies in 1..0x60, the range polled and pid_bitmap handle.
  return {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E,
          0x0F, 0x11, 0x13, 0x14, 0x15, 0x1C, 0x20, 0x21, 0x33, 0x40};
}

// ---- the line ----

Function::Function(Engine engine, std::uint64_t seed) : engine_source_(engine), rng_(seed) {
  // Fills engine_ before the first poll so the readings have an engine state from the start.
  if (engine_source_ == Engine::Own) sample_engine();
}

void Function::follow(const EngineNow& engine) {
  // Used when the engine comes from outside; only a stop-to-start edge arms auto-connect, which
  // poll then checks once.
  if (engine.running && !engine_.running) auto_pending_ = true;
  engine_ = engine;
}

// If length_reply yields nothing, the frame is left empty rather than failing.
Reply Function::reply(const Carrier& c, std::uint8_t command, const Bytes& data, std::string kind) const {
  return Reply{std::move(kind), length_reply(*c.protocol, command, data).value_or(Bytes{}), 0, 0};
}

// Error frames carry the command and the reason code, and their kind gets an "error:" prefix.
Reply Function::refuse(const Carrier& c, std::uint8_t command, Refusal why, const std::string& kind) const {
  const std::uint8_t info[] = {command, static_cast<std::uint8_t>(why)};
  return Reply{"error:" + kind, error_frame(*c.protocol, info), 0, 0};
}

Reply Function::answer(const Request& request, const Carrier& carrier, Clock::time_point now) {
  const std::uint8_t cmd = request.command;
  const Bytes& d = request.data;
  const std::string kind = "cmd:" + std::to_string(cmd);
  const bool known = cmd == kDoAction || cmd == kGetReadings || cmd == kGetErrors || cmd == kReadConfig ||
                     cmd == kWriteConfig || (cmd == kGetExtdReadings && carrier.extension) ||
                     (cmd == kGetDebugState && carrier.debug);
  if (!known) return refuse(carrier, cmd, Refusal::UnknownCommand, kind);
  if (cmd == kDoAction) return do_action(request, carrier, now);
  // Get readings must carry exactly 8 bytes (pc and time) and write config a full settings block;
  // the other non-action commands take no data.
  const std::size_t length = cmd == kGetReadings ? 8 : cmd == kWriteConfig ? kSettingsSize : 0;
  if (d.size() != length) return refuse(carrier, cmd, Refusal::BadLength, kind);

  // Carriers without the extension see only the first kSettingsShort bytes of the settings.
  const std::size_t settings_shown = carrier.extension ? kSettingsSize : kSettingsShort;
  switch (cmd) {
    case kGetReadings: {
      // pc_ and time_ are kept only so that status can print them.
      pc_ = get32(d, 0);
      time_ = get32(d, 4);
      // Polling first makes the reply show the state after this step.
      poll(now);
      Reply r = reply(carrier, cmd, readings(carrier), kind);
      // Each of these is told once.
      std::fill(std::begin(once_bits_), std::end(once_bits_), 0);
      if (read_finished_polls_ > 0) --read_finished_polls_;
      if (clear_finished_polls_ > 0) --clear_finished_polls_;
      return r;
    }
    case kGetErrors:
      return reply(carrier, cmd, errors(), kind);
    case kWriteConfig:
      // The new block is stored whole with no check on its values, and the reply echoes it back
      // like a read.
      settings_ = d;
      ++writes_;
      [[fallthrough]];
    case kReadConfig:
      return reply(carrier, cmd,
                   Bytes(settings_.begin(), settings_.begin() + static_cast<std::ptrdiff_t>(settings_shown)), kind);
    case kGetExtdReadings:
      return reply(carrier, cmd, extended(carrier), kind);
    case kGetDebugState:
      return reply(carrier, cmd, debug(), kind);
  }
  return refuse(carrier, cmd, Refusal::UnknownCommand, kind);
}

Reply Function::do_action(const Request& request, const Carrier& carrier, Clock::time_point now) {
  const Bytes& d = request.data;
  // An empty action is refused with the plain kind, since there is no action number to add.
  if (d.empty()) return refuse(carrier, kDoAction, Refusal::BadLength, "cmd:176");
  const std::uint8_t a = d[0];
  const std::string kind = "cmd:176:" + std::to_string(a);
  if (a == 0 || a > kLastAction) return refuse(carrier, kDoAction, Refusal::BadValue, kind);
  // Connect carries a protocol byte after the action; every other action is exactly one byte.
  if (d.size() != (a == kConnect ? 2u : 1u)) return refuse(carrier, kDoAction, Refusal::BadLength, kind);
  auto answer = [&](bool accepted) { return reply(carrier, kDoAction, {a, accepted ? kAccepted : kRefused}, kind); };
  // Reads and clears need a made connection and no job under way; a second request while one runs
  // is refused.
  const bool free = connected() && job_ == Job::None;

  switch (a) {
    case kDetect:
      // Detect, like connect, starts only from Idle, Disconnected or Failed.
      if (!may_connect()) return answer(false);
      phase_ = Phase::Detecting;
      main_ = kMainDetecting;
      detect_ = kDetectWait;
      init_errors_ = 0;
      step_ = 0;
      return answer(true);
    case kCancelDetect:
      // Always accepted, but it changes state only while a detect is running.
      if (phase_ == Phase::Detecting) {
        phase_ = Phase::Idle;
        main_ = kMainIdle;
        detect_ = kDetectCancelled;
      }
      return answer(true);
    case kConnect:
      // Protocols outside 1..7 are refused without touching the state.
      if (!may_connect() || d[1] == 0 || d[1] > kLastProtocol) return answer(false);
      start_connect(d[1], now);
      return answer(true);
    case kDisconnect:
      // In any other phase the disconnect is accepted and does nothing.
      if (phase_ == Phase::Connected || phase_ == Phase::Connecting || phase_ == Phase::DelayConnect) {
        phase_ = Phase::Disconnecting;
        main_ = kDisconnectSteps[0];
        connecting_ = 0;
        step_ = 0;
      }
      return answer(true);
    case kClearErrors:
      if (!free) return answer(false);
      job_ = Job::Clear;
      job_step_ = 0;
      state_clear_ = kBusy;
      return answer(true);
    case kReadCodes:
    case kReadPending:
    case kReadFreeze:
    case kReadAll:
      if (!free) return answer(false);
      job_ = Job::Read;
      job_step_ = 0;
      // Read-all sets all three wanted flags; each single read sets one of them.
      read_codes_ = a == kReadCodes || a == kReadAll;
      read_pending_codes_ = a == kReadPending || a == kReadAll;
      read_freeze_frame_ = a == kReadFreeze || a == kReadAll;
      // Only the wanted parts become busy; the others keep the state of an earlier read.
      if (read_codes_) state_codes_ = kBusy;
      if (read_pending_codes_) state_pending_ = kBusy;
      if (read_freeze_frame_) state_freeze_ = kBusy;
      return answer(true);
    case kSimEnable:
      helper1_ |= kSimActive;
      break;
    case kSimDisable:
      helper1_ &= static_cast<std::uint8_t>(~kSimActive);
      break;
    case kTestPidsOff:
      helper1_ &= static_cast<std::uint8_t>(~kTestPidsActive);
      break;
    case kTestPidsOn:
      helper1_ |= kTestPidsActive;
      break;
    // Covers action 14 only; it changes nothing and is answered like the helper actions.
    default:  // the automatic-clearing codes and counters: none are kept
      break;
  }
  // The helper actions and action 14 are answered with just the action number, with no accepted
  // byte.
  return reply(carrier, kDoAction, {a}, kind);
}

// ---- time ----

bool Function::may_connect() const {
  // A connect or detect may start only when no connection, attempt or disconnect is under way.
  return phase_ == Phase::Idle || phase_ == Phase::Disconnected || phase_ == Phase::Failed;
}

// The delay runs in real time from now; delay_left_ms_ starts at the full delay and
// step_connection counts it down.
void Function::start_connect(std::uint8_t protocol, Clock::time_point now) {
  phase_ = Phase::DelayConnect;
  main_ = kMainDelayConnect;
  target_protocol_ = protocol;
  connecting_ = 0;
  init_errors_ = 0;
  step_ = 0;
  connect_at_ = now + std::chrono::milliseconds(delay_ms_);
  delay_left_ms_ = delay_ms_;
}

// broken_ is kept so the next successful connect raises the resumed flag; the broken bit goes out
// once through once_bits_.
void Function::lose_connection() {
  phase_ = Phase::Disconnected;
  main_ = kMainDisconnected;
  connecting_ = 0;
  broken_ = true;
  once_bits_[kConnectionBroken.at] |= kConnectionBroken.mask;
}

// The engine is stepped before the connection and the job, so a job ends on this poll's connection
// state; if the car was switched off, a read ends as failed in the same poll that loses the
// connection.
void Function::poll(Clock::time_point now) {
  ++polls_;
  step_engine();
  step_connection(now);
  step_job();
  // Auto-connect looks once the engine has started, not again until it starts anew.
  if (auto_pending_ && engine_runs()) {
    auto_pending_ = false;
    const std::uint8_t stored = settings_[kProtocolAt];
    // Needs the auto-connect bit, a phase that allows connecting, and a stored protocol 1..7.
    if ((settings_[kConfig1At] & kAutoConnect) && may_connect() && stored >= 1 && stored <= kLastProtocol) {
      start_connect(stored, now);
    }
  }
}

void Function::sample_engine() {
  // With the switch off the engine stands still and every other engine value is reset.
  if (!engine_switch_) {
    engine_ = EngineNow{false};
    return;
  }
  // Drives a triangle over 60 running polls: level rises from 0 to 0.4 at poll 30 and falls back.
  // At running_polls_ 15, phase is 0.25 and level 0.2, so rpm is 1200 plus 15 times rng_.unit().
  const double phase = static_cast<double>(running_polls_ % kCyclePolls) / kCyclePolls;
  const double level = 0.4 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
  engine_.running = true;
  engine_.rpm = 800 + 2000 * level + 15 * rng_.unit();
  engine_.map_bar = 0.32 + 0.45 * level + 0.01 * rng_.unit();
  engine_.load = 20 + 45 * level + rng_.unit();
  engine_.speed = 110 * level;
  engine_.throttle = 12 + 40 * level;
}

// running_polls_ counts running polls in a row and restarts at zero when the engine stops; coolant
// warms 0.8 per poll up to 90 and cools 0.1 per poll down to 20.
void Function::step_engine() {
  if (engine_source_ == Engine::Own) sample_engine();
  if (engine_.running) {
    ++running_polls_;
    coolant_ = std::min(coolant_ + 0.8, 90.0);
  } else {
    running_polls_ = 0;
    coolant_ = std::max(coolant_ - 0.1, 20.0);
  }
  // Advances the angle behind the sensor swing by 1.3 plus a random share every poll, running or
  // not.
  lambda_phase_ += 1.3 + 0.2 * rng_.unit();
}

void Function::step_connection(Clock::time_point now) {
  switch (phase_) {
    case Phase::Detecting:
      // Poll 1 shows detect state 2; polls 2..6 show states 3..7 while trying protocols 1..5; poll
      // 7 gives the result and returns to Idle, reporting the car's protocol only if the car is
      // on.
      ++step_;
      if (step_ == 1) {
        detect_ = kDetectWait;
      } else if (step_ <= 1 + kProtocolsTried) {
        detect_ = static_cast<std::uint8_t>(step_ + 1);
        actual_protocol_ = static_cast<std::uint8_t>(step_ - 1);  // the one it tries
      } else {
        detect_ = car_on_ ? kDetected : kNotDetected;
        actual_protocol_ = car_on_ ? car_protocol_ : 0;
        phase_ = Phase::Idle;
        main_ = kMainIdle;
      }
      break;
    case Phase::DelayConnect:
      // Waits on the clock rather than on polls; the time left is rounded up to whole
      // milliseconds.
      if (now < connect_at_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(connect_at_ - now).count();
        delay_left_ms_ = static_cast<unsigned>(left);
        break;
      }
      delay_left_ms_ = 0;
      phase_ = Phase::Connecting;
      main_ = kMainConnectingWait;
      connecting_ = kMainConnectingWait;
      step_ = 0;
      break;
    case Phase::Connecting:
      ++step_;
      // The first connecting poll only shows kMainConnecting; success can come from the second
      // poll on, and only if the car is on and speaks the target protocol.
      if (step_ == 1) {
        main_ = kMainConnecting;
        connecting_ = kMainConnecting;
      } else if (car_on_ && car_protocol_ == target_protocol_) {
        phase_ = Phase::Connected;
        main_ = kMainConnected;
        connecting_ = 0;
        actual_protocol_ = target_protocol_;
        pids_known_ = true;
        // Resumed is raised only when this connect follows a lost connection.
        if (broken_) once_bits_[kConnectionResumed.at] |= kConnectionResumed.mask;
        broken_ = false;
      } else if (++init_errors_ >= kInitErrorsToGiveUp) {
        phase_ = Phase::Failed;
        main_ = kMainUnableToConnect;
        connecting_ = 0;
      }
      break;
    case Phase::Connected:
      // Switching the car off or changing its protocol drops the connection on the next poll.
      if (!car_on_ || car_protocol_ != actual_protocol_) lose_connection();
      break;
    case Phase::Disconnecting:
      ++step_;
      // main_ is already 6 when the disconnect starts; polls 1..4 give 6, 10, 14 and 15, and the
      // min keeps the index on the last step.
      main_ = kDisconnectSteps[std::min<std::size_t>(step_, std::size(kDisconnectSteps)) - 1];
      if (main_ == kMainDisconnected) {
        phase_ = Phase::Disconnected;
        broken_ = false;
      }
      break;
    case Phase::Idle:
    case Phase::Disconnected:
    case Phase::Failed:
      break;
  }
}

void Function::step_job() {
  // A job starts with job_step_ 0 and completes on the third poll after it was accepted.
  if (job_ == Job::None || ++job_step_ <= kJobPolls) return;
  const bool answers = connected();
  if (job_ == Job::Read) {
    auto finish = [&](bool wanted, bool fails, std::uint8_t& state, bool found) {
      // Parts that were not wanted keep their state; a wanted part fails if the car does not
      // answer or a failure is forced.
      if (wanted) state = !answers || fails ? kFailed : found ? kFound : kNothingFound;
    };
    if (answers) {
      // The read copies are updated only from an answering car and an unforced part; found is
      // judged from the car's own lists, so a failed part keeps its old copy.
      if (read_codes_ && !fail_codes_) read_stored_ = stored_;
      if (read_pending_codes_ && !fail_pending_) read_pending_ = pending_;
      if (read_freeze_frame_ && !fail_freeze_) read_freeze_ = car_freeze_;
    }
    finish(read_codes_, fail_codes_, state_codes_, !stored_.empty());
    finish(read_pending_codes_, fail_pending_, state_pending_, !pending_.empty());
    finish(read_freeze_frame_, fail_freeze_, state_freeze_, !car_freeze_.empty());
    read_finished_polls_ = kFinishedPolls;
  } else {
    if (!answers || fail_clear_) {
      state_clear_ = kFailed;
    } else if (engine_runs()) {
      // The car's controller clears only with the ignition on and the engine stopped.
      state_clear_ = kEngineRuns;
    } else {
      // Removes the car's codes and freeze frame as well as the copies that errors() reports.
      state_clear_ = kCleared;
      stored_.clear();
      pending_.clear();
      car_freeze_.clear();
      read_stored_.clear();
      read_pending_.clear();
      read_freeze_.clear();
    }
    clear_finished_polls_ = kFinishedPolls;
  }
  job_ = Job::None;
}

// ---- blocks ----

bool Function::supported(unsigned pid) const {
  // Linear search over the car's PID list.
  return std::find(car_pids_.begin(), car_pids_.end(), pid) != car_pids_.end();
}

bool Function::polled(unsigned pid) const {
  // A value is sent only when connected, the car supports the PID and its allow bit is set. PID
  // 0x0C is in group 1 and tests bit 0x10 of settings byte 1; PID 0x41 is in group 8 and tests bit
  // 0x80 of byte 19.
  if (!connected() || !supported(pid) || pid == 0 || pid > kMaxPid) return false;
  const std::size_t group = (pid - 1) / 8;
  const std::size_t at = group < 8 ? group : 19 + (group - 8);
  return settings_[at] & (0x80 >> ((pid - 1) % 8));
}

// Groups of eight PIDs, the first PID of a group at bit 7.
Bytes Function::pid_bitmap(unsigned first_group, unsigned groups) const {
  // Stays all zero until a connect has succeeded once, since pids_known_ is set only there.
  Bytes out(groups, 0);
  if (!pids_known_) return out;
  for (std::uint8_t pid : car_pids_) {
    const unsigned group = (pid - 1u) / 8;
    if (group >= first_group && group < first_group + groups) {
      out[group - first_group] |= static_cast<std::uint8_t>(0x80 >> ((pid - 1u) % 8));
    }
  }
  return out;
}

std::uint8_t Function::load_raw() const { return percent(engine_.load); }
// OBD sends engine speed in quarter revolutions per minute, so 800 rpm becomes 3200.
unsigned Function::rpm_raw() const { return word_of(engine_.rpm * 4); }
// Bar times 100 gives kPa, the unit of the manifold pressure PID.
std::uint8_t Function::map_raw() const { return byte_of(engine_.map_bar * 100); }

// Built fresh on every call from the current state, with the one-shot bits ORed in last.
std::array<std::uint8_t, 4> Function::flags() const {
  std::array<std::uint8_t, 4> f{};
  auto set = [&f](Flag flag, bool on) {
    if (on) f[flag.at] |= flag.mask;
  };
  set(kAllowToUse, true);
  set(kSystemConnected, connected());
  set(kReadErrorsFinished, read_finished_polls_ > 0);
  set(kRequestClear, job_ == Job::Clear);
  set(kRequestReadCodes, job_ == Job::Read && read_codes_);
  set(kRequestReadPending, job_ == Job::Read && read_pending_codes_);
  set(kRequestReadFreeze, job_ == Job::Read && read_freeze_frame_);
  set(kTroubleCodes, connected() && (!stored_.empty() || !pending_.empty()));
  set(kCheckEngine, connected() && !stored_.empty());
  set(kFreezeFrame, connected() && !car_freeze_.empty());
  set(kInitInProgress, phase_ == Phase::Connecting);
  set(kClearErrorsFinished, clear_finished_polls_ > 0);
  set(kDelayConnect, phase_ == Phase::DelayConnect);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] |= once_bits_[i];
  return f;
}

// Bytes 0..3 are flags, 4..13 states and protocol, 15..22 the supported PID bitmap, 24..54 the PID
// values, 55..61 version, delay, init errors and helper bits; bytes 62 and up are the extension
// part.
Bytes Function::readings(const Carrier& carrier) const {
  Bytes b(kReadingsSize, 0);
  const auto f = flags();
  std::copy(f.begin(), f.end(), b.begin());
  b[4] = main_;
  b[5] = detect_;
  b[6] = connecting_;
  b[7] = connected() ? 1 : 0;
  b[8] = state_clear_;
  b[9] = state_codes_;
  b[10] = state_pending_;
  b[11] = state_freeze_;
  b[12] = actual_protocol_;
  b[13] = connected() ? 1 : 0;  // controllers that answered
  // Groups 0..7 cover PIDs 1..0x40; byte 14 stays zero.
  const Bytes pids = pid_bitmap(0, 8);
  std::copy(pids.begin(), pids.end(), b.begin() + 15);
  // Counts the car's stored codes, not the ones a read has fetched.
  b[23] = connected() ? static_cast<std::uint8_t>(stored_.size()) : 0;

  const bool running = engine_runs();
  const double swing = std::sin(lambda_phase_);
  // 0x80 stands for zero trim, so an offset of 2 gives 0x82.
  auto trim = [&](int offset) { return static_cast<std::uint8_t>(0x80 + offset); };
  // Short term trim swings by up to 3 around 0x80.
  auto short_trim = [&] { return static_cast<std::uint8_t>(0x80 + std::lround(3 * std::sin(lambda_phase_ * 0.7))); };
  auto put = [&](unsigned pid, std::size_t at, std::uint8_t value) {
    // Unpolled PIDs leave their bytes at zero.
    if (polled(pid)) b[at] = value;
  };
  auto put_word = [&](unsigned pid, std::size_t at, unsigned value) {
    if (polled(pid)) put16(b, at, value);
  };
  // Narrow-band sensors swing between lean and rich while the loop is closed.
  const double lambda1 = running ? 0.5 + 0.4 * swing : 0.45;
  const double lambda2 = running ? 0.68 + 0.03 * swing : 0.45;
  if (running) {
    put(0x06, 24, short_trim());
    put(0x07, 25, trim(2));
    put(0x08, 26, short_trim());
    put(0x09, 27, trim(-1));
  }
  put_word(0x0C, 28, rpm_raw());
  put(0x0D, 30, byte_of(engine_.speed));
  put(0x04, 31, load_raw());
  put(0x05, 32, coolant_raw());
  put(0x0B, 33, map_raw());
  // Advance in degrees is 8 plus one per 200 rpm above 800, encoded as (degrees + 64) * 2; 800 rpm
  // gives 144.
  put(0x0E, 34, byte_of((8 + (engine_.rpm - 800) / 200 + 64) * 2));
  // The encoding adds 40 to the temperature; with the coolant at 90 this gives 25 + 10.2 + 40 =
  // 75.2, sent as 75.
  put(0x0F, 35, byte_of(25 + (coolant_ - 22) * 0.15 + 40));
  put_word(0x10, 36, word_of(engine_.rpm * engine_.map_bar * 0.25));
  put(0x11, 38, percent(engine_.throttle));
  put(0x03, 39, running ? 2 : 0);  // closed loop; one bank
  // 0.005 V per bit, so 0.45 V becomes 90.
  put(0x14, 41, byte_of(lambda1 / 0.005));
  put(0x15, 42, byte_of(lambda2 / 0.005));
  // PID 0x18 mirrors sensor 1, sending 1.0 minus its voltage.
  put(0x18, 43, byte_of((1.0 - lambda1) / 0.005));
  put(0x19, 44, byte_of(lambda2 / 0.005));
  // Wide-band sensors: lambda 1 and no pump current.
  put_word(0x34, 45, word_of((1.0 + 0.02 * swing) / 0.0000305));
  put_word(0x34, 47, 128 * 256);
  put_word(0x38, 49, word_of((1.0 - 0.02 * swing) / 0.0000305));
  put_word(0x38, 51, 128 * 256);
  // Distance with the warning lamp on is 27 whenever codes are stored.
  put_word(0x21, 53, stored_.empty() ? 0 : 27);
  b[55] = kObdVersion;
  // The delay left goes out in 2 ms units, so 1500 ms is sent as 750.
  put16(b, 56, phase_ == Phase::DelayConnect ? delay_left_ms_ / 2 : 0);
  b[58] = init_errors_;
  b[61] = helper1_;
  // Carriers without the extension get only the short block, without bytes 62 and up.
  if (!carrier.extension) {
    b.resize(kReadingsShort);
    return b;
  }
  // Groups 8..11, PIDs 0x41..0x60, at bytes 62..65.
  const Bytes more = pid_bitmap(8, 4);
  std::copy(more.begin(), more.end(), b.begin() + 62);
  // 3 kPa per bit: 300 kPa gives 100.
  put(0x0A, 66, byte_of(3.0 * 100 / 3));           // 3 bar
  // 0.079 kPa per bit: 300 / 0.079 is 3797.47, which rounds to 3797.
  put_word(0x22, 67, word_of(3.0 * 100 / 0.079));  // 3 bar over the manifold
  put_word(0x23, 69, 500);                         // 50 bar
  put(0x33, 71, 101);                              // 1.01 bar
  return b;
}

// Built like readings, only for polled PIDs; the length sent depends on the carrier: full with
// ace_tables, otherwise mid-length with debug, otherwise short.
Bytes Function::extended(const Carrier& carrier) const {
  Bytes b(kExtdSize, 0);
  auto put = [&](unsigned pid, std::size_t at, std::uint8_t value) {
    if (polled(pid)) b[at] = value;
  };
  auto put_word = [&](unsigned pid, std::size_t at, unsigned value) {
    if (polled(pid)) put16(b, at, value);
  };
  // Run time is running_polls_, reset whenever the engine stops.
  put_word(0x1F, 0, word_of(static_cast<double>(running_polls_)));  // a poll is a second
  put_word(0x24, 2, word_of(1.0 / 0.0000305));
  put_word(0x24, 4, 3686);  // 0.45 V
  put_word(0x28, 6, word_of(1.0 / 0.0000305));
  put_word(0x28, 8, 3686);
  put(0x2D, 11, 0x80);
  put(0x2E, 12, percent(30));
  put(0x2F, 13, byte_of(62 * 256 / 100.0));
  put(0x30, 14, 12);
  put_word(0x31, 15, 1350);
  put_word(0x32, 17, 0x0010);
  // PIDs 0x3C..0x3F get (490 - 20i) * 10, which is 4900 down to 4300, or 450 C down to 390 C after
  // the encoding's 40 offset.
  for (unsigned i = 0; i < 4; ++i) put_word(0x3C + i, 19 + 2 * i, word_of((450.0 - 20 * i + 40) * 10));
  // Module voltage in millivolts: 14.1 V running, 12.4 V stopped.
  put_word(0x42, 27, engine_runs() ? 14100 : 12400);
  put_word(0x43, 29, word_of(engine_.load * 255 / 100));
  put_word(0x44, 31, 32768);
  put(0x45, 33, percent(engine_.throttle * 0.8));
  put(0x46, 34, 60);  // 20 C
  for (unsigned i = 0; i < 5; ++i) put(0x47 + i, 35 + i, percent(engine_.throttle));
  put(0x4C, 40, percent(engine_.throttle));
  put_word(0x4D, 41, stored_.empty() ? 0 : 35);
  put_word(0x4E, 43, 4200);
  // Written whether or not any PID is polled.
  b[46] = connected() ? 1 : 0;  // automatic clearing idle
  b.resize(carrier.ace_tables ? kExtdSize : carrier.debug ? kExtdOnBoard : kExtdShort);
  return b;
}

// Reports only what the last successful reads fetched: stored codes from byte 0 and pending codes
// from byte 14, two bytes each and at most kCodeSlots of each, and the freeze frame from byte 28.
Bytes Function::errors() const {
  Bytes b(kErrorsSize, 0);
  for (std::size_t i = 0; i < read_stored_.size() && i < kCodeSlots; ++i) put16(b, 2 * i, read_stored_[i]);
  for (std::size_t i = 0; i < read_pending_.size() && i < kCodeSlots; ++i) put16(b, 14 + 2 * i, read_pending_[i]);
  // read_freeze_ is either empty or the 14 bytes freeze_now produced.
  std::copy(read_freeze_.begin(), read_freeze_.end(), b.begin() + 28);
  return b;
}

// The car's values as it stores them with its first code: the supported PIDs only.
Bytes Function::freeze_now() const {
  // Byte 3 stays zero; unsupported PIDs leave their bytes zero.
  Bytes f(14, 0);
  if (stored_.empty()) return Bytes{};
  put16(f, 0, stored_.front());
  auto put = [&](unsigned pid, std::size_t at, std::uint8_t value) {
    if (supported(pid)) f[at] = value;
  };
  put(0x03, 2, engine_runs() ? 2 : 0);
  put(0x04, 4, load_raw());
  put(0x05, 5, coolant_raw());
  put(0x06, 6, 0x83);
  put(0x07, 7, 0x82);
  put(0x08, 8, 0x7E);
  put(0x09, 9, 0x7F);
  put(0x0B, 10, map_raw());
  // Engine speed takes two bytes, so it is checked here rather than through put.
  if (supported(0x0C)) put16(f, 11, rpm_raw());
  put(0x0D, 13, byte_of(engine_.speed));
  return f;
}

// The controller addresses sit in bytes 0..3 and the counters in bytes 6..17.
Bytes Function::debug() const {
  Bytes b(kDebugSize, 0);
  put16(b, 0, 0x07E8);  // the car's controller answers here
  put16(b, 2, 0x07DF);  // and is asked there
  b[4] = actual_protocol_;
  b[5] = main_;
  put32(b, 6, static_cast<std::uint32_t>(polls_));
  // Both counts come from polls_ times 4; the second is zero while disconnected. All are cut to 32
  // bits.
  put32(b, 10, static_cast<std::uint32_t>(polls_ * 4));
  put32(b, 14, static_cast<std::uint32_t>(connected() ? polls_ * 4 : 0));
  b[18] = init_errors_;
  return b;
}

// ---- control ----

std::string Function::status() const {
  // The allows shown are settings bytes 0..7 and then 19..22, the twelve bitmap bytes polled
  // reads.
  return "status main=" + std::to_string(main_) + " detect=" + std::to_string(detect_) +
         " protocol=" + std::to_string(actual_protocol_) + " car=" + (car_on_ ? "on" : "off") +
         " allows=" + hex(std::span(settings_.data(), 8)) + hex(std::span(settings_.data() + 19, 4)) +
         " codes=" + std::to_string(stored_.size()) + " pending=" + std::to_string(pending_.size()) +
         " pc=" + hex32(pc_) + " time=" + hex32(time_) + " writes=" + std::to_string(writes_) +
         " engine=" + (engine_.running ? "on" : "off");
}

// The first word picks the setting; the reply is "ok", a status line, or a line starting "error:"
// that leaves the state unchanged.
std::string Function::control(std::string_view args) {
  const std::vector<std::string_view> w = split_words(args);
  const std::string_view what = w.empty() ? std::string_view{} : w[0];
  // Needs exactly one argument, on or off.
  auto on_off = [&]() -> std::optional<bool> {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return std::nullopt;
    return w[1] == "on";
  };
  if (what == "status") {
    if (w.size() != 1) return "error: obd status takes no arguments";
    return status();
  }
  if (what == "car") {
    auto on = on_off();
    if (!on) return "error: obd car on|off";
    // Switching the car on arms auto-connect; the engine check in poll still decides it.
    if (*on && !car_on_) auto_pending_ = true;
    car_on_ = *on;
    return "ok";
  }
  if (what == "engine") {
    // Only the own engine model has a switch; a followed engine comes through follow.
    if (engine_source_ != Engine::Own) return "error: obd engine: this carrier follows its own engine";
    auto on = on_off();
    if (!on) return "error: obd engine on|off";
    if (*on && !engine_switch_) auto_pending_ = true;
    engine_switch_ = *on;
    // Samples at once, so the engine state matches the switch before the next poll.
    sample_engine();
    return "ok";
  }
  if (what == "protocol") {
    // parse_unsigned is bounded by 7; zero is refused here.
    auto n = w.size() == 2 ? parse_unsigned(w[1], kLastProtocol) : std::nullopt;
    if (!n || *n == 0) return "error: obd protocol N (1..7)";
    car_protocol_ = static_cast<std::uint8_t>(*n);
    return "ok";
  }
  if (what == "delay") {
    auto ms = w.size() == 2 ? parse_unsigned(w[1], kMaxDelayMs) : std::nullopt;
    if (!ms) return "error: obd delay MS (0..60000)";
    delay_ms_ = *ms;
    return "ok";
  }
  if (what == "pids") {
    if (w.size() == 2 && w[1] == "default") {
      car_pids_ = default_pids();
      return "ok";
    }
    std::vector<std::uint8_t> pids;
    bool ok = w.size() == 2;
    // Each item must be a hex byte in 1..0x60; duplicates are dropped, keeping first order, and
    // one bad item rejects the whole list.
    for (std::string_view item : ok ? split_list(w[1]) : std::vector<std::string_view>{}) {
      auto pid = parse_hex_byte(item);
      ok = ok && pid && *pid >= 1 && *pid <= kMaxPid;
      if (ok && std::find(pids.begin(), pids.end(), *pid) == pids.end()) pids.push_back(*pid);
    }
    if (!ok) return "error: obd pids HH,HH,.. (hex, 01..60) | default";
    car_pids_ = pids;
    return "ok";
  }
  if (what == "codes" || what == "pending") {
    std::vector<std::uint16_t> codes;
    bool ok = w.size() == 2;
    // "none" leaves the list empty; code 0 and more than kCodeSlots codes are refused.
    if (ok && w[1] != "none") {
      for (std::string_view item : split_list(w[1])) {
        auto code = parse_code(item);
        ok = ok && code && *code != 0 && codes.size() < kCodeSlots;
        if (ok) codes.push_back(*code);
      }
    }
    if (!ok) return "error: obd " + std::string(what) + " CODE,CODE,.. (up to 7, such as P0301) | none";
    if (what == "pending") {
      pending_ = codes;
    } else {
      stored_ = codes;
      // Setting stored codes retakes the freeze frame from the engine as it is now; an empty list
      // leaves it empty.
      car_freeze_ = freeze_now();
    }
    return "ok";
  }
  if (what == "fail") {
    // The four results are taken as codes, pending, freeze and clear, in the order the choices are
    // listed.
    const auto f = w.size() == 2 ? parse_choices(w[1], {"codes", "pending", "freeze", "clear"}) : std::nullopt;
    if (!f) return "error: obd fail codes,pending,freeze,clear | none";
    fail_codes_ = (*f)[0];
    fail_pending_ = (*f)[1];
    fail_freeze_ = (*f)[2];
    fail_clear_ = (*f)[3];
    return "ok";
  }
  if (what == "connect") {
    // With a protocol: as if the program had stored it in an earlier session.
    if (w.size() == 2) {
      // The whole word must be a decimal integer in 1..7.
      int n = 0;
      auto [end, ec] = std::from_chars(w[1].data(), w[1].data() + w[1].size(), n);
      if (ec != std::errc{} || end != w[1].data() + w[1].size() || n < 1 || n > kLastProtocol) {
        return "error: obd connect takes a protocol 1.." + std::to_string(kLastProtocol);
      }
      // Checked before storing so that a refused connect leaves byte 8 as it was.
      if (!may_connect()) return "error: obd connect: a connection is made or under way";
      settings_[kProtocolAt] = static_cast<std::uint8_t>(n);
    } else if (w.size() != 1) {
      return "error: obd connect takes at most a protocol";
    }
    const std::uint8_t stored = settings_[kProtocolAt];
    if (!may_connect()) return "error: obd connect: a connection is made or under way";
    if (stored == 0 || stored > kLastProtocol) {
      return "error: obd connect: the settings hold no protocol (byte 8 is " + std::to_string(stored) + ")";
    }
    // Uses the clock directly, since control is given no time point.
    start_connect(stored, Clock::now());
    return "ok";
  }
  // An unknown or missing first word gets the full usage line.
  return "error: obd car on|off | protocol N | delay MS | pids HH,..|default | codes CODES|none | "
         "pending CODES|none | fail PARTS|none | engine on|off | connect [N] | status";
}

}  // namespace sim::obd
