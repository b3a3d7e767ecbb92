// The input/output and lambda-emulator function of the Gas ECU: commands 208 to 215 in its
// frames. Four analog inputs (usually the car's oxygen sensors), two emulated lambda outputs, a
// switched 12 V output, a relay and a pull-up on input 4. The inputs move one step per readings
// poll and all noise comes from a seeded generator, so a run is the same every time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gasecu_engine.h"
#include "persona.h"
#include "wire.h"

namespace sim::vexa {

constexpr std::uint8_t kFirstCommand = 208;
constexpr std::uint8_t kLastCommand = 215;

constexpr std::size_t kReadingsSize = 22;
constexpr std::size_t kConfigSize = 38;
constexpr std::size_t kRectSize = 66;
constexpr std::size_t kInputs = 4;
constexpr std::size_t kLambdas = 2;

// Main, release, revision, as the carrier's test block reports them.
constexpr std::array<std::uint8_t, 3> kVersion = {1, 4, 0};

// What the carrier's release has.
struct Carrier {
  const Protocol* protocol = nullptr;  // its frames
  char release = 'I';
};

// The carrier's engine now.
struct EngineNow {
  double rpm = 0;
  double pcol = 0;  // manifold pressure, bar
  bool on_gas = false;
  double tred = 20;  // reducer, C
  double tgas = 20;  // gas, C
};

// The two data bytes of its error frames: the command, then why (the Gas ECU's codes).
enum class Refusal : std::uint8_t { UnknownCommand = 0x01, BadLength = 0x02, BadValue = 0x04 };

Bytes default_config();
Bytes default_rect();

class Function {
 public:
  explicit Function(std::uint64_t seed);

  static bool owns(std::uint8_t command) { return command >= kFirstCommand && command <= kLastCommand; }

  void follow(const EngineNow& engine) { engine_ = engine; }
  // Logged kinds: cmd:N, cmd:208:A; a refusal is "error:" and the kind.
  Reply answer(const Request& request, const Carrier& carrier);
  // The words after "vexa"; one answer line. Carried: whether the carrier answers its commands.
  std::string control(std::string_view args, bool carried);

 private:
  Reply reply(const Carrier& c, std::uint8_t command, const Bytes& data, std::string kind, bool cut) const;
  Reply refuse(const Carrier& c, std::uint8_t command, Refusal why, const std::string& kind) const;
  Reply do_action(const Request& request, const Carrier& carrier);
  // Why a configuration block cannot be stored, if it cannot.
  std::optional<Refusal> check_config(const Bytes& block, char release) const;

  Bytes readings(const Carrier& carrier);
  double input(std::size_t n) const;
  double output(std::size_t lambda, double in, const Carrier& carrier) const;
  bool out12v() const;
  std::string status(bool carried) const;

  gasecu::Rng rng_;
  EngineNow engine_;
  double phase_ = 0;  // of the lambda sensors' swing

  Bytes config_ = default_config();
  std::array<Bytes, kLambdas> rect_ = {default_rect(), default_rect()};
  bool relay_ = false;
  bool pullup_ = false;
  std::optional<bool> forced_12v_;  // by an action, until the next configuration write
  std::optional<std::array<std::uint8_t, 2>> pwm_;  // duties while running

  // Test hooks: inputs held at a voltage, replies cut short.
  std::array<std::optional<double>, kInputs> held_{};
  bool fail_readings_ = false, fail_config_ = false, fail_rect_ = false, fail_action_ = false;

  // What the PC sent.
  std::uint32_t pc_ = 0;
  std::uint32_t time_ = 0;
  unsigned readings_served_ = 0;
  unsigned config_writes_ = 0;
  unsigned rect_writes_ = 0;
  std::vector<std::uint8_t> actions_;
};

}  // namespace sim::vexa
