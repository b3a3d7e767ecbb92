#pragma once

// The data recorder: live values sampled on the device thread into sets (one channel list each)
// of blocks (runs of consecutive samples), kept in memory for the recorder views and the
// recorder files.
//
// Global positions number every sample of every set and block from 0 in buffer order. Blocks
// always start at the buffer's data count, so their ranges never overlap and follow each other
// without gaps.
//
// Threads: AddSample runs on the device thread, everything else on the GUI thread (or any one
// other thread). The buffer is guarded by one lock, a leaf: nothing else is taken while it is
// held. The view-facing readers (FindBlock, Value, MinMax, ...) take it per call; code that reads
// much at once (painting, saving) holds a TDataRecorder::TReadAccess for the whole read.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/date_word.h"
#include "core/common/exception.h"
#include "core/devices/base_module.h"

namespace kestro {

class TManager;
class TRecorderSet;

// A sample's local wall-clock time in milliseconds since 1970-01-01 00:00:00.000, without time
// zone: what the file's "yyyy-mm-dd hh:mm:ss.zzz" text says, exactly.
using TRecTime = std::int64_t;
TRecTime RecTimeFromParts(const TDateTimeParts& Time);
TDateTimeParts RecTimeToParts(TRecTime Time);
TRecTime RecTimeNow();

// The variable names shown in the recorder view's 8 display slots; empty = unused.
inline constexpr int RecorderViewPanels = 8;
using TOrderArray = std::array<std::string, RecorderViewPanels>;

// Implemented by the recorder views, which register with the recorder.
class IRecorderView {
public:
    virtual ~IRecorderView() = default;
    virtual void RefreshView(bool FullRepaint, bool CanChangePos) = 0;
    virtual void RefreshValues() = 0;
    virtual void RequireRefresh() = 0;
    virtual void GetVariablesOrder(TOrderArray& Order) = 0;
    virtual void SetVariablesOrder(const TOrderArray& Order) = 0;
};

// A run of consecutive samples of one set. Values live in chunks of flat rows (one double per
// channel of the set), so a long recording costs its values' size and appending never moves
// what is stored.
class TRecorderBlock {
public:
    TRecorderBlock(TRecorderSet& Owner, int StartIndex, int ChannelCount);

    TRecorderSet& Owner() const { return *FOwner; }
    // Global position of the first sample.
    int StartIndex() const { return FStartIndex; }
    int DataCount() const { return FCount; }
    int ChannelCount() const { return FChannels; }
    bool Contains(int Position) const { return Position >= FStartIndex && Position < FStartIndex + FCount; }

    // Sample counts from 0 within the block.
    const double* Values(int Sample) const;
    double Value(int Sample, int Channel) const { return Values(Sample)[Channel]; }
    TRecTime When(int Sample) const;

    // Overwrites the sample at Position when the block holds it, otherwise appends one. Values
    // beyond the channel count are dropped, missing ones are 0. Returns the global position after
    // the sample written.
    int RecordValues(int Position, std::span<const double> Values, TRecTime When);
    // Appends a sample of zeros and returns its values to fill in.
    double* AppendZeros(TRecTime When);

private:
    static constexpr int ChunkSamples = 1024;
    struct TChunk {
        std::vector<double> Values;
        std::vector<TRecTime> Times;
    };
    TChunk& ChunkForAppend();

    TRecorderSet* FOwner;
    int FStartIndex;
    int FChannels;
    int FCount = 0;
    std::vector<TChunk> FChunks;
};

// Samples taken with one channel list.
class TRecorderSet {
public:
    explicit TRecorderSet(const TVariableRecList* RecList);

    const TVariableRecList& RecList() const { return FRecList; }
    TVariableRecList& RecList() { return FRecList; }
    TRecorderBlock& AddBlock(int StartIndex);
    void Clear() { FBlocks.clear(); }
    TRecorderBlock* LastBlock() const { return FBlocks.empty() ? nullptr : FBlocks.back().get(); }
    int DataCount() const;
    int BlocksCount() const { return static_cast<int>(FBlocks.size()); }
    TRecorderBlock& Block(int Index) const { return *FBlocks.at(static_cast<std::size_t>(Index)); }

private:
    TVariableRecList FRecList;
    std::vector<std::unique_ptr<TRecorderBlock>> FBlocks;
};

class TRecorderBuffer {
public:
    // The new set copies the current channel list, or starts with an empty one.
    TRecorderSet& AddSet(bool UseCurrentVariables);
    void Clear() { FSets.clear(); }
    TRecorderSet* LastSet() const { return FSets.empty() ? nullptr : FSets.back().get(); }
    int DataCount() const;
    int SetsCount() const { return static_cast<int>(FSets.size()); }
    TRecorderSet& Set(int Index) const { return *FSets.at(static_cast<std::size_t>(Index)); }
    // The block holding Position, or null.
    TRecorderBlock* FindBlock(int Position) const;
    // The first sample's time (0 without samples).
    TRecTime FirstTime() const;
    const TVariableRecList& CurrentVariables() const { return FCurrentVariables; }
    TVariableRecList& CurrentVariables() { return FCurrentVariables; }

private:
    std::vector<std::unique_ptr<TRecorderSet>> FSets;
    TVariableRecList FCurrentVariables;
};

// Where a position lies: a copy, valid until the buffer changes structure.
struct TRecorderBlockInfo {
    int SetIndex = 0;
    int BlockIndex = 0;
    int StartIndex = 0;
    int DataCount = 0;
};

struct TRecorderMinMax {
    double Min = 0;
    double Max = 0;
    bool Valid = false;  // false when the range holds no sample of the channel
};

class TDataRecorder {
public:
    // With a manager, the candidates come from its modules and the recorder takes its samples
    // from the work loop (TManager::SetRecorderSample) while recording.
    explicit TDataRecorder(TManager* Manager = nullptr);
    ~TDataRecorder();
    TDataRecorder(const TDataRecorder&) = delete;
    TDataRecorder& operator=(const TDataRecorder&) = delete;

    // Takes every channel candidate from the manager and makes the current channel list the
    // default one. The second form takes the candidates given (without a manager).
    void PrepareSettings();
    void PrepareSettings(const TVariableRecList& Candidates);
    // Permanent candidates, then the other recorded ones, in candidate order. Raises
    // "Programming error, variable %s must have Recorded set to True".
    void GetDefaultRecList(TVariableRecList& List) const;
    void ResetSettings();
    // Replaces the current channel list (for a recording of chosen channels).
    void SetCurrentVariables(const TVariableRecList& List);

    void ClearBuffer(bool FullClear);
    void StartRecording();
    void StopRecording();
    // Takes one sample of the current channel list (device thread). Does nothing unless
    // recording and not paused.
    void AddSample();

    const TVariableRecList& AllVariables() const { return FAllVariables; }
    // A copy, since the reader and the GUI thread may replace it.
    TVariableRecList CurrentVariables() const;
    bool Clearing() const { return FClearing; }
    bool Paused() const { return FPaused; }
    void SetPaused(bool Value);
    bool Recording() const { return FRecording; }
    bool Replaying() const { return FReplaying; }
    int Position() const { return FPosition; }
    // Clamped to [0, DataCount].
    void SetPosition(int Value);

    // Views' access, each call under the lock.
    int DataCount() const;
    int SetsCount() const;
    std::optional<TRecorderBlockInfo> FindBlock(int Position) const;
    // The channel list of the set holding Position (of the last set when none does).
    TVariableRecList ChannelsAt(int Position) const;
    // Value of Channel (an index into its set's channel list) at a global position; false when
    // no sample is there or the set has no such channel.
    bool Value(int Position, int Channel, double& Result) const;
    bool When(int Position, TRecTime& Result) const;
    TRecTime FirstTime() const;
    // Min and max of Channel over [From, To), across blocks of one set (a column of a zoomed-out
    // chart). Samples of sets without that channel index are left out.
    TRecorderMinMax MinMax(int Channel, int From, int To) const;
    // Grows with every change of the buffer or of the recording state; a view repaints when it
    // differs from the one it last saw.
    std::uint64_t ChangeCount() const { return FChangeCount; }

    // Holds the lock for a longer read; Buffer() is valid while it lives. Take no other lock
    // of the program while holding one.
    class TReadAccess {
    public:
        explicit TReadAccess(const TDataRecorder& Recorder) : FLock(Recorder.FLock), FBuffer(Recorder.FBuffer) {}
        const TRecorderBuffer& Buffer() const { return FBuffer; }

    private:
        std::unique_lock<std::mutex> FLock;
        const TRecorderBuffer& FBuffer;
    };

    void RegisterView(IRecorderView* View);
    void UnregisterView(IRecorderView* View);
    void RefreshAllViews(bool FullRepaint, bool CanChangePos, bool ForceRefreshValues);
    void RefreshRequired();
    void GetVariablesOrder(TOrderArray& Order);
    void SetVariablesOrder(const TOrderArray& Order);

    // The recorder file. DecimalSeparator is the locale's (the program's default is ".").
    // SaveBuffer raises ERecorderFileError when the file cannot be written; an existing file is
    // replaced only once the new one is complete. ReadBuffer empties the buffer, reads the file
    // and fills Order with the slots it names; on a format error the samples read so far stay,
    // the views are refreshed and ERecorderFileError is raised with the error text.
    void SaveBuffer(const std::string& Path, const TOrderArray& Order, char DecimalSeparator = '.');
    void ReadBuffer(const std::string& Path, TOrderArray& Order);
    // Samples [From, To) (all when To < 0) as CSV: "," between fields, "." in numbers, a header
    // of names with units, a column per channel of every set in the range (empty where a
    // sample's set lacks it).
    void ExportCsv(const std::string& Path, int From = 0, int To = -1) const;

    // The clock of new samples (local wall-clock time by default); for tests and tools.
    void SetClock(std::function<TRecTime()> Clock);

    void ConfigRead() {}
    void ConfigWrite() {}
    void PlayReplay() {}
    void PauseReplay() {}

private:
    friend class TRecorderFileReader;
    void AddSampleValues(std::span<const double> Values, TRecTime When);
    // Under FLock.
    void ResolveSampleSources();
    void BumpChange() { ++FChangeCount; }
    void AddBlockLocked();

    TManager* FManager;
    TVariableRecList FAllVariables;
    mutable std::mutex FLock;
    TRecorderBuffer FBuffer;
    std::vector<IRecorderView*> FViews;
    // What AddSample reads, per channel of the current list: the device-side twin of the
    // channel's variable when there is one (written on the device thread only), else the
    // channel's own variable. Under FLock.
    std::vector<TVariable*> FSampleSources;
    std::atomic<bool> FClearing{false}, FPaused{false}, FRecording{false}, FReplaying{false};
    std::atomic<int> FPosition{0};
    std::atomic<std::uint64_t> FChangeCount{0};
    std::atomic<bool> FListChangedForViews{false};
    std::function<TRecTime()> FClock;
};

// A recorder file that cannot be read or written. The text is the one the user sees.
class ERecorderFileError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace kestro
