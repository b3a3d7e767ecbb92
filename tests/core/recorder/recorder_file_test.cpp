// The recorder file: the writer's exact text, reading it back, the reader's errors and the files
// it must survive, and the CSV export, read back by an independent CSV reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "recorder_fixture.h"

namespace kestro {
namespace {

using test::ReadAll;
using test::WriteAll;

// Two sets, three blocks (a pause starts the second), the second set without channel B.
void RecordGolden(test::TRecorderFixture& F) {
    // The first set gets three samples, with the pause starting a second block after two. The list
    // is then cut to channels 0 and 1, State and A, so the next recording opens a second set with
    // one sample.
    F.Recorder.StartRecording();
    F.Sample(2, 1.5, 0.123456);
    F.Sample(3, 2.0, -1.25);
    F.Recorder.SetPaused(true);
    F.Recorder.SetPaused(false);
    F.Sample(4, 0.00004, 1234.56789);
    F.Recorder.StopRecording();
    TVariableRecList Two;
    TVariableRecList Cur = F.Recorder.CurrentVariables();
    Two.Add(Cur[0]);
    Two.Add(Cur[1]);
    F.Recorder.SetCurrentVariables(Two);
    F.Recorder.StartRecording();
    F.Sample(1, 7.25, 0);
    F.Recorder.StopRecording();
}

// Slot i of the order is written as i + 1 after a channel's range: A gets 1, State gets 2, and B,
// which is in no slot, gets "*".
const TOrderArray GoldenOrder = {"A", "State", "", "", "", "", "", ""};

// The expected file text, with comma as decimal separator. Values keep at most four decimals, so
// 0.123456 is written 0,1235 and 0.00004 is written 0. Ranges always keep four decimals.
std::string Golden(char S) {
    std::string T =
        "RECDATA\r\n"
        "DecimalSeparator;\",\"\r\n"
        "Date/Time|2024-05-17 10:20:30.250;RecordingTime;State||0,0000|5,0000|2;A|ms|0,0000|30,0000|1;"
        "B|bar|-1,5000|3,0000|*\r\n"
        "RECBLOCK\r\n"
        "2024-05-17 10:20:30.250;0,000;2;1,5;0,1235\r\n"
        "2024-05-17 10:20:30.500;0,250;3;2;-1,25\r\n"
        "RECBLOCK\r\n"
        "2024-05-17 10:20:30.750;0,500;4;0;1234,5679\r\n"
        "Date/Time|2024-05-17 10:20:31.000;RecordingTime;State||0,0000|5,0000|2;A|ms|0,0000|30,0000|1\r\n"
        "RECBLOCK\r\n"
        "2024-05-17 10:20:31.000;0,750;1;7,25\r\n";
    // Every comma is replaced, including the quoted one in the DecimalSeparator line, so the
    // header names whichever separator was used.
    for (char& C : T)
        if (C == ',') C = S;
    return T;
}

// Runs a Python script on a file; its standard output, or nullopt without python3.
std::optional<std::string> RunPython(const std::string& Script, const std::string& File, const test::TTempDir& Dir) {
    // Without python3 this returns nullopt, and the tests that use it skip instead of failing.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) return std::nullopt;
    const std::string ScriptPath = Dir.File("check.py");
    WriteAll(ScriptPath, Script);
    std::string Out;
    // stderr is merged into the output, so a script error shows up in the compared text.
    FILE* P = ::popen(("python3 '" + ScriptPath + "' '" + File + "' 2>&1").c_str(), "r");
    if (!P) return std::nullopt;
    char Buf[4096];
    for (std::size_t N; (N = std::fread(Buf, 1, sizeof Buf, P)) > 0;) Out.append(Buf, N);
    ::pclose(P);
    return Out;
}

// The same recording saved with each separator must match the golden text byte for byte.
TEST(RecorderFile, WriterProducesTheGoldenTextWithEitherSeparator) {
    for (char Sep : {',', '.'}) {
        test::TRecorderFixture F;
        test::TTempDir Dir;
        RecordGolden(F);
        ASSERT_EQ(F.Recorder.SetsCount(), 2);
        F.Recorder.SaveBuffer(Dir.File("g.rec"), GoldenOrder, Sep);
        EXPECT_EQ(ReadAll(Dir.File("g.rec")), Golden(Sep)) << Sep;
    }
}

TEST(RecorderFile, GoldenFileParsesWithPythonsCsvModule) {
    test::TRecorderFixture F;
    test::TTempDir Dir;
    RecordGolden(F);
    F.Recorder.SaveBuffer(Dir.File("g.rec"), GoldenOrder, ',');
    auto Out = RunPython(R"(import csv, sys
with open(sys.argv[1], newline='') as f:
    for row in csv.reader(f, delimiter=';'):
        print('|'.join(row))
)",
                         Dir.File("g.rec"), Dir);
    if (!Out) GTEST_SKIP() << "python3 is missing";
    std::string Want = Golden(',');
    std::string Expected;
    // Turns the golden text into what the script prints: fields joined by '|', with carriage
    // returns gone.
    for (char C : Want) Expected += C == ';' ? std::string("|") : C == '\r' ? std::string() : std::string(1, C);
    // The csv module reads "DecimalSeparator;"","" as the quoted field ",".
    Expected.replace(Expected.find("DecimalSeparator|\",\""), 20, "DecimalSeparator|,");
    EXPECT_EQ(*Out, Expected);
}

// Reading back restores the order, the 4 samples and a position at the end. The value at (2, 2) is
// the written 1234.5679, not the recorded 1234.56789. That rounding is why the second save can
// match the first exactly.
TEST(RecorderFile, SaveReadSaveGivesIdenticalBytes) {
    for (char Sep : {',', '.'}) {
        test::TRecorderFixture F;
        test::TTempDir Dir;
        RecordGolden(F);
        F.Recorder.SaveBuffer(Dir.File("a.rec"), GoldenOrder, Sep);
        test::TRecorderFixture G;
        TOrderArray Order;
        G.Recorder.ReadBuffer(Dir.File("a.rec"), Order);
        EXPECT_EQ(Order, GoldenOrder);
        EXPECT_EQ(G.Recorder.DataCount(), 4);
        EXPECT_EQ(G.Recorder.Position(), 4);
        EXPECT_DOUBLE_EQ(G.ValueAt(2, 2), 1234.5679);
        G.Recorder.SaveBuffer(Dir.File("b.rec"), Order, Sep);
        EXPECT_EQ(ReadAll(Dir.File("b.rec")), ReadAll(Dir.File("a.rec")));
    }
}

// Past the fixed-point range a value is written with all its digits and no decimals: up to 310
// characters, which the reader must take as the number they are.
TEST(RecorderFile, ValuesTooLargeForDecimalsReadBackExactly) {
    // -1.7976931348623157e308 has 309 integer digits, which with the sign makes the 310 characters
    // of the comment. Values are compared with EXPECT_EQ, not approximately.
    for (double Value : {9.5e15, 1e70, 1e300, -1.7976931348623157e308}) {
        SCOPED_TRACE(Value);
        test::TRecorderFixture F;
        test::TTempDir Dir;
        F.Recorder.StartRecording();
        F.Sample(1, Value, -Value);
        F.Recorder.StopRecording();
        F.Recorder.SaveBuffer(Dir.File("a.rec"), {}, ',');
        test::TRecorderFixture G;
        TOrderArray Order;
        G.Recorder.ReadBuffer(Dir.File("a.rec"), Order);
        EXPECT_EQ(G.ValueOf(0, "A"), Value);
        EXPECT_EQ(G.ValueOf(0, "B"), -Value);
        G.Recorder.SaveBuffer(Dir.File("b.rec"), Order, ',');
        EXPECT_EQ(ReadAll(Dir.File("b.rec")), ReadAll(Dir.File("a.rec")));
    }
}

// An empty file fails like a wrong header. A2 covers a missing, unterminated or two-character
// separator. B3 covers a block before any set header. B4 covers an empty channel name in leading,
// trailing or "|ms" position. In the last case the sample from the first set stays loaded.
TEST(RecorderFile, ReaderErrorTable) {
    const std::string Head = "RECDATA\r\nDecimalSeparator;\".\"\r\n";
    const std::string SetA = "Date/Time|2024-05-17 10:00:00.000;RecordingTime;A|ms|0|30|*\r\n";
    struct TCase {
        std::string Content, Text;
        int SamplesKept;
    } Cases[] = {
        {"RECDATAX\r\n", "[A1] - Unrecognized file header", 0},
        {"", "[A1] - Unrecognized file header", 0},
        {"RECDATA\r\nDecimalSeparator;\".\r\n", "[A2] - Invalid element in file header (DecimalSeparator)", 0},
        {"RECDATA\r\nDecimalSeparator;\"..\"\r\n", "[A2] - Invalid element in file header (DecimalSeparator)", 0},
        {"RECDATA\r\n", "[A2] - Invalid element in file header (DecimalSeparator)", 0},
        {Head + "RECBLOCK\r\n2024-05-17 10:00:00.000;0;1\r\n", "[B3] - Missing header of variables block", 0},
        {Head + "Date/Time|x;RecordingTime;;A|ms\r\n", "[B4] - Missing variable name in header of variables block", 0},
        {Head + "Date/Time|x;RecordingTime;A|ms;\r\n", "[B4] - Missing variable name in header of variables block", 0},
        {Head + "Date/Time|x;RecordingTime;|ms\r\n", "[B4] - Missing variable name in header of variables block", 0},
        {Head + SetA + "RECBLOCK\r\n2024-05-17 10:00:00.000;0;1\r\n" + "Date/Time|x;RecordingTime;A|ms;Boost|bar\r\n",
         "[B5] - Unrecognized name of recorder variable: Boost", 1},
    };
    for (const auto& C : Cases) {
        test::TRecorderFixture F;
        test::TTempDir Dir;
        const std::string Path = Dir.File("e.rec");
        WriteAll(Path, C.Content);
        TOrderArray Order;
        try {
            F.Recorder.ReadBuffer(Path, Order);
            ADD_FAILURE() << "no error for " << C.Content;
        } catch (const ERecorderFileError& E) {
            // The message wraps the error text and the path in a fixed layout of CRLF pairs and a
            // " * " bullet.
            EXPECT_EQ(std::string(E.what()), "Invalid recorder file: \r\n\r\n * " + C.Text + "\r\n\r\n" + Path);
        }
        EXPECT_EQ(F.Recorder.DataCount(), C.SamplesKept) << C.Text;
    }
}

TEST(RecorderFile, ReaderSurvivesOddButReadableFiles) {
    // Each case gives a body after a header with LF line ends and "." as separator, plus the
    // expected sets, sample count, sampled values and order.
    struct TCase {
        const char* Name;
        std::string Body;
        int Sets, Samples;
        std::vector<std::tuple<int, std::string, double>> Values;  // position, channel, value
        // Slots 1 to 8 map to order indices 0 to 7: State with slot 8 lands in index 7, while
        // slots 9 and 0 fill nothing.
        TOrderArray Order;
    } Cases[] = {
        {"slot out of range is ignored",
         "Date/Time|x;RecordingTime;A|ms|0|30|9;B|bar|0|3|0;State||0|5|8\n"
         "RECBLOCK\n2024-05-17 10:00:00.000;0;1;2;3\n",
         1,
         1,
         {{0, "A", 1}, {0, "B", 2}, {0, "State", 3}},
         {"", "", "", "", "", "", "", "State"}},
        {"extra fields stay out of every channel",
         "Date/Time|x;RecordingTime;A|ms|0|30|1\n"
         "RECBLOCK\n2024-05-17 10:00:00.000;0;5;6;7;8\n",
         1,
         1,
         {{0, "A", 5}},
         {"A", "", "", "", "", "", "", ""}},
        {"missing fields read as 0",
         "Date/Time|x;RecordingTime;A|ms;B|bar\nRECBLOCK\n2024-05-17 10:00:00.000;0;5\n2024-05-17 10:00:00.000\n",
         1,
         2,
         {{0, "A", 5}, {0, "B", 0}, {1, "A", 0}},
         {}},
        {"CRLF line ends",
         "Date/Time|x;RecordingTime;A|ms;B|bar\r\nRECBLOCK\r\n2024-05-17 10:00:00.000;0;5;6\r\n\r\n",
         1,
         1,
         {{0, "A", 5}, {0, "B", 6}},
         {}},
        {"a header-only set, then one with samples",
         "Date/Time|x;RecordingTime;A|ms\nDate/Time|x;RecordingTime;B|bar\nRECBLOCK\n2024-05-17 10:00:00.000;0;4\n",
         2,
         1,
         {{0, "B", 4}},
         {}},
        {"a channel not recorded by default keeps its own column",
         "Date/Time|x;RecordingTime;Extra|V;A|ms\nRECBLOCK\n2024-05-17 10:00:00.000;0;12;3\n",
         1,
         1,
         {{0, "Extra", 12}, {0, "A", 3}},
         {}},
        {"a column named twice takes the later field",
         "Date/Time|x;RecordingTime;A|ms;B|bar;A|ms\nRECBLOCK\n2024-05-17 10:00:00.000;0;1;2;3\n",
         1,
         1,
         {{0, "A", 3}, {0, "B", 2}},
         {}},
        {"not-a-number texts read as 0",
         "Date/Time|x;RecordingTime;A|ms;B|bar;State|\nRECBLOCK\n2024-05-17 10:00:00.000;0;nan;inf;1e999\n"
         "2024-05-17 10:00:00.000;0;-INF;0x10;+2.5\n",
         1,
         2,
         {{0, "A", 0}, {0, "B", 0}, {0, "State", 0}, {1, "A", 0}, {1, "B", 0}, {1, "State", 2.5}},
         {}},
        {"lines after an empty line are no samples",
         "Date/Time|x;RecordingTime;A|ms\nRECBLOCK\n2024-05-17 10:00:00.000;0;1\n\n2024-05-17 10:00:00.000;0;2\n",
         1,
         1,
         {{0, "A", 1}},
         {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        test::TRecorderFixture F;
        test::TTempDir Dir;
        WriteAll(Dir.File("r.rec"), "RECDATA\nDecimalSeparator;\".\"\n" + C.Body);
        TOrderArray Order;
        ASSERT_NO_THROW(F.Recorder.ReadBuffer(Dir.File("r.rec"), Order));
        EXPECT_EQ(F.Recorder.SetsCount(), C.Sets);
        EXPECT_EQ(F.Recorder.DataCount(), C.Samples);
        for (const auto& [P, Name, V] : C.Values) EXPECT_DOUBLE_EQ(F.ValueOf(P, Name), V) << P << "/" << Name;
        EXPECT_EQ(Order, C.Order);
    }
}

// Neither a failed read nor a header-only file leaves a set. Recording afterwards must create one,
// with B, channel 2, holding the sampled 3.
TEST(RecorderFile, RecordingAfterAFailedOrEmptyLoadStartsANewSet) {
    for (std::string Content : {std::string("garbage\n"), std::string("RECDATA\nDecimalSeparator;\".\"\n")}) {
        test::TRecorderFixture F;
        test::TTempDir Dir;
        WriteAll(Dir.File("r.rec"), Content);
        TOrderArray Order;
        try {
            F.Recorder.ReadBuffer(Dir.File("r.rec"), Order);
        } catch (const ERecorderFileError&) {}
        EXPECT_EQ(F.Recorder.SetsCount(), 0);
        F.Recorder.StartRecording();
        F.Sample(1, 2, 3);
        EXPECT_EQ(F.Recorder.SetsCount(), 1);
        EXPECT_EQ(F.Recorder.DataCount(), 1);
        EXPECT_DOUBLE_EQ(F.ValueAt(0, 2), 3);
    }
}

// The failed read also drops the sample recorded before it. Saving into a missing directory throws
// the same error type.
TEST(RecorderFile, MissingFileIsReportedAndLeavesAnEmptyBuffer) {
    test::TRecorderFixture F;
    F.Recorder.StartRecording();
    F.Sample(1, 2, 3);
    F.Recorder.StopRecording();
    TOrderArray Order;
    EXPECT_THROW(F.Recorder.ReadBuffer("/nonexistent/x.rec", Order), ERecorderFileError);
    EXPECT_EQ(F.Recorder.DataCount(), 0);
    EXPECT_THROW(F.Recorder.SaveBuffer("/nonexistent/x.rec", Order), ERecorderFileError);
}

// With nothing recorded, the file holds the two header lines and one set header with a zero time
// stamp. The default separator is '.', and every slot is "*" because the order is empty. Reading
// it back gives one set.
TEST(RecorderFile, SavingAnEmptyBufferWritesTheHeadersOnly) {
    test::TRecorderFixture F;
    test::TTempDir Dir;
    F.Recorder.SaveBuffer(Dir.File("e.rec"), {});
    EXPECT_EQ(ReadAll(Dir.File("e.rec")),
              "RECDATA\r\nDecimalSeparator;\".\"\r\nDate/Time|1970-01-01 00:00:00.000;RecordingTime;"
              "State||0.0000|5.0000|*;A|ms|0.0000|30.0000|*;B|bar|-1.5000|3.0000|*\r\n");
    TOrderArray Order;
    EXPECT_NO_THROW(F.Recorder.ReadBuffer(Dir.File("e.rec"), Order));
    EXPECT_EQ(F.Recorder.SetsCount(), 1);
}

TEST(RecorderFile, CsvExportHasNamesUnitsAndAColumnPerChannel) {
    test::TRecorderFixture F;
    test::TTempDir Dir;
    RecordGolden(F);
    F.Recorder.ExportCsv(Dir.File("all.csv"));
    // Positions 1 and 3 yield rows for positions 1 and 2 only, so the end is exclusive.
    F.Recorder.ExportCsv(Dir.File("range.csv"), 1, 3);
    EXPECT_EQ(ReadAll(Dir.File("range.csv")),
              "Date/Time,RecordingTime [s],State,A [ms],B [bar]\r\n"
              "2024-05-17 10:20:30.500,0.250,3,2,-1.25\r\n"
              "2024-05-17 10:20:30.750,0.500,4,0,1234.5679\r\n");
    auto Out = RunPython(R"(import csv, sys
with open(sys.argv[1], newline='') as f:
    rows = list(csv.DictReader(f))
print(len(rows), list(rows[0].keys()))
print([r['A [ms]'] for r in rows], [r['B [bar]'] for r in rows])
)",
                         Dir.File("all.csv"), Dir);
    if (!Out) GTEST_SKIP() << "python3 is missing";
    // All four samples become rows. The second set has no B, so its last row's B field is empty,
    // and 0.00004 is exported as 0.
    EXPECT_EQ(*Out,
              "4 ['Date/Time', 'RecordingTime [s]', 'State', 'A [ms]', 'B [bar]']\n"
              "['1.5', '2', '0', '7.25'] ['0.1235', '-1.25', '1234.5679', '']\n");
}

}  // namespace
}  // namespace kestro
