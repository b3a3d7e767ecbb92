/*
 * Exercises the serial-port layer: opening and its error messages, line defaults, reads with
 * time-outs, buffer clearing, nested locking under the locking strategies, the communication debug
 * log, and the mapping between device paths, port numbers and listed ports. PtyPortTest opens a
 * pseudo-terminal pair, hands the slave's path to the fixture's TComMultiPort, and plays the
 * device by writing to the master side. Each test opens Port itself, and TearDown closes it before
 * closing both pty ends. The lock tests read LockDepth after each call to see which operations
 * take a lock and which release one.
 */
#include "core/link/com_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "core/link/file_logger.h"
#include "core/link/port_list.h"
#include "support/wait.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

// A bare pseudo-terminal: the test plays the device on the master side.
class PtyPortTest : public ::testing::Test {
protected:
    // cfmakeraw turns off canonical input, echo and character translation on the slave, so binary
    // frames pass unchanged and reads never wait for a newline. Port is only configured here, not
    // opened; it needs the baud rate, because Open refuses a port without one.
    void SetUp() override {
        char Name[256];
        ASSERT_EQ(::openpty(&Master, &Slave, Name, nullptr, nullptr), 0);
        termios T{};
        ::tcgetattr(Slave, &T);
        ::cfmakeraw(&T);
        ::tcsetattr(Slave, TCSANOW, &T);
        Path = Name;
        Port.SetBaudRate(comBR9600);
        Port.SetDevicePath(Path);
    }
    void TearDown() override {
        Port.Close();
        ::close(Master);
        ::close(Slave);
    }
    // An ASSERT in a void helper ends only the helper, but the failure still fails the test, so a
    // short write to the master is never silently ignored.
    void DeviceSends(const TBytes& Bytes) { ASSERT_EQ(::write(Master, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size())); }

    int Master = -1, Slave = -1;
    std::string Path;
    TComMultiPort Port;
};

// A separate instance is used because the fixture's Port already has its baud rate and path set.
TEST_F(PtyPortTest, DefaultsOfTheLine) {
    TComMultiPort Fresh;
    EXPECT_EQ(Fresh.BaudRate(), comBRUnknown);
    EXPECT_EQ(Fresh.ByteSize(), 8);
    EXPECT_EQ(Fresh.ComDevice(), 1);
    EXPECT_TRUE(Fresh.ForceConfigure());
    EXPECT_TRUE(Fresh.ReadOneByte());
    EXPECT_TRUE(Fresh.UseTimeouts());
    EXPECT_EQ(Fresh.Parity(), comNoParity);
    EXPECT_EQ(Fresh.StopBits(), comOneStopBit);
    EXPECT_EQ(Fresh.Timeouts().IntervalTimeout(), 100);
    EXPECT_EQ(Fresh.Timeouts().ReadMultiplier(), 50);
    EXPECT_EQ(Fresh.Timeouts().ReadConstant(), 200);
    EXPECT_EQ(Fresh.Timeouts().WriteMultiplier(), 50);
    EXPECT_EQ(Fresh.Timeouts().WriteConstant(), 50);
    EXPECT_FALSE(Fresh.IsOpen());
    EXPECT_EQ(BaudRateValue(comBR9600), 9600);
    EXPECT_EQ(BaudRateValue(comBRUnknown), 0);
    EXPECT_EQ(BaudRateFromValue(38400), comBR38400);
}

TEST_F(PtyPortTest, OpenErrors) {
    TComMultiPort P;
    P.SetDevicePath(Path);
    try {
        // The device path is valid, so the only failure here is the missing baud rate.
        P.Open();
        FAIL() << "opened without a baud rate";
    } catch (const EComPortError& E) {
        EXPECT_STREQ(E.what(), "Baud rate is not set");
    }
    EXPECT_FALSE(P.IsOpen());

    struct TCase {
        std::string Path;
        std::string Message;
    } Cases[] = {
        {"/dev/kestro-no-such-port", "Error while opening port /dev/kestro-no-such-port [code 2]:\r\nNo such file or directory"},
        {"/dev/null", "Error while opening port /dev/null [code 25]:\r\nInappropriate ioctl for device"},
    };
    // The message carries the system error number and its text after a CRLF. /dev/null exists but
    // is not a terminal, so it fails with code 25 while configuring rather than while opening.
    for (const auto& C : Cases) {
        P.SetBaudRate(comBR9600);
        P.SetDevicePath(C.Path);
        try {
            P.Open();
            ADD_FAILURE() << C.Path << " opened";
        } catch (const EComPortError& E) {
            EXPECT_EQ(E.what(), C.Message);
        }
        EXPECT_FALSE(P.IsOpen());
    }
    P.SetDevicePath(Path);
    P.SetThreadSafe(true);
    P.SetLockingStrategy(lsReadDataWithControl);
    // This opener succeeds and holds the pty, which is what makes the fixture's Port the second
    // opener below.
    P.Open();
    EXPECT_EQ(P.LockDepth(), 0) << "open releases its lock";
    // The port is exclusive: a second opener is refused.
    try {
        // The fixture's Port targets the same slave path that P holds open, so this is the second
        // open of one device.
        Port.Open();
        ADD_FAILURE() << "opened twice";
    } catch (const EComPortError& E) {
        EXPECT_EQ(std::string(E.what()), "Error while opening port " + Path + " [code 16]:\r\nDevice or resource busy");
    }
}

TEST_F(PtyPortTest, ChangingComDeviceClosesAndStaysClosed) {
    Port.Open();
    ASSERT_TRUE(Port.IsOpen());
    // Device numbers count from 1: number 3 gives ttyS2, matching PortNumbersTest, where ttyS0 is
    // number 1. Changing the number closes an open port and does not reopen it.
    Port.SetComDevice(3);
    EXPECT_FALSE(Port.IsOpen());
    EXPECT_EQ(Port.ComDevice(), 3);
    EXPECT_EQ(Port.DevicePath(), "/dev/ttyS2");
    // Both 0 and 256 are rejected with an exception, and the earlier setting stays in place.
    EXPECT_THROW(Port.SetComDevice(0), EComPortError);
    EXPECT_THROW(Port.SetComDevice(256), EComPortError);
}

TEST_F(PtyPortTest, WriteCommStateNeedsAnOpenPort) {
    try {
        // The two calls fail in different ways when the port is closed: the write throws, while
        // ReadCommState below returns false.
        Port.WriteCommState();
        FAIL();
    } catch (const EComPortError& E) {
        EXPECT_STREQ(E.what(), "Port is not open");
    }
    EXPECT_FALSE(Port.ReadCommState());
    Port.Open();
    EXPECT_TRUE(Port.ReadCommState());
    EXPECT_EQ(Port.BaudRate(), comBR9600);
    EXPECT_EQ(Port.ByteSize(), 8);
}

TEST_F(PtyPortTest, ShortReplyReturnsWhatCameAfterOneByteTimeOut) {
    Port.Open();
    DeviceSends({0xD3, 0x05});
    TAnswerArray A(4, 0xAA);
    int ReadNum = -1;
    auto Start = std::chrono::steady_clock::now();
    // Only 2 of the 4 requested bytes exist. The call returns false, ReadNum counts the bytes that
    // did arrive, and the untouched tail keeps its 0xAA fill.
    EXPECT_FALSE(Port.ReadDataEx(A, 0, 4, ReadNum));
    auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_EQ(ReadNum, 2);
    EXPECT_EQ(A, (TAnswerArray{0xD3, 0x05, 0xAA, 0xAA}));
    // The 250 ms bound equals the default ReadConstant of 200 plus one ReadMultiplier of 50.
    EXPECT_GE(Ms, 250) << "the first missing byte waits its whole time-out";

    DeviceSends({0x01, 0x02, 0x03});
    std::uint8_t Buf[3];
    // The earlier time-out leaves nothing stale behind, so a fresh three-byte read completes in
    // full.
    EXPECT_TRUE(Port.ReadData(Buf, 3, ReadNum));
    EXPECT_EQ(ReadNum, 3);
    EXPECT_EQ(Buf[2], 0x03);
}

// The device hands over one byte per line time, as a 9600-baud line does, and stops after Sent
// of the 40 bytes the reader waits for.
TEST_F(PtyPortTest, RepliesThatTrickleInArriveWholeOrAsFarAsTheyCame) {
    // Two rounds: all 40 bytes arrive, or the writer stops after 10 and the read must end on its
    // time-out with a partial count.
    for (const int Sent : {40, 10}) {
        SCOPED_TRACE(Sent);
        Port.Open();
        std::thread Device([&] {
            for (int I = 0; I < Sent; ++I) {
                const std::uint8_t B = static_cast<std::uint8_t>(I + 1);
                ASSERT_EQ(::write(Master, &B, 1), 1);
                // At 9600 baud with 10 bits per byte, one byte takes 10/9600 s, about 1042 µs. The
                // gaps therefore stay far below the interval time-out, so a trickle is not cut
                // short.
                std::this_thread::sleep_for(std::chrono::microseconds(1042));
            }
        });
        TAnswerArray A(40, 0);
        int ReadNum = -1;
        EXPECT_EQ(Port.ReadDataEx(A, 0, 40, ReadNum), Sent == 40);
        // The join comes before the checks so the writer has finished, and no byte can still be in
        // flight when the counts are compared.
        Device.join();
        EXPECT_EQ(ReadNum, Sent);
        for (int I = 0; I < 40; ++I) EXPECT_EQ(A[I], I < Sent ? I + 1 : 0) << I;
        // Each round reopens the port, so it has to be closed here first.
        Port.Close();
    }
}

TEST_F(PtyPortTest, ReadDataExRefusesATargetTooSmall) {
    Port.Open();
    DeviceSends({0x01, 0x02});
    TAnswerArray A(3, 0);
    int ReadNum = -1;
    // The offset plus the count must fit in the target. Here 2 + 2 = 4 exceeds the size of 3, so
    // the call is refused, nothing is read and ReadNum is 0.
    EXPECT_FALSE(Port.ReadDataEx(A, 2, 2, ReadNum));
    EXPECT_EQ(ReadNum, 0);
    EXPECT_FALSE(Port.ReadDataEx(A, -1, 1, ReadNum));
    // Offset 1 plus 2 bytes fits exactly. The two bytes sent earlier are still pending because the
    // refused calls read nothing, and they land at A[1] and A[2].
    EXPECT_TRUE(Port.ReadDataEx(A, 1, 2, ReadNum));
    EXPECT_EQ(A, (TAnswerArray{0, 1, 2}));
}

TEST_F(PtyPortTest, WholeBlockReadsWithoutReadOneByte) {
    // This is set before Open, so the block read below asks for all 4 bytes at once instead of one
    // at a time.
    Port.SetReadOneByte(false);
    Port.Open();
    DeviceSends({1, 2, 3, 4});
    TAnswerArray A(4);
    int ReadNum = 0;
    EXPECT_TRUE(Port.ReadDataEx(A, 0, 4, ReadNum));
    EXPECT_EQ(A, (TAnswerArray{1, 2, 3, 4}));
}

TEST_F(PtyPortTest, ClearBufferDropsPendingInput) {
    Port.Open();
    DeviceSends({0x11, 0x22});
    // Only bytes that have crossed to the port's side are its pending input.
    ASSERT_TRUE(test::WaitFor([&] {
        int Waiting = 0;
        return ::ioctl(Port.Handle(), FIONREAD, &Waiting) == 0 && Waiting == 2;
    }));
    EXPECT_TRUE(Port.ClearBuffer(cbRxOnly));
    DeviceSends({0x33});
    std::uint8_t B = 0;
    int ReadNum = 0;
    EXPECT_TRUE(Port.ReadData(&B, 1, ReadNum));
    EXPECT_EQ(B, 0x33);
    Port.Close();
    // A closed port cannot clear its receive buffer, but a request to clear nothing succeeds even
    // when the port is closed.
    EXPECT_FALSE(Port.ClearBuffer(cbRxOnly));
    EXPECT_TRUE(Port.ClearBuffer(cbNone));
}

TEST(ComPortLockingTest, ExplicitLockNeedsThreadSafety) {
    TComMultiPort P;
    try {
        // Explicit locking throws unless thread safety has been enabled first.
        P.AcquireLock();
        FAIL();
    } catch (const EComPortError& E) {
        EXPECT_STREQ(E.what(), "Could not acquire exclusive lock when thread-safe operations are disabled");
    }
    try {
        P.ReleaseLock();
        FAIL();
    } catch (const EComPortError& E) {
        EXPECT_STREQ(E.what(), "Could not release exclusive lock when thread-safe operations are disabled");
    }
    P.SetThreadSafe(true);
    // The lock nests: each acquire adds one to the depth, and each release removes one.
    P.AcquireLock();
    P.AcquireLock();
    EXPECT_EQ(P.LockDepth(), 2);
    P.ReleaseLock();
    P.ReleaseLock();
    EXPECT_EQ(P.LockDepth(), 0);
    P.ReleaseLock();  // not held: nothing happens
    EXPECT_EQ(P.LockDepth(), 0);
}

TEST_F(PtyPortTest, WriteKeepsTheLockUntilTheReplyIsHandled) {
    Port.SetThreadSafe(true);
    Port.SetLockingStrategy(lsReadDataWithControl);
    Port.Open();
    const std::uint8_t Req[] = {0xC3, 0x04, 0x01, 0xC8};
    int Written = 0;
    // Under lsReadDataWithControl, WriteData takes the lock and keeps it for the reply, leaving
    // depth 1 after it returns.
    ASSERT_TRUE(Port.WriteData(Req, 4, Written));
    EXPECT_EQ(Port.LockDepth(), 1);
    DeviceSends({0xD3});
    std::uint8_t B;
    int ReadNum;
    Port.ReadData(&B, 1, ReadNum);
    EXPECT_EQ(Port.LockDepth(), 1) << "reads neither take nor release";
    // The caller must release the lock that the write kept. Otherwise the depth stays at 1 and
    // other threads stay locked out.
    Port.ReleaseLock();
    EXPECT_EQ(Port.LockDepth(), 0);

    Port.SetLockingStrategy(lsAllAutomatic);
    ASSERT_TRUE(Port.WriteData(Req, 4, Written));
    EXPECT_EQ(Port.LockDepth(), 0) << "each operation releases what it took";
    {
        // The guard of an exchange releases what the write kept, however the scope ends.
        Port.SetLockingStrategy(lsReadDataWithControl);
        // The guard adds its own level, so the write brings the depth to 2. When the scope ends,
        // the depth falls to 0, because the guard drops both its own level and the one the write
        // kept.
        TPortLockGuard Exchange(&Port);
        ASSERT_TRUE(Port.WriteData(Req, 4, Written));
        EXPECT_EQ(Port.LockDepth(), 2);
    }
    EXPECT_EQ(Port.LockDepth(), 0);
}

TEST_F(PtyPortTest, DebugLogFileAndLines) {
    auto Dir = fs::temp_directory_path() / ("kestro-log-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    // The logger is a process-wide instance, so it is reset and pointed at a private directory,
    // and it is restored afterwards so later tests do not log into the removed directory.
    TFileLogger::Instance().Reset();
    TFileLogger::Instance().SetDirectory(Dir.string());
    Port.SetDebug(true);
    EXPECT_EQ(Port.DebugLevel(), DBG_COMM);
    Port.Open();
    const std::uint8_t Req[] = {0xC3, 0x04, 0x01, 0xC8};
    int N = 0;
    Port.WriteData(Req, 4, N);
    DeviceSends({0xD3, 0x04, 0x01, 0xD8});
    TAnswerArray A(4);
    Port.ReadDataEx(A, 0, 1, N);
    Port.ReadDataEx(A, 1, 3, N);
    Port.Close();
    // The file name is read before Reset, which may forget it.
    std::string Name = fs::path(TFileLogger::Instance().FileName()).filename().string();
    TFileLogger::Instance().Reset();
    TFileLogger::Instance().SetDirectory("");

    // log_yyyy-mm-dd_hh.nn.ss.txt
    ASSERT_EQ(Name.size(), std::string("log_2026-01-02_03.04.05.txt").size()) << Name;
    EXPECT_EQ(Name.substr(0, 4), "log_");
    EXPECT_EQ(Name.substr(Name.size() - 4), ".txt");
    std::ifstream In(Dir / Name, std::ios::binary);
    std::string All((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    fs::remove_all(Dir);
    // The second ReadDataEx does not start a new ReadData entry. Its bytes continue on an indented
    // line after the first read's byte, followed by their own counts.
    const std::string Expected[] = {
        "): .....ComMultiPort --> InternalOpen [OPEN] /FComDevice:",
        "):   WriteData (Req:4 Wrote:4) << $C3 $04 $01 $C8\r\n",
        "):   ReadData  (Req:1 Read:1)  >> $D3\r\n",
        "): " + std::string(35, ' ') + "$04 $01 $D8 (Req:3 Read:3)\r\n",
        "): .....ComMultiPort --> InternalClose [CLOSE] /FComDevice:",
    };
    std::size_t Pos = 0;
    for (const auto& E : Expected) {
        auto Found = All.find(E, Pos);
        ASSERT_NE(Found, std::string::npos) << "missing, in order: " << E << "\nin:\n" << All;
        // The search resumes where the previous entry matched, so the entries must appear in the
        // listed order. This works because no two entries are equal.
        Pos = Found;
    }
    // Each line: "yyyy-mm-dd hh:nn:ss.zzz (thread): text"
    EXPECT_EQ(All[4], '-');
    EXPECT_EQ(All[19], '.');
    EXPECT_EQ(All.substr(23, 2), " (");
}

TEST(PortNumbersTest, StableNumbersForPaths) {
    struct TCase {
        const char* Path;
        int Number;
    } Cases[] = {{"/dev/ttyS0", 1}, {"/dev/ttyS1", 2}, {"/dev/ttyUSB0", 65}, {"/dev/ttyUSB10", 75}, {"/dev/ttyACM0", 129}};
    for (const auto& C : Cases) {
        EXPECT_EQ(PortNumberForPath(C.Path), C.Number) << C.Path;
        EXPECT_EQ(PortPathForNumber(C.Number), C.Path);
    }
    int A = PortNumberForPath("/dev/pts/77");
    int B = PortNumberForPath("/dev/pts/78");
    EXPECT_GE(A, 193);
    EXPECT_NE(A, B);
    // A second lookup of the same path returns the number it was given the first time, and the
    // lookup also works in reverse.
    EXPECT_EQ(PortNumberForPath("/dev/pts/77"), A);
    EXPECT_EQ(PortPathForNumber(A), "/dev/pts/77");
    // An explicit assignment replaces the number the path was given automatically.
    AssignPortNumber(250, "/dev/pts/77");
    EXPECT_EQ(PortNumberForPath("/dev/pts/77"), 250);
    // A number in use is never handed to a second path.
    AssignPortNumber(250, "/dev/pts/79");
    EXPECT_EQ(PortPathForNumber(250), "/dev/pts/77");
    EXPECT_NE(PortNumberForPath("/dev/pts/79"), 250);
    // Number 0 maps to no path.
    EXPECT_EQ(PortPathForNumber(0), "");
    // As a user names a port: a number, or a path.
    EXPECT_EQ(PortNumberForName("65"), 65);
    EXPECT_EQ(PortNumberForName("/dev/ttyUSB0"), 65);
    EXPECT_EQ(PortNumberForName("/dev/pts/77"), 250);
    // 256 is beyond the port numbers, so the text is treated as a path and given a dynamic number.
    EXPECT_GE(PortNumberForName("256"), 193) << "not a port number: taken as a path";
}

TEST(PortListTest, ListsHardwarePortsSortedByNumberWithNames) {
    auto Root = fs::temp_directory_path() / ("kestro-ports-" + std::to_string(::getpid()));
    fs::remove_all(Root);
    // The roots point the lister at a fake sysfs tree and a fake by-id directory, so the result
    // does not depend on the machine's hardware.
    TPortListRoots R{(Root / "sys").string(), (Root / "by-id").string(), "/dev"};
    auto MakeTty = [&](const std::string& Name, bool Device, const char* Type) {
        fs::create_directories(Root / "sys" / Name);
        if (Device) fs::create_directories(Root / "sys" / Name / "device");
        if (Type) std::ofstream(Root / "sys" / Name / "type") << Type << "\n";
    };
    MakeTty("ttyUSB10", true, nullptr);
    MakeTty("ttyUSB2", true, nullptr);
    MakeTty("ttyS0", true, "4");
    MakeTty("ttyS1", true, "0");  // a slot without a UART
    MakeTty("tty1", false, nullptr);
    fs::create_directories(Root / "by-id");
    fs::create_symlink("../../ttyUSB2", Root / "by-id" / "usb-Maker_Cable_1234-if00-port0");

    std::vector<std::string> Paths, Names;
    ListCommPorts(Paths, &Names, R);
    // Only entries with a device directory are listed, and a type of 0 (ttyS1) is dropped. Sorting
    // is by port number (1, 67, 75), not by text, which would put ttyUSB10 before ttyUSB2.
    EXPECT_EQ(Paths, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
    // A name comes from the by-id link whose target is that tty. Ports without a link get an empty
    // name, which keeps Names aligned with Paths.
    EXPECT_EQ(Names, (std::vector<std::string>{"", "usb-Maker_Cable_1234-if00-port0", ""}));
    EXPECT_TRUE(CommPortNameExists("/dev/ttyUSB10", R));
    EXPECT_FALSE(CommPortNameExists("/dev/ttyS1", R));
    fs::remove_all(Root);

    TPortListRoots Missing{"/nonexistent/sys", "/nonexistent/by-id", "/dev"};
    // Missing directories yield an empty list instead of an error.
    ListCommPorts(Paths, &Names, Missing);
    EXPECT_TRUE(Paths.empty());
}

}  // namespace
}  // namespace kestro
