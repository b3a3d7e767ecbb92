#include "gasecu_engine.h"

#include <algorithm>
#include <cmath>

namespace sim::gasecu {

namespace {

// Polls the controller stays in "wait" between petrol and gas.
constexpr int kWaitSteps = 3;
// Under load a map point is collected this often.
constexpr std::uint64_t kCollectEvery = 6;
// The load sweep goes up and down once in this many polls.
constexpr std::uint64_t kSweepSteps = 80;

}  // namespace

std::optional<Scenario> parse_scenario(std::string_view text) {
  if (text == "idle") return Scenario::Idle;
  if (text == "load") return Scenario::Load;
  return std::nullopt;
}

// splitmix64: any seed, zero included, gives a usable sequence.
std::uint64_t Rng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double Rng::unit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ULL << 52) - 1.0; }

Engine::Engine(Scenario scenario, std::uint64_t seed) : scenario_(scenario), rng_(seed) {
  // A cold start at idle; the load run begins with the engine already warm.
  const bool idle = scenario == Scenario::Idle;
  tred_ = idle ? 20.0 : 55.0;
  tgas_ = idle ? 18.0 : 28.0;
  pcb_ = idle ? 30.0 : 38.0;
  highest_pcb_ = 52.5;
  sample({});
}

int Engine::injector_load(double ms) const {
  if (rpm_ <= 0) return 0;
  const double cycle_ms = 120000.0 / rpm_;
  return std::clamp(static_cast<int>(std::lround(ms / cycle_ms * 100.0)), 0, 100);
}

void Engine::hold_tred(std::optional<double> celsius) {
  tred_held_ = celsius;
  if (celsius) {
    tred_ = *celsius;
    tred_shown_ = *celsius;
  }
}

std::optional<Collected> Engine::step(const EngineSettings& settings) {
  ++steps_;
  const bool idle = scenario_ == Scenario::Idle;

  // Warming up slowly, then holding.
  tred_ = tred_held_ ? *tred_held_ : std::min(tred_ + 0.5, idle ? 70.0 : 78.0);
  tgas_ = std::min(tgas_ + 0.2, idle ? 35.0 : 40.0);
  pcb_ = std::min(pcb_ + 0.1, 45.0);
  highest_pcb_ = std::max(highest_pcb_, pcb_);
  sample(settings);

  switch (state_) {
    case kPetrol:
      if (want_gas_ && tred_ >= settings.switching_temp && rpm_ >= settings.switching_rpm) {
        state_ = kWait;
        wait_left_ = kWaitSteps;
      }
      break;
    case kWait:
      if (!want_gas_) {
        state_ = kPetrol;
      } else if (--wait_left_ <= 0) {
        state_ = kGas;
      }
      break;
    default:
      break;
  }

  // One poll is one second of running.
  if (on_gas()) {
    ++gas_s_;
    if (gas_s_ % 60 == 0 && tank_level_ > 20) --tank_level_;
  } else {
    ++petrol_s_;
  }

  if (idle || steps_ % kCollectEvery != 0) return std::nullopt;
  if (state_ != kPetrol && state_ != kGas) return std::nullopt;
  return Collected{on_gas(), tb_, static_cast<unsigned>(std::lround(rpm_)), pcol_};
}

void Engine::sample(const EngineSettings& settings) {
  const bool idle = scenario_ == Scenario::Idle;

  // How hard the engine works, 0 at idle, 0..1 along the sweep.
  double level = 0;
  if (!idle) {
    const double phase = static_cast<double>(steps_ % kSweepSteps) / kSweepSteps;
    level = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
  }
  if (idle) {
    rpm_ = 800 + noise(20);
    tb_ = 3.0 + noise(0.08);
    pcol_ = 0.35 + noise(0.015);
    engine_load_ = static_cast<int>(std::lround(18 + noise(2)));
  } else {
    rpm_ = std::clamp(1500 + 3000 * level + noise(40), 1500.0, 4500.0);
    tb_ = 3.5 + 8.0 * level + noise(0.15);
    pcol_ = 0.45 + 0.5 * level + noise(0.02);
    engine_load_ = static_cast<int>(std::lround(25 + 60 * level + noise(2)));
  }
  pcol_ += pcol_shift_;
  psys_ = pcol_ + 1.2 + noise(0.02);
  tg_ = tb_ * 1.12 + 0.25 + noise(0.05);
  const int cylinders = std::clamp(settings.cylinders, 1, 8);
  for (int i = 0; i < 8; ++i) {
    const auto n = static_cast<std::size_t>(i);
    cyl_tb_[n] = i < cylinders ? tb_ + noise(0.05) : 0.0;
    cyl_tg_[n] = i < cylinders ? tg_ + noise(0.05) : 0.0;
  }

  tred_shown_ = tred_held_ ? tred_ : tred_ + noise(0.1);
  tgas_shown_ = tgas_ + noise(0.1);
  supply_ = 13.8 + noise(0.05);
}

}  // namespace sim::gasecu
