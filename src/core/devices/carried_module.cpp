/*
 * Carries out the work shared by modules that live inside another device's firmware.
 * InitCommunication makes such a module compatible only while its parent is, and never in
 * bootloader mode. Exchange frames each command through the Kestro protocol and lets
 * SkipBecauseOfError decide whether the reply counts. Short replies and failures become session
 * errors through the manager. Sections are copied between the device state and the global UI
 * state. A mutex-guarded counter and condition variable let other threads wait for the next
 * completed readings poll.
 */
#include "core/devices/carried_module.h"

#include "core/common/format.h"
#include "core/devices/manager.h"
#include "core/link/protocol.h"

namespace kestro {

namespace {

constexpr std::size_t DataOffset = 3;  // reply data start after preamble, length and command

}  // namespace

TCarriedModule::TCarriedModule(TManager& Manager, TDataProtocol* AProtocol, std::string LogName)
    : TBaseModule(Manager, AProtocol), FLogName(std::move(LogName)) {}

void TCarriedModule::InitCommunication() {
    // The ticks restart at zero on every connection, so ReadingsPollDuration reports nothing stale
    // from an earlier session.
    FTick1 = FTick2 = FTick3 = FTick4 = 0;
    // In bootloader mode only the internal flag is cleared and no parameters are read, since the
    // carrier's application is not running.
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    // The function has no identity of its own: it is there while its carrier is.
    if (FParent && Parent()->ModuleCompatible()) {
        SetModuleCompatible(true);
        SetPresentInSession(true);
    }
    // The first reads happen only once the module is compatible, here or through an earlier call.
    if (GetModuleCompatible()) ReadInitParameters();
}

std::uint64_t TCarriedModule::ReadingsPollCount() const {
    std::lock_guard Lock(FPollLock);
    return FReadingsPolls;
}

std::uint64_t TCarriedModule::WaitForReadingsPoll(std::uint64_t Seen, std::chrono::milliseconds Limit) const {
    std::unique_lock Lock(FPollLock);
    // The predicate skips spurious wake-ups; after a time-out the returned count can still equal
    // Seen, which is how the caller tells a time-out from a fresh poll.
    FPollDone.wait_for(Lock, Limit, [&] { return FReadingsPolls != Seen; });
    return FReadingsPolls;
}

void TCarriedModule::ReadingsPolled() {
    {
        std::lock_guard Lock(FPollLock);
        ++FReadingsPolls;
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    FPollDone.notify_all();
}

std::int64_t TCarriedModule::TickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::span<const std::uint8_t> TCarriedModule::ReplyData(const TAnswerArray& A) {
    // A reply needs at least the three header bytes and the check byte; anything shorter yields an
    // empty span, and exactly four bytes yields a span of length zero.
    if (A.size() < DataOffset + 1) return {};
    // For a 10-byte reply the data are bytes 3 to 8, which is six bytes; byte 9, the check byte,
    // is left out.
    return std::span<const std::uint8_t>(A.data() + DataOffset, A.size() - DataOffset - 1);
}

// The cast is null when the protocol is not a Kestro one, and Exchange then returns false without
// sending.
TKestroProtocol* TCarriedModule::Proto() const { return dynamic_cast<TKestroProtocol*>(Protocol()); }

void TCarriedModule::RegisterError(const std::string& Text) { FManager.RegisterSessionCommandError(Text); }

bool TCarriedModule::Exchange(std::uint8_t Command, const TBytes& Data, TAnswerArray& Answer) {
    TKestroProtocol* P = Proto();
    if (!P) return false;
    TCommandArray Frame = P->MakeCommand(Command, Data);
    bool IsErrorFrame = false;
    int Written = 0;
    const bool Ok = P->SendAndReceive(Frame, static_cast<int>(Frame.size()), IsErrorFrame, Answer, Written);
    // The exchange counts as done unless SkipBecauseOfError rejects a failed send or an error
    // frame.
    return !SkipBecauseOfError(Ok, IsErrorFrame);
}

bool TCarriedModule::CheckLength(const TAnswerArray& A, int Minimum, const char* Operation) {
    const int Len = static_cast<int>(A.size());
    if (Len >= Minimum) return true;
    RegisterError(Format("[%s] Decode_%s: [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                         {FLogName, Operation, Len, static_cast<int>(DataOffset), Len, Minimum}));
    return false;
}

void TCarriedModule::CopySectionsFromDevState(const TSectionNames& S) {
    // The parent of the internal UI state is taken to be the global UI state that both copy
    // methods work on.
    auto& UI = static_cast<TGlobalUIState&>(*InternalUIState()->Parent());
    // The loop starts at 1, so section index 0 is never copied in either direction.
    for (int I = 1; I < snCount; ++I) {
        const auto N = static_cast<TSectionName>(I);
        if (!S.Has(N)) continue;
        // Each listed section is announced just before its own copy, so an override sees them one
        // at a time in index order.
        SectionArriving(N);
        UI.CopyFromDevState(SectionText(N), {vcopyReadOnly, vcopyWriteOnly});
    }
}

void TCarriedModule::CopySectionsToDevState(const TSectionNames& S) {
    auto& UI = static_cast<TGlobalUIState&>(*InternalUIState()->Parent());
    for (int I = 1; I < snCount; ++I) {
        const auto N = static_cast<TSectionName>(I);
        if (S.Has(N)) UI.CopyToDevState(SectionText(N), {vcopyReadOnly, vcopyWriteOnly});
    }
}

}  // namespace kestro
