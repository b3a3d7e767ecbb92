/*
 * Plays a small test device behind the simulator's wire protocol. answer turns each request into a
 * framed reply, and control takes text lines that change the device's state between requests.
 * Queued actions are spent before any command is looked at. The setting word, the readings counter
 * and the off and sub switches carry over from one request to the next.
 */
#include "test_device_persona.h"

#include <cstdio>

#include "text.h"

namespace sim {

namespace {

Reply frame_reply(const Protocol& p, std::uint8_t command, Bytes data, const char* kind) {
  Reply r;
  r.kind = kind;
  r.bytes = *length_reply(p, command, data);
  return r;
}

}  // namespace

Reply TestDevicePersona::answer(const Request& request) {
  // A queued action answers even while the device is switched off.
  if (auto queued = queue_.take()) return perform(protocol_, *queued, request);
  if (off_) return Reply{"silent", {}, 0, 0};
  const Bytes& d = request.data;
  switch (request.command) {
    case 0x01:
      return frame_reply(protocol_, 0x01, {0x54, 0x01}, "identify");
    case 0x02:
      // Sent high byte first, so the starting 0x1234 goes out as 12 34.
      return frame_reply(protocol_, 0x02, {std::uint8_t(setting_ >> 8), std::uint8_t(setting_)}, "setting");
    case 0x03:
      // Any other data length leaves the switch and gets the error frame.
      if (d.size() == 2) {
        setting_ = std::uint16_t(d[0] << 8 | d[1]);
        return frame_reply(protocol_, 0x03, d, "written");
      }
      break;
    case 0x04:
      // Counted before the reply, so the first poll reports 1; the 16-bit counter wraps to 0 after
      // 65535.
      ++readings_;
      return frame_reply(protocol_, 0x04, {std::uint8_t(readings_ >> 8), std::uint8_t(readings_)}, "readings");
    case 0x05:
      if (sub_) return frame_reply(protocol_, 0x05, {0x43}, "sub");
      return Reply{"silent", {}, 0, 0};
  }
  const std::uint8_t info[] = {0x01, 0x00};
  return Reply{"error", error_frame(protocol_, info), 0, 0};
}

std::optional<std::string> TestDevicePersona::control(std::string_view verb, std::string_view args) {
  // The queue sees every line first, so its verbs shadow any of this device's.
  if (auto answer = queue_.control(verb, args)) return answer;
  if (verb != "testdev") return std::nullopt;
  auto [what, rest] = split_verb(args);
  if (what == "get") {
    char buf[16];
    std::snprintf(buf, sizeof buf, "setting %04X", setting_);
    return std::string(buf);
  }
  if (what == "set") {
    unsigned v = 0;
    if (rest.size() != 4 || std::sscanf(std::string(rest).c_str(), "%4x", &v) != 1) return "error: testdev set HHHH";
    setting_ = std::uint16_t(v);
    return "ok";
  }
  if (what == "off" || what == "on") {
    off_ = what == "off";
    return "ok";
  }
  if (what == "nosub" || what == "sub") {
    sub_ = what == "sub";
    return "ok";
  }
  return "error: testdev get | set HHHH | off | on | nosub | sub";
}

}  // namespace sim
