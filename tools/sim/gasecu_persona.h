// The Gas ECU: every command of its set, with the blocks it keeps, what its
// firmware release has, live readings from a simulated engine, its actions,
// and faults a test can switch on. Queued script actions (next/clear) are
// served before the device answers, so any single reply can be replaced.
// Its bootloader shares the line: one of the two programs runs at a time,
// and each answers only the frames of its own protocol.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gasecu_blocks.h"
#include "gasecu_boot.h"
#include "gasecu_engine.h"
#include "obd_function.h"
#include "persona.h"
#include "script_persona.h"
#include "vexa_function.h"
#include "wire.h"

namespace sim {

struct GasEcuOptions {
  char release = gasecu::kLastRelease;
  gasecu::Scenario scenario = gasecu::Scenario::Idle;
  std::uint64_t seed = 1;
  bool bootloader = false;  // starts in its bootloader over an erased flash
  std::uint8_t boot_main = gasecu::kBootMain;  // the bootloader's version
  std::uint8_t boot_release = gasecu::kBootRelease;
  std::uint8_t app_type = 3;  // 1 standard .. 4 pro; 3 and 4 carry the OBD function
  std::uint8_t modules = 3;   // bit 0 the OBD function, bit 1 the input/output function
};

// The two data bytes of its error frames: the command, then why.
enum class GasEcuRefusal : std::uint8_t {
  UnknownCommand = 0x01,  // also: a command the release does not have
  BadLength = 0x02,
  BadBlock = 0x03,
  BadValue = 0x04,        // an unknown action or a parameter it cannot take
  Refused = 0x05,         // actions switched off from the control channel
};

class GasEcuPersona final : public Persona {
 public:
  GasEcuPersona(const Protocol& protocol, GasEcuOptions options);

  // Logged kinds: cmd:N, cmd:N:B (with a block number), act:A, silent; a
  // refusal is "error:" followed by the kind it would have had.
  Reply answer(const Request& request) override;
  // next ACTION, clear; gasecu silence-after N | wake | truncate CMD N|off |
  // refuse-actions on|off | refuse-start on|off | bits HH | release X | dump NAME |
  // procedure-pace N | setup-result N | calibration-result N | error N occur|gone |
  // injector-cycles C1,..,C8|default | pcol-shift X | tred X|off; boot ... (gasecu_boot.h);
  // obd ... (obd_function.h); vexa ... (vexa_function.h)
  std::optional<std::string> control(std::string_view verb, std::string_view args) override;

  // Commands 176 to 183 are its own from release C on, for the application types with the
  // OBD function built in, when the function is among its modules.
  bool carries_obd() const;
  // Commands 208 to 215 likewise, for the application types 2 to 4 with modules bit 1.
  bool carries_vexa() const;
  // Its bootloader runs (or ran before the power went).
  bool in_bootloader() const { return boot_.boot_protocol(); }

  std::vector<const Protocol*> answering() const override;
  std::vector<const Protocol*> overheard() const override;
  std::optional<Clock::time_point> due() const override { return boot_.due(); }
  std::optional<Reply> take_due(Clock::time_point now) override { return boot_.take_due(now); }
  std::optional<unsigned> line_rate() const override { return boot_.rate(); }
  void set_line_rate(unsigned baud) override { boot_.set_rate(baud); }

 private:
  struct ErrorRecord {
    std::uint8_t recording = 1;
    std::uint8_t action = 0;
    std::uint8_t occurs = 0;
    std::uint8_t overflow = 0;
    std::uint8_t last_hour = 0;
  };
  struct Change {
    std::uint32_t pc = 0;
    std::uint32_t time = 0;
  };
  enum class Fuel : std::size_t { Petrol = 0, Gas = 1 };

  Reply serve(const Request& request);
  Reply do_action(const Request& request);
  Reply reply(std::uint8_t command, const Bytes& data, std::string kind) const;
  Reply refuse(std::uint8_t command, GasEcuRefusal why, const std::string& kind) const;
  std::string gasecu_control(std::string_view args);
  std::optional<Bytes> dump(std::string_view name) const;
  // The frames of the program that runs (or ran before the power went).
  const Protocol& running_protocol() const;
  // What the application says of itself: the image in flash.
  const gasecu::Firmware& firmware() const;
  // A new image runs with the release its letter names.
  void follow_bootloader();

  // One poll's worth of time for the engine and the running procedures.
  void tick();
  void collect(const gasecu::Collected& point);
  void advance_procedures();
  void advance_setup();
  void advance_calibration();
  void advance_injector_test();
  void start_calibration();
  // The end of the whole procedure, with the outcome asked for from the control channel.
  void finish_calibration();
  void finish_setup(std::uint8_t status);
  void error_occurs(std::size_t index);
  // A change to the settings, recorded against the PC of the last poll.
  void record_change();
  void reset_to_factory();

  gasecu::EngineSettings engine_settings() const;
  // What the test block reports of the input/output function: nothing when it is not carried.
  std::array<std::uint8_t, 3> vexa_version() const;
  Bytes readings_block() const;
  Bytes map_block(Fuel fuel, std::size_t block) const;
  Bytes rpm_map_block(Fuel fuel, std::size_t block) const;
  Bytes errors_block() const;
  Bytes freeze_block() const;
  Bytes changes_block() const;
  Bytes atd_block() const;
  Bytes injector_test_block() const;
  std::int8_t correction_at(std::size_t table, double value) const;
  std::int8_t corrs_map_at(std::size_t bank) const;
  std::int8_t adaptation_now() const;

  const Protocol& protocol_;
  const Protocol& boot_protocol_;
  char release_;  // what the commands offer
  gasecu::Product product_;
  gasecu::Bootloader boot_;
  unsigned app_starts_ = 0;
  unsigned erases_seen_ = 0;  // of the bootloader, when the application last started
  gasecu::Engine engine_;
  ActionQueue queue_{protocol_};
  std::uint8_t modules_;
  obd::Function obd_;
  vexa::Function vexa_;

  // Faults.
  std::optional<unsigned> silence_left_;
  std::map<std::uint8_t, std::size_t> truncate_;
  bool refuse_actions_ = false;
  bool refuse_start_ = false;

  // Stored blocks.
  Bytes config_;
  Bytes calib_;
  std::uint8_t diag_ = 0;
  Bytes model_;
  std::array<Bytes, 2> map_;                  // 80 points of 4 bytes per fuel
  std::array<std::uint8_t, 2> map_filled_{};  // points in use, reported in the readings
  std::array<std::array<Bytes, gasecu::kRpmMaps>, 2> rpm_map_;
  std::array<std::array<std::uint8_t, gasecu::kRpmMaps>, 2> rpm_filled_{};
  std::array<Bytes, gasecu::kCorrBlocks> corr_;
  Bytes ranges_;
  std::array<Bytes, 2> corrs_values_;         // per bank, 12 rows of 12
  Bytes adapt_;
  std::array<Bytes, 2> obd_adapt_;
  std::array<ErrorRecord, gasecu::kErrors> errors_{};
  std::uint64_t present_errors_ = 0;
  Bytes freeze_;                              // four frames of 14, then four of 6
  std::array<std::uint32_t, gasecu::kFreezeFrames> freeze_stamp_{};  // which frame is the oldest
  std::uint32_t freeze_clock_ = 0;
  Change first_change_;
  std::array<Change, gasecu::kHistoryEntries> changes_{};
  std::uint8_t last_change_ = 0;
  std::uint8_t inspection_ratio_ = 50;
  std::uint16_t inspection_distance_ = 1000;
  std::uint8_t soft_markers_ = 0;

  // What the last poll told about the PC.
  bool pc_known_ = false;
  std::uint32_t pc_code_ = 0;
  std::uint32_t pc_time_ = 0;
  Bytes last_readings_;

  // Live state the actions change.
  std::uint8_t pending_bits_ = 0;  // change notifications for the next poll
  std::uint8_t work_type_ = 0;
  std::uint8_t calib_state_ = 0;
  std::uint8_t calib_status_ = 0;
  std::uint16_t calib_step_ = 0;
  std::uint8_t setup_state_ = 0;
  std::uint8_t setup_status_ = 0;
  std::uint8_t setup_step_ = 0;
  bool calib_phase_ = false;  // of a set-up with calibration
  // Procedures move one step every this many polls; the count is of polls since the last step.
  unsigned procedure_pace_ = 2;
  unsigned pace_count_ = 0;
  // Outcomes of the next set-up and calibration; back to OK once used.
  std::uint8_t setup_result_ = 1;
  std::uint8_t calibration_result_ = 1;
  bool verifying_ = false;
  std::uint8_t verify_state_ = 0;
  std::uint8_t inj_state_ = 0;
  std::uint8_t inj_active_ = 0;
  std::uint8_t inj_mask_ = 0;
  std::uint8_t inj_finished_ = 0;
  std::uint8_t inj_progress_ = 0;
  std::array<std::uint32_t, 8> inj_results_{};
  std::array<std::uint16_t, 8> inj_cycles_{};
  std::array<std::uint16_t, 8> next_cycles_{};  // what the next test finds
  std::uint8_t emulators_mask_ = 0xFF;
  std::uint8_t transistor_mask_ = 0;
  std::uint8_t relay_mask_ = 0;
  std::optional<std::uint8_t> valve_pin_;  // set by action; otherwise follows the fuel
  bool locked_ = false;
  std::uint16_t lock_code_ = 0;
  std::uint8_t test_mode_ = 0x80;  // normal mode active
  std::uint8_t emergency_starts_ = 2;
  std::uint8_t resets_ = 5;
  std::uint64_t debug1_from_ = 0;
  std::uint64_t debug2_from_ = 0;
};

}  // namespace sim
