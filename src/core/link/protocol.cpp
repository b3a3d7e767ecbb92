/*
 * Builds, sends and checks request and reply frames for the program's serial devices.
 * TBaseProtocol holds the preambles, the error-frame marker and length, the delays and the repeat
 * and skip flags. TDataProtocol binds these to a TComMultiPort and runs an exchange in this order:
 * take the lock, clear the receive buffer, WriteData, then ReadDataWithControl, which releases the
 * exchange lock at its end. The length-prefixed classes repeat a failed exchange once, while the
 * fixed-length classes read replies of a length the caller knows. CreateProtocol chooses the class
 * and settings for each named instance from one table.
 */
#include "core/link/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/link/crc16.h"

namespace kestro {

namespace {

// Answer must hold at least five bytes; the one caller passes a checked reply of FErrFrameLen
// bytes, which is never fewer than five.
std::string ErrorFrameText(const TAnswerArray& A) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "ErrorFrame: [%02X, %02X, %02X, %02X, %02X]", A[0], A[1], A[2], A[3], A[4]);
    return Buf;
}

}  // namespace

TBaseProtocol::TBaseProtocol(std::uint8_t PreambPC, std::uint8_t PreambMK, std::uint8_t ErrFrameByte,
                             std::uint8_t ErrFrameLen)
    : FPreambPC(PreambPC), FPreambMK(PreambMK), FErrFrameByte(ErrFrameByte), FErrFrameLen(ErrFrameLen) {}

bool TBaseProtocol::SendAndReceive(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer,
                                   int& WrittenNum) {
    IsErrorFrame = false;
    // A failed write still goes on to read a reply when FSkipReadOnWriteError is off; otherwise
    // the device is reported incompatible and nothing is read.
    if (WriteData(Command, DataLength, WrittenNum) || !FSkipReadOnWriteError)
        return ReadDataWithControl(Answer, IsErrorFrame);
    ReportCompatible(false);
    return false;
}

void TBaseProtocol::SetPreamble(std::uint8_t PreambPC, std::uint8_t PreambMK) {
    FPreambPC = PreambPC;
    FPreambMK = PreambMK;
}

void TBaseProtocol::ReportCompatible(bool Value) {
    if (FSetDeviceCompatible.Handler) FSetDeviceCompatible.Handler(Value);
}

TDataProtocol::TDataProtocol(TComMultiPort* ComPort, std::uint8_t PreambPC, std::uint8_t PreambMK,
                             std::uint8_t ErrFrameByte, std::uint8_t ErrFrameLen)
    : TBaseProtocol(PreambPC, PreambMK, ErrFrameByte, ErrFrameLen), FComPort(ComPort) {}

bool TDataProtocol::SendAndReceive(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer,
                                   int& WrittenNum) {
    TPortLockGuard Lock(FComPort);  // the whole exchange: request, reply and repeat
    FComPort->ClearBuffer(cbRxOnly);  // a late reply to an earlier request is not this one's
    IsErrorFrame = false;
    if (WriteData(Command, DataLength, WrittenNum) || !FSkipReadOnWriteError)
        return ReadDataWithControl(Answer, IsErrorFrame);
    // The read path releases the lock itself, so this path, which skips the read, has to release
    // it here before reporting.
    ReleaseExchangeLock();
    ReportCompatible(false);
    return false;
}

void TDataProtocol::ReleaseExchangeLock() {
    // Releases only when the port holds such a lock under the lsReadDataWithControl strategy, so
    // calling it when no write kept a lock does nothing.
    if (FComPort->ThreadSafe() && FComPort->LockingStrategy() == lsReadDataWithControl && FComPort->LockDepth() > 0)
        FComPort->ReleaseLock();
}

bool TDataProtocol::HuntPreamble(TAnswerArray& Answer) {
    int ReadNum = 0;
    // Reads one byte at a time into Answer[0], trying at most FPreambleDetectExtraBytes + 1 bytes;
    // with 50 extra bytes, up to 50 bytes of noise may come before the preamble. A failed read
    // ends the hunt at once.
    for (int I = 0; I <= FPreambleDetectExtraBytes; ++I) {
        if (!FComPort->ReadDataEx(Answer, 0, 1, ReadNum)) return false;
        if (Answer[0] == FPreambMK) return true;
    }
    return false;
}

void TDataProtocol::SleepMs(std::uint32_t Ms) {
    if (Ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

void TDataProtocol::RegisterError(const std::string& Text) {
    if (FSessionLog) FSessionLog->RegisterSessionCommandError(Text);
}

void TDataProtocol::RegisterCrcError() {
    if (FSessionLog) FSessionLog->RegisterSessionCommandCrcError();
}

void TKestroProtocol::CheckRequest(const TCommandArray& Command, int DataLength) const {
    // The smallest request is preamble, length, command and check byte, and DataLength may not
    // exceed what Command holds.
    if (DataLength < 4 || DataLength > MaxRequestLength() || static_cast<std::size_t>(DataLength) > Command.size())
        throw EProtocolError("Invalid request length: " + std::to_string(DataLength) + " (4 to " +
                             std::to_string(MaxRequestLength()) + " bytes)");
}

TCommandArray TKestroProtocol::MakeCommand(std::uint8_t Command, const TBytes& Data) const {
    // For example, a command with two data bytes gives N = 6 and the frame [PreambPC, 6, command,
    // d0, d1, 0]; WriteData overwrites the last byte.
    const std::size_t N = Data.size() + 4;
    if (N > static_cast<std::size_t>(MaxRequestLength()))
        throw EProtocolError("Invalid request length: " + std::to_string(N) + " (4 to " +
                             std::to_string(MaxRequestLength()) + " bytes)");
    TCommandArray Frame(N, 0);
    Frame[0] = FPreambPC;
    Frame[1] = static_cast<std::uint8_t>(N);
    Frame[2] = Command;
    std::copy(Data.begin(), Data.end(), Frame.begin() + 3);
    return Frame;
}

bool TKestroProtocol::WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) {
    CheckRequest(Command, DataLength);
    // Writes the checksum into the caller's Command, computed over every byte before it.
    Command[DataLength - 1] = Checksum8(Command.data(), static_cast<std::size_t>(DataLength - 1));
    bool Ok = FComPort->WriteData(Command.data(), DataLength, WrittenNum);
    if (Ok) SleepMs(FCommandDelay);
    return Ok;
}

bool TAdapterProtocol::WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) {
    CheckRequest(Command, DataLength);
    // Works on a copy, so the caller's frame keeps its one-byte check. The length byte grows by
    // one to cover the second CRC byte: a 6-byte request goes out as 7 bytes with length 7, the
    // CRC high byte replacing the placeholder and the low byte appended.
    TCommandArray Frame(Command.begin(), Command.begin() + DataLength);
    Frame[1] = static_cast<std::uint8_t>(Frame[1] + 1);
    const std::uint16_t Crc = Crc16(Frame.data(), static_cast<std::size_t>(DataLength - 1));
    Frame[DataLength - 1] = static_cast<std::uint8_t>(Crc >> 8);
    Frame.push_back(static_cast<std::uint8_t>(Crc & 0xFF));
    bool Ok = FComPort->WriteData(Frame.data(), DataLength + 1, WrittenNum);
    if (Ok) SleepMs(FCommandDelay);
    return Ok;
}

bool TKestroProtocol::ReadDataWithControl(TAnswerArray& Answer, bool& IsErrorFrame) {
    IsErrorFrame = false;
    Answer.assign(5, 0);
    bool Valid = false;
    int ReadNum = 0;
    if (HuntPreamble(Answer) && FComPort->ReadDataEx(Answer, 1, 1, ReadNum)) {
        // A length byte below 5 still reads five bytes in all, so Answer never holds fewer than
        // five. Replies are checked with the 8-bit checksum in both length-prefixed forms, even
        // after a CRC request.
        const int L = std::max<int>(Answer[1], 5);
        Answer.resize(static_cast<std::size_t>(L), 0);
        if (FComPort->ReadDataEx(Answer, 2, L - 2, ReadNum)) {
            if (Checksum8(Answer.data(), static_cast<std::size_t>(L - 1)) == Answer[L - 1]) {
                Valid = true;
                // Only a frame whose checksum holds is taken as the device's refusal.
                if (L == FErrFrameLen && Answer[2] == FErrFrameByte) {
                    IsErrorFrame = true;
                    RegisterError(ErrorFrameText(Answer));
                }
            } else {
                RegisterCrcError();
            }
        }
    }
    // Decoders never see a partial or corrupted reply.
    if (!Valid) std::fill(Answer.begin(), Answer.end(), 0);
    // After a failure nothing is reported while a repeat is still to come. False is reported, and
    // the repeat mark cleared, only when this read was the repeat or when repeats are off.
    if (Valid) {
        ReportCompatible(true);
    } else if (FCommandRepeated || !FRepeatCommandIfError) {
        ReportCompatible(false);
        FCommandRepeated = false;
    }
    if (Valid) SleepMs(FAnswerDelay);
    ReleaseExchangeLock();
    return Valid;
}

bool TKestroProtocol::Exchange(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer,
                               int& WrittenNum) {
    IsErrorFrame = false;
    bool Ok;
    if (WriteData(Command, DataLength, WrittenNum) || !FSkipReadOnWriteError) {
        Ok = ReadDataWithControl(Answer, IsErrorFrame);
    } else {
        ReleaseExchangeLock();
        if (FCommandRepeated || !FRepeatCommandIfError) ReportCompatible(false);
        Ok = false;
    }
    // A checked reply that echoes a different command counts as a failure and is therefore
    // repeated, even though ReportCompatible(true) was already given for it. An error frame counts
    // as success, with IsErrorFrame set.
    return Ok && (IsErrorFrame || (Answer.size() > 2 && Answer[2] == Command[2]));
}

bool TKestroProtocol::SendAndReceive(TCommandArray& Command, int DataLength, bool& IsErrorFrame,
                                     TAnswerArray& Answer, int& WrittenNum) {
    TPortLockGuard Lock(FComPort);  // the whole exchange: request, reply and repeat
    FCommandRepeated = false;
    FComPort->ClearBuffer(cbRxOnly);  // a late reply to an earlier request is not this one's
    bool Ok = Exchange(Command, DataLength, IsErrorFrame, Answer, WrittenNum);
    if (Ok || !FRepeatCommandIfError) return Ok;
    FCommandRepeated = true;
    if (FSessionLog) FSessionLog->RegisterSessionCommandRepeat();
    // Clears the buffer again so that bytes left over from the failed reply are not read as the
    // repeat's reply.
    FComPort->ClearBuffer(cbRxOnly);
    return Exchange(Command, DataLength, IsErrorFrame, Answer, WrittenNum);
}

bool TTovikProtocol::WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) {
    // With no length byte, only the two-byte minimum (one byte plus the check byte) and the buffer
    // size are checked.
    if (DataLength < 2 || static_cast<std::size_t>(DataLength) > Command.size())
        throw EProtocolError("Invalid request length: " + std::to_string(DataLength));
    Command[DataLength - 1] = Checksum8(Command.data(), static_cast<std::size_t>(DataLength - 1));
    bool Ok = FComPort->WriteData(Command.data(), DataLength, WrittenNum);
    if (Ok) SleepMs(FCommandDelay);
    return Ok;
}

bool TAdapterTesterProtocol::WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) {
    if (DataLength < 2 || static_cast<std::size_t>(DataLength) > Command.size())
        throw EProtocolError("Invalid request length: " + std::to_string(DataLength));
    // Drops the placeholder and appends the CRC high byte first, so a 4-byte request goes out as 5
    // bytes.
    TCommandArray Frame(Command.begin(), Command.begin() + DataLength - 1);
    const std::uint16_t Crc = Crc16(Frame.data(), Frame.size());
    Frame.push_back(static_cast<std::uint8_t>(Crc >> 8));
    Frame.push_back(static_cast<std::uint8_t>(Crc & 0xFF));
    bool Ok = FComPort->WriteData(Frame.data(), DataLength + 1, WrittenNum);
    if (Ok) SleepMs(FCommandDelay);
    return Ok;
}

bool TTovikProtocol::ReadDataWithControl(TAnswerArray& Answer, bool& IsErrorFrame) {
    // The caller sizes Answer to the expected reply; a buffer of fewer than two elements raises.
    return ReadDataWithControl(Answer, IsErrorFrame, static_cast<int>(Answer.size()));
}

bool TTovikProtocol::ReadDataWithControl(TAnswerArray& Answer, bool& IsErrorFrame, int Length) {
    IsErrorFrame = false;
    if (Length < 2) throw EProtocolError("Invalid reply length: " + std::to_string(Length));
    if (Answer.size() < static_cast<std::size_t>(Length)) Answer.resize(static_cast<std::size_t>(Length));
    std::fill(Answer.begin(), Answer.begin() + Length, 0);
    bool Valid = false;
    int ReadNum = 0;
    if (HuntPreamble(Answer)) {
        // Reads over Answer[0], where the preamble was. The call's result is not used: ReadNum
        // below decides, since an error frame is shorter than a normal reply.
        FComPort->ReadDataEx(Answer, 0, Length - 1, ReadNum);
        int Expected = Length;
        // Only a reply that stops at the error-frame length is one; a full reply may carry
        // the marker byte as data.
        if (ReadNum + 1 == FErrFrameLen && Answer[0] == FErrFrameByte) {
            IsErrorFrame = true;
            Expected = FErrFrameLen;
        }
        if (ReadNum == Expected - 1) {
            // Shifts the bytes right by one and puts the preamble back in front. With FErrFrameLen
            // 4, [EE, x, s] becomes [PreambMK, EE, x, s], and s must equal the checksum of the
            // first three bytes.
            std::move_backward(Answer.begin(), Answer.begin() + ReadNum, Answer.begin() + ReadNum + 1);
            Answer[0] = FPreambMK;
            Valid = Checksum8(Answer.data(), static_cast<std::size_t>(Expected - 1)) == Answer[Expected - 1];
        }
    }
    // Also after a failed hunt, which leaves the byte that was no preamble behind.
    if (!Valid) {
        IsErrorFrame = false;
        std::fill(Answer.begin(), Answer.begin() + Length, 0);
    }
    // This form has no repeat, so every read reports its outcome.
    ReportCompatible(Valid);
    ReleaseExchangeLock();
    return Valid;
}

namespace {

struct TInstanceRow {
    const char* Name;
    bool Crc;
    bool Fixed;
    std::uint8_t PreambPC, PreambMK, ErrFrameLen, ExtraBytes;
};
// Indexed by TProtocolInstance, so the rows must stay in the enum's order. The columns are: name,
// CRC on requests, fixed-length family, request and reply preambles, error-frame length, and the
// extra bytes the preamble hunt may skip.
constexpr TInstanceRow Instances[piCount] = {
    {"gasecu", false, false, 0xC3, 0xD3, 6, 50}, {"adapter", true, false, 0xC4, 0xD4, 6, 0},
    {"obd-crc", true, false, 0xC4, 0xD4, 6, 0},  {"obd-sum", false, false, 0xC3, 0xD3, 6, 0},
    {"vexa-crc", true, false, 0xC4, 0xD4, 6, 0}, {"vexa-sum", false, false, 0xC3, 0xD3, 6, 0},
    {"tester", true, true, 0xC2, 0xD2, 4, 0},    {"boot", false, false, 0xBE, 0xBF, 6, 0},
};
constexpr std::uint8_t ErrFrameMarker = 0xEE;

}  // namespace

// Instance must be below piCount, since the table is indexed without a check.
const char* ProtocolInstanceName(TProtocolInstance Instance) { return Instances[Instance].Name; }

bool ProtocolInstanceFromName(const std::string& Name, TProtocolInstance& Instance) {
    // Matches exactly, including case, and leaves Instance unchanged when no name matches.
    for (int I = 0; I < piCount; ++I) {
        if (Name == Instances[I].Name) {
            Instance = static_cast<TProtocolInstance>(I);
            return true;
        }
    }
    return false;
}

bool IsFixedLengthInstance(TProtocolInstance Instance) { return Instances[Instance].Fixed; }

std::unique_ptr<TDataProtocol> CreateProtocol(TProtocolInstance Instance, TComMultiPort* ComPort,
                                              ISessionCommandLog* SessionLog) {
    const TInstanceRow& R = Instances[Instance];
    std::unique_ptr<TDataProtocol> P;
    // Fixed is tested before Crc, so the tester row, which has both, gets the fixed-length CRC
    // class; rows with neither get the 8-bit checksum class.
    if (R.Fixed)
        P = std::make_unique<TAdapterTesterProtocol>(ComPort, R.PreambPC, R.PreambMK, ErrFrameMarker, R.ErrFrameLen);
    else if (R.Crc)
        P = std::make_unique<TAdapterProtocol>(ComPort, R.PreambPC, R.PreambMK, ErrFrameMarker, R.ErrFrameLen);
    else
        P = std::make_unique<TKestroProtocol>(ComPort, R.PreambPC, R.PreambMK, ErrFrameMarker, R.ErrFrameLen);
    P->SetPreambleDetectExtraBytes(R.ExtraBytes);
    P->SetSessionLog(SessionLog);
    return P;
}

}  // namespace kestro
