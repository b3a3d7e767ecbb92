/*
 * Runs a serial port on Linux through termios: Open opens the device path of the port number
 * without blocking, makes it exclusive with TIOCEXCL and flock, and then either writes the
 * configured line settings or adopts the ones in effect. Reads and writes loop over poll() against
 * deadlines built from the time-outs (multiplier times bytes plus a constant). Setters call
 * Reconfigure, so a change reaches an open port only while ForceConfigure is on. An
 * owner-and-depth lock, taken through TPortLockGuard, guards each operation, and under
 * lsReadDataWithControl it lets a write keep the lock across the reading of its reply.
 */
#include "core/link/com_port.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "core/common/format.h"
#include "core/common/translation.h"
#include "core/link/file_logger.h"
#include "core/link/port_list.h"

namespace kestro {

namespace {

// One row per TComBaudRate, indexed by the enum value, so the rows must stay in enum order; the
// closing {0, 0} row is the comBRUnknown entry.
struct TRateRow {
    int Bps;
    speed_t Speed;  // 0 where Linux has no such rate
};
constexpr TRateRow RateTable[] = {
    {110, B110},   {300, B300},       {600, B600},       {1200, B1200}, {2400, B2400},
    {4800, B4800}, {9600, B9600},     {14400, 0},        {19200, B19200}, {38400, B38400},
    {56000, 0},    {57600, B57600},   {115200, B115200}, {128000, 0},   {256000, 0},
    {0, 0},
};

using TClock = std::chrono::steady_clock;

// Clamped to 0 once the deadline has passed and to INT_MAX for poll's int argument; for example,
// 2.3 ms left gives 3.
int MillisLeft(TClock::time_point Deadline) {
    // Rounded up: poll() must not return before the deadline.
    auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    return Left < 0 ? 0 : static_cast<int>(std::min<long long>(Left, INT_MAX));
}

// Four bytes hold "$XX" and the terminator; 0x0A gives "$0A".
std::string Hex(std::uint8_t B) {
    char Buf[4];
    std::snprintf(Buf, sizeof Buf, "$%02X", B);
    return Buf;
}

// Space-separated: {0x01, 0xFF} gives "$01 $FF".
std::string Dump(const std::uint8_t* Bytes, int Count) {
    std::string Out;
    for (int I = 0; I < Count; ++I) {
        if (I) Out += ' ';
        Out += Hex(Bytes[I]);
    }
    return Out;
}

// Technical message for the exception, with the path, the errno number and the system text on a
// second line.
std::string OpenError(const std::string& Path, int Code) {
    return "Error while opening port " + Path + " [code " + std::to_string(Code) + "]:\r\n" +
           std::strerror(Code);
}

}  // namespace

// Maps the errno values that mean the device is not there (ENOENT, ENODEV, ENXIO) to one message
// and the two permission codes to another; any other code falls back to the system text.
std::string PortOpenProblem(const std::string& Path, int Code) {
    switch (Code) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return Tr("no such port:") + " " + Path;
        case EACCES:
        case EPERM:
            return Format(Tr("permission denied on %s: add your user to the 'dialout' group and log in again"), {Path});
        case EBUSY: return Format(Tr("%s is in use by another program"), {Path});
        case ENOTTY: return Format(Tr("%s is not a serial port"), {Path});
        default: return Format(Tr("cannot open %s: %s"), {Path, std::string(std::strerror(Code))});
    }
}

// Indexes the table by enum value, so comBRUnknown reads the closing row and gives 0.
int BaudRateValue(TComBaudRate Rate) { return RateTable[Rate].Bps; }

// The search stops before the closing row, so 0 maps to comBRUnknown; 14400 maps to comBR14400
// even though Linux has no speed for it.
TComBaudRate BaudRateFromValue(int Bps) {
    for (int I = comBR110; I < comBRUnknown; ++I)
        if (RateTable[I].Bps == Bps) return static_cast<TComBaudRate>(I);
    return comBRUnknown;
}

// Stores first and then notifies, so OnChange sees the new value.
void TComMultiPortTimeouts::Set(int& Field, int V) {
    Field = V;
    if (OnChange) OnChange();
}

// Copies all five values and notifies once, not once per field.
void TComMultiPortTimeouts::Assign(const TComMultiPortTimeouts& Other) {
    FIntervalTimeout = Other.FIntervalTimeout;
    FReadMultiplier = Other.FReadMultiplier;
    FReadConstant = Other.FReadConstant;
    FWriteMultiplier = Other.FWriteMultiplier;
    FWriteConstant = Other.FWriteConstant;
    if (OnChange) OnChange();
}

// Records the depth before taking the lock, so the destructor can release exactly the levels taken
// since then. A null port or a port that is not thread-safe leaves the guard inert.
TPortLockGuard::TPortLockGuard(TComMultiPort* Port, bool Take, bool Release)
    : FPort(Port && Port->ThreadSafe() ? Port : nullptr), FRelease(Release) {
    if (!FPort) return;
    FDepth = FPort->LockDepth();
    if (Take) FPort->AcquireLock();
}

// For example, entered at depth 1, the guard takes a level (2) and a nested write keeps another
// (3); the destructor releases twice, back to 1. With Release false every level is kept.
TPortLockGuard::~TPortLockGuard() {
    if (!FPort || !FRelease) return;
    while (FPort->LockDepth() > FDepth) FPort->ReleaseLock();
}

// A time-out change reaches the device only while UseTimeouts is on; Reconfigure then also
// requires ForceConfigure and an open port.
TComMultiPort::TComMultiPort() {
    FTimeouts.OnChange = [this] {
        if (FUseTimeouts) Reconfigure();
    };
}

// Errors from Close are swallowed, so destruction never throws.
TComMultiPort::~TComMultiPort() {
    try {
        Close();
    } catch (...) {
    }
}

// An already open port skips the opening but still applies or reads back the settings.
// ForceConfigure with an unknown rate is refused before the device is touched.
void TComMultiPort::Open() {
    TPortLockGuard Lock(this);
    LogText(DBG_THREAD, " Open");
    if (!IsOpen()) {
        if (FForceConfigure && FBaudRate == comBRUnknown) throw EComPortError("Baud rate is not set");
        std::string Path = DevicePath();
        const std::string Num = std::to_string(FComDevice);
        // An empty path for the number is given ENOENT, so it takes the same error path as a
        // missing device. O_NONBLOCK makes read and write return at once, and poll paces them.
        int Fd = Path.empty() ? (errno = ENOENT, -1) : ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // errno is saved before isatty, ioctl and flock can overwrite it; after a successful open,
        // the branches below replace it.
        int Code = errno;
        if (Fd >= 0 && !::isatty(Fd)) Code = ENOTTY;
        // Exclusive like the original devices: TIOCEXCL stops other opens, flock stops other
        // programs that honour it (TIOCEXCL does not stop root).
        else if (Fd >= 0 && (::ioctl(Fd, TIOCEXCL) != 0 || ::flock(Fd, LOCK_EX | LOCK_NB) != 0))
            Code = errno == EWOULDBLOCK ? EBUSY : errno;
        else if (Fd >= 0)
            Code = 0;
        // Stored on success too, which resets it to 0.
        FLastOpenError = Code;
        if (Code != 0) {
            // A descriptor that opened but was rejected (not a terminal, or already locked) is
            // closed before throwing. EWOULDBLOCK from flock becomes EBUSY, so PortOpenProblem
            // reports the port as in use.
            if (Fd >= 0) ::close(Fd);
            LogText(DBG_INFO, ".....ComMultiPort --> InternalOpen [ERROR] /FComDevice:" + Num + ".....");
            throw EComPortError(OpenError(Path.empty() ? "COM" + Num : Path, Code));
        }
        // Set only after every check passed, so IsOpen never sees a rejected descriptor.
        FHandle = Fd;
        LogText(DBG_INFO, ".....ComMultiPort --> InternalOpen [OPEN] /FComDevice:" + Num + ".....");
    }
    if (FForceConfigure)
        WriteCommState();
    else
        ReadCommState();
}

// exchange(-1) takes the descriptor atomically, so a second or concurrent Close finds -1 and the
// descriptor is closed once.
void TComMultiPort::Close() {
    TPortLockGuard Lock(this);
    LogText(DBG_THREAD, " Close");
    int Fd = FHandle.exchange(-1);
    if (Fd < 0) return;
    ::close(Fd);
    LogText(DBG_INFO, ".....ComMultiPort --> InternalClose [CLOSE] /FComDevice:" + std::to_string(FComDevice) + ".....");
}

// Returns false without touching the fields when the port is closed or tcgetattr fails. Rows whose
// Speed is 0 never match, so an unmatched speed leaves comBRUnknown. Sizes other than CS5 to CS7
// count as 8, and stop bits are not read back.
bool TComMultiPort::ReadCommState() {
    termios T{};
    if (!IsOpen() || ::tcgetattr(FHandle, &T) != 0) return false;
    speed_t S = ::cfgetospeed(&T);
    FBaudRate = comBRUnknown;
    for (int I = comBR110; I < comBRUnknown; ++I)
        if (RateTable[I].Speed != 0 && RateTable[I].Speed == S) FBaudRate = static_cast<TComBaudRate>(I);
    switch (T.c_cflag & CSIZE) {
        case CS5: FByteSize = 5; break;
        case CS6: FByteSize = 6; break;
        case CS7: FByteSize = 7; break;
        default: FByteSize = 8; break;
    }
    if (!(T.c_cflag & PARENB))
        FParity = comNoParity;
    else if (T.c_cflag & CMSPAR)
        FParity = (T.c_cflag & PARODD) ? comMarkParity : comSpaceParity;
    else
        FParity = (T.c_cflag & PARODD) ? comOddParity : comEvenParity;
    return true;
}

// Starts from the current attributes made raw. A rate without a Linux speed returns false before
// tcsetattr, so the device stays unchanged; comBRUnknown keeps the device's own speed.
bool TComMultiPort::WriteCommState() {
    if (!IsOpen()) throw EComPortError("Port is not open");
    termios T{};
    if (::tcgetattr(FHandle, &T) != 0) return false;
    ::cfmakeraw(&T);
    if (FBaudRate != comBRUnknown) {
        speed_t S = RateTable[FBaudRate].Speed;
        if (S == 0 || ::cfsetispeed(&T, S) != 0 || ::cfsetospeed(&T, S) != 0) return false;
    }
    // Clears every size, parity, stop-bit and hardware-flow bit first, so only the chosen ones end
    // up set.
    T.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    // A byte size outside 5 to 8 falls back to CS8; 7 picks Sizes[2], which is CS7.
    T.c_cflag |= (FByteSize >= 5 && FByteSize <= 8) ? Sizes[FByteSize - 5] : CS8;
    switch (FParity) {
        case comNoParity: break;
        case comOddParity: T.c_cflag |= PARENB | PARODD; break;
        case comEvenParity: T.c_cflag |= PARENB; break;
        case comMarkParity: T.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case comSpaceParity: T.c_cflag |= PARENB | CMSPAR; break;
    }
    // Linux has no 1.5 stop bits; the nearest it has is two.
    if (FStopBits != comOneStopBit) T.c_cflag |= CSTOPB;
    // CLOCAL ignores the modem control lines; CREAD enables the receiver.
    T.c_cflag |= CLOCAL | CREAD;
    // Turns off software flow control and input parity checking, so XON/XOFF bytes reach the
    // caller instead of being consumed.
    T.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // Time-outs are applied by poll() per read, so the driver returns whatever is there.
    T.c_cc[VMIN] = 0;
    T.c_cc[VTIME] = 0;
    if (::tcsetattr(FHandle, TCSANOW, &T) != 0) return false;
    // Modem lines are not driven; a pseudo-terminal has none, which is fine.
    int Lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(FHandle, TIOCMBIC, &Lines);
    // Discards anything queued under the old settings.
    if (::tcflush(FHandle, TCIOFLUSH) != 0) return false;
    // Reading back makes the fields reflect what the driver accepted.
    return ReadCommState();
}

// Otherwise a change stays in the fields until the next Open applies it.
void TComMultiPort::Reconfigure() {
    if (FForceConfigure && IsOpen()) WriteCommState();
}

// Reads in chunks of one byte (ReadOneByte) or of all the bytes still missing. Each chunk gets
// ReadMultiplier times Chunk plus ReadConstant ms: with the defaults 50 and 200, one byte gets 250
// ms and ten bytes 700 ms. A chunk that gets nothing ends the read. Returns true only when all
// Length bytes arrived.
bool TComMultiPort::ReadBytes(std::uint8_t* Target, int Length, int& ReadNum) {
    ReadNum = 0;
    bool Ok = IsOpen();
    // The line brings a byte a millisecond at 9600 baud. Once an answer flows, sleeping for the
    // line time of the bytes still missing lets one read take them all instead of waking for
    // each; they cannot all be there sooner, so no answer is later for it.
    const int Bps = BaudRateValue(FBaudRate);
    // Ten bits per byte (start, eight data, stop): five bytes at 9600 bps give 10,000,000 × 5 /
    // 9600 = 5208 µs. Bps is 0 for comBRUnknown, which the check below excludes.
    auto LineTime = [Bps](int Bytes) { return std::chrono::microseconds(10'000'000LL * Bytes / Bps); };
    while (Ok && ReadNum < Length) {
        const int Chunk = FReadOneByte ? 1 : Length - ReadNum;
        const bool Timed = FUseTimeouts;
        const auto Budget = std::chrono::milliseconds(
            static_cast<long long>(FTimeouts.ReadMultiplier()) * Chunk + FTimeouts.ReadConstant());
        // Pauses only once bytes have come and the rate is known. FIONREAD counts the bytes
        // already buffered. For example, with 20 bytes missing and 4 buffered at 9600 bps, the
        // pause is 16 byte times, 16,666 µs, capped by the chunk budget and, for whole-block
        // reads, by IntervalTimeout.
        if (ReadNum > 0 && Bps > 0) {
            int Buffered = 0;
            if (::ioctl(FHandle, FIONREAD, &Buffered) == 0 && Buffered < Length - ReadNum) {
                auto Pause = LineTime(Length - ReadNum - Buffered);
                if (Timed) Pause = std::min<std::chrono::microseconds>(Pause, Budget);
                if (Timed && !FReadOneByte && FTimeouts.IntervalTimeout() > 0)
                    Pause = std::min<std::chrono::microseconds>(Pause, std::chrono::milliseconds(FTimeouts.IntervalTimeout()));
                std::this_thread::sleep_for(Pause);
            }
        }
        const auto Deadline = TClock::now() + Budget;
        int Got = 0;
        while (Got < Chunk) {
            // Untimed reads wait forever (-1). Once a chunk has bytes, the wait is capped by
            // IntervalTimeout, so a gap between bytes ends the chunk early.
            int Wait = Timed ? MillisLeft(Deadline) : -1;
            if (Timed && Got > 0 && FTimeouts.IntervalTimeout() > 0) Wait = std::min(Wait, FTimeouts.IntervalTimeout());
            pollfd P{FHandle, POLLIN, 0};
            int R = ::poll(&P, 1, Wait);
            // EINTR retries with a freshly computed wait.
            if (R < 0 && errno == EINTR) continue;
            if (R < 0) { Ok = false; break; }
            // A poll time-out ends the chunk with what it has; a partial chunk leads to another
            // chunk.
            if (R == 0) break;
            // What has come of the rest is taken too: those bytes are in, whatever their time-outs.
            ssize_t N = ::read(FHandle, Target + ReadNum + Got, static_cast<size_t>(Length - ReadNum - Got));
            if (N > 0) {
                Got += static_cast<int>(N);
            } else if (N < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (Timed && MillisLeft(Deadline) == 0) break;
            } else {
                Ok = false;  // the other side hung up
                break;
            }
        }
        ReadNum += Got;
        if (Got == 0) break;
    }
    return Ok && ReadNum >= Length;
}

// Under lsReadDataWithControl neither takes nor releases the lock, relying on the level the write
// kept. Zeroes the buffer first, so bytes that never came read as 0. Length 0 succeeds and a
// negative Length fails.
bool TComMultiPort::ReadData(std::uint8_t* Buffer, int Length, int& ReadNum) {
    const bool Own = FLockingStrategy != lsReadDataWithControl;
    TPortLockGuard Lock(this, Own, Own);
    ReadNum = 0;
    if (Length <= 0) return Length == 0;
    std::memset(Buffer, 0, static_cast<size_t>(Length));
    bool Ok = ReadBytes(Buffer, Length, ReadNum);
    LogRead(Length, ReadNum, Buffer);
    return Ok;
}

// Checks the range in size_t, so Offset plus Length cannot overflow int; a bad range fails without
// reading. Unlike ReadData, the target is not zeroed.
bool TComMultiPort::ReadDataEx(TAnswerArray& Data, int Offset, int Length, int& ReadNum) {
    const bool Own = FLockingStrategy != lsReadDataWithControl;
    TPortLockGuard Lock(this, Own, Own);
    ReadNum = 0;
    if (Offset < 0 || Length < 0 || static_cast<std::size_t>(Offset) + static_cast<std::size_t>(Length) > Data.size())
        return false;
    if (Length == 0) return true;
    bool Ok = ReadBytes(Data.data() + Offset, Length, ReadNum);
    LogRead(Length, ReadNum, Data.data() + Offset);
    return Ok;
}

// Always takes the lock but releases it only under lsAllAutomatic, so under lsReadDataWithControl
// the level stays held for the reading of the reply. The whole write shares one deadline: ten
// bytes with the defaults get 50 × 10 + 50 = 550 ms.
bool TComMultiPort::WriteData(const std::uint8_t* Buffer, int Length, int& Written) {
    TPortLockGuard Lock(this, true, FLockingStrategy != lsReadDataWithControl);
    Written = 0;
    bool Ok = IsOpen() && Length >= 0;
    const auto Deadline = TClock::now() + std::chrono::milliseconds(
        static_cast<long long>(FTimeouts.WriteMultiplier()) * std::max(Length, 0) + FTimeouts.WriteConstant());
    while (Ok && Written < Length) {
        ssize_t N = ::write(FHandle, Buffer + Written, static_cast<size_t>(Length - Written));
        if (N > 0) {
            Written += static_cast<int>(N);
            continue;
        }
        if (N < 0 && errno == EINTR) continue;
        // Any error other than EAGAIN fails; a full output queue waits below for room until the
        // deadline.
        if (N < 0 && errno != EAGAIN) { Ok = false; break; }
        pollfd P{FHandle, POLLOUT, 0};
        int R = ::poll(&P, 1, FUseTimeouts ? MillisLeft(Deadline) : -1);
        // A time-out or a poll error fails; EINTR keeps Ok and retries the write.
        if (R == 0 || (R < 0 && errno != EINTR)) Ok = false;
    }
    LogWrite(Length, Written, Buffer);
    return Ok && Written == Length;
}

// cbNone succeeds even on a closed port; cbBothRxTx reaches TCIOFLUSH through the final branch.
bool TComMultiPort::ClearBuffer(TClearBufferOption Option) {
    if (Option == cbNone) return true;
    if (!IsOpen()) return false;
    int Queue = Option == cbRxOnly ? TCIFLUSH : Option == cbTxOnly ? TCOFLUSH : TCIOFLUSH;
    return ::tcflush(FHandle, Queue) == 0;
}

// Throws when not thread-safe, so no caller can believe it holds a lock. The owner is set only
// after the mutex is held.
void TComMultiPort::AcquireLock() {
    if (!FThreadSafe) throw EComPortError("Could not acquire exclusive lock when thread-safe operations are disabled");
    LogText(DBG_THREAD, "AcquireLock");
    FLockSection.lock();
    FLockOwner = std::this_thread::get_id();
    ++FLockDepth;
    LogText(DBG_THREAD, " FLockSection.Enter");
}

// The owner is cleared before unlocking, so once another thread takes the mutex, this thread's
// LockDepth already reads 0.
void TComMultiPort::ReleaseLock() {
    if (!FThreadSafe) throw EComPortError("Could not release exclusive lock when thread-safe operations are disabled");
    LogText(DBG_THREAD, "ReleaseLock");
    // Releasing a lock this thread does not hold would corrupt the mutex: ignore it.
    if (LockDepth() == 0) return;
    if (--FLockDepth == 0) FLockOwner = std::thread::id();
    LogText(DBG_THREAD, " FLockSection.Leave\r\n");
    FLockSection.unlock();
}

// Other threads get 0 because the owner differs; FLockDepth is read only for the owner.
int TComMultiPort::LockDepth() const {
    return FLockOwner.load() == std::this_thread::get_id() ? FLockDepth : 0;
}

// Each setter stores its value and then calls Reconfigure, which applies it at once only on an
// open port with ForceConfigure.
void TComMultiPort::SetBaudRate(TComBaudRate V) {
    FBaudRate = V;
    Reconfigure();
}

void TComMultiPort::SetByteSize(int V) {
    FByteSize = V;
    Reconfigure();
}

void TComMultiPort::SetParity(TComParity V) {
    FParity = V;
    Reconfigure();
}

void TComMultiPort::SetStopBits(TComStopBits V) {
    FStopBits = V;
    Reconfigure();
}

void TComMultiPort::SetForceConfigure(bool V) {
    FForceConfigure = V;
    Reconfigure();
}

void TComMultiPort::SetUseTimeouts(bool V) {
    FUseTimeouts = V;
    Reconfigure();
}

// Setting the same number again keeps the port open; a new number closes the port and does not
// reopen it, so Open must be called again.
void TComMultiPort::SetComDevice(int V) {
    if (V < ComPortMin || V > ComPortMax) throw EComPortError("Invalid port number " + std::to_string(V));
    if (V == FComDevice) return;
    LogText(DBG_COMM, ".....ComMultiPort --> SetComDevice /Value:" + std::to_string(V) +
                          " /FComDevice:" + std::to_string(FComDevice) + ".....");
    Close();
    FComDevice = V;
    LogText(DBG_COMM, ".....ComMultiPort --> SetComDevice /ComDevice:" + std::to_string(V) + ".....");
}

std::string TComMultiPort::DevicePath() const { return PortPathForNumber(FComDevice); }

// A negative number from PortNumberForPath is refused.
void TComMultiPort::SetDevicePath(const std::string& Path) {
    int Number = PortNumberForPath(Path);
    if (Number < 0) throw EComPortError("No port number left for " + Path);
    SetComDevice(Number);
}

// Turning debugging on selects DBG_COMM, so DBG_THREAD messages stay off.
void TComMultiPort::SetDebug(bool V) { SetDebugLevel(V ? DBG_COMM : DBG_NONE); }

// The flag keeps the logger's result, so after a failed Initialize the next level change tries
// again.
void TComMultiPort::SetDebugLevel(TComPortDebugLevel V) {
    if (V != DBG_NONE && !FLoggerInitialized) FLoggerInitialized = TFileLogger::Instance().Initialize();
    FDebugLevel = V;
}

void TComMultiPort::SetThreadSafe(bool V) { FThreadSafe = V; }

// Levels rise from DBG_NONE to DBG_THREAD; a message is written when its level is at or below the
// set level, and a DBG_NONE message never is.
void TComMultiPort::LogText(TComPortDebugLevel Level, const std::string& Text) {
    if (FDebugLevel >= Level && Level != DBG_NONE) TFileLogger::Instance().Log(Text);
}

// At DBG_COMM the received bytes are dumped, a one-byte read as a single value. At DBG_INFO only
// the first two buffer bytes of a longer read are shown, whether or not they arrived.
void TComMultiPort::LogRead(int Req, int Read, const std::uint8_t* Bytes) {
    TComPortDebugLevel Level = FDebugLevel;
    if (Level == DBG_NONE) return;
    std::string Counts = "(Req:" + std::to_string(Req) + " Read:" + std::to_string(Read) + ")";
    if (Level >= DBG_COMM) {
        if (Req == 1)
            LogText(DBG_COMM, "  ReadData  " + Counts + "  >> " + Hex(Bytes[0]));
        else
            LogText(DBG_COMM, std::string(35, ' ') + Dump(Bytes, Read) + " " + Counts);
    } else if (Req >= 2) {
        LogText(DBG_INFO, "  ReadData  " + Counts + "  >> " + Hex(Bytes[0]) + " " + Hex(Bytes[1]) + " ...");
    } else {
        LogText(DBG_INFO, "  ReadData  " + Counts);
    }
}

void TComMultiPort::LogWrite(int Req, int Wrote, const std::uint8_t* Bytes) {
    TComPortDebugLevel Level = FDebugLevel;
    // An empty request logs nothing, so Bytes[0] is never read for it. At DBG_COMM the whole
    // request is dumped, not just the written part.
    if (Level == DBG_NONE || Req <= 0) return;
    std::string Head = "  WriteData (Req:" + std::to_string(Req) + " Wrote:" + std::to_string(Wrote) + ") << ";
    if (Level >= DBG_COMM)
        LogText(DBG_COMM, Head + Dump(Bytes, Req));
    else
        LogText(DBG_INFO, Head + Hex(Bytes[0]));
}

}  // namespace kestro
