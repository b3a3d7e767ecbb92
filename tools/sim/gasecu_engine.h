// The engine behind the Gas ECU's live readings. Time moves one step per
// poll, never by the wall clock, and all noise comes from a seeded generator,
// so a run is the same every time for the same seed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sim::gasecu {

enum class Scenario { Idle, Load };

std::optional<Scenario> parse_scenario(std::string_view text);

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [-1, 1].
  double unit();

 private:
  std::uint64_t state_;
};

// Controller states as the readings report them.
enum SystemState : std::uint8_t { kOff = 0, kIgnition = 1, kMalfunction = 2, kPetrol = 3, kWait = 4, kGas = 5 };

// What the settings tell the engine.
struct EngineSettings {
  int cylinders = 4;
  double switching_temp = 25.0;  // C
  unsigned switching_rpm = 400;
};

// A point the controller collected into a map on this step.
struct Collected {
  bool gas = false;
  double tb_ms = 0;
  unsigned rpm = 0;
  double pcol = 0;
};

class Engine {
 public:
  Engine(Scenario scenario, std::uint64_t seed);

  // One poll's worth of time; may collect a map point.
  std::optional<Collected> step(const EngineSettings& settings);

  // The fuel switch.
  void to_petrol() {
    want_gas_ = false;
    state_ = kPetrol;
  }
  void to_gas_immediately() {
    want_gas_ = true;
    state_ = kGas;
  }
  void to_gas_with_conditions() { want_gas_ = true; }

  // Test hooks: a load change the controller did not make, and a reducer
  // held at a temperature until released (it then warms on from there).
  void set_pcol_shift(double bar) { pcol_shift_ = bar; }
  void hold_tred(std::optional<double> celsius);

  double noise(double amplitude) { return amplitude * rng_.unit(); }

  Scenario scenario() const { return scenario_; }
  std::uint64_t steps() const { return steps_; }
  SystemState state() const { return state_; }
  bool switch_on_gas() const { return want_gas_; }
  bool on_gas() const { return state_ == kGas; }

  double rpm() const { return rpm_; }
  double tb() const { return tb_; }
  double tg() const { return on_gas() ? tg_ : 0.0; }
  double cylinder_tb(int n) const { return cyl_tb_[static_cast<std::size_t>(n)]; }
  double cylinder_tg(int n) const { return on_gas() ? cyl_tg_[static_cast<std::size_t>(n)] : 0.0; }
  double pcol() const { return pcol_; }
  double psys() const { return psys_; }
  double pred() const { return psys_ + 0.05; }
  double tred() const { return tred_shown_; }
  double tgas() const { return tgas_shown_; }
  double supply() const { return supply_; }
  double pcb() const { return pcb_; }
  double highest_pcb() const { return highest_pcb_; }
  void reset_highest_pcb() { highest_pcb_ = pcb_; }
  int engine_load() const { return engine_load_; }
  std::uint8_t tank_level() const { return tank_level_; }
  std::uint32_t seconds_on_petrol() const { return petrol_s_; }
  std::uint32_t seconds_on_gas() const { return gas_s_; }
  // Percent of the four-stroke cycle the injectors are open.
  int injector_load(double ms) const;

 private:
  // The quantities that move from poll to poll, at the current temperatures.
  void sample(const EngineSettings& settings);

  Scenario scenario_;
  Rng rng_;
  std::uint64_t steps_ = 0;
  SystemState state_ = kPetrol;
  bool want_gas_ = true;
  int wait_left_ = 0;

  double rpm_ = 0;
  double tb_ = 0;
  double tg_ = 0;
  std::array<double, 8> cyl_tb_{};
  std::array<double, 8> cyl_tg_{};
  double pcol_ = 0;
  double psys_ = 0;
  double tred_ = 0;
  double tgas_ = 0;
  double tred_shown_ = 0;
  double pcol_shift_ = 0;
  std::optional<double> tred_held_;
  double tgas_shown_ = 0;
  double supply_ = 0;
  double pcb_ = 0;
  double highest_pcb_ = 0;
  int engine_load_ = 0;
  std::uint8_t tank_level_ = 168;
  std::uint32_t petrol_s_ = 180000;  // 50 h
  std::uint32_t gas_s_ = 720000;     // 200 h
};

}  // namespace sim::gasecu
