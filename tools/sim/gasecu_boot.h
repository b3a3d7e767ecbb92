// The Gas ECU's resident bootloader: which of its two programs runs, the flash
// that holds the application, the commands of the boot protocol, and the
// faults that could brick a real controller, switched on from the control channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gasecu_blocks.h"
#include "persona.h"
#include "wire.h"

namespace sim::gasecu {

enum class Mode { App, Boot, Off };

// Status bits, as the bootloader reports them.
constexpr std::uint8_t kEmergencyActive = 0x01;
constexpr std::uint8_t kEmergencyUser = 0x40;  // entered on request
constexpr std::uint8_t kEmergencyCrc = 0x80;   // the application failed its check

// The two data bytes of its error frames: the command, then why (the application's codes).
enum class BootRefusal : std::uint8_t { UnknownCommand = 0x01, BadLength = 0x02, BadValue = 0x04 };

// Reject codes of a record (reply byte 4).
enum class RecordReject : std::uint8_t { BadSum = 1, OutOfOrder = 2, NotErased = 3, WrongFamily = 4 };

class Bootloader {
 public:
  using Clock = std::chrono::steady_clock;

  // Running: its application runs from a whole image. Erased: a controller left in its
  // bootloader by a cut cable, the flash erased.
  enum class Start { Running, Erased };

  Bootloader(const Protocol& boot, Product& product, Firmware firmware, Start start);

  Mode mode() const { return mode_; }
  // The protocol of the program that runs, or ran before the power went.
  bool boot_protocol() const { return mode_ == Mode::Boot || (mode_ == Mode::Off && was_boot_); }
  // The image in flash when it is whole; what the application reports of itself.
  Firmware* image() { return image_ ? &*image_ : nullptr; }
  const Firmware* image() const { return image_ ? &*image_ : nullptr; }
  // Counts each start of the application, so the persona can take up a new image.
  unsigned app_starts() const { return app_starts_; }
  // Counts each erase, so the persona knows that a start runs a newly written image.
  unsigned erases() const { return erases_; }

  // Boot-protocol requests. Logged kinds: boot:N, boot:4:A (action), boot:5:R (record index),
  // early (during an erase), off; a refusal is "error:" and the kind. The erase's own reply
  // comes from take_due(). In the application, command 3 calls enter_on_request().
  Reply answer(const Request& request, Clock::time_point now);
  void enter_on_request();

  std::optional<Clock::time_point> due() const { return erase_done_; }
  std::optional<Reply> take_due(Clock::time_point now);

  unsigned rate() const { return rate_; }
  void set_rate(unsigned baud) { base_rate_ = rate_ = baud; }

  // The words after "boot"; one answer line.
  std::string control(std::string_view args);
  std::string status() const;

 private:
  struct Rejection {
    unsigned left;
    std::uint8_t code, detail;
  };

  Reply reply(std::uint8_t command, const Bytes& data, std::string kind) const;
  Reply refuse(std::uint8_t command, BootRefusal why, const std::string& kind) const;
  Reply program(const Request& request);
  Reply do_action(const Request& request);
  Bytes info_block() const;
  Bytes common1(std::size_t length) const;
  void erase();
  // ResetECU: the application runs when the image is whole and the emergency is cleared.
  void reset();
  void power_on();
  void run_application();
  void stay_in_bootloader();
  void power_cut();

  const Protocol& boot_;
  Product& product_;
  Mode mode_;
  bool was_boot_ = false;
  std::uint8_t bits_ = 0;

  // The flash. A new image is written only over an erase.
  std::optional<Firmware> image_;
  bool open_ = false;  // erased, and the image written since is not yet whole
  unsigned written_ = 0;
  unsigned total_ = 0;
  Firmware incoming_;  // from record 0 of the image being written
  Bytes last_record_;  // the last one taken, acknowledged again when repeated
  std::optional<Clock::time_point> erase_done_;

  unsigned base_rate_ = 9600;
  unsigned rate_ = 9600;
  bool hold_rate_ = false;  // action 3: a reset keeps the rate

  // Faults.
  std::optional<unsigned> cut_at_;
  std::map<unsigned, Rejection> rejections_;
  std::set<unsigned> corrupt_;
  bool refuse_erase_ = false;
  unsigned erase_ms_ = 2000;

  unsigned early_ = 0;
  unsigned erases_ = 0;
  unsigned resets_ = 0;
  unsigned app_starts_ = 0;
};

}  // namespace sim::gasecu
