#pragma once

// A function that another device's firmware carries (the OBD function, the Vexa function): it has
// no identity of its own and is there while its carrier is; the PC reaches it through the
// carrier's link with length-prefixed frames of its own. What such modules share: the exchange,
// the reply checks, the copies between the two sides, and the count of readings polls that
// waiters use.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "core/devices/base_module.h"

namespace kestro {

class TKestroProtocol;

class TCarriedModule : public TBaseModule {
public:
    // LogName: the module's name in its session errors ("[OBD] Decode_...").
    TCarriedModule(TManager& Manager, TDataProtocol* AProtocol, std::string LogName);

    // Compatible while the carrier is (never in bootloader mode); then the first reads.
    void InitCommunication() override;

    // Completed readings polls, for a waiter that must see a fresh one; WaitForReadingsPoll
    // returns the count once it differs from Seen, or after Limit.
    std::uint64_t ReadingsPollCount() const;
    std::uint64_t WaitForReadingsPoll(std::uint64_t Seen, std::chrono::milliseconds Limit) const;
    // The last readings exchange's duration in ms.
    std::int64_t ReadingsPollDuration() const { return FTick3; }

protected:
    // The data bytes of a reply, without its check byte.
    static std::span<const std::uint8_t> ReplyData(const TAnswerArray& Answer);

    TKestroProtocol* Proto() const;
    bool Exchange(std::uint8_t Command, const TBytes& Data, TAnswerArray& Answer);
    // False, registering the session error, for a reply shorter than Minimum.
    bool CheckLength(const TAnswerArray& Answer, int Minimum, const char* Operation);
    void RegisterError(const std::string& Text);
    // The sections between the device side and the user-interface side (the global lists).
    void CopySectionsFromDevState(const TSectionNames& Sections);
    void CopySectionsToDevState(const TSectionNames& Sections);
    // Told before a section is copied from the device side.
    virtual void SectionArriving(TSectionName) {}
    // Runs Poll with the readings exchange's ticks around it.
    template <class F>
    void TimedReadingsPoll(F Poll) {
        FTick4 = FTick1.load();
        FTick1 = TickMs();
        Poll();
        FTick2 = TickMs();
        FTick3 = FTick2 - FTick1;
    }
    // A readings poll decoded: waiters wake.
    void ReadingsPolled();

private:
    static std::int64_t TickMs();

    std::string FLogName;
    std::atomic<std::int64_t> FTick1{0}, FTick2{0}, FTick3{0}, FTick4{0};
    std::uint64_t FReadingsPolls = 0;
    mutable std::mutex FPollLock;
    mutable std::condition_variable FPollDone;
};

}  // namespace kestro
