// The command-line recording against the simulated controller, and the conversion without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/files.h"
#include "support/sim_process.h"

namespace kestro {
namespace {

using test::RunProgram;

// Splits text into lines and drops one trailing carriage return from each, so files with CRLF
// endings compare against plain strings; an empty text gives no lines.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) {
        if (!L.empty() && L.back() == '\r') L.pop_back();
        Out.push_back(L);
    }
    return Out;
}

class CliRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the
        // folder, so each test gets its own empty directory; Dir is set only after that succeeded.
        std::string T = (std::filesystem::temp_directory_path() / "kestro-clirec-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(T.data()));
        Dir = T;
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::string File(const char* Name) const { return (Dir / Name).string(); }
    std::filesystem::path Dir;
};

TEST_F(CliRecorderTest, RecordsChosenChannelsAndConvertsToCsv) {
    test::TSimProcess Sim{{"--persona", "gasecu", "--release", "I"}};
    auto R = RunProgram({KESTRO_CLI_PATH, "--port", Sim.Path(), "record", File("a.rec"), "--seconds", "1", "RealRPM",
                         "RealTimePetrol_1"},
                        60000);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // Expected layout: RECDATA, the separator line, the channel header and RECBLOCK, then at least
    // one sample line.
    auto L = Lines(test::ReadAll(File("a.rec")));
    ASSERT_GE(L.size(), 5u);
    EXPECT_EQ(L[0], "RECDATA");
    EXPECT_EQ(L[1], "DecimalSeparator;\".\"");
    // The requested channels follow the recording time and the two system-state channels, which
    // the recording adds by itself. Each channel is given as name, unit, lower bound, upper bound
    // and a last field.
    EXPECT_NE(L[2].find(";RecordingTime;RealSystemState||0.0000|5.0000|*;RealSystemWorkType||0.0000|4.0000|*;"
                        "RealRPM|rpm|0.0000|8000.0000|1;RealTimePetrol_1|ms|0.0000|30.0000|2"),
              std::string::npos)
        << L[2];
    EXPECT_EQ(L[3], "RECBLOCK");
    // An idling engine on every sample line.
    for (std::size_t I = 4; I < L.size(); ++I) {
        std::vector<std::string> F;
        std::istringstream In(L[I]);
        for (std::string Field; std::getline(In, Field, ';');) F.push_back(Field);
        // Each sample has six fields: date/time, recording time, the two state channels and the
        // two chosen channels, so field 4 is RealRPM.
        ASSERT_EQ(F.size(), 6u) << L[I];
        EXPECT_GT(std::stod(F[4]), 500) << L[I];
    }

    auto C = RunProgram({KESTRO_CLI_PATH, "convert", File("a.rec"), File("a.csv")});
    ASSERT_EQ(C.ExitCode, 0) << C.Err;
    auto Csv = Lines(test::ReadAll(File("a.csv")));
    EXPECT_EQ(Csv[0],
              "Date/Time,RecordingTime [s],RealSystemState,RealSystemWorkType,RealRPM [rpm],RealTimePetrol_1 [ms]");
    // The four lines before the samples become one CSV header row, so 10 samples give a 14-line
    // recording and an 11-line CSV.
    EXPECT_EQ(Csv.size(), L.size() - 3);
}

TEST_F(CliRecorderTest, ExitCodes) {
    // The header names a channel Nope that is no recorder variable, so the conversion must fail on
    // it.
    test::WriteAll(File("bad.rec"), "RECDATA\nDecimalSeparator;\".\"\nDate/Time|x;RecordingTime;Nope|x\n");
    struct TCase {
        std::vector<std::string> Args;
        int Code;
        std::string Err;
    } Cases[] = {
        {{"convert", File("a.rec")}, 2, "convert needs FILE.rec FILE.csv"},
        {{"convert", File("missing.rec"), File("a.csv")}, 1, "Cannot open file"},
        {{"convert", File("bad.rec"), File("a.csv")}, 1, "[B5] - Unrecognized name of recorder variable: Nope"},
        {{"record", File("a.rec")}, 2, "record needs --port"},
        {{"--port", "/dev/null", "record"}, 2, "record needs a file name"},
        {{"--port", "/dev/null", "record", File("a.rec"), "--seconds", "0"}, 2, "bad seconds 0"},
        {{"--port", "/dev/null", "record", File("a.rec"), "NoSuchChannel"}, 2, "not a recorder channel: NoSuchChannel"},
    };
    // Each case holds only the tool's arguments, and the binary is put in front here. Cases that
    // pass /dev/null as the port still fail on their arguments with code 2, before the port
    // matters.
    for (auto& C : Cases) {
        C.Args.insert(C.Args.begin(), KESTRO_CLI_PATH);
        auto R = RunProgram(C.Args);
        EXPECT_EQ(R.ExitCode, C.Code) << C.Args.back() << "\n" << R.Err;
        EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
    }
    // No failing convert leaves a CSV file behind.
    EXPECT_FALSE(std::filesystem::exists(File("a.csv")));
}

}  // namespace
}  // namespace kestro
