// The OBD Adapter: a box of its own that reads the car's controller and shares what it reads
// with the Gas ECU. The second generation answers adapter frames (CRC requests): its identity,
// its state and actions, and the OBD function when its modules say it carries it; it carries a
// bootloader of the Gas ECU's kind for its own family of update files. The first generation
// answers only the test of the tester frames, so the program can tell it apart.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gasecu_blocks.h"
#include "gasecu_boot.h"
#include "obd_function.h"
#include "persona.h"
#include "script_persona.h"
#include "wire.h"

namespace sim {

namespace adapter {

constexpr char kFirstRelease = 'A';
constexpr char kLastRelease = 'C';
constexpr std::uint8_t kFamily = 98;

// One letter A..C, either case.
std::optional<char> parse_release(std::string_view text);

}  // namespace adapter

struct AdapterOptions {
  char release = adapter::kLastRelease;
  unsigned generation = 2;
  std::uint64_t seed = 1;
  bool behind_gasecu = false;  // shares the line with a Gas ECU it has found
};

class AdapterPersona final : public Persona {
 public:
  explicit AdapterPersona(AdapterOptions options);

  // Logged kinds: cmd:N, act:A, cmd:176:A (OBD actions), tester:N, silent; a refusal is
  // "error:" followed by the kind it would have had.
  Reply answer(const Request& request) override;
  // next ACTION, clear; adapter service on|off | product N | app-type N | modules MASK |
  // truncate CMD N|off | silence on|off | boot ...; obd ... (obd_function.h); boot ...
  // (gasecu_boot.h), also as "adapter boot ..." where the Gas ECU's bootloader takes "boot".
  std::optional<std::string> control(std::string_view verb, std::string_view args) override;

  std::vector<const Protocol*> answering() const override;
  std::vector<const Protocol*> overheard() const override;
  std::optional<Clock::time_point> due() const override { return boot_.due(); }
  std::optional<Reply> take_due(Clock::time_point now) override { return boot_.take_due(now); }
  std::optional<unsigned> line_rate() const override { return boot_.rate(); }
  void set_line_rate(unsigned baud) override { boot_.set_rate(baud); }

  bool carries_obd() const { return modules_ & 0x01; }
  // Its bootloader runs (or ran before the power went).
  bool in_bootloader() const { return boot_.boot_protocol(); }

 private:
  Reply serve(const Request& request);
  Reply tester(const Request& request) const;
  Reply do_action(const Request& request);
  Reply reply(std::uint8_t command, const Bytes& data, std::string kind) const;
  Reply refuse(std::uint8_t command, std::uint8_t why, const std::string& kind) const;
  std::string adapter_control(std::string_view args);
  std::string boot_control(std::string_view args);
  // What the application says of itself: the image in flash.
  const gasecu::Firmware& firmware() const;
  // A new image runs with the release its letter names, from the factory settings.
  void follow_bootloader();
  Bytes test_block() const;
  Bytes info_block() const;
  Bytes state_block() const;

  const Protocol& protocol_;  // adapter frames
  const Protocol& tester_;
  const Protocol& boot_protocol_;
  const unsigned generation_;
  const Protocol& answered_;  // by its application
  const bool behind_gasecu_;
  char release_;
  gasecu::Product product_;
  gasecu::Bootloader boot_;
  unsigned app_starts_ = 0;
  unsigned erases_seen_ = 0;
  std::uint8_t modules_ = 0x01;
  obd::Function obd_;
  ActionQueue queue_;

  // Faults.
  bool silent_ = false;
  std::map<std::uint8_t, std::size_t> truncate_;

  // State.
  std::uint8_t helper1_ = 0;
  std::uint8_t test_mode_ = 0x80;  // normal mode active
  std::uint8_t test_results_ = 0;
};

}  // namespace sim
