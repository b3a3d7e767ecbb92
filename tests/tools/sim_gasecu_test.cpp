// The simulated Gas ECU seen from the client's end of its pseudo-terminal.
// Requests and expected replies are built here from the wire rules alone,
// so a misplaced byte in the simulator shows up instead of being mirrored.

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tools/sim_raw.h"

namespace {

using simraw::Bytes;
using simraw::hex;
using simraw::TempFile;

std::uint8_t sum(const Bytes& bytes) {
  unsigned s = 0;
  for (auto b : bytes) s += b;
  return static_cast<std::uint8_t>(s);
}

// C3, length, command, data, sum.
Bytes request(std::uint8_t cmd, const Bytes& data = {}) {
  Bytes f{0xC3, static_cast<std::uint8_t>(data.size() + 4), cmd};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(sum(f));
  return f;
}

Bytes reply(std::uint8_t cmd, const Bytes& data) {
  Bytes f{0xD3, static_cast<std::uint8_t>(data.size() + 4), cmd};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(sum(f));
  return f;
}

Bytes refusal(std::uint8_t cmd, std::uint8_t why) {
  Bytes f{0xD3, 0x06, 0xEE, cmd, why};
  f.push_back(sum(f));
  return f;
}

Bytes data_of(const Bytes& frame) {
  if (frame.size() < 4) return {};
  return Bytes(frame.begin() + 3, frame.end() - 1);
}

unsigned be16(const Bytes& d, std::size_t at) { return static_cast<unsigned>(d.at(at) << 8 | d.at(at + 1)); }
int se16(const Bytes& d, std::size_t at) { return static_cast<std::int16_t>(be16(d, at)); }
std::uint32_t be32(const Bytes& d, std::size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }

Bytes pattern(std::size_t n, unsigned mul, unsigned add) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * mul + add);
  return b;
}


// The simulator playing the Gas ECU.
class GasSim : public simraw::Sim {
 public:
  explicit GasSim(std::vector<std::string> args = {}) : Sim(with_persona(std::move(args))) {}

  // "NAME HEX" from a dump, as bytes.
  Bytes dump(const std::string& name) {
    const std::string line = control("gasecu dump " + name);
    EXPECT_EQ(line.rfind(name, 0), 0u) << line;
    Bytes out;
    std::istringstream in(line.substr(std::min(line.size(), name.size())));
    std::string word;
    while (in >> word) out.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
  }

 private:
  static std::vector<std::string> with_persona(std::vector<std::string> args) {
    args.insert(args.begin(), {"--persona", "gasecu"});
    return args;
  }
};

// Replies carry their own length, so a whole one can be read without knowing it.
class GasPort : public simraw::Port {
 public:
  using Port::Port;
  using Port::exchange;

  // One request, one whole length-prefixed reply (or what came of it).
  Bytes exchange(const Bytes& req) {
    send(req);
    Bytes head = receive(2);
    if (head.size() < 2 || head[1] < 2) return head;
    Bytes rest = receive(head[1] - 2u);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  }

  // The data of a reply that must be sound and echo the command.
  Bytes data(std::uint8_t cmd, const Bytes& payload = {}) {
    const Bytes got = exchange(request(cmd, payload));
    EXPECT_GE(got.size(), 4u) << "command " << int(cmd);
    if (got.size() < 4) return {};
    EXPECT_EQ(got[0], 0xD3);
    EXPECT_EQ(got[1], got.size());
    EXPECT_EQ(got[2], cmd) << hex(got);
    EXPECT_EQ(got.back(), sum(Bytes(got.begin(), got.end() - 1))) << hex(got);
    return data_of(got);
  }
};

// A readings request: PC code, then the packed date and time.
const Bytes kPoll{0x11, 0x22, 0x33, 0x44, 0x7E, 0x53, 0x21, 0x46};

// ---- the command line ----

TEST(SimGasEcuCommandLine, BadOptionsExitWithUsage) {
  const char* cases[] = {
      "--persona gasecu --release J",      "--persona gasecu --release AB", "--persona gasecu --scenario race",
      "--persona gasecu --seed -1",        "--persona gasecu --seed",       "--release B",
      "--persona testdev --scenario load", "--persona gasecu --protocol adapter",
  };
  for (const char* args : cases) {
    const std::string line = std::string(KESTRO_SIM_PATH) + " " + args + " </dev/null >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
  }
}

// ---- identity and release groups ----

struct ReleaseCase {
  char release;
  std::size_t test, info, config, readings, errors, freeze, changes, atd;
};

class SimGasEcuRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(SimGasEcuRelease, RepliesHaveTheLengthsOfTheRelease) {
  const ReleaseCase& c = GetParam();
  GasSim sim({"--release", std::string(1, c.release)});
  GasPort port(sim.path());
  EXPECT_EQ(port.data(1).size(), c.test);
  EXPECT_EQ(port.data(2).size(), c.info);
  EXPECT_EQ(port.data(7).size(), c.config);
  EXPECT_EQ(port.data(6, kPoll).size(), c.readings);
  EXPECT_EQ(port.data(26).size(), c.errors);
  EXPECT_EQ(port.data(28).size(), c.freeze);
  EXPECT_EQ(port.data(37).size(), c.changes);
  EXPECT_EQ(port.data(32).size(), c.atd);
  // Lengths that do not move with the release.
  EXPECT_EQ(port.data(5).size(), 14u);
  EXPECT_EQ(port.data(9).size(), 14u);
  EXPECT_EQ(port.data(11).size(), 68u);
  EXPECT_EQ(port.data(24).size(), 1u);
  EXPECT_EQ(port.data(33).size(), 25u);
}

TEST_P(SimGasEcuRelease, TestAndIdentityNameTheRelease) {
  const ReleaseCase& c = GetParam();
  GasSim sim({"--release", std::string(1, c.release)});
  GasPort port(sim.path());
  const Bytes test = port.data(1);
  ASSERT_GE(test.size(), 3u);
  EXPECT_EQ(test[0], 0x40);  // main version 4.0
  EXPECT_EQ(test[1], c.release);
  const Bytes info = port.data(2);
  ASSERT_GE(info.size(), 64u);
  EXPECT_EQ(info[0], 99);  // the controller family
  EXPECT_EQ(info[3], c.release);
  EXPECT_EQ(std::string(info.begin() + 5, info.begin() + 13), "12:34:56");
  EXPECT_EQ(std::string(info.begin() + 13, info.begin() + 24), "Mar 04 2021");
  EXPECT_EQ(std::string(info.begin() + 29, info.begin() + 37), "12:34:56");
  EXPECT_EQ(std::string(info.begin() + 37, info.begin() + 48), "Mar 04 2021");
  EXPECT_EQ(be32(info, 53), 1234567u);
  EXPECT_EQ(Bytes(info.begin() + 60, info.begin() + 64), (Bytes{1, 1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    SimGasEcuReleases, SimGasEcuRelease,
    testing::Values(ReleaseCase{'A', 3, 64, 95, 111, 62, 56, 48, 14},
                    ReleaseCase{'B', 12, 64, 108, 115, 66, 56, 52, 14},
                    ReleaseCase{'C', 12, 64, 116, 119, 66, 80, 52, 24},
                    ReleaseCase{'D', 12, 69, 118, 119, 66, 80, 52, 24},
                    ReleaseCase{'E', 12, 69, 120, 120, 68, 80, 52, 24},
                    ReleaseCase{'F', 12, 70, 128, 125, 68, 80, 52, 24},
                    ReleaseCase{'G', 12, 70, 128, 131, 77, 80, 52, 24},
                    ReleaseCase{'I', 12, 70, 140, 151, 77, 80, 52, 24}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(1, info.param.release); });

TEST(SimGasEcuIdentity, WholeFramesWorkedOutByHand) {
  GasSim sim({"--release", "a"});
  GasPort port(sim.path());
  // 40 main version, 41 'A', 13 boot; sum D3+07+01+40+41+13 = 0x16F.
  EXPECT_EQ(port.exchange({0xC3, 0x04, 0x01, 0xC8}), (Bytes{0xD3, 0x07, 0x01, 0x40, 0x41, 0x13, 0x6F}));
  ASSERT_EQ(sim.control("gasecu release I"), "ok");
  EXPECT_EQ(port.exchange({0xC3, 0x04, 0x01, 0xC8}),
            (Bytes{0xD3, 0x10, 0x01, 0x40, 0x49, 0x13, 0x63, 0x03, 0x03, 0x02, 0x01, 0x03, 0x01, 0x04, 0x00, 0xF4}));
  // Session: 8 outputs, vacuum 0.20..1.00 by 0.05 in 16 classes, RPM 800..6800 by 100
  // in 60, set-up 12 steps, calibration 40.
  EXPECT_EQ(port.data(5), (Bytes{8, 20, 100, 5, 16, 0x03, 0x20, 0x1A, 0x90, 100, 60, 12, 0x00, 0x28}));
}

TEST(SimGasEcuIdentity, LaterReleasesAppendTheirIdentityBytes) {
  GasSim sim({"--release", "F"});
  GasPort port(sim.path());
  const Bytes info = port.data(2);
  ASSERT_EQ(info.size(), 70u);
  EXPECT_EQ(info[64], 0);  // no service mode
  EXPECT_EQ(Bytes(info.begin() + 65, info.begin() + 69), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(info[69], 0);  // petrol adding allowed
}

// ---- settings blocks ----

TEST(SimGasEcuConfig, FactoryBlockCarriesTheDefaults) {
  GasSim sim;
  GasPort port(sim.path());
  const Bytes c = port.data(7);
  ASSERT_EQ(c.size(), 140u);
  struct Field {
    std::size_t at;
    unsigned width, raw;
  };
  const Field fields[] = {
      {0, 1, 1},       {1, 1, 2},        {2, 2, 935},     {6, 1, 4},      {11, 2, 100},  {13, 2, 2500},
      {15, 2, 400},    {19, 2, 2000},    {23, 1, 255},    {24, 2, 561},   {30, 1, 4},    {33, 2, 205},
      {43, 1, 150},    {51, 2, 8000},    {53, 2, 1309},   {65, 2, 6545},  {89, 1, 85},   {94, 1, 20},
      {103, 1, 255},   {104, 2, 1024},   {108, 1, 0},     {115, 1, 7},    {116, 1, 5},   {117, 1, 1},
      {119, 1, 1},     {127, 1, 18},     {133, 1, 100},   {137, 1, 100},  {139, 1, 0},
  };
  for (const auto& f : fields) {
    const unsigned got = f.width == 1 ? c[f.at] : be16(c, f.at);
    EXPECT_EQ(got, f.raw) << "offset " << f.at;
  }
  const Bytes calib = port.data(9);
  EXPECT_EQ(calib, (Bytes{0x05, 0xDC, 0x0B, 0xB8, 15, 0, 0, 3, 0, 0, 0, 0, 0, 0}));
}

TEST(SimGasEcuConfig, WriteStoresWhatCameAndReadsBack) {
  for (const char* release : {"I", "A"}) {
    SCOPED_TRACE(release);
    GasSim sim({"--release", release});
    GasPort port(sim.path());
    const Bytes block = pattern(140, 7, 3);
    const std::size_t shown = release[0] == 'I' ? 140 : 95;
    const Bytes head(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(shown));
    EXPECT_EQ(port.data(8, block), head);
    EXPECT_EQ(port.data(7), head);
    EXPECT_EQ(sim.dump("config"), block);
  }
}

TEST(SimGasEcuConfig, OtherSettingBlocksRoundTrip) {
  GasSim sim;
  GasPort port(sim.path());
  struct Case {
    std::uint8_t read, write;
    Bytes block;
  };
  const Case cases[] = {
      {11, 12, pattern(68, 3, 1)},  // model
      {18, 19, pattern(25, 5, 2)},  // corrections-map ranges
      {33, 35, pattern(25, 9, 4)},  // adaptation
      {41, 43, pattern(25, 11, 1)},  // OBD adaptation, bank 1
      {42, 44, pattern(25, 13, 6)},  // bank 2
      {24, 25, {0x01}},             // diagnostic byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(port.data(c.write, c.block), c.block) << int(c.write);
    EXPECT_EQ(port.data(c.read), c.block) << int(c.read);
  }
  // The calibration write closes with a byte 1 that is not stored.
  Bytes calib = pattern(14, 17, 9);
  Bytes sent = calib;
  sent.push_back(1);
  EXPECT_EQ(port.data(10, sent), calib);
  EXPECT_EQ(port.data(9), calib);
  sent.back() = 0;
  EXPECT_EQ(port.exchange(request(10, sent)), refusal(10, 0x04));
  EXPECT_EQ(port.data(9), calib);
}

TEST(SimGasEcuConfig, BlockCommandsKeepEachBlockApart) {
  GasSim sim;
  GasPort port(sim.path());
  // Correction tables: block number, then 19 ranges and 20 values.
  const Bytes tred = pattern(39, 1, 100);
  Bytes sent{4};
  sent.insert(sent.end(), tred.begin(), tred.end());
  EXPECT_EQ(port.data(17, sent), sent);
  EXPECT_EQ(port.data(16, {4}), sent);
  const Bytes psys = port.data(16, {0});
  ASSERT_EQ(psys.size(), 40u);
  EXPECT_EQ(psys[1], 20);         // first range 0.20 bar
  EXPECT_EQ(psys[20], 102);       // first value
  EXPECT_EQ(psys[39], 0xE0);      // last value -32
  // Corrections-map values: the second block of bank 2 leaves bank 1 alone.
  Bytes values{1};
  const Bytes rows = pattern(72, 3, 7);
  values.insert(values.end(), rows.begin(), rows.end());
  EXPECT_EQ(port.data(23, values), values);
  EXPECT_EQ(port.data(21, {1}), values);
  EXPECT_NE(port.data(20, {1}), values);
  // Error settings: recording in the high nibble, action in the low; the
  // reply packs them as bit 0 and bits 1-2 of each record's first byte.
  Bytes settings(36, 0x10);
  settings[0] = 0x12;
  settings[1] = 0x00;
  const Bytes errors = port.data(27, settings);
  ASSERT_EQ(errors.size(), 77u);
  EXPECT_EQ(errors[4] & 0x07, 0x05);
  EXPECT_EQ(errors[6] & 0x07, 0x00);
  EXPECT_EQ(errors[8] & 0x07, 0x01);
}

// ---- maps ----

TEST(SimGasEcuMaps, FilledPointsMatchTheReadings) {
  GasSim sim;
  GasPort port(sim.path());
  const Bytes r = port.data(6, kPoll);
  const std::uint8_t fills[2] = {r.at(71), r.at(72)};
  for (int f = 0; f < 2; ++f) {
    const std::uint8_t cmd = f == 0 ? 13 : 15;
    SCOPED_TRACE(int(cmd));
    EXPECT_GT(fills[f], 20) << "spans more than one block";
    EXPECT_LT(fills[f], 40);
    for (std::uint8_t block = 0; block < 4; ++block) {
      const Bytes b = port.data(cmd, {block});
      ASSERT_EQ(b.size(), 82u);
      EXPECT_EQ(b[0], block);
      // Points below the filled count hold data; all others are zero.
      int used = 0;
      for (int i = 0; i < 20; ++i) {
        const bool any = b[1 + 4 * i] || b[2 + 4 * i] || b[3 + 4 * i] || b[4 + 4 * i];
        EXPECT_EQ(any, 20 * block + i < fills[f]) << "point " << 20 * block + i;
        used += any;
      }
      EXPECT_EQ(b[81], used);
    }
  }
  // RPM maps: ten points each, counted in the readings too.
  for (std::uint8_t m = 0; m < 5; ++m) {
    const Bytes b = port.data(29, {m});
    ASSERT_EQ(b.size(), 42u);
    EXPECT_EQ(b[41], r.at(83 + m)) << "petrol map " << int(m);
  }
}

TEST(SimGasEcuMaps, WrittenBlockIsReadBackAndCounted) {
  GasSim sim;
  GasPort port(sim.path());
  // Block 2 of the petrol map with 17 points: points 40..56.
  Bytes sent{2};
  for (int i = 0; i < 20; ++i) {
    const bool used = i < 17;
    sent.insert(sent.end(), {std::uint8_t(used ? 0x02 : 0), std::uint8_t(used ? 0x10 + i : 0),
                             std::uint8_t(used ? i : 0), std::uint8_t(used ? 3 : 0)});
  }
  sent.push_back(0);  // the writer's count; the device counts for itself
  Bytes expected = sent;
  expected.back() = 17;
  EXPECT_EQ(port.data(14, sent), expected);
  EXPECT_EQ(port.data(13, {2}), expected);
  EXPECT_EQ(port.data(6, kPoll).at(71), 57);
  // The gas map is written through its test command.
  sent[0] = 3;
  expected[0] = 3;
  EXPECT_EQ(port.data(38, sent), expected);
  EXPECT_EQ(port.data(15, {3}), expected);
  // Clearing the petrol map empties it.
  EXPECT_EQ(port.data(4, {11}), (Bytes{11}));
  EXPECT_EQ(port.data(6, kPoll).at(71), 0);
  EXPECT_EQ(port.data(13, {2}).back(), 0);
}

// ---- requests the device refuses ----

struct RefuseCase {
  const char* name;
  char release;
  Bytes req;
  std::uint8_t cmd, why;
};

class SimGasEcuRefuse : public testing::TestWithParam<RefuseCase> {};

TEST_P(SimGasEcuRefuse, AnswersAnErrorFrameAndCarriesOn) {
  const RefuseCase& c = GetParam();
  GasSim sim({"--release", std::string(1, c.release)});
  GasPort port(sim.path());
  EXPECT_EQ(port.exchange(c.req), refusal(c.cmd, c.why));
  EXPECT_EQ(port.data(1).at(1), c.release);
}

INSTANTIATE_TEST_SUITE_P(
    SimGasEcuRequests, SimGasEcuRefuse,
    testing::Values(
        RefuseCase{"unknown_command", 'I', request(0x63), 0x63, 0x01},
        RefuseCase{"unused_code", 'I', request(34), 34, 0x01},
        RefuseCase{"readings_short", 'I', request(6, pattern(7, 1, 0)), 6, 0x02},
        RefuseCase{"readings_long", 'I', request(6, pattern(9, 1, 0)), 6, 0x02},
        RefuseCase{"test_with_data", 'I', request(1, {0}), 1, 0x02},
        RefuseCase{"config_write_short", 'I', request(8, pattern(139, 1, 0)), 8, 0x02},
        RefuseCase{"config_write_release_sized", 'A', request(8, pattern(95, 1, 0)), 8, 0x02},
        RefuseCase{"map_read_without_block", 'I', request(13), 13, 0x02},
        RefuseCase{"map_block_4", 'I', request(13, {4}), 13, 0x03},
        RefuseCase{"gas_map_write_block_4", 'I', request(38, pattern(82, 0, 4)), 38, 0x03},
        RefuseCase{"rpm_map_block_5", 'I', request(31, {5}), 31, 0x03},
        RefuseCase{"corrs_values_block_2", 'I', request(20, {2}), 20, 0x03},
        RefuseCase{"reducer_correction_before_C", 'B', request(16, {4}), 16, 0x03},
        RefuseCase{"corrs_ranges_on_A", 'A', request(18), 18, 0x01},
        RefuseCase{"injector_test_on_A", 'A', request(40), 40, 0x01},
        RefuseCase{"obd_table_before_C", 'B', request(41), 41, 0x01},
        RefuseCase{"baud_code_unknown", 'I', request(46, {9}), 46, 0x04},
        RefuseCase{"action_missing", 'I', request(4), 4, 0x02},
        RefuseCase{"action_zero", 'I', request(4, {0}), 4, 0x04},
        RefuseCase{"action_54", 'I', request(4, {54}), 4, 0x04},
        RefuseCase{"action_255", 'I', request(4, {255}), 4, 0x04},
        RefuseCase{"action_without_its_parameters", 'I', request(4, {1}), 4, 0x02},
        RefuseCase{"action_with_extra_byte", 'I', request(4, {8, 0}), 4, 0x02}),
    [](const testing::TestParamInfo<RefuseCase>& info) { return std::string(info.param.name); });

TEST(SimGasEcuRefuse, NothingTheClientSendsStopsIt) {
  GasSim sim;
  GasPort port(sim.path());
  for (unsigned cmd = 0; cmd < 256; ++cmd) {
    for (std::size_t n : {0u, 1u, 2u, 3u}) {
      const Bytes got = port.exchange(request(static_cast<std::uint8_t>(cmd), Bytes(n, 0xFF)));
      ASSERT_GE(got.size(), 4u) << "command " << cmd << " with " << n << " bytes";
      EXPECT_TRUE(got[2] == cmd || got[2] == 0xEE) << hex(got);
      EXPECT_EQ(got.back(), sum(Bytes(got.begin(), got.end() - 1))) << hex(got);
    }
  }
  EXPECT_EQ(port.data(1).size(), 12u);
}

// ---- actions ----

struct ActionCase {
  const char* name;
  Bytes params;  // action code first
  Bytes answer;  // reply data, action code first
};

class SimGasEcuAction : public testing::TestWithParam<ActionCase> {};

TEST_P(SimGasEcuAction, RepliesWithTheActionsLayout) {
  const ActionCase& c = GetParam();
  GasSim sim;
  GasPort port(sim.path());
  EXPECT_EQ(port.exchange(request(4, c.params)), reply(4, c.answer));
}

INSTANTIATE_TEST_SUITE_P(
    SimGasEcuActions, SimGasEcuAction,
    testing::Values(
        // 1.1 ms and 1.5 ms in ticks, all cylinders.
        ActionCase{"calibration_start", {1, 0x00, 0xCD, 0x01, 0x01, 0x18}, {1, 0xA5}},
        ActionCase{"setup_with_calibration", {33, 0x00, 0xCD, 0x01, 0x01, 0x18}, {33, 0xA5}},
        ActionCase{"verification_stop", {6}, {6, 0xA5}},
        ActionCase{"to_petrol", {8}, {8}},
        ActionCase{"clear_errors", {13}, {13}},
        ActionCase{"injector_test_start", {21, 0x0F}, {21, 0xA5}},
        ActionCase{"valve", {24, 0x01}, {24}},
        ActionCase{"lock", {28, 0x12, 0x34}, {28}},
        ActionCase{"unlock_when_unlocked", {29, 0x12, 0x34}, {29, 0x00}},
        ActionCase{"read_markers", {31}, {31, 0x00}},
        ActionCase{"write_markers", {32, 0x5A}, {32, 0x5A}},
        ActionCase{"next_inspection", {36, 50, 0x07, 0xD0}, {36}},
        ActionCase{"get_state", {39}, {39, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}},
        ActionCase{"test_mode_exit", {44}, {44, 0x01}},
        ActionCase{"relay_state", {46}, {46, 0x00}},
        ActionCase{"camshaft_divider", {47, 0x02, 0xBC}, {47}},
        ActionCase{"clear_debug_counters", {53}, {53}}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

TEST(SimGasEcuAction, LockNeedsItsCodeToUnlock) {
  GasSim sim;
  GasPort port(sim.path());
  EXPECT_EQ(port.data(4, {28, 0x12, 0x34}), (Bytes{28}));
  EXPECT_EQ(port.data(6, kPoll).at(95) & 0x01, 1);
  EXPECT_EQ(port.data(4, {29, 0x43, 0x21}), (Bytes{29, 0x01}));
  EXPECT_EQ(port.data(4, {29, 0x12, 0x34}), (Bytes{29, 0x00}));
  EXPECT_EQ(port.data(6, kPoll).at(95) & 0x01, 0);
}

TEST(SimGasEcuAction, SettingsActionsShowInTheReadings) {
  GasSim sim;
  GasPort port(sim.path());
  port.data(4, {23, 0x05});  // emulators
  port.data(4, {34, 0x0A});  // transistor emulators
  port.data(4, {45, 0x03});  // relay emulators
  port.data(4, {24, 0x00});  // valve closed
  const Bytes r = port.data(6, kPoll);
  EXPECT_EQ(r.at(108), 0x05);
  EXPECT_EQ(r.at(110), 0x0A);
  EXPECT_EQ(r.at(60), 0x00);
  EXPECT_EQ(port.data(4, {46}), (Bytes{46, 0x03}));
  port.data(4, {36, 40, 0x03, 0xE9});
  const Bytes changes = port.data(37);
  EXPECT_EQ(changes.at(49), 40);
  EXPECT_EQ(be16(changes, 50), 1001u);
}

TEST(SimGasEcuAction, RpmWithoutAverageIsTheEngineSpeed) {
  GasSim sim;
  GasPort port(sim.path());
  const Bytes d = port.data(4, {48});
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], 48);
  EXPECT_NEAR(be16(d, 1), 800, 60);
}

// A whole procedure: the test runs only while polled, then reports its counts.
TEST(SimGasEcuAction, InjectorTestRunsToItsEnd) {
  GasSim sim;
  GasPort port(sim.path());
  port.data(4, {21, 0x05});  // cylinders 1 and 3
  Bytes t = port.data(40);
  ASSERT_EQ(t.size(), 63u);
  EXPECT_EQ(t[0], 3);  // work type: injector test
  EXPECT_EQ(t[12], 0x05);
  for (int i = 0; i < 40 && t[13] == 0; ++i) t = port.data(40);
  ASSERT_EQ(t[13], 1) << "never finished";
  EXPECT_EQ(t[0], 0);
  for (std::size_t cyl = 0; cyl < 8; ++cyl) {
    const unsigned cycles = be16(t, 47 + 2 * cyl);
    if (cyl == 0 || cyl == 2) {
      EXPECT_GT(cycles, 0u);
      EXPECT_LE(cycles, 350u);
    } else {
      EXPECT_EQ(cycles, 0u) << "cylinder " << cyl + 1 << " was not selected";
    }
  }
}

TEST(SimGasEcuAction, CalibrationEndsWithAReadyIdlePoint) {
  GasSim sim;
  GasPort port(sim.path());
  port.data(4, {1, 0x00, 0xCD, 0x01, 0x01, 0x18});
  Bytes r = port.data(6, kPoll);
  EXPECT_EQ(r.at(56), 1);
  bool model_changed = false;
  for (int i = 0; i < 60 && r.at(56) != 0; ++i) {
    r = port.data(6, kPoll);
    model_changed = model_changed || (r.at(82) & 0x04);
  }
  EXPECT_EQ(r.at(56), 0);
  EXPECT_EQ(r.at(76), 1);  // finished
  EXPECT_TRUE(model_changed || (port.data(6, kPoll).at(82) & 0x04));
  EXPECT_EQ(port.data(9).at(13), 1);
}

TEST(SimGasEcuAction, ChangesAreRecordedAgainstThePolledPc) {
  GasSim sim;
  GasPort port(sim.path());
  const Bytes before = port.data(37);
  ASSERT_EQ(before.size(), 52u);
  EXPECT_NE(be32(before, 0), 0u) << "a controller that has been set up before";
  EXPECT_EQ(before[48], 0);

  port.data(6, kPoll);
  port.data(25, {0x00});
  port.data(4, {8});  // same PC, same minute: still one change
  Bytes after = port.data(37);
  EXPECT_EQ(after[48], 1);
  EXPECT_EQ(be32(after, 16), 0x11223344u);
  EXPECT_EQ(be32(after, 20), 0x7E532146u);

  port.data(6, {0x55, 0x66, 0x77, 0x88, 0x7E, 0x53, 0x21, 0x47});
  port.data(4, {9});
  after = port.data(37);
  EXPECT_EQ(after[48], 2);
  EXPECT_EQ(be32(after, 24), 0x55667788u);
  EXPECT_EQ(be32(after, 28), 0x7E532147u);
  // Reading is not a change.
  port.data(7);
  port.data(4, {39});
  EXPECT_EQ(port.data(37)[48], 2);
}

// ---- faults from the control channel ----

TEST(SimGasEcuFaults, SilenceAfterAnsweringSomeThenWake) {
  GasSim sim;
  GasPort port(sim.path());
  ASSERT_EQ(sim.control("gasecu silence-after 2"), "ok");
  EXPECT_EQ(port.data(1).size(), 12u);
  EXPECT_EQ(port.data(5).size(), 14u);
  port.send(request(1));
  sim.wait_count(3);
  port.send(request(5));
  sim.wait_count(4);
  ASSERT_EQ(sim.control("gasecu wake"), "ok");
  // Had either silent request been answered, its reply would come first.
  EXPECT_EQ(port.data(1).size(), 12u);
}

TEST(SimGasEcuFaults, TruncatedReplyIsAShortSoundFrame) {
  GasSim sim;
  GasPort port(sim.path());
  const Bytes full = port.exchange(request(7));
  ASSERT_EQ(full.size(), 144u);
  ASSERT_EQ(sim.control("gasecu truncate 7 98"), "ok");
  const Bytes cut = port.exchange(request(7));
  ASSERT_EQ(cut.size(), 98u);
  EXPECT_EQ(cut[1], 98);
  EXPECT_EQ(Bytes(cut.begin() + 2, cut.end() - 1), Bytes(full.begin() + 2, full.begin() + 97));
  EXPECT_EQ(cut.back(), sum(Bytes(cut.begin(), cut.end() - 1)));
  EXPECT_EQ(port.data(9).size(), 14u) << "other commands are whole";
  ASSERT_EQ(sim.control("gasecu truncate 7 off"), "ok");
  EXPECT_EQ(port.exchange(request(7)), full);
}

TEST(SimGasEcuFaults, RefusedActionsAnswerAnErrorFrame) {
  GasSim sim;
  GasPort port(sim.path());
  ASSERT_EQ(sim.control("gasecu refuse-actions on"), "ok");
  EXPECT_EQ(port.exchange(request(4, {8})), refusal(4, 0x05));
  EXPECT_EQ(port.data(7).size(), 140u) << "commands still served";
  ASSERT_EQ(sim.control("gasecu refuse-actions off"), "ok");
  EXPECT_EQ(port.data(4, {8}), (Bytes{8}));
}

TEST(SimGasEcuFaults, ReleaseChangesAtRunTime) {
  GasSim sim;
  GasPort port(sim.path());
  EXPECT_EQ(port.data(18).size(), 25u);
  ASSERT_EQ(sim.control("gasecu release A"), "ok");
  EXPECT_EQ(port.data(1), (Bytes{0x40, 'A', 0x13}));
  EXPECT_EQ(port.data(7).size(), 95u);
  EXPECT_EQ(port.exchange(request(18)), refusal(18, 0x01));
}

TEST(SimGasEcuFaults, QueuedScriptActionsComeFirst) {
  GasSim sim;
  GasPort port(sim.path());
  ASSERT_EQ(sim.control("next reply 42"), "ok");
  ASSERT_EQ(sim.control("next error 07 08"), "ok");
  EXPECT_EQ(port.exchange(request(7)), reply(7, {0x42}));
  EXPECT_EQ(port.exchange(request(7)), refusal(7, 8));
  EXPECT_EQ(port.data(7).size(), 140u);
  ASSERT_EQ(sim.control("next silent"), "ok");
  ASSERT_EQ(sim.control("clear"), "ok");
  EXPECT_EQ(port.data(1).size(), 12u);
}

TEST(SimGasEcuFaults, ControlLines) {
  GasSim sim;
  for (const char* line : {"gasecu silence-after 0", "gasecu wake", "gasecu truncate 6 50", "gasecu truncate 6 off",
                           "gasecu refuse-actions off", "gasecu release c", "next echo", "clear"}) {
    EXPECT_EQ(sim.control(line), "ok") << line;
  }
  for (const char* line : {"gasecu", "gasecu bogus", "gasecu silence-after", "gasecu silence-after x",
                           "gasecu wake now", "gasecu truncate 7", "gasecu truncate 7 3", "gasecu truncate 300 50",
                           "gasecu truncate 7 many", "gasecu refuse-actions maybe", "gasecu release J",
                           "gasecu release AB", "gasecu dump", "gasecu dump nothing", "next wobble"}) {
    EXPECT_EQ(sim.control(line).rfind("error: ", 0), 0u) << line;
  }
  EXPECT_EQ(sim.control("gasecu dump diag"), "diag 00");
  EXPECT_EQ(sim.control("gasecu dump readings"), "readings") << "nothing polled yet";
  EXPECT_EQ(sim.dump("corr").size(), 5u * 39u);
  EXPECT_EQ(sim.dump("map-gas").size(), 320u);
}

// ---- the log ----

TEST(SimGasEcuLog, KindsNameCommandBlockAndAction) {
  TempFile log;
  GasSim sim({"--log", log.path.string()});
  GasPort port(sim.path());
  port.data(1);
  port.data(13, {2});
  port.data(20, {1});
  port.data(4, {8});
  port.exchange(request(4, {0}));
  port.exchange(request(13, {4}));
  port.exchange(request(0x63));
  port.data(6, kPoll);
  ASSERT_EQ(sim.control("gasecu silence-after 0"), "ok");
  port.send(request(1));
  sim.wait_count(9);

  std::vector<std::string> kinds;
  std::istringstream lines(log.text());
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("request C3 ", 0), 0u) << line;
    const auto arrow = line.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << line;
    const std::string rest = line.substr(arrow + 4);
    kinds.push_back(rest.substr(0, rest.find(' ')));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"cmd:1", "cmd:13:2", "cmd:20:1", "act:8", "error:act:0",
                                             "error:cmd:13:4", "error:cmd:99", "cmd:6", "silent"}));
  // The line shows the request and the reply as sent.
  EXPECT_NE(log.text().find("request C3 05 04 08 D4 -> act:8 D3 05 04 08 E4\n"), std::string::npos);
}

// ---- live readings ----

struct Sample {
  unsigned rpm;
  double tb, tg, pcol, psys, tred, tgas, volts;
  int state;
  std::uint8_t petrol_points, gas_points;
};

Sample decode(const Bytes& r) {
  return Sample{be16(r, 32),      be16(r, 34) / 187.0, be16(r, 36) / 187.0, se16(r, 38) / 100.0,
                se16(r, 40) / 100.0, se16(r, 44) / 100.0, se16(r, 46) / 100.0, se16(r, 50) / 100.0,
                r.at(55),         r.at(71),            r.at(72)};
}

std::vector<Sample> poll(const std::vector<std::string>& args, int n) {
  GasSim sim(args);
  GasPort port(sim.path());
  std::vector<Sample> out;
  for (int i = 0; i < n; ++i) out.push_back(decode(port.data(6, kPoll)));
  return out;
}

TEST(SimGasEcuReadings, IdleWarmsUpAndGoesOnGas) {
  const auto s = poll({"--scenario", "idle"}, 100);
  int first_gas = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE("poll " + std::to_string(i));
    EXPECT_GE(s[i].rpm, 750u);
    EXPECT_LE(s[i].rpm, 850u);
    EXPECT_NEAR(s[i].tb, 3.0, 0.2);
    EXPECT_NEAR(s[i].pcol, 0.35, 0.05);
    EXPECT_NEAR(s[i].psys - s[i].pcol, 1.2, 0.1);
    EXPECT_NEAR(s[i].volts, 13.8, 0.2);
    EXPECT_GE(s[i].tred, 15.0);
    EXPECT_LE(s[i].tred, 80.0);
    EXPECT_GE(s[i].tgas, 10.0);
    EXPECT_LE(s[i].tgas, 50.0);
    if (i > 0) {
      EXPECT_GE(s[i].tred, s[i - 1].tred - 0.3) << "never cools at idle";
    }
    if (s[i].state == 5) {
      if (first_gas < 0) first_gas = static_cast<int>(i);
      EXPECT_GT(s[i].tg, s[i].tb);
      EXPECT_LT(s[i].tg, s[i].tb * 1.5);
    } else {
      EXPECT_EQ(s[i].tg, 0.0) << "no gas time before gas";
      EXPECT_TRUE(s[i].state == 3 || s[i].state == 4) << s[i].state;
    }
    if (first_gas >= 0) {
      EXPECT_EQ(s[i].state, 5) << "stays on gas";
    }
  }
  EXPECT_GT(first_gas, 0) << "starts on petrol, cold";
  EXPECT_LT(first_gas, 40);
  EXPECT_GT(s.back().tred, s.front().tred + 20);
  EXPECT_EQ(s.back().petrol_points, s.front().petrol_points) << "nothing is collected at idle";
}

TEST(SimGasEcuReadings, LoadSweepsAndCollectsMapPoints) {
  const auto s = poll({"--scenario", "load", "--seed", "7"}, 100);
  unsigned lo = 99999, hi = 0;
  double tb_low = 0, tb_high = 0;
  int n_low = 0, n_high = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE("poll " + std::to_string(i));
    EXPECT_GE(s[i].rpm, 1500u);
    EXPECT_LE(s[i].rpm, 4500u);
    EXPECT_GE(s[i].tb, 3.0);
    EXPECT_LE(s[i].tb, 12.5);
    EXPECT_GE(s[i].pcol, 0.4);
    EXPECT_LE(s[i].pcol, 1.0);
    EXPECT_NEAR(s[i].psys - s[i].pcol, 1.2, 0.1);
    lo = std::min(lo, s[i].rpm);
    hi = std::max(hi, s[i].rpm);
    if (s[i].rpm < 2000) {
      tb_low += s[i].tb;
      ++n_low;
    }
    if (s[i].rpm > 4000) {
      tb_high += s[i].tb;
      ++n_high;
    }
  }
  EXPECT_LT(lo, 1800u);
  EXPECT_GT(hi, 4200u);
  ASSERT_GT(n_low, 0);
  ASSERT_GT(n_high, 0);
  EXPECT_GT(tb_high / n_high, tb_low / n_low + 4) << "injection times follow the load";
  EXPECT_EQ(s.back().state, 5);
  EXPECT_GT(s.back().gas_points, s.front().gas_points) << "gas map collected while on gas";
}

TEST(SimGasEcuReadings, SameSeedSameRun) {
  auto bytes = [](const std::vector<std::string>& args) {
    GasSim sim(args);
    GasPort port(sim.path());
    Bytes all;
    for (int i = 0; i < 20; ++i) {
      const Bytes r = port.data(6, kPoll);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  };
  const Bytes a = bytes({"--scenario", "load", "--seed", "3"});
  EXPECT_EQ(a, bytes({"--scenario", "load", "--seed", "3"}));
  EXPECT_NE(a, bytes({"--scenario", "load", "--seed", "4"}));
}

TEST(SimGasEcuReadings, PetrolActionHoldsItOnPetrol) {
  GasSim sim({"--scenario", "load"});
  GasPort port(sim.path());
  for (int i = 0; i < 10; ++i) port.data(6, kPoll);
  EXPECT_EQ(port.data(6, kPoll).at(55), 5);
  port.data(4, {8});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(port.data(6, kPoll).at(55), 3);
  port.data(4, {7});  // gas when conditions allow: warm already
  Bytes r;
  for (int i = 0; i < 10; ++i) r = port.data(6, kPoll);
  EXPECT_EQ(r.at(55), 5);
}

}  // namespace
