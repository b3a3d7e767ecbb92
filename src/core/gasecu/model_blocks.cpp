/*
 * Converts between variable lists and the fixed-size wire blocks of the model, the maps, the
 * correction tables and the corrections map. Each codec is built once from the variable lists and
 * binds fields to table rows. Encode produces a block with its number in byte 0, and Decode checks
 * the length and number before writing back. Map blocks are decoded byte by byte rather than
 * through their codec. Points beyond the filled counter are cleared, and UI's LocalRpm and
 * LocalPcol are derived from the session values.
 */
#include "core/gasecu/model_blocks.h"

#include <algorithm>

#include "core/common/exception.h"
#include "core/common/format.h"

namespace kestro {

namespace {

// Map fields have no release of their own.
constexpr std::string_view AnyRelease = "A";

// Tb, RpmClass and PcolClass come from RequireVariable, while the locals come from VariableByName
// and may be null, so one helper serves both a Dev list without locals and a UI list with them.
TMapPointVars PointVars(const TVariableList& List, const std::string& Prefix) {
    return {&List.RequireVariable(Prefix + "Tb"), &List.RequireVariable(Prefix + "RpmClass"), &List.RequireVariable(Prefix + "PcolClass"),
            List.VariableByName(Prefix + "LocalRpm"), List.VariableByName(Prefix + "LocalPcol")};
}

TBytes Bytes(std::span<const std::uint8_t> Data) { return TBytes(Data.begin(), Data.end()); }

// The number travels as byte 0 of a frame, so a value outside 0..255 is rejected before the
// uint8_t cast in Encode could truncate it.
void CheckBlockByte(int Block) {
    if (Block < 0 || Block > 255) throw Exception(Format("Block number %d is no byte", {Block}));
}

}  // namespace

TMapPointVars MapPointVars(const TVariableList& List, TMapFuel Fuel, int Point) {
    return PointVars(List, MapPointName(Fuel, Point));
}

TMapPointVars RpmMapPointVars(const TVariableList& List, TMapFuel Fuel, int Map, int Point) {
    return PointVars(List, RpmMapPointName(Fuel, Map, Point));
}

std::string_view MapFilledCountName(TMapFuel Fuel) {
    return Fuel == mfPetrol ? "RealLastPetrolMapPointIdx" : "RealLastGasMapPointIdx";
}

// Row 0 holds the petrol names and row 1 serves every other fuel; column k is the map of 2000 +
// 1000k r/min.
std::string_view RpmMapFilledCountName(TMapFuel Fuel, int Map) {
    static const std::string_view Names[2][RpmMapCount] = {
        {"RealPetrolMapPointsCount2000", "RealPetrolMapPointsCount3000", "RealPetrolMapPointsCount4000",
         "RealPetrolMapPointsCount5000", "RealPetrolMapPointsCount6000"},
        {"RealGasMapPointsCount2000", "RealGasMapPointsCount3000", "RealGasMapPointsCount4000",
         "RealGasMapPointsCount5000", "RealGasMapPointsCount6000"}};
    RpmMapRpm(Map);  // checks the map number
    return Names[Fuel == mfPetrol ? 0 : 1][Map];
}

TBlockCodec MakeModelCodec(const TVariableList& List) {
    TBlockCodec Codec;
    Codec.AddTable(List, ModelPointsTable());
    return Codec;
}

TBlockCodec MakeAdaptCodec(const TVariableList& List, TAdaptTable Table) {
    TBlockCodec Codec;
    Codec.AddTable(List, AdaptTable(Table));
    return Codec;
}

// ---------------------------------------------------------------------------------------------
// Maps

TMapBlockCodec::TMapBlockCodec(TVariableList& UI, int PointsPerBlock)
    : FPointsPerBlock(PointsPerBlock),
      FMinRpm(&UI.RequireVariable("SessionMinInterestingRpm")),
      FRpmStep(&UI.RequireVariable("SessionRpmClassStep")),
      FPcolStep(&UI.RequireVariable("SessionPcolClassStep")),
      FMinPcol(&UI.RequireVariable("SessionMinInterestingPcol")) {}

// All MapBlockCount blocks share one counter from UI. Block B holds points 20B .. 20B + 19 and
// their rows, so block 2 holds points 40..59 and rows 120..179. Each point pairs Dev's Tb and
// classes with UI's locals.
TMapBlockCodec TMapBlockCodec::ForMap(TVariableList& Dev, TVariableList& UI, TMapFuel Fuel) {
    TMapBlockCodec Result(UI, MapPointsPerBlock);
    TVariable& Count = UI.RequireVariable(MapFilledCountName(Fuel));
    for (int B = 0; B < MapBlockCount; ++B) {
        TBlock Block{{}, B * MapPointsPerBlock, MapPointCount, &Count, {}};
        for (int P = Block.FirstPoint; P < Block.FirstPoint + MapPointsPerBlock; ++P) {
            TMapPointVars Point = MapPointVars(Dev, Fuel, P);
            const TMapPointVars Locals = MapPointVars(UI, Fuel, P);
            Point.LocalRpm = Locals.LocalRpm;
            Point.LocalPcol = Locals.LocalPcol;
            Block.Points.push_back(Point);
        }
        // Three rows a point.
        Block.Codec.AddTable(Dev, MapTable(Fuel).subspan(3 * Block.FirstPoint, 3 * MapPointsPerBlock));
        Result.FBlocks.push_back(std::move(Block));
    }
    return Result;
}

// Each RPM map is one block that starts at point 0, spans the whole map and has its own counter in
// UI, so the block number is the map number.
TMapBlockCodec TMapBlockCodec::ForRpmMaps(TVariableList& Dev, TVariableList& UI, TMapFuel Fuel) {
    TMapBlockCodec Result(UI, RpmMapPointCount);
    for (int M = 0; M < RpmMapCount; ++M) {
        TBlock Block{{}, 0, RpmMapPointCount, &UI.RequireVariable(RpmMapFilledCountName(Fuel, M)), {}};
        for (int P = 0; P < RpmMapPointCount; ++P) {
            TMapPointVars Point = RpmMapPointVars(Dev, Fuel, M, P);
            const TMapPointVars Locals = RpmMapPointVars(UI, Fuel, M, P);
            Point.LocalRpm = Locals.LocalRpm;
            Point.LocalPcol = Locals.LocalPcol;
            Block.Points.push_back(Point);
        }
        Block.Codec.AddTable(Dev, RpmMapTable(Fuel, M));
        Result.FBlocks.push_back(std::move(Block));
    }
    return Result;
}

// A block number inside the byte range but beyond the blocks yields an all-zero block. Otherwise
// the codec fills BlockSize() bytes (82 for the base map, 42 for an RPM map), and byte 0 and the
// last byte are then overwritten.
TBytes TMapBlockCodec::Encode(int Block) const {
    CheckBlockByte(Block);
    if (Block >= BlockCount()) {
        TBytes Out(static_cast<std::size_t>(BlockSize()), 0);
        Out[0] = static_cast<std::uint8_t>(Block);
        return Out;
    }
    TBytes Out = FBlocks[static_cast<std::size_t>(Block)].Codec.Encode(AnyRelease, BlockSize());
    Out[0] = static_cast<std::uint8_t>(Block);
    int Filled = 0;
    for (int I = 0; I < FPointsPerBlock; ++I) {
        const auto* Point = &Out[static_cast<std::size_t>(1 + 4 * I)];
        if (Point[0] || Point[1] || Point[2] || Point[3]) ++Filled;
    }
    Out.back() = static_cast<std::uint8_t>(Filled);
    return Out;
}

// MapSize is the size of the whole map, not of the block, so a counter above it reads as MapSize
// and a negative one as 0.
int TMapBlockCodec::FilledCount(int Block) const {
    if (Block < 0 || Block >= BlockCount()) throw Exception(Format("Map block %d does not exist", {Block}));
    const TBlock& B = FBlocks[static_cast<std::size_t>(Block)];
    return std::clamp(B.FilledCount->IntValue(), 0, B.MapSize);
}

bool TMapBlockCodec::Decode(std::span<const std::uint8_t> Data) const {
    // Only the point bytes are required, not the trailing count. Both checks come before any
    // write, and Data[0] < BlockCount also keeps FilledCount from throwing.
    if (Data.size() < static_cast<std::size_t>(1 + 4 * FPointsPerBlock) || Data[0] >= BlockCount()) return false;
    const TBlock& Block = FBlocks[Data[0]];
    const int Filled = FilledCount(Data[0]);
    const double MinRpm = FMinRpm->DoubleValue(), RpmStep = FRpmStep->DoubleValue();
    const double PcolStep = FPcolStep->DoubleValue(), MinPcol = FMinPcol->DoubleValue();
    for (int I = 0; I < FPointsPerBlock; ++I) {
        const TMapPointVars& P = Block.Points[static_cast<std::size_t>(I)];
        const auto At = Data.subspan(static_cast<std::size_t>(1 + 4 * I), 4);
        // The test uses the index in the map, not in the block: with a counter of 25, block 1
        // (points 20..39) takes points 20..25 and clears the other fourteen.
        const bool Taken = Block.FirstPoint + I <= Filled;
        P.Tb->SetRawData(Taken ? Bytes(At.first(2)) : TBytes(2, 0), true);
        P.RpmClass->SetRawData(TBytes(1, Taken ? At[2] : 0), true);
        P.PcolClass->SetRawData(TBytes(1, Taken ? At[3] : 0), true);
        // LocalRpm reads back the class just set, so a minimum of 1000, a step of 250 and class 3
        // give 1750 before RoundHalfEven. A cleared point's locals become 0.
        if (P.LocalRpm)
            P.LocalRpm->SetDoubleValue(Taken ? RoundHalfEven(MinRpm + P.RpmClass->IntValue() * RpmStep) : 0.0);
        if (P.LocalPcol) P.LocalPcol->SetDoubleValue(Taken ? P.PcolClass->IntValue() * PcolStep + MinPcol : 0.0);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Correction tables

TCorrectionBlockCodec::TCorrectionBlockCodec(const TVariableList& List) {
    // One codec per table, indexed by the table number that Data[0] carries.
    for (int T = 0; T < CorrectionTableCount; ++T)
        FCodecs[static_cast<std::size_t>(T)].AddTable(List, CorrectionTable(static_cast<TCorrectionTable>(T)));
}

TBytes TCorrectionBlockCodec::Encode(int Block, std::string_view Release) const {
    if (Block < 0 || Block >= CorrectionTableCount)
        throw Exception(Format("Correction table %d does not exist", {Block}));
    TBytes Out = FCodecs[static_cast<std::size_t>(Block)].Encode(Release, CorrectionBlockSize);
    Out[0] = static_cast<std::uint8_t>(Block);
    return Out;
}

bool TCorrectionBlockCodec::Decode(std::span<const std::uint8_t> Data, std::string_view Release) const {
    if (Data.size() < static_cast<std::size_t>(CorrectionBlockSize) || Data[0] >= CorrectionTableCount) return false;
    return FCodecs[Data[0]].Decode(Data, Release);
}

// ---------------------------------------------------------------------------------------------
// Corrections map

TMapCorrsRangesCodec::TMapCorrsRangesCodec(const TVariableList& List) {
    // Ranges and type are the first rows of a bank's table; the values follow.
    FBank1.AddTable(List, MapCorrsTable(1).first(1 + 2 * MapCorrsSize));
    FBank2.AddTable(List, MapCorrsTable(2).first(1 + 2 * MapCorrsSize));
}

// Only bank 1 is encoded; bank 2's type and ranges are never sent.
TBytes TMapCorrsRangesCodec::Encode(std::string_view Release) const {
    return FBank1.Encode(Release, MapCorrsRangesBlockSize);
}

// Both banks decode the same bytes, so after a read they hold the same type and ranges. Bank 1's
// result is discarded and bank 2's returned.
bool TMapCorrsRangesCodec::Decode(std::span<const std::uint8_t> Data, std::string_view Release) const {
    if (Data.size() < static_cast<std::size_t>(MapCorrsRangesBlockSize)) return false;
    FBank1.Decode(Data, Release);
    return FBank2.Decode(Data, Release);
}

TMapCorrsValuesCodec::TMapCorrsValuesCodec(const TVariableList& List, int Bank) {
    // The value rows follow the 1 + 2 MapCorrsSize rows of type and ranges. With 12 × 12 values,
    // block B takes values 72B .. 72B + 71, one byte each after the block number: 73 bytes.
    const auto Values = MapCorrsTable(Bank).subspan(1 + 2 * MapCorrsSize);
    constexpr std::size_t PerBlock = MapCorrsRowsPerBlock * MapCorrsSize;
    for (std::size_t B = 0; B < FCodecs.size(); ++B) FCodecs[B].AddTable(List, Values.subspan(B * PerBlock, PerBlock));
}

TBytes TMapCorrsValuesCodec::Encode(int Block, std::string_view Release) const {
    if (Block < 0 || Block >= MapCorrsValuesBlockCount)
        throw Exception(Format("Corrections map block %d does not exist", {Block}));
    TBytes Out = FCodecs[static_cast<std::size_t>(Block)].Encode(Release, MapCorrsValuesBlockSize);
    Out[0] = static_cast<std::uint8_t>(Block);
    return Out;
}

// Data[0] selects the codec, which decodes the whole span including that leading number.
bool TMapCorrsValuesCodec::Decode(std::span<const std::uint8_t> Data, std::string_view Release) const {
    if (Data.size() < static_cast<std::size_t>(MapCorrsValuesBlockSize) || Data[0] >= MapCorrsValuesBlockCount)
        return false;
    return FCodecs[Data[0]].Decode(Data, Release);
}

}  // namespace kestro
