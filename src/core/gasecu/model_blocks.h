#pragma once

// Wire blocks of the model, maps, correction tables, corrections map and adaptation tables.
// Sizes count data bytes; a frame adds three header bytes and the checksum (the replies'
// minima are in the command table).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "core/gasecu/model_tables.h"
#include "core/model/block_codec.h"
#include "core/model/variable.h"

namespace kestro {

inline constexpr int ModelBlockSize = 68;

// Block number, 20 points of 4 bytes, count of non-empty points. A reply may lack the count.
inline constexpr int MapBlockSize = 82;
inline constexpr int MapBlockCount = 4;
inline constexpr int MapPointsPerBlock = 20;

// Block number (the map), 10 points of 4 bytes, count of non-empty points.
inline constexpr int RpmMapBlockSize = 42;

// Block number (the table), ranges of points 0..18, values of points 0..19.
inline constexpr int CorrectionBlockSize = 40;

// Type, 12 X ranges, 12 Y ranges.
inline constexpr int MapCorrsRangesBlockSize = 25;

// Block number, 6 rows of 12 signed values.
inline constexpr int MapCorrsValuesBlockSize = 73;
inline constexpr int MapCorrsValuesBlockCount = 2;
inline constexpr int MapCorrsRowsPerBlock = 6;

// 25 signed values, load class outer.
inline constexpr int AdaptBlockSize = 25;

// The variables of one map point, found by name; the locals are null in a list without them.
struct TMapPointVars {
    TVariable* Tb = nullptr;
    TVariable* RpmClass = nullptr;
    TVariable* PcolClass = nullptr;
    TVariable* LocalRpm = nullptr;
    TVariable* LocalPcol = nullptr;
};
TMapPointVars MapPointVars(const TVariableList& List, TMapFuel Fuel, int Point);
TMapPointVars RpmMapPointVars(const TVariableList& List, TMapFuel Fuel, int Map, int Point);

// The names of the counters of filled points in the readings.
std::string_view MapFilledCountName(TMapFuel Fuel);               // "RealLastPetrolMapPointIdx"
std::string_view RpmMapFilledCountName(TMapFuel Fuel, int Map);   // "RealPetrolMapPointsCount2000"

TBlockCodec MakeModelCodec(const TVariableList& List);
TBlockCodec MakeAdaptCodec(const TVariableList& List, TAdaptTable Table);

// The blocks of one fuel's base map (blocks 0..3, 20 points each) or of its five RPM maps (block
// k is the whole map of 2000 + 1000k r/min).
//
// Points are decoded into Dev. From UI come the counter of filled points and the session values,
// and UI receives the decoded points' LocalRpm and LocalPcol:
//   LocalRpm = round(SessionMinInterestingRpm + RpmClass * SessionRpmClassStep)
//   LocalPcol = PcolClass * SessionPcolClassStep + SessionMinInterestingPcol
class TMapBlockCodec {
public:
    static TMapBlockCodec ForMap(TVariableList& Dev, TVariableList& UI, TMapFuel Fuel);
    static TMapBlockCodec ForRpmMaps(TVariableList& Dev, TVariableList& UI, TMapFuel Fuel);

    int BlockCount() const { return static_cast<int>(FBlocks.size()); }
    int BlockSize() const { return 2 + 4 * FPointsPerBlock; }

    // The block as written: number, points, count of points with any byte set. A number beyond
    // the blocks gives the number and zeros (no points, count 0); one that is no byte raises.
    TBytes Encode(int Block) const;
    // Decodes the block Data[0] names: points up to the filled count are taken from Data, the
    // points above it are cleared. False, changing nothing, for an unknown block number or when
    // Data lacks a point.
    bool Decode(std::span<const std::uint8_t> Data) const;
    // The counter of Block's map in UI, limited to the map's size.
    int FilledCount(int Block) const;

private:
    struct TBlock {
        std::vector<TMapPointVars> Points;  // Tb and classes of Dev, locals of UI
        int FirstPoint;                     // index of Points[0] in its map
        int MapSize;
        TVariable* FilledCount;
        TBlockCodec Codec;
    };
    TMapBlockCodec(TVariableList& UI, int PointsPerBlock);

    int FPointsPerBlock;
    std::vector<TBlock> FBlocks;
    TVariable* FMinRpm;
    TVariable* FRpmStep;
    TVariable* FPcolStep;
    TVariable* FMinPcol;
};

// The correction block of any table: Data[0] names the table.
class TCorrectionBlockCodec {
public:
    explicit TCorrectionBlockCodec(const TVariableList& List);
    // Raises for a table number outside 0..4. Fields the release lacks are zero.
    TBytes Encode(int Block, std::string_view Release) const;
    // False, changing nothing, for an unknown table number or a short block.
    bool Decode(std::span<const std::uint8_t> Data, std::string_view Release) const;

private:
    std::array<TBlockCodec, CorrectionTableCount> FCodecs;
};

// The corrections-map ranges block: bank 1's type and ranges are sent, a reply sets both banks.
// The local ranges follow through TMapCorrsBank::UpdateRawValues before a write and
// UpdateLocalValues after a read.
class TMapCorrsRangesCodec {
public:
    explicit TMapCorrsRangesCodec(const TVariableList& List);
    TBytes Encode(std::string_view Release) const;
    bool Decode(std::span<const std::uint8_t> Data, std::string_view Release) const;

private:
    TBlockCodec FBank1, FBank2;
};

// The corrections-map values of one bank: block b carries rows 6b .. 6b + 5.
class TMapCorrsValuesCodec {
public:
    TMapCorrsValuesCodec(const TVariableList& List, int Bank);
    // Raises for a block other than 0 and 1, or a value that is no signed byte.
    TBytes Encode(int Block, std::string_view Release) const;
    // False, changing nothing, for an unknown block number or a short block.
    bool Decode(std::span<const std::uint8_t> Data, std::string_view Release) const;

private:
    std::array<TBlockCodec, MapCorrsValuesBlockCount> FCodecs;
};

}  // namespace kestro
