// kestro-sim: the devices' side of the serial link, on a pseudo-terminal.
//
// Prints the slave's path as the first line of stdout, then serves requests
// on it while answering control lines from stdin, one answer line each.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_persona.h"
#include "gasecu_persona.h"
#include "line.h"
#include "request_reader.h"
#include "script_persona.h"
#include "shared_line_persona.h"
#include "simulator.h"
#include "test_device_persona.h"
#include "text.h"
#include "update_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// The handler writes one byte and nothing ever reads it, so once a stop signal arrives it stays
// pending and every later check of the read end sees it.
int g_stop_pipe[2] = {-1, -1};

// Only write is called, which is async-signal-safe; its result is dropped because a handler has
// nowhere to report a failure.
void on_stop_signal(int) {
  const char c = 's';
  [[maybe_unused]] auto n = ::write(g_stop_pipe[1], &c, 1);
}

bool stop_requested() {
  // A zero timeout makes this a check that never blocks.
  pollfd p{g_stop_pipe[0], POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Sleeps on the stop pipe, so a signal ends a long delay at once.
bool wait_until(Clock::time_point at) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(at - Clock::now());
    // At or past the deadline the wait succeeds unless a stop is already pending.
    if (left.count() <= 0) return !stop_requested();
    // Splits the remaining microseconds into seconds and nanoseconds; 1,500,250 µs becomes 1 s and
    // 500,250,000 ns.
    timespec ts{static_cast<time_t>(left.count() / 1'000'000),
                static_cast<long>(left.count() % 1'000'000 * 1000)};
    pollfd p{g_stop_pipe[0], POLLIN, 0};
    int r = ::ppoll(&p, 1, &ts, nullptr);
    // Any readiness on the pipe means stop; a timeout or an interrupted ppoll loops back and
    // recomputes what is left.
    if (r > 0) return false;
  }
}

// The protocol list in the text comes from sim::protocol_names, so the help follows the protocols
// the program knows.
void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kestro-sim [--protocol NAME] [--script FILE] [--log FILE] [--pace]\n"
               "                  [--baud N] [--persona script|testdev|gasecu|boot|adapter]\n"
               "                  [--release A..I] [--scenario idle|load] [--seed N]\n"
               "                  [--boot-version MAIN.RELEASE]  (gasecu and boot; bootloader 7.6 unless given)\n"
               "                  [--app-type 1..4] [--modules 0..3]  (gasecu and boot; 3 and 3 unless given)\n"
               "                  [--with-adapter]  (gasecu and boot: an OBD Adapter on the same line)\n"
               "                  [--adapter-release A..C] [--adapter-generation 1|2]  (C and 2 unless given)\n"
               "       kestro-sim make-update OUT [options]  (writes an update file; --help for its options)\n"
               "protocols: %s (default gasecu; adapter for --persona adapter)\n"
               "persona boot: the Gas ECU left in its bootloader by a cut cable (flash erased, emergency\n"
               "  set). gasecu and boot run one program at a time: the application (protocol gasecu) or\n"
               "  the bootloader (protocol boot, entered by command 3); frames of the other one get no\n"
               "  answer and are logged as silent\n"
               "persona adapter: the OBD Adapter (adapter frames). --adapter-generation 1 answers only the\n"
               "  test request of the tester frames (D2 01 01 00 00 and the sum). Its command 3 runs its\n"
               "  bootloader (protocol boot, family 98, the boot controls). --with-adapter puts one behind\n"
               "  the Gas ECU, each answering its own frames; the Gas ECU then reports application type 1\n"
               "  unless --app-type is given\n"
               "OBD function (commands 176..183, in the carrier's frames): the adapter's while its modules\n"
               "  have bit 0; the Gas ECU's from release C, for application types 3 and 4 with modules bit 0\n"
               "Vexa input/output function (commands 208..215, in the Gas ECU's frames): the Gas ECU's from\n"
               "  release C, for application types 2..4 with modules bit 1; the rectangular tables\n"
               "  (212..215) from release F. Its inputs follow their working modes and the Gas ECU's engine\n"
               "control lines on stdin: count | last | hold | go | pace on|off | quit |\n"
               "  next ACTION | default ACTION | clear\n"
               "  gasecu (faults): silence-after N | wake | truncate CMD N|off | refuse-actions on|off |\n"
               "    refuse-start on|off | release X | dump NAME | bits HH\n"
               "  gasecu (procedures): procedure-pace N (polls per step, default 2) | setup-result N |\n"
               "    calibration-result N (next one only; 1 is OK) | injector-cycles C1,..,C8|default |\n"
               "    pcol-shift X (bar, 0 ends it) | tred X|off (C, held until off)\n"
               "  gasecu (errors): error N occur|gone\n"
               "  boot (the bootloader): power-cut N|now (no answers from record N on, or at once) |\n"
               "    power-on (the application if the flash holds a whole image, else the bootloader) |\n"
               "    refuse-erase on|off | reject-record N K [CODE [DETAIL]] (K times; default 0x07 0x2A) |\n"
               "    corrupt-reply N (once, to record N) | erase-ms MS (default 2000) | enter | status\n"
               "  boot status: one line of key=value words, in this order:\n"
               "    status mode=app|boot|off erased=yes|no records=W/T image=none|incomplete|complete\n"
               "           emergency=A/U/C baud=N early=N erases=N resets=N\n"
               "    erased=yes: erased and not yet written whole; records: written since the erase /\n"
               "    the image's total; emergency: EmergencyActive/USER/CRC as 0 or 1; baud: the device's\n"
               "    rate; early: requests that came while an erase ran; erases: erases started; resets:\n"
               "    ResetECU commands served\n"
               "  obd (the car behind the OBD function): car on|off | protocol N (1..7, default 4) |\n"
               "    delay MS (before connecting, default 1500) | pids HH,HH,..|default (hex, the car's) |\n"
               "    codes CODES|none | pending CODES|none (up to 7, such as P0301,P0420) |\n"
               "    engine on|off (the adapter's engine; the Gas ECU's runs always) |\n"
               "    connect [N] (with the settings' protocol, as auto-connect does; N stores that protocol\n"
               "    first, as a program would have) | status\n"
               "  obd status: one line of key=value words, in this order:\n"
               "    status main=N detect=N protocol=N car=on|off allows=HEX codes=N pending=N pc=HEX\n"
               "           time=HEX writes=N engine=on|off\n"
               "    main, detect, protocol: the readings' connection bytes; allows: the twelve allow bytes\n"
               "    of the settings, 24 hex digits; codes, pending: the car's; pc, time: the last readings\n"
               "    request's, 8 hex digits each; writes: settings writes served\n"
               "  vexa (the input/output function): input N VOLTS|free (1..4, -2..6 V: held until free) |\n"
               "    fail readings,config,rect,action|none (those replies come short, as sound frames: one\n"
               "    data byte, an action's none) | config (answers config HH HH .., the 38 bytes stored) |\n"
               "    rect 1|2 (answers rect N HH HH .., the 66 bytes) | status\n"
               "  vexa status: one line of key=value words, in this order:\n"
               "    status carried=yes|no pc=HEX time=HEX readings=N configs=N rects=N actions=LIST\n"
               "           out12v=0|1 pwm=off|D1,D2\n"
               "    pc, time: the last readings request's (209), 8 hex digits each, 0 before one;\n"
               "    readings: readings requests served; configs, rects: configuration writes (211) and\n"
               "    rectangular-table writes (213, 215) stored; actions: the action byte of every action\n"
               "    request (208), refused ones too, in order, comma-separated (- for none); out12v: the\n"
               "    12 V pin now; pwm: the two duties while PWM runs\n"
               "  adapter: service on|off | product N | app-type N | modules MASK | truncate CMD N|off |\n"
               "    silence on|off | boot ... (its bootloader's controls, as boot ...)\n"
               "  with --with-adapter: next, clear, boot and vexa act on the Gas ECU, obd on the device that\n"
               "    carries the OBD function (the Gas ECU when both do), adapter on the adapter\n",
               sim::protocol_names().c_str());
}

// Usage mistakes exit with status 2, apart from the status 1 that main returns when the pipe, pty
// or poll fails.
int bad_usage(const std::string& why) {
  std::fprintf(stderr, "kestro-sim: %s\n", why.c_str());
  usage(stderr);
  return 2;
}

// The *_given and *_options flags record what came from the command line. After parsing, they let
// main reject options meant for another persona, and let it change a default only where the user
// chose nothing.
struct Options {
  std::string protocol = "gasecu";
  std::string persona = "script";
  std::string script;
  std::string log;
  bool pace = false;
  unsigned baud = 9600;
  bool protocol_given = false;
  sim::GasEcuOptions gasecu;
  bool gasecu_options = false;  // given on the command line
  bool app_type_given = false;
  bool seed_given = false;
  bool with_adapter = false;
  sim::AdapterOptions adapter;
  bool adapter_options = false;
};

void answer(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed at once so a program reading stdout through a pipe sees each answer as soon as it is
  // made.
  std::fflush(stdout);
}

// Script answers are not printed: stdout carries only the path and the
// answers to stdin, one each. A line that fails ends the run with status 2.
int run_script(sim::Simulator& sim, const std::string& path, bool& quit) {
  std::ifstream in(path);
  // Status 2, the same as a bad command line, so a missing script reads as a usage error.
  if (!in) return bad_usage("cannot read script " + path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    auto [verb, rest] = sim::split_verb(line);
    // Blank lines and lines whose first word begins with # are skipped.
    if (verb.empty() || verb.front() == '#') continue;
    sim::ControlResult r = sim.control(line);
    // An answer that starts with "error" stops the script and names the file and line on stderr.
    if (r.answer.rfind("error", 0) == 0) {
      std::fprintf(stderr, "kestro-sim: %s:%d: %s\n", path.c_str(), number, r.answer.c_str());
      return 2;
    }
    // A quit in the script leads main to return before the pseudo-terminal is opened.
    if (r.quit) {
      quit = true;
      return 0;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  // Skips argv[0]; each argument is viewed without copying.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // make-update is recognised only as the first argument, and all arguments after it go to that
  // command.
  if (!args.empty() && args[0] == "make-update") return sim::update::make_update({args.begin() + 1, args.end()});
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    std::optional<std::string_view> inline_value;
    // Only arguments starting with "--" are split, at the first '='; "--baud=19200" gives a =
    // "--baud" and the inline value "19200".
    if (auto eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
      inline_value = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    // Returns the inline value if there is one; otherwise it consumes the next argument by
    // advancing i, or gives nullopt at the end of the list.
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return std::string(*inline_value);
      if (i + 1 < args.size()) return std::string(args[++i]);
      return std::nullopt;
    };
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    // These flags take no value, so "--pace=1" does not match here and ends as an unknown
    // argument.
    if (a == "--pace" && !inline_value) {
      opt.pace = true;
      continue;
    }
    if (a == "--with-adapter" && !inline_value) {
      opt.with_adapter = true;
      continue;
    }
    // The four string options share one parsing path through a pointer to their field.
    std::string* slot = a == "--protocol" ? &opt.protocol
                        : a == "--script" ? &opt.script
                        : a == "--log"    ? &opt.log
                        : a == "--persona" ? &opt.persona
                                           : nullptr;
    if (slot) {
      auto v = value();
      // An empty value such as "--log=" is rejected like a missing one.
      if (!v || v->empty()) return bad_usage(std::string(a) + " needs a value");
      *slot = *v;
      // Recorded so the adapter persona's default protocol applies only when --protocol was not
      // given.
      if (a == "--protocol") opt.protocol_given = true;
    } else if (a == "--baud") {
      auto v = value();
      auto baud = v ? sim::parse_baud(*v) : std::nullopt;
      if (!baud) return bad_usage("--baud needs a rate between 50 and 4000000");
      opt.baud = *baud;
    } else if (a == "--release") {
      auto v = value();
      auto release = v ? sim::gasecu::parse_release(*v) : std::nullopt;
      if (!release) return bad_usage("--release needs a letter A..I");
      opt.gasecu.release = *release;
      opt.gasecu_options = true;
    } else if (a == "--scenario") {
      auto v = value();
      auto scenario = v ? sim::gasecu::parse_scenario(*v) : std::nullopt;
      if (!scenario) return bad_usage("--scenario needs idle or load");
      opt.gasecu.scenario = *scenario;
      opt.gasecu_options = true;
    } else if (a == "--seed") {
      auto v = value();
      std::uint64_t seed = 0;
      const char* end = v ? v->data() + v->size() : nullptr;
      // from_chars must consume the whole value, so "12x" is rejected.
      if (!v || v->empty() || std::from_chars(v->data(), end, seed).ptr != end)
        return bad_usage("--seed needs a number");
      opt.gasecu.seed = seed;
      // One seed serves both the Gas ECU and the adapter, so a run with --with-adapter is seeded
      // from a single number.
      opt.adapter.seed = seed;
      opt.seed_given = true;
    } else if (a == "--app-type" || a == "--modules") {
      auto v = value();
      const bool app = a == "--app-type";
      auto n = v ? sim::parse_unsigned(*v, app ? 4 : 3) : std::nullopt;
      // The upper bound goes to parse_unsigned, and zero is refused here for --app-type only; a
      // modules mask of 0 is allowed.
      if (!n || (app && *n == 0)) return bad_usage(app ? "--app-type needs 1..4" : "--modules needs a mask 0..3");
      (app ? opt.gasecu.app_type : opt.gasecu.modules) = static_cast<std::uint8_t>(*n);
      if (app) opt.app_type_given = true;
      opt.gasecu_options = true;
    } else if (a == "--adapter-release") {
      auto v = value();
      auto release = v ? sim::adapter::parse_release(*v) : std::nullopt;
      if (!release) return bad_usage("--adapter-release needs a letter A..C");
      opt.adapter.release = *release;
      opt.adapter_options = true;
    } else if (a == "--adapter-generation") {
      auto v = value();
      if (!v || (*v != "1" && *v != "2")) return bad_usage("--adapter-generation needs 1 or 2");
      opt.adapter.generation = *v == "1" ? 1 : 2;
      opt.adapter_options = true;
    } else if (a == "--boot-version") {
      // MAIN.RELEASE, each 0..255: the bootloader this controller carries.
      auto v = value();
      unsigned main_version = 0, release = 0;
      const char* end = v ? v->data() + v->size() : nullptr;
      const auto dot = v ? v->find('.') : std::string::npos;
      // "7.6" gives main 7 and release 6. An empty side would pass the full-consumption test,
      // because from_chars leaves ptr at the start of an empty range, so a leading or trailing dot
      // is refused separately.
      if (!v || dot == std::string::npos ||
          std::from_chars(v->data(), v->data() + dot, main_version).ptr != v->data() + dot ||
          std::from_chars(v->data() + dot + 1, end, release).ptr != end || dot == 0 || dot + 1 == v->size() ||
          main_version > 255 || release > 255)
        return bad_usage("--boot-version needs MAIN.RELEASE, such as 7.6");
      opt.gasecu.boot_main = static_cast<std::uint8_t>(main_version);
      opt.gasecu.boot_release = static_cast<std::uint8_t>(release);
      opt.gasecu_options = true;
    } else {
      return bad_usage("unknown argument '" + std::string(args[i]) + "'");
    }
  }

  // The boot persona is the same Gas ECU, started in its bootloader.
  const bool gas_ecu = opt.persona == "gasecu" || opt.persona == "boot";
  // Each check below rejects options that the chosen persona would ignore, instead of dropping
  // them silently.
  if (opt.gasecu_options && !gas_ecu) {
    return bad_usage("--release, --scenario, --boot-version, --app-type and --modules need --persona gasecu or boot");
  }
  if (opt.seed_given && !gas_ecu && opt.persona != "adapter") {
    return bad_usage("--seed needs --persona gasecu, boot or adapter");
  }
  if (opt.with_adapter && !gas_ecu) return bad_usage("--with-adapter needs --persona gasecu or boot");
  if (opt.adapter_options && opt.persona != "adapter" && !opt.with_adapter) {
    return bad_usage("--adapter-release and --adapter-generation need --persona adapter or --with-adapter");
  }
  // The adapter persona defaults to the adapter protocol, but an explicit --protocol is kept and
  // checked below.
  if (opt.persona == "adapter" && !opt.protocol_given) opt.protocol = "adapter";
  // Behind a Gas ECU of its own the adapter brings the OBD function.
  if (opt.with_adapter && !opt.app_type_given) opt.gasecu.app_type = 1;
  // Set whether or not an adapter persona is built; it is used only when --with-adapter builds
  // one.
  opt.adapter.behind_gasecu = opt.with_adapter;
  // An unknown name gives null and ends the run before any persona is built.
  const sim::Protocol* protocol = sim::find_protocol(opt.protocol);
  if (!protocol) return bad_usage("unknown protocol '" + opt.protocol + "'");
  std::unique_ptr<sim::Persona> persona;
  // testdev needs a protocol of the Length family. gasecu runs only with protocol gasecu, and boot
  // with gasecu or boot, so --persona gasecu --protocol boot ends in the error branch.
  if (opt.persona == "script") {
    persona = std::make_unique<sim::ScriptPersona>(*protocol);
  } else if (opt.persona == "testdev" && protocol->family == sim::Family::Length) {
    persona = std::make_unique<sim::TestDevicePersona>(*protocol);
  } else if (gas_ecu && (opt.protocol == "gasecu" || (opt.persona == "boot" && opt.protocol == "boot"))) {
    opt.gasecu.bootloader = opt.persona == "boot";
    // The Gas ECU persona always gets the gasecu protocol, even when the run's protocol is boot;
    // only the Simulator receives *protocol.
    auto gasecu = std::make_unique<sim::GasEcuPersona>(*sim::find_protocol("gasecu"), opt.gasecu);
    if (opt.with_adapter) {
      // Both devices answer on the one line through the shared-line persona, which owns them.
      persona = std::make_unique<sim::SharedLinePersona>(std::move(gasecu),
                                                         std::make_unique<sim::AdapterPersona>(opt.adapter));
    } else {
      persona = std::move(gasecu);
    }
  } else if (opt.persona == "adapter" && opt.protocol == "adapter") {
    persona = std::make_unique<sim::AdapterPersona>(opt.adapter);
  } else {
    return bad_usage("unknown persona '" + opt.persona + "' for protocol " + opt.protocol);
  }

  // Pace and baud are set before the script runs, so script lines see these settings and may
  // change them.
  sim::Simulator sim(*protocol, std::move(persona));
  sim.set_pace(opt.pace);
  sim.set_baud(opt.baud);
  if (!opt.log.empty() && !sim.open_log(opt.log)) {
    return bad_usage("cannot open log " + opt.log + ": " + std::strerror(errno));
  }
  // The script runs before the pipe, the signal handlers and the pseudo-terminal exist; an error
  // or a quit returns without creating them.
  if (!opt.script.empty()) {
    bool quit = false;
    if (int rc = run_script(sim, opt.script, quit); rc != 0 || quit) return rc;
  }

  // The pipe exists before the handlers are installed, so the handler never writes to descriptor
  // -1.
  if (::pipe(g_stop_pipe) != 0) {
    std::perror("kestro-sim: pipe");
    return 1;
  }
  // sa_flags stays zero, so there is no SA_RESTART and a signal interrupts ppoll with EINTR, which
  // the loop tolerates.
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  auto pty = sim::open_pty(error);
  if (!pty) {
    std::fprintf(stderr, "kestro-sim: %s\n", error.c_str());
    return 1;
  }
  // The slave's path is the first line on stdout, before any answer to a control line.
  answer(pty->path);

  // Cuts the frames of the protocols the device has now; when it switches, a frame half
  // cut under the old ones is dropped.
  auto line_protocols = [&] {
    // The protocols the device answers come first, then those it only overhears.
    std::vector<const sim::Protocol*> all = sim.answering();
    for (const sim::Protocol* p : sim.overheard()) all.push_back(p);
    return all;
  };
  // The reader is rebuilt only when this list changes; the comparison is by pointer and by order.
  std::vector<const sim::Protocol*> reader_for = line_protocols();
  auto reader = std::make_unique<sim::RequestReader>(reader_for);
  auto follow_device = [&] {
    std::vector<const sim::Protocol*> now = line_protocols();
    if (now == reader_for) return;
    reader_for = std::move(now);
    reader = std::make_unique<sim::RequestReader>(reader_for);
  };
  struct Outgoing {
    sim::Reply reply;
    // The baud is captured before serve, so a reply still uses the old rate even if its request
    // changes it.
    unsigned baud;  // a reply goes out at the rate its request came in at
  };
  sim::Intake intake;
  std::string control_buf;
  bool stdin_open = true;
  std::vector<sim::Frame> frames;
  // One buffer serves both stdin and the master, since each read is consumed before the next one.
  std::uint8_t buf[4096];

  for (;;) {
    follow_device();
    // The wake time is the earliest of the reader's deadline, the next paced arrival and the
    // simulator's due reply; with none of them, ppoll blocks until input or a signal.
    std::optional<Clock::time_point> wake = reader->deadline();
    if (auto next = intake.next(); next && (!wake || *next < *wake)) wake = next;
    if (auto due = sim.due(); due && (!wake || *due < *wake)) wake = due;
    timespec timeout{};
    if (wake) {
      // Rounded up so the loop does not wake just before the deadline; a deadline already past
      // leaves a zero timeout, which makes ppoll return at once.
      const auto left = std::chrono::ceil<std::chrono::microseconds>(*wake - Clock::now()).count();
      if (left > 0) timeout = {static_cast<time_t>(left / 1'000'000), static_cast<long>(left % 1'000'000 * 1000)};
    }
    // A negative descriptor makes ppoll skip stdin once it has closed, while the line and the stop
    // pipe are still watched.
    pollfd fds[3] = {{stdin_open ? 0 : -1, POLLIN, 0},
                     {pty->master, POLLIN, 0},
                     {g_stop_pipe[0], POLLIN, 0}};
    // On EINTR every revents is still zero from the initializer, so the pass does nothing and the
    // next ppoll sees the stop byte.
    if (::ppoll(fds, 3, wake ? &timeout : nullptr, nullptr) < 0 && errno != EINTR) {
      std::perror("kestro-sim: poll");
      return 1;
    }
    // A pending stop ends the run with status 0 before any input is handled.
    if (fds[2].revents) return 0;

    // Control first: a line that arrived with a request is in effect for it.
    if (fds[0].revents) {
      // A read error other than EINTR or EAGAIN is treated the same as end of file.
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n > 0) {
        control_buf.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // Still serving: the simulator may run in the background.
        stdin_open = false;
        // A final line without a newline gets one, so it still runs.
        if (!control_buf.empty()) control_buf += '\n';
      }
      std::size_t eol;
      // Each complete line gets exactly one answer line; a partial line waits in control_buf for
      // more input.
      while ((eol = control_buf.find('\n')) != std::string::npos) {
        const std::string line = control_buf.substr(0, eol);
        control_buf.erase(0, eol + 1);
        sim::ControlResult r = sim.control(line);
        answer(r.answer);
        if (r.quit) return 0;
      }
    }

    // Drains the non-blocking master until read returns 0 or fails, which includes EAGAIN once it
    // is empty.
    if (fds[1].revents & POLLIN) {
      for (;;) {
        ssize_t n = ::read(pty->master, buf, sizeof buf);
        if (n <= 0) break;
        const std::span<const std::uint8_t> got(buf, static_cast<std::size_t>(n));
        // Unpaced bytes queue only behind bytes still held from a paced stretch.
        if (sim.pace() || !intake.empty()) {
          intake.put(got, Clock::now(), sim.baud());
        } else {
          reader->feed(got, Clock::now(), frames);
        }
      }
    }
    // Paced, only the bytes due by now reach the reader, with their own stamps; unpaced, any held
    // bytes are flushed in order.
    for (const auto& arrival : intake.take(Clock::now(), sim.pace())) {
      reader->feed({&arrival.byte, 1}, arrival.at, frames);
    }
    // Passes the current time so the reader can act on deadlines even in passes that fed it no
    // bytes.
    reader->expire(Clock::now(), frames);

    std::vector<Outgoing> replies;
    // Replies go out in a fixed order: a released reply first, then a due one, then the answers to
    // this pass's frames.
    if (auto released = sim.take_released()) replies.push_back({std::move(*released), sim.baud()});
    // Before the frames: a request that comes once the slow command is done is no longer early.
    if (auto due = sim.take_due(Clock::now())) replies.push_back({std::move(*due), sim.baud()});
    for (const sim::Frame& frame : frames) {
      // The rate is read before serve, so the answer to a request that changes the rate still goes
      // out at the old one.
      const unsigned baud = sim.baud();
      if (auto reply = sim.serve(frame)) replies.push_back({std::move(*reply), baud});
    }
    frames.clear();
    for (const auto& [reply, baud] : replies) {
      // transmit waits through wait_until, so a stop signal cuts a long delay or a paced reply
      // short.
      if (!sim::transmit(pty->master, reply, {sim.pace(), baud}, wait_until)) {
        // A stop ends the run quietly; any other failure is only reported, and serving continues.
        if (stop_requested()) return 0;
        std::fprintf(stderr, "kestro-sim: reply not delivered: %s\n", sim::to_hex(reply.bytes).c_str());
      }
    }
  }
}
