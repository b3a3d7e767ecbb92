/*
 * Simulates a function module that answers commands 208 to 215 over a carrier. answer checks the
 * command and its length, then serves readings, the configuration block, two rectangular tables or
 * a one-byte action. The state these commands leave (configuration, tables, relay, pull-up, forced
 * 12 V output and PWM) feeds readings. Readings also draw on the engine values and a seeded jitter
 * for the narrow-band swing. control is the test side: it reports counters and received actions,
 * holds inputs at fixed voltages, dumps the blocks and makes chosen replies come back cut short.
 */
#include "vexa_function.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "gasecu_blocks.h"
#include "text.h"

namespace sim::vexa {

using gasecu::get16;
using gasecu::get32;
using gasecu::put16;

namespace {

// Commands from 212 upward count as rectangular-table commands by value alone and are refused
// before release F.
constexpr std::uint8_t kDoAction = 208;
constexpr std::uint8_t kGetReadings = 209;
constexpr std::uint8_t kReadConfig = 210;
constexpr std::uint8_t kWriteConfig = 211;
constexpr std::uint8_t kReadRect1 = 212;
constexpr std::uint8_t kWriteRect1 = 213;
constexpr std::uint8_t kReadRect2 = 214;
constexpr std::uint8_t kWriteRect2 = 215;

// Actions.
constexpr std::uint8_t kSetRelay = 1;
// Actions come in set/clear pairs; only start PWM takes data, two bytes after the action byte.
constexpr std::uint8_t kClearRelay = 2;
constexpr std::uint8_t kSet12v = 3;
constexpr std::uint8_t kClear12v = 4;
constexpr std::uint8_t kSetPullup = 5;
constexpr std::uint8_t kClearPullup = 6;
constexpr std::uint8_t kStartPwm = 7;
constexpr std::uint8_t kStopPwm = 8;

// Configuration block.
constexpr std::size_t kInputTypeAt = 2;
// One input mode per input from 2, the 12 V rule at 6, and one emulation type per lambda from 8.
// Curve points start at 10 as signed millivolt X then Y. The rule parameter at 34 is compared with
// tred.
constexpr std::size_t kOut12vTypeAt = 6;
constexpr std::size_t kEmulationTypeAt = 8;
constexpr std::size_t kPointsAt = 10;  // three points of X, Y per lambda, 12 bytes each
constexpr std::size_t kOut12vParamAt = 34;

// Input working modes.
constexpr std::uint8_t kDisabled = 1;
constexpr std::uint8_t kLambda1V = 2;
constexpr std::uint8_t kLambda5V = 3;
constexpr std::uint8_t kLambda5To0V = 4;
constexpr std::uint8_t kLambdaHigh = 5;  // 0.8 - 1.6 V
constexpr std::uint8_t kSensor = 6;      // input 3: PPO; input 4: Tgas
constexpr std::uint8_t kTred = 7;        // input 4 only
// The last mode each input's list offers.
constexpr std::array<std::uint8_t, kInputs> kLastMode = {5, 5, 6, 7};

// 12 V output rules.
constexpr std::uint8_t kRuleOff = 1;
// Rule 5 needs release H and rule 6 needs release I.
constexpr std::uint8_t kRuleTred = 5;
constexpr std::uint8_t kRuleFuelPump = 6;

// Emulation types.
constexpr std::uint8_t kLinear = 1;
constexpr std::uint8_t kRectangular = 2;

// Rectangular block.
constexpr std::size_t kPressureAt = 2;
// Bytes 0 and 1 are the low and high outputs in 1/50 V. Pressure limits are hundredths compared
// with pcol, and speed limits are hundreds of rpm. Thresholds follow, one row of 12 per pressure
// row, in 1/50 V.
constexpr std::size_t kPressures = 4;
constexpr std::size_t kSpeedAt = 6;
constexpr std::size_t kSpeeds = 12;
constexpr std::size_t kThresholdAt = 18;

// Helper bits of the readings.
constexpr std::uint8_t kPwmRunning = 0x01;
constexpr std::uint8_t kOut12vForced = 0x02;

// Narrow-band sensors swing between rich and lean about every five polls; each input has its
// own place in the swing.
constexpr double kPhaseStep = 1.3;
constexpr std::array<double, kInputs> kPhaseOffset = {0.0, 2.1, 0.9, 3.0};

// Rounds, then clamps to a byte: 0.9 V times 51 is 45.9, sent as 46, and anything past 5 V reads
// 255.
std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Clamped to the signed 16-bit range and sent as its two's-complement bits, so -0.5 V becomes -500
// and is put as 65036.
unsigned millivolts(double volts) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(std::lround(volts * 1000), -32768L, 32767L)));
}

double volts(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(get16(b, at)) / 1000.0; }

}  // namespace

Bytes default_config() {
  Bytes c(kConfigSize, 0);
  c[kInputTypeAt] = kLambda1V;
  c[kInputTypeAt + 1] = kLambda1V;
  c[kInputTypeAt + 2] = kDisabled;
  c[kInputTypeAt + 3] = kDisabled;
  c[kOut12vTypeAt] = kRuleOff;
  c[7] = 1;  // nothing on the driver's panel
  // Both curves pass the input through: (0, 0), (0.5, 0.5), (1.0, 1.0).
  for (std::size_t l = 0; l < kLambdas; ++l) {
    for (std::size_t p = 0; p < 3; ++p) {
      const std::size_t at = kPointsAt + 12 * l + 4 * p;
      put16(c, at, 500 * static_cast<unsigned>(p));
      put16(c, at + 2, 500 * static_cast<unsigned>(p));
    }
  }
  // The tred limit for rule 5; out12v keeps the output off above it.
  c[kOut12vParamAt] = 50;
  return c;
}

Bytes default_rect() {
  Bytes r(kRectSize, 25);  // thresholds of 0.5 V
  r[0] = 5;                // 0.1 V
  r[1] = 40;               // 0.8 V
  constexpr std::uint8_t kPressureLimits[kPressures] = {30, 50, 80, 100};
  std::copy(std::begin(kPressureLimits), std::end(kPressureLimits), r.begin() + kPressureAt);
  // Speed limits 5 to 60 stand for 500 to 6000 rpm; pressure limits stand for 0.30 to 1.00.
  for (std::size_t i = 0; i < kSpeeds; ++i) r[kSpeedAt + i] = static_cast<std::uint8_t>(5 * (i + 1));
  return r;
}

Function::Function(std::uint64_t seed) : rng_(seed) {}

Reply Function::reply(const Carrier& c, std::uint8_t command, const Bytes& data, std::string kind, bool cut) const {
  // Cut short, the frame is still sound: the client judges it by its length alone.
  const std::size_t keep = cut ? (command == kDoAction ? 0 : 1) : data.size();
  // A cut reply keeps no data for an action and one byte for anything else; a failing length_reply
  // leaves the frame empty.
  const Bytes sent(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(keep, data.size())));
  return Reply{std::move(kind), length_reply(*c.protocol, command, sent).value_or(Bytes{}), 0, 0};
}

Reply Function::refuse(const Carrier& c, std::uint8_t command, Refusal why, const std::string& kind) const {
  const std::uint8_t info[] = {command, static_cast<std::uint8_t>(why)};
  return Reply{"error:" + kind, error_frame(*c.protocol, info), 0, 0};
}

std::optional<Refusal> Function::check_config(const Bytes& block, char release) const {
  const std::uint8_t rule = block[kOut12vTypeAt];
  if (rule < kRuleOff || rule > kRuleFuelPump) return Refusal::BadValue;
  // A rule newer than the carrier's release is a bad value, so rule 6 with release H fails;
  // emulation types are not checked here.
  if ((rule == kRuleTred && release < 'H') || (rule == kRuleFuelPump && release < 'I')) return Refusal::BadValue;
  for (std::size_t n = 0; n < kInputs; ++n) {
    const std::uint8_t mode = block[kInputTypeAt + n];
    if (mode < kDisabled || mode > kLastMode[n]) return Refusal::BadValue;
  }
  return std::nullopt;
}

Reply Function::answer(const Request& request, const Carrier& carrier) {
  const std::uint8_t cmd = request.command;
  const Bytes& d = request.data;
  const std::string kind = "cmd:" + std::to_string(cmd);
  const bool rect = cmd >= kReadRect1;
  // Ownership and release come before any length check, so on release E a rectangular command is
  // unknown whatever its data.
  if (!owns(cmd) || (rect && carrier.release < 'F')) return refuse(carrier, cmd, Refusal::UnknownCommand, kind);
  // Actions check their own lengths, since start PWM takes more data than the others.
  if (cmd == kDoAction) return do_action(request, carrier);
  // Reads take no data, a readings poll sends 8 bytes, and writes send a whole block.
  const std::size_t length = cmd == kGetReadings                        ? 8
                             : cmd == kWriteConfig                      ? kConfigSize
                             : cmd == kWriteRect1 || cmd == kWriteRect2 ? kRectSize
                                                                        : 0;
  if (d.size() != length) return refuse(carrier, cmd, Refusal::BadLength, kind);

  switch (cmd) {
    case kGetReadings:
      // The poll carries two 32-bit values, which are kept only for status.
      pc_ = get32(d, 0);
      time_ = get32(d, 4);
      ++readings_served_;
      return reply(carrier, cmd, readings(carrier), kind, fail_readings_);
    case kWriteConfig:
      if (auto why = check_config(d, carrier.release)) return refuse(carrier, cmd, *why, kind);
      config_ = d;
      ++config_writes_;
      // A new configuration drops a forced 12 V state and hands the output back to the rule.
      forced_12v_.reset();
      // Falls through so that a write answers with the block just stored, as a read would.
      [[fallthrough]];
    case kReadConfig:
      return reply(carrier, cmd, config_, kind, fail_config_);
    case kWriteRect1:
    case kWriteRect2:
      rect_[cmd == kWriteRect1 ? 0 : 1] = d;
      ++rect_writes_;
      [[fallthrough]];
    case kReadRect1:
    case kReadRect2:
      // 212 and 213 use table 0; 214 and 215 use table 1.
      return reply(carrier, cmd, rect_[cmd <= kWriteRect1 ? 0 : 1], kind, fail_rect_);
  }
  return refuse(carrier, cmd, Refusal::UnknownCommand, kind);
}

Reply Function::do_action(const Request& request, const Carrier& carrier) {
  const Bytes& d = request.data;
  if (d.empty()) return refuse(carrier, kDoAction, Refusal::BadLength, "cmd:208");
  const std::uint8_t a = d[0];
  const std::string kind = "cmd:208:" + std::to_string(a);
  // What came, refused or not: a client may send an action it should not.
  actions_.push_back(a);
  if (a == 0 || a > kStopPwm) return refuse(carrier, kDoAction, Refusal::BadValue, kind);
  // Start PWM needs exactly 3 bytes and every other action exactly 1.
  if (d.size() != (a == kStartPwm ? 3u : 1u)) return refuse(carrier, kDoAction, Refusal::BadLength, kind);
  switch (a) {
    case kSetRelay:
    case kClearRelay:
      relay_ = a == kSetRelay;
      break;
    case kSet12v:
    case kClear12v:
      forced_12v_ = a == kSet12v;
      break;
    case kSetPullup:
    case kClearPullup:
      pullup_ = a == kSetPullup;
      break;
    case kStartPwm:
      pwm_ = std::array<std::uint8_t, 2>{d[1], d[2]};
      break;
    case kStopPwm:
      pwm_.reset();
      break;
  }
  // The reply echoes only the action byte, even for start PWM.
  return reply(carrier, kDoAction, {a}, kind, fail_action_);
}

// ---- readings ----

double Function::input(std::size_t n) const {
  // A voltage held from control wins over every mode.
  if (held_[n]) return *held_[n];
  // At 300 rpm or less the swing stops at a steady 0.45 V.
  const bool running = engine_.rpm > 300;
  // Narrow-band: rich (0.9 V) and lean (0.1 V) in turn while the loop is closed.
  const double swing = running ? 0.5 + 0.4 * std::sin(phase_ + kPhaseOffset[n]) : 0.45;
  switch (config_[kInputTypeAt + n]) {
    case kLambda1V:
      return swing;
    case kLambda5V:
      return 5 * swing;
    case kLambda5To0V:
      // Inverted, so a swing of 0.9 V gives 0.5 V.
      return 5 - 5 * swing;
    case kLambdaHigh:
      return 0.8 + 0.8 * swing;
    case kSensor:
      // The eccentric shaft opens with the load; the gas sensor reads lower as it warms.
      if (n == 2) return std::clamp(0.6 + 3.0 * engine_.pcol, 0.0, 5.0);
      // A gas temperature of 50 gives 4.0 - 1.5 = 2.5 V, clamped to 0.2..4.8; input 3 in sensor
      // mode gives the same reading.
      return n == 3 ? std::clamp(4.0 - 0.03 * engine_.tgas, 0.2, 4.8) : 0.0;
    case kTred:
      return n == 3 ? std::clamp(4.0 - 0.03 * engine_.tred, 0.2, 4.8) : 0.0;
    default:
      return 0.0;
  }
}

double Function::output(std::size_t lambda, double in, const Carrier& carrier) const {
  const std::uint8_t type = config_[kEmulationTypeAt + lambda];
  if (type == kLinear) {
    const std::size_t at = kPointsAt + 12 * lambda;
    auto x = [&](std::size_t p) { return volts(config_, at + 4 * p); };
    auto y = [&](std::size_t p) { return volts(config_, at + 4 * p + 2); };
    std::size_t i = 0;
    while (i < 3 && x(i) < in) ++i;
    if (i == 0) return y(0);
    if (i == 3) return y(2);
    // x(i - 1) < in <= x(i), so the slope is defined.
    const double a = (y(i) - y(i - 1)) / (x(i) - x(i - 1));
    // With the default pass-through points, an input of 0.7 V stops at the third point and comes
    // out as 0.7 V.
    return a * in + (y(i - 1) - a * x(i - 1));
  }
  if (type == kRectangular && carrier.release >= 'F') {
    const Bytes& r = rect_[lambda];
    std::size_t row = 0, col = 0;
    while (row + 1 < kPressures && r[kPressureAt + row] / 100.0 < engine_.pcol) ++row;
    while (col + 1 < kSpeeds && r[kSpeedAt + col] * 100.0 < engine_.rpm) ++col;
    const double threshold = r[kThresholdAt + kSpeeds * row + col] / 50.0;
    // Above the threshold the high output goes out, else the low one: 0.9 V in with the defaults
    // gives 40/50 = 0.8 V.
    return (in > threshold ? r[1] : r[0]) / 50.0;
  }
  // Any other type, or a rectangular one before release F, passes the input through.
  return in;
}

bool Function::out12v() const {
  // A forced state from an action wins until it is cleared or a configuration is written.
  if (forced_12v_) return *forced_12v_;
  const std::uint8_t rule = config_[kOut12vTypeAt];
  if (rule <= kRuleOff || rule > kRuleFuelPump || !engine_.on_gas) return false;
  // Rules 2 to 6 switch the output on only on gas; rule 5 also needs tred at or below the
  // parameter.
  return rule != kRuleTred || engine_.tred <= config_[kOut12vParamAt];
}

Bytes Function::readings(const Carrier& carrier) {
  // The phase advances once per poll before any input is read, so all inputs see the same step.
  phase_ += kPhaseStep + 0.2 * rng_.unit();
  Bytes b(kReadingsSize, 0);
  std::array<double, kInputs> in{};
  for (std::size_t n = 0; n < kInputs; ++n) {
    in[n] = input(n);
    // Bytes 0 to 3 hold each input in 1/51 V, and bytes 4 to 11 hold the same inputs in
    // millivolts.
    b[n] = byte_of(in[n] * 51);
    put16(b, 4 + 2 * n, millivolts(in[n]));
  }
  for (std::size_t l = 0; l < kLambdas; ++l) {
    // Lambda l is fed from input l, and its output goes into bytes from 12.
    put16(b, 12 + 2 * l, millivolts(output(l, in[l], carrier)));
    b[19 + l] = config_[kEmulationTypeAt + l] > 0 ? 1 : 0;
  }
  b[16] = out12v() ? 1 : 0;
  b[17] = pullup_ ? 1 : 0;
  b[18] = relay_ ? 1 : 0;
  // Byte 21 packs whether PWM runs and whether the 12 V output is forced.
  b[21] = static_cast<std::uint8_t>((pwm_ ? kPwmRunning : 0) | (forced_12v_ ? kOut12vForced : 0));
  return b;
}

// ---- control ----

std::string Function::status(bool carried) const {
  std::string actions;
  // Actions in the order received, comma-separated, or - when none came.
  for (std::uint8_t a : actions_) actions += (actions.empty() ? "" : ",") + std::to_string(a);
  const std::string pwm = pwm_ ? std::to_string((*pwm_)[0]) + "," + std::to_string((*pwm_)[1]) : "off";
  return std::string("status carried=") + (carried ? "yes" : "no") + " pc=" + hex32(pc_) + " time=" + hex32(time_) +
         " readings=" + std::to_string(readings_served_) + " configs=" + std::to_string(config_writes_) +
         " rects=" + std::to_string(rect_writes_) + " actions=" + (actions.empty() ? "-" : actions) +
         " out12v=" + (out12v() ? "1" : "0") + " pwm=" + pwm;
}

std::string Function::control(std::string_view args, bool carried) {
  const std::vector<std::string_view> w = split_words(args);
  const std::string_view what = w.empty() ? std::string_view{} : w[0];
  if (what == "status") {
    if (w.size() != 1) return "error: vexa status takes no arguments";
    return status(carried);
  }
  if (what == "fail") {
    // Each listed reply type is set to come back cut short and each unlisted one is cleared, so
    // none clears all of them.
    const auto f = w.size() == 2 ? parse_choices(w[1], {"readings", "config", "rect", "action"}) : std::nullopt;
    if (!f) return "error: vexa fail readings,config,rect,action | none";
    fail_readings_ = (*f)[0];
    fail_config_ = (*f)[1];
    fail_rect_ = (*f)[2];
    fail_action_ = (*f)[3];
    return "ok";
  }
  if (what == "input") {
    // Inputs are numbered from 1 here and stored from 0; parse_unsigned lets 0 through, and it is
    // refused below.
    auto n = w.size() == 3 ? parse_unsigned(w[1], kInputs) : std::nullopt;
    if (n && *n >= 1 && w[2] == "free") {
      held_[*n - 1].reset();
      return "ok";
    }
    auto v = n && *n >= 1 ? parse_decimal(w[2]) : std::nullopt;
    // A held input from -2 to 6 V stays until freed.
    if (!v || *v < -2.0 || *v > 6.0) return "error: vexa input N (1..4) VOLTS (-2..6) | input N free";
    held_[*n - 1] = *v;
    return "ok";
  }
  if (what == "config") {
    if (w.size() != 1) return "error: vexa config takes no arguments";
    return "config " + to_hex(config_);
  }
  if (what == "rect") {
    if (w.size() != 2 || (w[1] != "1" && w[1] != "2")) return "error: vexa rect 1|2";
    // Table 1 is stored at index 0.
    return "rect " + std::string(w[1]) + " " + to_hex(rect_[w[1] == "1" ? 0 : 1]);
  }
  return "error: vexa status | fail readings,config,rect,action|none | input N VOLTS|free | config | rect 1|2";
}

}  // namespace sim::vexa
