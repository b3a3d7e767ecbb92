/*
 * Keeps recorded samples in memory, converts between calendar parts and millisecond timestamps,
 * and drives recording from the device manager's work-loop hook. A TDataRecorder owns a
 * TRecorderBuffer of TRecorderSets, and each set holds TRecorderBlocks whose rows live in
 * fixed-size chunks. Global positions run through sets and blocks in order, and FindBlock maps a
 * position back to its block. StartRecording and SetPaused open new blocks at the buffer's data
 * count, and AddSample writes at FPosition, which then moves one past the sample written. Buffer
 * changes and reads happen under FLock, while views are refreshed outside it.
 */
#include "core/recorder/data_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "core/common/format.h"
#include "core/devices/manager.h"

namespace kestro {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t Y, unsigned M, unsigned D) {
    // The year is shifted to start on March 1, so January and February count to the previous year
    // and a leap day falls last; for example, 2024-02-29 is computed with Y = 2023.
    Y -= M <= 2;
    // Era is the 400-year cycle, found by floor division: subtracting 399 first makes negative
    // years round down, so Y = -1 gives era -1, not 0.
    const std::int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
    const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
    // Day of the year counted from March 1: April gives (153*1+2)/5 = 31, and January (M+9 = 10)
    // gives (1530+2)/5 = 306.
    const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    // Day of the era, 0..146096: 365 per year plus one leap day every fourth year, minus one each
    // century year.
    const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
    // Traced for 1970-01-01: Y = 1969, Era = 4, Yoe = 369, Doy = 306, Doe = 134685+92-3+306 =
    // 135080, and 4*146097+135080 = 719468, so the result is 0.
    return Era * 146097 + static_cast<std::int64_t>(Doe) - 719468;
}

// Inverse of DaysFromCivil: Z days since 1970-01-01 becomes year, month and day by the same
// March-based eras.
void CivilFromDays(std::int64_t Z, int& Year, int& Month, int& Day) {
    Z += 719468;
    // Floor division, as in DaysFromCivil, so that negative day counts land in the era before.
    const std::int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const unsigned Doe = static_cast<unsigned>(Z - Era * 146097);
    // Year of the era, 0..399: the leap days before Doe are removed, then the remainder is divided
    // by 365.
    const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    // Month counted from March, 0..11.
    const unsigned Mp = (5 * Doy + 2) / 153;
    Day = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
    // Mp 10 and 11 are January and February of the next calendar year.
    Month = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
    // Undoes the March-based year: January and February belong to the following year.
    Year = static_cast<int>(static_cast<std::int64_t>(Yoe) + Era * 400 + (Month <= 2));
}

constexpr std::int64_t MsPerDay = 86400000;

// Same count and pairwise Equals in order: the same channels in another order count as a different
// list.
bool SameList(const TVariableRecList& A, const TVariableRecList& B) {
    if (A.Count() != B.Count()) return false;
    for (int I = 0; I < A.Count(); ++I)
        if (!A[I].Equals(B[I])) return false;
    return true;
}

}  // namespace

TRecTime RecTimeFromParts(const TDateTimeParts& T) {
    const std::int64_t Days = DaysFromCivil(T.Year, static_cast<unsigned>(T.Month), static_cast<unsigned>(T.Day));
    // No time zone is applied; 1970-01-02 00:00:01.500 gives 86400000 + 1000 + 500 = 86401500.
    return Days * MsPerDay + ((T.Hour * 60LL + T.Minute) * 60 + T.Second) * 1000 + T.Millisecond;
}

TDateTimeParts RecTimeToParts(TRecTime Time) {
    // Integer division truncates toward zero, so times before 1970 give a negative remainder; for
    // Time = -1 the fix below yields day -1 and 86399999 ms, that is 1969-12-31 23:59:59.999.
    std::int64_t Days = Time / MsPerDay, Ms = Time % MsPerDay;
    if (Ms < 0) {
        Ms += MsPerDay;
        --Days;
    }
    TDateTimeParts P;
    CivilFromDays(Days, P.Year, P.Month, P.Day);
    P.Hour = static_cast<int>(Ms / 3600000);
    P.Minute = static_cast<int>(Ms / 60000 % 60);
    P.Second = static_cast<int>(Ms / 1000 % 60);
    P.Millisecond = static_cast<int>(Ms % 1000);
    return P;
}

// The parts are local wall-clock time, so the result carries no time zone.
TRecTime RecTimeNow() { return RecTimeFromParts(LocalDateTimeParts()); }

// --- TRecorderBlock

TRecorderBlock::TRecorderBlock(TRecorderSet& Owner, int StartIndex, int ChannelCount)
    : FOwner(&Owner), FStartIndex(StartIndex), FChannels(std::max(ChannelCount, 0)) {}

// Requires 0 <= Sample < DataCount(); sample 1500 lies in chunk 1, row 476, at offset
// 476*FChannels.
const double* TRecorderBlock::Values(int Sample) const {
    const auto& C = FChunks[static_cast<std::size_t>(Sample / ChunkSamples)];
    return C.Values.data() + static_cast<std::size_t>(Sample % ChunkSamples) * static_cast<std::size_t>(FChannels);
}

TRecTime TRecorderBlock::When(int Sample) const {
    return FChunks[static_cast<std::size_t>(Sample / ChunkSamples)]
        .Times[static_cast<std::size_t>(Sample % ChunkSamples)];
}

// Opens a chunk when FCount reaches a multiple of ChunkSamples and no chunk exists for that index
// yet: at FCount 0 with no chunks, or at 1024 with one full chunk.
TRecorderBlock::TChunk& TRecorderBlock::ChunkForAppend() {
    if (FCount % ChunkSamples == 0 && static_cast<std::size_t>(FCount / ChunkSamples) == FChunks.size())
        FChunks.emplace_back();
    TChunk& C = FChunks.back();
    // Grow the last chunk geometrically up to its fixed size, so short blocks stay small and a
    // full chunk holds exactly its samples.
    if (C.Times.size() == C.Times.capacity()) {
        // Capacity goes 16, 32, 64 and so on up to 1024 samples, reserved only when the chunk is
        // full; the values get the same count times the channel width.
        const std::size_t Samples = std::min<std::size_t>(ChunkSamples, std::max<std::size_t>(16, C.Times.size() * 2));
        C.Times.reserve(Samples);
        C.Values.reserve(Samples * static_cast<std::size_t>(FChannels));
    }
    return C;
}

// The returned row is good only until the next append, which may reallocate this chunk's vectors.
double* TRecorderBlock::AppendZeros(TRecTime When) {
    TChunk& C = ChunkForAppend();
    C.Times.push_back(When);
    // The new row's doubles are zero-filled, one per channel.
    C.Values.resize(C.Values.size() + static_cast<std::size_t>(FChannels), 0.0);
    ++FCount;
    return C.Values.data() + C.Values.size() - static_cast<std::size_t>(FChannels);
}

int TRecorderBlock::RecordValues(int Position, std::span<const double> Values, TRecTime When) {
    double* Row;
    int Result;
    // A position inside the block is rewritten in place, including its time; any other position
    // appends at the block's end, whatever Position was.
    if (Contains(Position)) {
        const int Sample = Position - FStartIndex;
        auto& C = FChunks[static_cast<std::size_t>(Sample / ChunkSamples)];
        C.Times[static_cast<std::size_t>(Sample % ChunkSamples)] = When;
        // The const overload gives the row's address; this block is non-const, so writing through
        // it is allowed.
        Row = const_cast<double*>(this->Values(Sample));
        Result = Position + 1;
    } else {
        Row = AppendZeros(When);
        // One past the appended sample: with start 100 and 5 samples now stored, the result is
        // 105.
        Result = FStartIndex + FCount;
    }
    // With 3 values and 5 channels, 3 are copied and 2 are zeroed; with 7 values only 5 are
    // copied.
    const std::size_t N = std::min(Values.size(), static_cast<std::size_t>(FChannels));
    std::copy_n(Values.begin(), N, Row);
    std::fill(Row + N, Row + FChannels, 0.0);
    return Result;
}

// --- TRecorderSet

TRecorderSet::TRecorderSet(const TVariableRecList* RecList) {
    // Without a list the set starts with an empty channel list.
    if (RecList) FRecList.Assign(RecList);
    FRecList.Changed();
}

TRecorderBlock& TRecorderSet::AddBlock(int StartIndex) {
    // The block's width is fixed to the set's channel count at the time of the call.
    FBlocks.push_back(std::make_unique<TRecorderBlock>(*this, StartIndex, FRecList.Count()));
    return *FBlocks.back();
}

int TRecorderSet::DataCount() const {
    int N = 0;
    for (const auto& B : FBlocks) N += B->DataCount();
    return N;
}

// --- TRecorderBuffer

TRecorderSet& TRecorderBuffer::AddSet(bool UseCurrentVariables) {
    FSets.push_back(std::make_unique<TRecorderSet>(UseCurrentVariables ? &FCurrentVariables : nullptr));
    return *FSets.back();
}

int TRecorderBuffer::DataCount() const {
    int N = 0;
    for (const auto& S : FSets) N += S->DataCount();
    return N;
}

TRecorderBlock* TRecorderBuffer::FindBlock(int Position) const {
    if (Position < 0) return nullptr;
    // Blocks follow each other in buffer order, so the search can go by start index.
    for (const auto& S : FSets) {
        const int Count = S->BlocksCount();
        if (Count == 0) continue;
        const TRecorderBlock& Last = S->Block(Count - 1);
        // Sets lie in buffer order, so a set ending at or before Position is skipped; with set A
        // on 0..99 and set B on 100..149, position 120 skips A.
        if (Position >= Last.StartIndex() + Last.DataCount()) continue;
        // Binary search for the last block whose start is at most Position; Mid rounds up so that
        // Lo = Mid always moves, so Lo = 0, Hi = 1 tests Mid = 1.
        int Lo = 0, Hi = Count - 1;
        while (Lo < Hi) {
            const int Mid = (Lo + Hi + 1) / 2;
            if (S->Block(Mid).StartIndex() <= Position)
                Lo = Mid;
            else
                Hi = Mid - 1;
        }
        // Empty blocks share their start with the next one: step back to the one that holds it.
        for (int I = Lo; I >= 0; --I)
            if (S->Block(I).Contains(Position)) return &S->Block(I);
        // The forward scan runs when no block at or before Lo holds Position.
        for (int I = Lo + 1; I < Count; ++I)
            if (S->Block(I).Contains(Position)) return &S->Block(I);
        // The search ends at the first set whose end lies past Position; later sets are not tried.
        return nullptr;
    }
    return nullptr;
}

// Empty blocks and sets are skipped until the first stored sample.
TRecTime TRecorderBuffer::FirstTime() const {
    for (const auto& S : FSets)
        for (int I = 0; I < S->BlocksCount(); ++I)
            if (S->Block(I).DataCount() > 0) return S->Block(I).When(0);
    return 0;
}

// --- TDataRecorder

TDataRecorder::TDataRecorder(TManager* Manager) : FManager(Manager), FClock(RecTimeNow) {
    if (!FManager) return;
    TManagerLockGuard Lock(FManager->ManagerLock());
    FManager->SetRecorderSample([this] {
        if (FRecording) AddSample();
    });
}

TDataRecorder::~TDataRecorder() {
    if (FManager) {
        // The work loop runs the hook under the manager's lock: taking it here waits for a
        // sample in progress.
        TManagerLockGuard Lock(FManager->ManagerLock());
        // An empty hook stops calls into this object before it is destroyed.
        FManager->SetRecorderSample({});
    }
}

void TDataRecorder::SetClock(std::function<TRecTime()> Clock) {
    std::lock_guard Lock(FLock);
    // An empty clock restores RecTimeNow; FLock is held because AddSample calls FClock under it.
    FClock = Clock ? std::move(Clock) : std::function<TRecTime()>(RecTimeNow);
}

void TDataRecorder::PrepareSettings() {
    TVariableRecList Candidates;
    // Without a manager the candidates are empty, so the current list becomes empty.
    if (FManager) FManager->AddRecorderVariables(Candidates);
    PrepareSettings(Candidates);
}

void TDataRecorder::PrepareSettings(const TVariableRecList& Candidates) {
    // The candidates are copied, so the caller's list may change afterward.
    FAllVariables.Assign(&Candidates);
    FAllVariables.Changed();
    TVariableRecList Default;
    GetDefaultRecList(Default);
    SetCurrentVariables(Default);
}

// The first pass adds permanent candidates and throws for one that is not recorded; the second
// adds any recorded candidate unless it has a source whose name the list already holds.
void TDataRecorder::GetDefaultRecList(TVariableRecList& List) const {
    List.Clear();
    for (int I = 0; I < FAllVariables.Count(); ++I) {
        const TVariableRec& R = FAllVariables[I];
        if (!R.Permanent) continue;
        if (!R.Recorded)
            throw Exception(Format("Programming error, variable %s must have Recorded set to True",
                                   {R.Source ? R.Source->Name() : std::string()}));
        List.Add(R);
    }
    for (int I = 0; I < FAllVariables.Count(); ++I) {
        const TVariableRec& R = FAllVariables[I];
        if (R.Recorded && !(R.Source && List.Contains(R.Source->Name()))) List.Add(R);
    }
}

void TDataRecorder::ResetSettings() {
    PrepareSettings();
    // A full clear leaves one empty set with the new default list.
    ClearBuffer(true);
}

void TDataRecorder::SetCurrentVariables(const TVariableRecList& List) {
    {
        std::lock_guard Lock(FLock);
        FBuffer.CurrentVariables().Assign(&List);
        // The view flag is set only when Changed() reports a change; RefreshAllViews consumes it.
        if (FBuffer.CurrentVariables().Changed()) FListChangedForViews = true;
        // Sources are resolved again so that AddSample reads the new channels.
        ResolveSampleSources();
    }
    BumpChange();
}

TVariableRecList TDataRecorder::CurrentVariables() const {
    std::lock_guard Lock(FLock);
    TVariableRecList Copy;
    Copy.Assign(&FBuffer.CurrentVariables());
    Copy.Changed();
    return Copy;
}

// Each channel's source is replaced by the manager's InternalDevState variable of the same name
// when one exists; a channel without a Source stays null and samples as 0.
void TDataRecorder::ResolveSampleSources() {
    const TVariableRecList& L = FBuffer.CurrentVariables();
    FSampleSources.assign(static_cast<std::size_t>(L.Count()), nullptr);
    for (int I = 0; I < L.Count(); ++I) {
        TVariable* V = L[I].Source;
        if (V && FManager)
            if (TVariable* Dev = FManager->InternalDevState().VariableByName(V->Name())) V = Dev;
        FSampleSources[static_cast<std::size_t>(I)] = V;
    }
}

void TDataRecorder::ClearBuffer(bool FullClear) {
    {
        std::lock_guard Lock(FLock);
        FBuffer.Clear();
        FPosition = 0;
        // A partial clear leaves no set; AddBlockLocked then adds one when recording starts.
        if (FullClear) FBuffer.AddSet(true);
    }
    BumpChange();
    if (FullClear) {
        // Views see Clearing() as true during this refresh.
        FClearing = true;
        RefreshAllViews(true, true, false);
        FClearing = false;
    }
}

// Caller holds FLock.
void TDataRecorder::AddBlockLocked() {
    // A block starts at the data count, not at a position moved back for review: ranges of
    // blocks never overlap.
    if (!FBuffer.LastSet()) FBuffer.AddSet(true);
    // With 250 samples the block starts at 250, even when FPosition was moved back to 100.
    FBuffer.LastSet()->AddBlock(FBuffer.DataCount());
}

void TDataRecorder::StartRecording() {
    {
        std::lock_guard Lock(FLock);
        // The last set's own list decides, not a read-and-clear flag that a view's refresh may
        // have taken: samples never go into a set of another channel list. Also after a load
        // that failed before its first set, when there is no set to add to.
        const TRecorderSet* Last = FBuffer.LastSet();
        if (!Last || !SameList(Last->RecList(), FBuffer.CurrentVariables())) FBuffer.AddSet(true);
        // Resolved again because the last set may be kept and the manager's variables may differ.
        ResolveSampleSources();
        AddBlockLocked();
        // Set only after the set and block exist, so the hook's first sample finds a block.
        FRecording = true;
    }
    BumpChange();
    RefreshAllViews(true, true, false);
}

void TDataRecorder::StopRecording() {
    FRecording = false;
    BumpChange();
    RefreshAllViews(true, true, false);
}

void TDataRecorder::SetPaused(bool Value) {
    if (FPaused == Value) return;
    {
        std::lock_guard Lock(FLock);
        FPaused = Value;
        // Pausing while recording opens an empty block at the data count, so the samples after
        // resuming form a new run; this empty block shares its start with nothing yet, which is
        // why FindBlock steps past empty blocks.
        if (Value && FRecording) AddBlockLocked();
    }
    BumpChange();
}

void TDataRecorder::SetPosition(int Value) {
    {
        std::lock_guard Lock(FLock);
        // With 300 samples, 500 becomes 300, where the next sample appends.
        FPosition = std::clamp(Value, 0, FBuffer.DataCount());
    }
    BumpChange();
}

void TDataRecorder::AddSample() {
    if (!FRecording || FPaused) return;
    std::vector<TVariable*> Sources;
    std::function<TRecTime()> Clock;
    {
        std::lock_guard Lock(FLock);
        // Sources are copied under FLock, then read without it, so a replaced list cannot change
        // the vector during the reads.
        Sources = FSampleSources;
    }
    std::vector<double> Values(Sources.size(), 0.0);
    {
        // Variables change under the atomic section; the lock order puts it before FLock, which
        // is not held here.
        TAtomicSectionGuard Guard;
        for (std::size_t I = 0; I < Sources.size(); ++I) {
            const TVariable* V = Sources[I];
            // Invalid or null channels keep 0, and NaN or infinity is stored as 0.
            if (!V || V->Formatted().starts_with(InvalidValueText)) continue;
            const double D = V->DoubleValue();
            Values[I] = std::isfinite(D) ? D : 0.0;
        }
    }
    std::lock_guard Lock(FLock);
    // The clock and the write share one FLock hold with the buffer change.
    AddSampleValues(Values, FClock());
}

// Caller holds FLock.
void TDataRecorder::AddSampleValues(std::span<const double> Values, TRecTime When) {
    int Position = FPosition;
    TRecorderBlock* Block = FBuffer.FindBlock(Position);
    // No block holds FPosition when it equals the data count; the sample then goes to the end of
    // the last set's last block.
    if (!Block) {
        TRecorderSet* Set = FBuffer.LastSet();
        Block = Set ? Set->LastBlock() : nullptr;
        // Without a block the sample is dropped, as after a partial clear or after reading a file
        // with no RECBLOCK line.
        if (!Block) return;
        Position = Block->StartIndex() + Block->DataCount();
    }
    // A channel list replaced since the block began: the block keeps its own width.
    FPosition = Block->RecordValues(Position, Values, When);
    BumpChange();
}

int TDataRecorder::DataCount() const {
    std::lock_guard Lock(FLock);
    return FBuffer.DataCount();
}

int TDataRecorder::SetsCount() const {
    std::lock_guard Lock(FLock);
    return FBuffer.SetsCount();
}

// The block pointer is turned into set and block indices by scanning; the exception fires only if
// the block is not among the buffer's sets.
std::optional<TRecorderBlockInfo> TDataRecorder::FindBlock(int Position) const {
    std::lock_guard Lock(FLock);
    const TRecorderBlock* B = FBuffer.FindBlock(Position);
    if (!B) return std::nullopt;
    for (int S = 0; S < FBuffer.SetsCount(); ++S) {
        const TRecorderSet& Set = FBuffer.Set(S);
        if (&Set != &B->Owner()) continue;
        for (int I = 0; I < Set.BlocksCount(); ++I)
            if (&Set.Block(I) == B) return TRecorderBlockInfo{S, I, B->StartIndex(), B->DataCount()};
    }
    throw Exception("FindBlock error");
}

TVariableRecList TDataRecorder::ChannelsAt(int Position) const {
    std::lock_guard Lock(FLock);
    const TRecorderBlock* B = FBuffer.FindBlock(Position);
    // When no block holds Position, such as at the data count, the last set's list is returned;
    // with no set, the list is empty.
    const TRecorderSet* S = B ? &B->Owner() : FBuffer.LastSet();
    TVariableRecList Copy;
    if (S) Copy.Assign(&S->RecList());
    Copy.Changed();
    return Copy;
}

bool TDataRecorder::Value(int Position, int Channel, double& Result) const {
    std::lock_guard Lock(FLock);
    const TRecorderBlock* B = FBuffer.FindBlock(Position);
    // A channel outside this block's own width gives false, even when the current list is wider.
    if (!B || Channel < 0 || Channel >= B->ChannelCount()) return false;
    Result = B->Value(Position - B->StartIndex(), Channel);
    return true;
}

bool TDataRecorder::When(int Position, TRecTime& Result) const {
    std::lock_guard Lock(FLock);
    const TRecorderBlock* B = FBuffer.FindBlock(Position);
    if (!B) return false;
    Result = B->When(Position - B->StartIndex());
    return true;
}

TRecTime TDataRecorder::FirstTime() const {
    std::lock_guard Lock(FLock);
    return FBuffer.FirstTime();
}

TRecorderMinMax TDataRecorder::MinMax(int Channel, int From, int To) const {
    std::lock_guard Lock(FLock);
    TRecorderMinMax R;
    From = std::max(From, 0);
    // Walks block by block: From 90 and To 130 over blocks 0..99 and 100..149 scans 90..99, then
    // 100..129.
    for (int P = From; P < To;) {
        const TRecorderBlock* B = FBuffer.FindBlock(P);
        // Stops at the first position no block holds, such as To beyond the data count.
        if (!B) break;
        const int End = std::min(To, B->StartIndex() + B->DataCount());
        if (Channel >= 0 && Channel < B->ChannelCount()) {
            for (int Q = P; Q < End; ++Q) {
                const double V = B->Value(Q - B->StartIndex(), Channel);
                if (!R.Valid) {
                    // The first value seeds both Min and Max.
                    R = {V, V, true};
                } else {
                    R.Min = std::min(R.Min, V);
                    R.Max = std::max(R.Max, V);
                }
            }
        }
        // Blocks without the channel are skipped, but the walk still moves past them.
        P = End;
    }
    return R;
}

void TDataRecorder::RegisterView(IRecorderView* View) {
    // Null and already registered views are ignored.
    if (View && std::find(FViews.begin(), FViews.end(), View) == FViews.end()) FViews.push_back(View);
}

void TDataRecorder::UnregisterView(IRecorderView* View) { std::erase(FViews, View); }

void TDataRecorder::RefreshAllViews(bool FullRepaint, bool CanChangePos, bool ForceRefreshValues) {
    // exchange consumes the flag, so a list change forces RefreshValues on one refresh only.
    const bool ListChanged = FListChangedForViews.exchange(false);
    // Iterates over a copy, so a view may unregister itself during its callbacks.
    for (IRecorderView* V : std::vector<IRecorderView*>(FViews)) {
        if (ForceRefreshValues || ListChanged) V->RefreshValues();
        V->RefreshView(FullRepaint, CanChangePos);
    }
}

void TDataRecorder::RefreshRequired() {
    for (IRecorderView* V : FViews) V->RequireRefresh();
}

void TDataRecorder::GetVariablesOrder(TOrderArray& Order) {
    // Only the first registered view answers; without views, Order stays as it was.
    if (!FViews.empty()) FViews.front()->GetVariablesOrder(Order);
}

void TDataRecorder::SetVariablesOrder(const TOrderArray& Order) {
    if (!FViews.empty()) FViews.front()->SetVariablesOrder(Order);
}

}  // namespace kestro
