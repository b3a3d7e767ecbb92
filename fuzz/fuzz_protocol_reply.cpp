// Reply-frame validation of every protocol instance. The input picks the instance (and, for the
// fixed-length form, the reply length) and then is what the port receives: it is written to the
// master side of a pseudo-terminal that the port has open, and ReadDataWithControl reads it with
// time-outs of zero, so the end of the input is a silent line. Single-threaded, no device.
//
// What the frame layer decides is checked against a model of the frame rules written here.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/common/format.h"
#include "core/link/crc16.h"
#include "core/link/protocol.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;
using fuzz::Hex;

// Room for a whole frame behind the Gas ECU's 50 bytes of preamble search, well inside the
// terminal's input buffer.
constexpr std::size_t MaxReceived = 1024;

// A pseudo-terminal whose slave the port opens; made once per process.
class TLine {
public:
    TLine() {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) Abort("no pseudo-terminal");
        FPort.SetBaudRate(comBR9600);
        // The whole reply is in the buffer before the read starts: the first byte missing ends it.
        FPort.SetUseTimeouts(true);
        FPort.Timeouts().SetIntervalTimeout(0);
        FPort.Timeouts().SetReadMultiplier(0);
        FPort.Timeouts().SetReadConstant(0);
        FPort.SetThreadSafe(true);
        FPort.SetLockingStrategy(lsReadDataWithControl);
        FPort.SetDevicePath(::ptsname(FMaster));
        FPort.Open();
    }

    TComMultiPort& Port() { return FPort; }

    // Puts Bytes into the port's receive buffer, alone.
    void Receive(const TBytes& Bytes) {
        FPort.ClearBuffer(cbRxOnly);
        for (std::size_t Done = 0; Done < Bytes.size();) {
            const ssize_t N = ::write(FMaster, Bytes.data() + Done, Bytes.size() - Done);
            if (N <= 0) Abort("writing to the pseudo-terminal failed");
            Done += static_cast<std::size_t>(N);
        }
        // The terminal hands written bytes over to the reading side a little later.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            int Queued = 0;
            if (::ioctl(FPort.Handle(), FIONREAD, &Queued) != 0) Abort("FIONREAD failed");
            if (static_cast<std::size_t>(Queued) == Bytes.size()) return;
            if (std::chrono::steady_clock::now() > Deadline) Abort("the pseudo-terminal did not deliver");
            std::this_thread::yield();
        }
    }

private:
    [[noreturn]] static void Abort(const char* Why) {
        std::fprintf(stderr, "fuzz_protocol_reply: %s\n", Why);
        std::abort();
    }

    int FMaster = -1;
    TComMultiPort FPort;
};

struct TInstance {
    std::uint8_t PreambMK, ErrFrameLen, ExtraBytes;
};
// The instances' reply preambles, error-frame lengths and extra preamble bytes, as the devices
// send them (CreateProtocol must agree).
constexpr TInstance Instances[piCount] = {
    {0xD3, 6, 50}, {0xD4, 6, 0}, {0xD4, 6, 0}, {0xD3, 6, 0}, {0xD4, 6, 0}, {0xD3, 6, 0}, {0xD2, 4, 0}, {0xBF, 6, 0},
};
constexpr std::uint8_t ErrFrameMarker = 0xEE;

struct TVerdict {
    bool Complete = false;  // all bytes of a frame arrived
    bool Valid = false;
    bool IsErrorFrame = false;
    TBytes Frame;  // the frame as the caller receives it, when valid
};

std::uint8_t Sum(const TBytes& B, std::size_t Count) { return Checksum8(B.data(), Count); }

// Length-prefixed frames: the preamble within the first 1 + ExtraBytes bytes, the length byte
// (at least 5 counted), and a checksum over all bytes before it.
TVerdict KestroModel(const TInstance& I, const TBytes& In) {
    TVerdict V;
    std::size_t P = 0;
    while (P < In.size() && P <= I.ExtraBytes && In[P] != I.PreambMK) ++P;
    if (P >= In.size() || P > I.ExtraBytes || P + 1 >= In.size()) return V;
    const std::size_t Length = std::max<std::size_t>(In[P + 1], 5);
    if (P + Length > In.size()) return V;
    V.Frame.assign(In.begin() + static_cast<std::ptrdiff_t>(P), In.begin() + static_cast<std::ptrdiff_t>(P + Length));
    V.Complete = true;
    V.Valid = Sum(V.Frame, Length - 1) == V.Frame[Length - 1];
    V.IsErrorFrame = V.Valid && Length == I.ErrFrameLen && V.Frame[2] == ErrFrameMarker;
    return V;
}

// Fixed-length frames: the preamble first, then exactly Length - 1 bytes, or an error frame that
// stops at its own length.
TVerdict FixedModel(const TInstance& I, const TBytes& In, std::size_t Length) {
    TVerdict V;
    if (In.empty() || In[0] != I.PreambMK) return V;
    const std::size_t Got = std::min(In.size() - 1, Length - 1);
    std::size_t Expected = Length;
    if (Got + 1 == I.ErrFrameLen && In[1] == ErrFrameMarker) {
        V.IsErrorFrame = true;
        Expected = I.ErrFrameLen;
    }
    if (Got == Expected - 1) {
        V.Frame.assign(In.begin(), In.begin() + static_cast<std::ptrdiff_t>(Expected));
        V.Valid = Sum(V.Frame, Expected - 1) == V.Frame[Expected - 1];
    }
    if (!V.Valid) V.IsErrorFrame = false;
    return V;
}

struct TLog : ISessionCommandLog {
    int Errors = 0, Repeats = 0, CrcErrors = 0;
    void RegisterSessionCommandError(const std::string&) override { ++Errors; }
    void RegisterSessionCommandRepeat() override { ++Repeats; }
    void RegisterSessionCommandCrcError() override { ++CrcErrors; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TLine Line;
    fuzz::TFuzzInput In(Data, Size);
    const auto Which = static_cast<TProtocolInstance>(In.Pick(piCount));
    // A fixed-length reply of 2 .. 257 bytes, read into a buffer that may be longer.
    const std::size_t FixedLength = 2 + In.Byte();
    const std::size_t Spare = In.Pick(4);
    const bool LastAttempt = In.Bool();
    TBytes Received = In.Rest();
    if (Received.size() > MaxReceived) Received.resize(MaxReceived);

    TLog Log;
    auto Protocol = CreateProtocol(Which, &Line.Port(), &Log);
    std::optional<bool> Compatible;
    Protocol->SetSetDeviceCompatible({&Log, [&Compatible](bool V) { Compatible = V; }});
    const TInstance& I = Instances[Which];
    FUZZ_CHECK(Protocol->PreambMK() == I.PreambMK && Protocol->ErrFrameLen() == I.ErrFrameLen &&
                   Protocol->PreambleDetectExtraBytes() == I.ExtraBytes,
               std::string("instance ") + ProtocolInstanceName(Which) + " is not what the devices send");

    Line.Receive(Received);
    // As within an exchange: the port lock is held when the reply is read, and released by it.
    Line.Port().AcquireLock();
    TAnswerArray Answer;
    bool IsErrorFrame = true;
    bool Valid;
    TVerdict Expected;
    const std::string What = std::string(ProtocolInstanceName(Which)) + " receiving " + Hex(Received);
    if (IsFixedLengthInstance(Which)) {
        Answer.assign(FixedLength + Spare, 0x5A);
        Valid = static_cast<TTovikProtocol&>(*Protocol).ReadDataWithControl(Answer, IsErrorFrame,
                                                                            static_cast<int>(FixedLength));
        Expected = FixedModel(I, Received, FixedLength);
        FUZZ_CHECK(Answer.size() == FixedLength + Spare, What + ": the reply buffer changed its size");
        for (std::size_t K = FixedLength; K < Answer.size(); ++K)
            FUZZ_CHECK(Answer[K] == 0x5A, What + ": a byte past the reply length was written");
        Answer.resize(FixedLength);
        FUZZ_CHECK(Compatible == Valid, What + ": compatibility not reported as the verdict");
    } else {
        // The verdict after a failed repeat is reported; after a first failure the repeat decides.
        Protocol->SetRepeatCommandIfError(!LastAttempt);
        Valid = Protocol->ReadDataWithControl(Answer, IsErrorFrame);
        Expected = KestroModel(I, Received);
        if (Valid)
            FUZZ_CHECK(Compatible == true, What + ": a valid reply was not reported compatible");
        else
            FUZZ_CHECK(Compatible == (LastAttempt ? std::optional<bool>(false) : std::nullopt),
                       What + ": a failure reported at the wrong time");
    }
    FUZZ_CHECK(Line.Port().LockDepth() == 0, What + ": the port lock outlived the reply");
    FUZZ_CHECK(Valid == Expected.Valid, What + (Valid ? ": taken as valid" : ": refused"));
    FUZZ_CHECK(IsErrorFrame == Expected.IsErrorFrame, What + (IsErrorFrame ? ": taken for" : ": not taken for") +
                                                          " an error frame");
    if (Valid) {
        FUZZ_CHECK(TBytes(Answer.begin(), Answer.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(Answer.size(), Expected.Frame.size()))) ==
                           Expected.Frame &&
                       (IsFixedLengthInstance(Which) || Answer.size() == Expected.Frame.size()),
                   What + ": reply " + Hex(Answer) + ", expected " + Hex(Expected.Frame));
    } else {
        // Decoders never see a partial or corrupted reply.
        for (std::uint8_t B : Answer) FUZZ_CHECK(B == 0, What + ": a refused reply left " + Hex(Answer));
    }
    FUZZ_CHECK(Log.Errors == (IsErrorFrame && !IsFixedLengthInstance(Which) ? 1 : 0),
               What + Format(": %d refusals logged", {Log.Errors}));
    if (!IsFixedLengthInstance(Which))
        FUZZ_CHECK(Log.CrcErrors == (Expected.Complete && !Expected.Valid ? 1 : 0),
                   What + Format(": %d check-byte errors logged", {Log.CrcErrors}));
    return 0;
}
