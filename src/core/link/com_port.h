#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/common/exception.h"
#include "core/common/lock_order.h"
#include "core/common/types.h"

namespace kestro {

enum TComBaudRate {
    comBR110, comBR300, comBR600, comBR1200, comBR2400, comBR4800, comBR9600, comBR14400,
    comBR19200, comBR38400, comBR56000, comBR57600, comBR115200, comBR128000, comBR256000,
    comBRUnknown
};
enum TComParity { comNoParity, comOddParity, comEvenParity, comMarkParity, comSpaceParity };
enum TComStopBits { comOneStopBit, comOne5StopBits, comTwoStopBits };
enum TComPortDebugLevel { DBG_NONE, DBG_INFO, DBG_COMM, DBG_THREAD };
// lsAllAutomatic: each operation takes and releases the port lock. lsReadDataWithControl: a
// write takes the lock and keeps it, reads neither take nor release it, so a request and the
// reading of its reply form one region that the protocol closes.
enum TComMultiPortLockingStrategy { lsAllAutomatic, lsReadDataWithControl };
enum TClearBufferOption { cbNone, cbRxOnly, cbTxOnly, cbBothRxTx };

// Bits per second of a rate; 0 for comBRUnknown.
int BaudRateValue(TComBaudRate Rate);
// The rate for bits per second; comBRUnknown when it is not one of the table.
TComBaudRate BaudRateFromValue(int Bps);

class EComPortError : public Exception {
public:
    using Exception::Exception;
};

// What stops a port from opening, in one line a user can act on ("no such port: PATH",
// "permission denied on PATH: add your user to the 'dialout' group and log in again", ...). Code
// is the system's error number; the text is translated where a language is set.
std::string PortOpenProblem(const std::string& Path, int Code);

// The five time-outs of the line, in milliseconds.
class TComMultiPortTimeouts {
public:
    int IntervalTimeout() const { return FIntervalTimeout; }
    int ReadMultiplier() const { return FReadMultiplier; }
    int ReadConstant() const { return FReadConstant; }
    int WriteMultiplier() const { return FWriteMultiplier; }
    int WriteConstant() const { return FWriteConstant; }
    void SetIntervalTimeout(int V) { Set(FIntervalTimeout, V); }
    void SetReadMultiplier(int V) { Set(FReadMultiplier, V); }
    void SetReadConstant(int V) { Set(FReadConstant, V); }
    void SetWriteMultiplier(int V) { Set(FWriteMultiplier, V); }
    void SetWriteConstant(int V) { Set(FWriteConstant, V); }
    void Assign(const TComMultiPortTimeouts& Other);

    std::function<void()> OnChange;

private:
    void Set(int& Field, int V);
    int FIntervalTimeout = 100;
    int FReadMultiplier = 50;
    int FReadConstant = 200;
    int FWriteMultiplier = 50;
    int FWriteConstant = 50;
};

// The serial port every device is reached through: synchronous, byte-by-byte reads with
// per-byte time-outs, and a re-entrant lock whose taking and releasing may be split across
// calls so that a request, its reply and its repeat form one critical region.
class TComMultiPort {
public:
    TComMultiPort();
    ~TComMultiPort();
    TComMultiPort(const TComMultiPort&) = delete;
    TComMultiPort& operator=(const TComMultiPort&) = delete;

    void Open();
    void Close();
    bool ReadCommState();
    bool WriteCommState();
    bool ReadData(std::uint8_t* Buffer, int Length, int& ReadNum);
    bool ReadDataEx(TAnswerArray& Data, int Offset, int Length, int& ReadNum);
    bool WriteData(const std::uint8_t* Buffer, int Length, int& Written);
    bool ClearBuffer(TClearBufferOption Option);
    void AcquireLock();
    void ReleaseLock();
    // How often the calling thread holds the lock (0 when it does not).
    int LockDepth() const;

    TComBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TComBaudRate V);
    int ByteSize() const { return FByteSize; }
    void SetByteSize(int V);
    int ComDevice() const { return FComDevice; }
    void SetComDevice(int V);
    // The device path behind ComDevice; setting a path sets the number it has.
    std::string DevicePath() const;
    void SetDevicePath(const std::string& Path);
    bool Debug() const { return FDebugLevel != DBG_NONE; }
    void SetDebug(bool V);
    TComPortDebugLevel DebugLevel() const { return FDebugLevel; }
    void SetDebugLevel(TComPortDebugLevel V);
    bool ForceConfigure() const { return FForceConfigure; }
    void SetForceConfigure(bool V);
    TComParity Parity() const { return FParity; }
    void SetParity(TComParity V);
    TComStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TComStopBits V);
    TComMultiPortTimeouts& Timeouts() { return FTimeouts; }
    bool ReadOneByte() const { return FReadOneByte; }
    void SetReadOneByte(bool V) { FReadOneByte = V; }
    bool UseTimeouts() const { return FUseTimeouts; }
    void SetUseTimeouts(bool V);
    bool ThreadSafe() const { return FThreadSafe; }
    void SetThreadSafe(bool V);
    TComMultiPortLockingStrategy LockingStrategy() const { return FLockingStrategy; }
    void SetLockingStrategy(TComMultiPortLockingStrategy V) { FLockingStrategy = V; }

    int Handle() const { return FHandle; }
    bool IsOpen() const { return FHandle >= 0; }
    // The system's error number of the last Open that failed; 0 once one succeeded. Any thread
    // may ask, so that a search need not wait for a device that cannot be reached.
    int LastOpenError() const { return FLastOpenError; }

private:
    void Reconfigure();
    void LogText(TComPortDebugLevel Level, const std::string& Text);
    void LogRead(int Req, int Read, const std::uint8_t* Bytes);
    void LogWrite(int Req, int Wrote, const std::uint8_t* Bytes);
    bool ReadBytes(std::uint8_t* Target, int Length, int& ReadNum);

    std::atomic<int> FHandle{-1};
    std::atomic<int> FLastOpenError{0};
    TComBaudRate FBaudRate = comBRUnknown;
    int FByteSize = 8;
    int FComDevice = 1;
    bool FForceConfigure = true;
    bool FReadOneByte = true;
    bool FUseTimeouts = true;
    TComParity FParity = comNoParity;
    TComStopBits FStopBits = comOneStopBit;
    TComMultiPortTimeouts FTimeouts;
    bool FThreadSafe = false;
    TComMultiPortLockingStrategy FLockingStrategy = lsAllAutomatic;
    TRankedMutex FLockSection{TLockRank::Port};  // used only while FThreadSafe
    std::atomic<std::thread::id> FLockOwner{};
    int FLockDepth = 0;  // touched only by the owner
    std::atomic<TComPortDebugLevel> FDebugLevel{DBG_NONE};
    bool FLoggerInitialized = false;
};

// The one guard of a port's lock: takes it when asked to and, at scope end, releases every level
// the thread took since (a write may have kept one for the reply), also when an exception leaves
// the scope. Does nothing for a port that is absent or not thread-safe.
class TPortLockGuard {
public:
    explicit TPortLockGuard(TComMultiPort* Port, bool Take = true, bool Release = true);
    ~TPortLockGuard();
    TPortLockGuard(const TPortLockGuard&) = delete;
    TPortLockGuard& operator=(const TPortLockGuard&) = delete;

private:
    TComMultiPort* FPort;
    int FDepth = 0;
    bool FRelease;
};

}  // namespace kestro
