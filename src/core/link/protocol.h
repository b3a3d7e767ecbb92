#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/common/exception.h"
#include "core/common/types.h"
#include "core/link/com_port.h"

namespace kestro {

class EProtocolError : public Exception {
public:
    using Exception::Exception;
};

// The device manager's session counters, as the frame layer sees them.
class ISessionCommandLog {
public:
    virtual ~ISessionCommandLog() = default;
    virtual void RegisterSessionCommandError(const std::string& Error) = 0;
    virtual void RegisterSessionCommandRepeat() = 0;
    virtual void RegisterSessionCommandCrcError() = 0;
};

// Did the device answer sensibly. Owner identifies the module it is bound to, so a second
// module cannot take over a protocol unnoticed.
struct TSetDeviceCompatibleEvent {
    const void* Owner = nullptr;
    std::function<void(bool Value)> Handler;
    explicit operator bool() const { return static_cast<bool>(Handler); }
};

class TBaseProtocol {
public:
    TBaseProtocol(std::uint8_t PreambPC, std::uint8_t PreambMK, std::uint8_t ErrFrameByte, std::uint8_t ErrFrameLen);
    virtual ~TBaseProtocol() = default;
    TBaseProtocol(const TBaseProtocol&) = delete;
    TBaseProtocol& operator=(const TBaseProtocol&) = delete;

    virtual bool WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) = 0;
    virtual bool ReadDataWithControl(TAnswerArray& Answer, bool& IsErrorFrame) = 0;
    virtual bool SendAndReceive(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer,
                                int& WrittenNum);
    void SetPreamble(std::uint8_t PreambPC, std::uint8_t PreambMK);

    std::uint8_t PreambPC() const { return FPreambPC; }
    std::uint8_t PreambMK() const { return FPreambMK; }
    std::uint8_t ErrFrameByte() const { return FErrFrameByte; }
    std::uint8_t ErrFrameLen() const { return FErrFrameLen; }
    std::uint32_t CommandDelay() const { return FCommandDelay; }
    void SetCommandDelay(std::uint32_t V) { FCommandDelay = V; }
    std::uint32_t AnswerDelay() const { return FAnswerDelay; }
    void SetAnswerDelay(std::uint32_t V) { FAnswerDelay = V; }
    const TSetDeviceCompatibleEvent& SetDeviceCompatible() const { return FSetDeviceCompatible; }
    void SetSetDeviceCompatible(TSetDeviceCompatibleEvent V) { FSetDeviceCompatible = std::move(V); }
    bool SkipReadOnWriteError() const { return FSkipReadOnWriteError; }
    void SetSkipReadOnWriteError(bool V) { FSkipReadOnWriteError = V; }
    bool RepeatCommandIfError() const { return FRepeatCommandIfError; }
    void SetRepeatCommandIfError(bool V) { FRepeatCommandIfError = V; }
    std::uint8_t PreambleDetectExtraBytes() const { return FPreambleDetectExtraBytes; }
    void SetPreambleDetectExtraBytes(std::uint8_t V) { FPreambleDetectExtraBytes = V; }
    ISessionCommandLog* SessionLog() const { return FSessionLog; }
    void SetSessionLog(ISessionCommandLog* V) { FSessionLog = V; }

protected:
    void ReportCompatible(bool Value);

    std::uint8_t FPreambPC;
    std::uint8_t FPreambMK;
    std::uint8_t FErrFrameByte;
    std::uint8_t FErrFrameLen;
    std::uint32_t FCommandDelay = 0;
    std::uint32_t FAnswerDelay = 0;
    TSetDeviceCompatibleEvent FSetDeviceCompatible;
    bool FSkipReadOnWriteError = true;
    bool FRepeatCommandIfError = true;
    std::uint8_t FPreambleDetectExtraBytes = 0;
    ISessionCommandLog* FSessionLog = nullptr;
};

class TDataProtocol : public TBaseProtocol {
public:
    TDataProtocol(TComMultiPort* ComPort, std::uint8_t PreambPC, std::uint8_t PreambMK, std::uint8_t ErrFrameByte,
                  std::uint8_t ErrFrameLen);
    bool SendAndReceive(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer,
                        int& WrittenNum) override;
    TComMultiPort* ComPort() const { return FComPort; }

protected:
    // Drops the port lock that a request's write kept (the port's usual locking strategy).
    void ReleaseExchangeLock();
    // Hunts for the reply preamble into Answer[0]; true when found.
    bool HuntPreamble(TAnswerArray& Answer);
    void SleepMs(std::uint32_t Ms);
    void RegisterError(const std::string& Text);
    void RegisterCrcError();

    TComMultiPort* FComPort;
};

// Length-prefixed frames with an 8-bit checksum: request preamble, length, command, data,
// checksum; the reply echoes the command.
class TKestroProtocol : public TDataProtocol {
public:
    using TDataProtocol::TDataProtocol;
    bool WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) override;
    bool ReadDataWithControl(TAnswerArray& Answer, bool& IsErrorFrame) override;
    bool SendAndReceive(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer,
                        int& WrittenNum) override;
    bool CommandRepeated() const { return FCommandRepeated; }

    // A request as device modules build it: preamble, length, command, data and a placeholder
    // for the check byte. Raises when the frame would not fit its length byte.
    TCommandArray MakeCommand(std::uint8_t Command, const TBytes& Data = {}) const;

protected:
    // Largest request this form can carry in its length byte.
    virtual int MaxRequestLength() const { return 255; }
    void CheckRequest(const TCommandArray& Command, int DataLength) const;

private:
    bool Exchange(TCommandArray& Command, int DataLength, bool& IsErrorFrame, TAnswerArray& Answer, int& WrittenNum);
    bool FCommandRepeated = false;
};

// The same frames with a CRC-16 on the request instead of the checksum.
class TAdapterProtocol : public TKestroProtocol {
public:
    using TKestroProtocol::TKestroProtocol;
    bool WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) override;

protected:
    int MaxRequestLength() const override { return 254; }
};

// Fixed-length frames without a length byte; the caller knows the reply length.
class TTovikProtocol : public TDataProtocol {
public:
    using TDataProtocol::TDataProtocol;
    bool WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) override;
    // Reads a reply as long as the buffer given.
    bool ReadDataWithControl(TAnswerArray& Answer, bool& IsErrorFrame) override;
    bool ReadDataWithControl(TAnswerArray& Answer, bool& IsErrorFrame, int Length);
};

class TAdapterTesterProtocol : public TTovikProtocol {
public:
    using TTovikProtocol::TTovikProtocol;
    bool WriteData(TCommandArray& Command, int DataLength, int& WrittenNum) override;
};

// The program's eight protocol instances, in this order.
enum TProtocolInstance { piGasEcu, piAdapter, piObdCrc, piObdSum, piVexaCrc, piVexaSum, piTester, piBoot, piCount };

// Short names as the command-line tool knows them: "gasecu", "adapter", "obd-crc", "obd-sum",
// "vexa-crc", "vexa-sum", "tester", "boot".
const char* ProtocolInstanceName(TProtocolInstance Instance);
bool ProtocolInstanceFromName(const std::string& Name, TProtocolInstance& Instance);
// True for the fixed-length family.
bool IsFixedLengthInstance(TProtocolInstance Instance);
std::unique_ptr<TDataProtocol> CreateProtocol(TProtocolInstance Instance, TComMultiPort* ComPort,
                                              ISessionCommandLog* SessionLog = nullptr);

}  // namespace kestro
