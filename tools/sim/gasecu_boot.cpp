/*
 * Simulates the Gas ECU's resident bootloader: it answers boot-protocol requests and tracks which
 * program runs and what the flash holds. answer checks each frame's length and dispatches. program
 * takes update records in order into incoming_ and moves them to image_ once the last one arrives,
 * and a mass erase can hold back its reply until take_due. reset, power_on and power_cut move
 * mode_ between App, Boot and Off according to image_ and the emergency bits. Faults armed through
 * control are checked by answer and program. The Product is held by reference, so boot writes
 * change what the application reports.
 */
#include "gasecu_boot.h"

#include <array>
#include <vector>

#include "text.h"
#include "update_file.h"

namespace sim::gasecu {

namespace {

// Reply byte for commands that are taken: reset, baud change, setting the reset-rate hold and
// going to the application service.
constexpr std::uint8_t kAccepted = 0xA5;
constexpr std::uint8_t kDone = 0x00;
// Sent instead of erasing while refuse-erase is on.
constexpr std::uint8_t kEraseRefused = 0x01;
constexpr std::uint8_t kCommon2Length = 7;
constexpr unsigned kMaxRecord = 65535;
constexpr unsigned kMaxEraseMs = 60000;
// Code and detail that a reject-record fault uses when the control line gives none.
constexpr std::uint8_t kDefaultRejectCode = 0x07;
constexpr std::uint8_t kDefaultRejectDetail = 0x2A;

// Rate ordinals of ChangeBaudRate.
constexpr std::array<unsigned, 5> kRates = {9600, 19200, 38400, 57600, 115200};

enum Command : std::uint8_t {
  kGetTest = 1,
  kGetInfo = 2,
  kResetEcu = 3,
  kDoAction = 4,
  kProgram = 5,
  kMassErase = 6,
  kSetFirstTimeFlag = 12,
  kReadSpecialArea = 13,
  kWriteSpecialSector = 15,
  kReadCommon1 = 16,
  kWriteCommon1 = 17,
  kReadCommon2 = 18,
  kWriteCommon2 = 19,
  kChangeBaudRate = 24,
  kGoToAppService = 25,
};

// The whole request frame each command takes; 0: it varies.
std::size_t request_length(std::uint8_t cmd) {
  // Compared with the whole raw frame. kWriteCommon1 falls to 0 here, and answer handles it
  // separately because it takes 5 to 7 data bytes.
  switch (cmd) {
    case kGetTest: case kGetInfo: case kResetEcu: case kMassErase: case kSetFirstTimeFlag:
    case kReadSpecialArea: case kGoToAppService:
      return 4;
    case kDoAction: case kReadCommon1: case kReadCommon2: case kChangeBaudRate:
      return 5;
    case kProgram: return 4 + update::kRecordSize;
    case kWriteSpecialSector: return 9;
    case kWriteCommon2: return 11;
    default: return 0;
  }
}

// Pads with spaces to exactly width bytes and drops characters beyond it. The buffer is not
// checked, so at + width must fit.
void put_text(Bytes& b, std::size_t at, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

}  // namespace

// Running puts the given firmware in flash and starts in App with no emergency bits. Erased leaves
// the flash empty and open for writing, in Boot with the active and CRC bits set. The boot
// protocol and product references must outlive the object.
Bootloader::Bootloader(const Protocol& boot, Product& product, Firmware firmware, Start start)
    : boot_(boot), product_(product), mode_(start == Start::Running ? Mode::App : Mode::Boot) {
  if (start == Start::Running) {
    image_ = std::move(firmware);
  } else {
    open_ = true;
    bits_ = kEmergencyActive | kEmergencyCrc;
  }
}

// When length_reply yields no frame, the reply carries no bytes rather than failing.
Reply Bootloader::reply(std::uint8_t command, const Bytes& data, std::string kind) const {
  return Reply{std::move(kind), length_reply(boot_, command, data).value_or(Bytes{}), 0, 0};
}

// The error frame carries two data bytes, the command and the reason code, and the kind gets the
// "error:" prefix in the log.
Reply Bootloader::refuse(std::uint8_t command, BootRefusal why, const std::string& kind) const {
  const std::uint8_t info[] = {command, static_cast<std::uint8_t>(why)};
  return Reply{"error:" + kind, error_frame(boot_, info), 0, 0};
}

// ---- the line ----

Reply Bootloader::answer(const Request& request, Clock::time_point now) {
  // While off, every request gets an empty reply logged as "off".
  if (mode_ == Mode::Off) return Reply{"off", {}, 0, 0};
  // Busy erasing: the program should have waited for the reply.
  if (erase_done_ && now < *erase_done_) {
    ++early_;
    return Reply{"early", {}, 0, 0};
  }
  const std::uint8_t cmd = request.command;
  const Bytes& d = request.data;
  const std::string kind = "boot:" + std::to_string(cmd);
  const std::size_t length = request_length(cmd);
  const bool known = length != 0 || cmd == kWriteCommon1;
  if (!known) return refuse(cmd, BootRefusal::UnknownCommand, kind);
  // Worked: kDoAction needs a raw frame of exactly 5 bytes, while kWriteCommon1 needs 5 to 7 data
  // bytes, the last two optional.
  const bool length_ok = cmd == kWriteCommon1 ? d.size() >= 5 && d.size() <= 7 : request.raw.size() == length;
  if (!length_ok) return refuse(cmd, BootRefusal::BadLength, kind);

  switch (cmd) {
    case kGetTest:
      return reply(cmd, {product_.boot_main, product_.boot_release, product_.line.family}, kind);
    case kGetInfo:
      return reply(cmd, info_block(), kind);
    case kResetEcu: {
      // The acknowledgement is built before reset(), from the current state, even though the reset
      // may change the rate or the running program.
      Reply r = reply(cmd, {kAccepted}, kind);
      reset();
      return r;
    }
    case kDoAction:
      return do_action(request);
    case kProgram:
      return program(request);
    case kMassErase:
      // erase() runs at once, so the image is gone while the reply is still pending. With
      // erase_ms_ at 0, Done is sent right away; otherwise an empty reply goes now and the Done
      // frame comes later from take_due.
      if (refuse_erase_) return reply(cmd, {kEraseRefused}, kind);
      erase();
      if (erase_ms_ == 0) return reply(cmd, {kDone}, kind);
      erase_done_ = now + std::chrono::milliseconds(erase_ms_);
      return Reply{kind, {}, 0, 0};  // the reply comes when the erase is done
    case kSetFirstTimeFlag:
    case kReadSpecialArea:
    case kWriteSpecialSector:
      return reply(cmd, {kDone}, kind);
    case kReadCommon1:
      // d[0] is the length asked for; common1 returns 5 bytes even for a smaller value, and never
      // more than 7.
      return reply(cmd, common1(d[0]), kind);
    case kWriteCommon1:
      product_.name = d[0];
      product_.kit = d[1];
      product_.application = d[2];
      product_.cylinders = d[3];
      product_.emulator = d[4];
      // The two optional bytes are stored only when sent, so the earlier values are kept
      // otherwise.
      if (d.size() > 5) product_.service_mode = d[5];
      if (d.size() > 6) product_.no_petrol_add = d[6];
      return reply(cmd, {kDone}, kind);
    case kReadCommon2: {
      // Refused unless the asked length is 7: four serial bytes, then year, month and day.
      if (d[0] != kCommon2Length) return refuse(cmd, BootRefusal::BadValue, kind);
      const std::uint32_t s = product_.serial;
      return reply(cmd,
                   {static_cast<std::uint8_t>(s >> 24), static_cast<std::uint8_t>(s >> 16),
                    static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s), product_.year,
                    product_.month, product_.day},
                   kind);
    }
    case kWriteCommon2:
      product_.serial = static_cast<std::uint32_t>(d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3]);
      product_.year = d[4];
      product_.month = d[5];
      product_.day = d[6];
      return reply(cmd, {kDone}, kind);
    case kChangeBaudRate: {
      // Ordinals 1..5 index kRates: 3 gives 38400, while 0 or 6 are refused.
      if (d[0] == 0 || d[0] > kRates.size()) return refuse(cmd, BootRefusal::BadValue, kind);
      // The reply still goes at the old rate: the line loop took it before the request.
      rate_ = kRates[d[0] - 1];
      return reply(cmd, {kAccepted}, kind);
    }
    case kGoToAppService:
      return reply(cmd, {kAccepted}, kind);
  }
  return refuse(cmd, BootRefusal::UnknownCommand, kind);
}

Reply Bootloader::do_action(const Request& request) {
  // Action 1 reports the emergency bits. Action 2 clears them only when a whole image is in flash,
  // then reports them. Actions 3 and 4 set or clear the rate hold for the next reset, and any
  // other action is refused as a bad value.
  const std::uint8_t a = request.data[0];
  const std::string kind = "boot:4:" + std::to_string(a);
  switch (a) {
    case 1:
      return reply(kDoAction, {a, bits_}, kind);
    case 2:
      if (image_) bits_ = 0;
      return reply(kDoAction, {a, bits_}, kind);
    case 3:
    case 4:
      hold_rate_ = a == 3;
      return reply(kDoAction, {a}, kind);
  }
  return refuse(kDoAction, BootRefusal::BadValue, kind);
}

Reply Bootloader::program(const Request& request) {
  const Bytes& rec = request.data;
  const unsigned index = update::record_index(rec);
  const std::string kind = "boot:5:" + std::to_string(index);
  // The cut comes before every check, so the record is neither taken nor answered.
  if (cut_at_ == index) {
    power_cut();
    return Reply{"off", {}, 0, 0};
  }
  const unsigned expected = written_;
  auto answer = [&](RecordReject code, unsigned detail) {
    return reply(kProgram,
                 {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(code),
                  static_cast<std::uint8_t>(detail)},
                 kind);
  };
  // Its reply got lost, so the program sends it again: taken once.
  if (!last_record_.empty() && rec == last_record_) return reply(kProgram, {static_cast<std::uint8_t>(index), 0, 0}, kind);
  // After a completed image open_ is false, so every further record is refused until the next
  // erase.
  if (!open_) return answer(RecordReject::NotErased, 0);
  const std::uint8_t sum = checksum(std::span(rec.data(), update::kRecordSum));
  // The checksum covers the bytes before kRecordSum. On a mismatch, the computed sum goes back as
  // the detail.
  if (sum != rec[update::kRecordSum]) return answer(RecordReject::BadSum, sum);
  const unsigned total = update::record_total(rec);
  // Worked: right after an erase written_ is 0, so a record 1 is refused with detail 0. Every
  // later record must also carry the total that record 0 set.
  if (index != expected || index >= total || (expected > 0 && total != total_)) {
    return answer(RecordReject::OutOfOrder, expected);
  }
  if (index == 0 && rec[update::kFamilyAt] != product_.line.family) {
    return answer(RecordReject::WrongFamily, rec[update::kFamilyAt]);
  }
  // Comes after the real checks and does not count the record. Once the entry has answered left
  // times it is removed, so the next send of that record is taken.
  if (auto r = rejections_.find(index); r != rejections_.end()) {
    const Rejection rejection = r->second;
    if (--r->second.left == 0) rejections_.erase(r);
    return reply(kProgram, {static_cast<std::uint8_t>(index), rejection.code, rejection.detail}, kind);
  }

  // Record 0 fixes the total and the firmware identity the image will report once complete.
  if (index == 0) {
    total_ = total;
    incoming_ = update::record_firmware(rec);
  }
  ++written_;
  last_record_ = rec;
  // Only the last record moves the new firmware into image_ and closes the flash.
  if (written_ == total_) {
    image_ = incoming_;
    open_ = false;
  }
  Reply r = reply(kProgram, {static_cast<std::uint8_t>(index), 0, 0}, kind);
  // An armed corrupt-reply adds one to the last byte of this acknowledgement once and is then
  // forgotten; the record itself has already been taken.
  if (corrupt_.erase(index) > 0) ++r.bytes.back();
  return r;
}

std::optional<Reply> Bootloader::take_due(Clock::time_point now) {
  // Returns nothing before the deadline; afterwards it sends the MassErase Done reply, logged as
  // boot:6, and clears the deadline.
  if (!erase_done_ || now < *erase_done_) return std::nullopt;
  erase_done_.reset();
  return reply(kMassErase, {kDone}, "boot:6");
}

// ---- blocks ----

Bytes Bootloader::info_block() const {
  // Application fields come first and read 0xFF and spaces when no whole image exists. Then come
  // the bootloader's identity and the product, with the emergency bits at 60, where identity_block
  // puts the device type.
  Bytes b(67, 0);
  if (image_) {
    b[0] = image_->family;
    b[2] = image_->main_version;
    b[3] = static_cast<std::uint8_t>(image_->letter);
    b[4] = image_->revision;
    put_text(b, 5, image_->time, 8);
    put_text(b, 13, image_->date, 11);
  } else {
    for (std::size_t i = 0; i < 5; ++i) b[i] = 0xFF;
    put_text(b, 5, "", 19);
  }
  b[1] = image_ ? product_.line.compat_boot : 0xFF;
  b[24] = kBootFamily;
  b[25] = product_.line.family;
  b[26] = product_.boot_main;
  b[27] = product_.boot_release;
  b[28] = kBootRevision;
  put_text(b, 29, kBootTime, 8);
  put_text(b, 37, kBootDate, 11);
  // common1(7) also holds service mode and no-petrol-add, but only its first five bytes are
  // copied; those two go to 61 and 66.
  const Bytes c = common1(7);
  std::copy(c.begin(), c.begin() + 5, b.begin() + 48);
  // Most significant byte first, as the application reports it.
  for (std::size_t i = 0; i < 4; ++i) b[53 + i] = static_cast<std::uint8_t>(product_.serial >> (24 - 8 * i));
  b[57] = product_.year;
  b[58] = product_.month;
  b[59] = product_.day;
  b[60] = bits_;
  b[61] = product_.service_mode;
  for (std::size_t i = 0; i < 4; ++i) b[62 + i] = product_.line.min_program[i];
  b[66] = product_.no_petrol_add;
  return b;
}

// Five product bytes always, then service mode for a length over 5 and no-petrol-add for one over
// 6.
Bytes Bootloader::common1(std::size_t length) const {
  Bytes b{product_.name, product_.kit, product_.application, product_.cylinders, product_.emulator};
  if (length > 5) b.push_back(product_.service_mode);
  if (length > 6) b.push_back(product_.no_petrol_add);
  return b;
}

// ---- what runs ----

void Bootloader::erase() {
  // Clearing last_record_ means a repeat of a record from the previous image is not acknowledged
  // after an erase.
  image_.reset();
  open_ = true;
  written_ = 0;
  total_ = 0;
  last_record_.clear();
  ++erases_;
}

void Bootloader::enter_on_request() {
  mode_ = Mode::Boot;
  // The image stays in flash. Because the active bit stays set, reset() keeps the bootloader
  // running until action 2 clears the bits.
  bits_ = kEmergencyActive | kEmergencyUser;
}

void Bootloader::reset() {
  ++resets_;
  // A rate set with command 24 survives this reset only after action 3; otherwise it falls back to
  // the rate set_rate gave.
  if (!hold_rate_) rate_ = base_rate_;
  if (image_ && !(bits_ & kEmergencyActive)) {
    run_application();
  } else {
    stay_in_bootloader();
  }
}

// Unlike reset(), this ignores the emergency bits and the hold: a whole image runs and the rate
// starts from the base.
void Bootloader::power_on() {
  rate_ = base_rate_;
  hold_rate_ = false;
  if (image_) {
    run_application();
  } else {
    stay_in_bootloader();
  }
}

void Bootloader::run_application() {
  mode_ = Mode::App;
  bits_ = 0;
  ++app_starts_;
}

void Bootloader::stay_in_bootloader() {
  mode_ = Mode::Boot;
  // With an image the bits are kept, so an emergency on request survives a reset that stays here.
  if (!image_) bits_ = kEmergencyActive | kEmergencyCrc;
}

void Bootloader::power_cut() {
  // A second cut while already off keeps the mode remembered at the first, so boot_protocol()
  // still reflects the program that ran.
  if (mode_ != Mode::Off) was_boot_ = mode_ == Mode::Boot;
  mode_ = Mode::Off;
  // Clearing the erase deadline means a cut mid-erase leaves the flash erased and the Done frame
  // is never sent.
  cut_at_.reset();
  erase_done_.reset();
}

// ---- control ----

std::string Bootloader::status() const {
  const char* mode = mode_ == Mode::App ? "app" : mode_ == Mode::Boot ? "boot" : "off";
  // "incomplete" means records were taken since the last erase, but not all of them.
  const char* image = image_ ? "complete" : written_ > 0 ? "incomplete" : "none";
  auto bit = [this](std::uint8_t mask) { return (bits_ & mask) ? '1' : '0'; };
  std::string line = "status mode=" + std::string(mode) + " erased=" + (open_ ? "yes" : "no") +
                     " records=" + std::to_string(written_) + "/" + std::to_string(total_) + " image=" + image +
                     " emergency=";
  line += bit(kEmergencyActive);
  line += '/';
  line += bit(kEmergencyUser);
  line += '/';
  line += bit(kEmergencyCrc);
  line += " baud=" + std::to_string(rate_) + " early=" + std::to_string(early_) +
          " erases=" + std::to_string(erases_) + " resets=" + std::to_string(resets_);
  return line;
}

std::string Bootloader::control(std::string_view args) {
  const std::vector<std::string_view> w = split_words(args);
  const std::string_view what = w.empty() ? std::string_view{} : w[0];
  // Takes exactly "on" or "off" as the second word; anything else leaves the flag unchanged.
  auto on_off = [&](bool& flag) -> bool {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return false;
    flag = w[1] == "on";
    return true;
  };
  if (what == "status") {
    if (w.size() != 1) return "error: boot status takes no arguments";
    return status();
  }
  if (what == "power-cut") {
    if (w.size() == 2 && w[1] == "now") {
      power_cut();
      return "ok";
    }
    // A number arms a cut for when program() receives that record index.
    auto n = w.size() == 2 ? parse_unsigned(w[1], kMaxRecord) : std::nullopt;
    if (!n) return "error: boot power-cut N (the record it cuts at) | now";
    cut_at_ = *n;
    return "ok";
  }
  if (what == "power-on") {
    if (w.size() != 1) return "error: boot power-on takes no arguments";
    // The cut records the running mode and drops pending events; then power_on starts whichever
    // program the flash allows.
    power_cut();
    power_on();
    return "ok";
  }
  if (what == "enter") {
    if (w.size() != 1) return "error: boot enter takes no arguments";
    if (mode_ == Mode::Off) return "error: the controller is off";
    // Only the application is sent to the bootloader; in Boot the call does nothing.
    if (mode_ == Mode::App) enter_on_request();
    return "ok";
  }
  if (what == "refuse-erase") {
    if (!on_off(refuse_erase_)) return "error: boot refuse-erase on|off";
    return "ok";
  }
  if (what == "reject-record") {
    // Worked: "reject-record 3 2" rejects record 3 twice with the default code and detail. K of 0
    // removes an armed rejection, and code 0 is refused because 0 is what an accepted record
    // returns.
    auto n = w.size() >= 3 && w.size() <= 5 ? parse_unsigned(w[1], kMaxRecord) : std::nullopt;
    auto k = n ? parse_unsigned(w[2], 1000) : std::nullopt;
    auto code = w.size() >= 4 ? parse_unsigned(w[3], 255) : std::optional<unsigned>(kDefaultRejectCode);
    auto detail = w.size() >= 5 ? parse_unsigned(w[4], 255) : std::optional<unsigned>(kDefaultRejectDetail);
    if (!k || !code || *code == 0 || !detail) {
      return "error: boot reject-record N K [CODE [DETAIL]] (K 0..1000 times; CODE 1..255, DETAIL 0..255)";
    }
    if (*k == 0) {
      rejections_.erase(*n);
    } else {
      rejections_[*n] = {*k, static_cast<std::uint8_t>(*code), static_cast<std::uint8_t>(*detail)};
    }
    return "ok";
  }
  if (what == "corrupt-reply") {
    auto n = w.size() == 2 ? parse_unsigned(w[1], kMaxRecord) : std::nullopt;
    if (!n) return "error: boot corrupt-reply N";
    // A set, so arming the same index twice still corrupts its reply only once.
    corrupt_.insert(*n);
    return "ok";
  }
  if (what == "erase-ms") {
    // 0 makes the erase answer at once.
    auto ms = w.size() == 2 ? parse_unsigned(w[1], kMaxEraseMs) : std::nullopt;
    if (!ms) return "error: boot erase-ms MS (0..60000)";
    erase_ms_ = *ms;
    return "ok";
  }
  return "error: boot status | power-cut N|now | power-on | enter | refuse-erase on|off | "
         "reject-record N K [CODE [DETAIL]] | corrupt-reply N | erase-ms MS";
}

}  // namespace sim::gasecu
