// The OBD function of a carrier (the Gas ECU or the OBD Adapter): commands 176 to 183 in the
// carrier's frames, and the car behind it. The carrier's firmware connects to the car's
// controller, polls the PIDs the PC allows, and reads and clears its trouble codes; here the
// car is simulated and its connection moves one step per readings poll, so a run is the same
// every time (only the delay before connecting runs on the clock).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gasecu_engine.h"
#include "persona.h"
#include "wire.h"

namespace sim::obd {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kFirstCommand = 176;
constexpr std::uint8_t kLastCommand = 183;

constexpr std::size_t kSettingsSize = 34;   // what a settings write always carries
constexpr std::size_t kSettingsShort = 19;  // read back before the extension
constexpr std::size_t kReadingsSize = 72;
constexpr std::size_t kReadingsShort = 62;
constexpr std::size_t kErrorsSize = 42;
constexpr std::size_t kExtdSize = 79;
constexpr std::size_t kExtdShort = 63;    // up to the first automatic-clearing tables
constexpr std::size_t kExtdOnBoard = 66;  // with the on-board test bytes
constexpr std::size_t kDebugSize = 108;
constexpr std::size_t kCodeSlots = 7;

// What the carrier's release has; a later one appends to the blocks.
struct Carrier {
  const Protocol* protocol = nullptr;  // its frames
  bool extension = false;              // readings 62-71, settings 19-33, extended readings
  bool debug = false;                  // debug state, on-board test bytes
  bool ace_tables = false;             // the last automatic-clearing tables
};

// The car's engine as the carrier sees it now.
struct EngineNow {
  bool running = true;
  double rpm = 0;
  double map_bar = 1.01;  // absolute manifold pressure
  double load = 0;        // percent
  double speed = 0;       // km/h
  double throttle = 0;    // percent
};

// The two data bytes of its error frames: the command, then why (the Gas ECU's codes).
enum class Refusal : std::uint8_t { UnknownCommand = 0x01, BadLength = 0x02, BadValue = 0x04 };

// Trouble codes as the car stores them: two bytes, the letter in bits 7-6 of the first.
std::optional<std::uint16_t> parse_code(std::string_view text);

Bytes default_settings();
std::vector<std::uint8_t> default_pids();

class Function {
 public:
  // Own: the carrier knows nothing of the engine, so the function runs one of its own
  // (idle with a gentle cycle), switched by "obd engine on|off". Otherwise the carrier tells
  // it the engine's state with follow() before each request.
  enum class Engine { Own, Carrier };

  Function(Engine engine, std::uint64_t seed);

  static bool owns(std::uint8_t command) { return command >= kFirstCommand && command <= kLastCommand; }

  void follow(const EngineNow& engine);
  // Logged kinds: cmd:N, cmd:176:A; a refusal is "error:" and the kind.
  Reply answer(const Request& request, const Carrier& carrier, Clock::time_point now);
  // The words after "obd"; one answer line.
  std::string control(std::string_view args);
  // Action 9 of the adapter: the settings block as it leaves the factory.
  void reset_settings() { settings_ = default_settings(); }

 private:
  enum class Phase { Idle, Detecting, DelayConnect, Connecting, Connected, Disconnecting, Disconnected, Failed };
  enum class Job { None, Read, Clear };

  Reply reply(const Carrier& c, std::uint8_t command, const Bytes& data, std::string kind) const;
  Reply refuse(const Carrier& c, std::uint8_t command, Refusal why, const std::string& kind) const;
  Reply do_action(const Request& request, const Carrier& carrier, Clock::time_point now);

  // One readings poll's worth of the car, the connection and a running read or clear.
  void poll(Clock::time_point now);
  void step_engine();
  // The engine of its own, at the point of its cycle it has reached.
  void sample_engine();
  void step_connection(Clock::time_point now);
  void step_job();
  void start_connect(std::uint8_t protocol, Clock::time_point now);
  void lose_connection();
  bool may_connect() const;
  bool connected() const { return phase_ == Phase::Connected; }
  bool engine_runs() const { return engine_.running; }

  // A PID the car supports and the PC allows: the carrier polls it.
  bool polled(unsigned pid) const;
  bool supported(unsigned pid) const;
  Bytes pid_bitmap(unsigned first_group, unsigned groups) const;
  Bytes readings(const Carrier& carrier) const;
  Bytes extended(const Carrier& carrier) const;
  Bytes errors() const;
  Bytes debug() const;
  std::array<std::uint8_t, 4> flags() const;
  Bytes freeze_now() const;
  std::string status() const;

  // The live values in PID encoding, as the car would answer now.
  std::uint8_t load_raw() const;
  std::uint8_t coolant_raw() const { return static_cast<std::uint8_t>(coolant_ + 40.5); }
  unsigned rpm_raw() const;
  std::uint8_t map_raw() const;

  const Engine engine_source_;
  gasecu::Rng rng_;
  EngineNow engine_;
  bool engine_switch_ = true;  // an engine of its own: runs
  std::uint64_t polls_ = 0;
  std::uint64_t running_polls_ = 0;  // since the engine last started
  double coolant_ = 22.0;
  double lambda_phase_ = 0;

  // The car.
  bool car_on_ = true;
  std::uint8_t car_protocol_ = 4;
  std::vector<std::uint8_t> car_pids_ = default_pids();
  std::vector<std::uint16_t> stored_, pending_;
  Bytes car_freeze_;  // the frame of the first stored code; empty: none

  // What the carrier read of them last.
  std::vector<std::uint16_t> read_stored_, read_pending_;
  Bytes read_freeze_;

  // The connection.
  Phase phase_ = Phase::Idle;
  std::uint8_t main_ = 1;
  std::uint8_t detect_ = 1;
  std::uint8_t connecting_ = 0;
  std::uint8_t actual_protocol_ = 0;
  std::uint8_t target_protocol_ = 0;
  std::uint8_t init_errors_ = 0;
  unsigned step_ = 0;
  unsigned delay_ms_ = 1500;
  Clock::time_point connect_at_{};
  unsigned delay_left_ms_ = 0;  // as the last poll saw it
  bool pids_known_ = false;
  bool broken_ = false;        // the last connection ended with the car gone
  bool auto_pending_ = false;  // the engine started (or the car came on) since auto-connect last looked
  std::uint8_t helper1_ = 0;

  // A read or a clear.
  Job job_ = Job::None;
  unsigned job_step_ = 0;
  bool read_codes_ = false, read_pending_codes_ = false, read_freeze_frame_ = false;
  // Parts the car's controller fails to answer ("obd fail"), until told otherwise.
  bool fail_codes_ = false, fail_pending_ = false, fail_freeze_ = false, fail_clear_ = false;
  std::uint8_t state_clear_ = 0;
  std::uint8_t state_codes_ = 0, state_pending_ = 0, state_freeze_ = 0;
  unsigned read_finished_polls_ = 0;  // the flag is told this many more polls
  unsigned clear_finished_polls_ = 0;
  std::uint8_t once_bits_[4] = {};  // told in the next readings only

  // What the PC sent.
  Bytes settings_ = default_settings();
  unsigned writes_ = 0;
  std::uint32_t pc_ = 0;
  std::uint32_t time_ = 0;
};

}  // namespace sim::obd
