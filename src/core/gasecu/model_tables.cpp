/*
 * Builds the static descriptor tables that place each model point, map, correction,
 * corrections-map and adaptation variable at its offset within a section, plus companion tables of
 * local user-interface variables. Name helpers check their indices and then build the variable
 * names from fixed patterns. The Fill functions add one descriptor row per field. Each table
 * getter fills its storage once, through a function-local static, and returns spans into it.
 * ModelDeviceTables and ModelUITables gather those spans into two lists in a fixed order.
 */
#include "core/gasecu/model_tables.h"

#include <array>
#include <vector>

#include "core/common/exception.h"
#include "core/common/format.h"

namespace kestro {

namespace {

void CheckIndex(int Index, int Count, const char* What) {
    if (Index < 0 || Index >= Count)
        throw Exception(Format("%s index %d out of range 0..%d", {What, Index, Count - 1}));
}

void CheckBank(int Bank) {
    if (Bank != 1 && Bank != 2) throw Exception(Format("Injector bank %d does not exist", {Bank}));
}

const char* FuelText(TMapFuel Fuel) { return Fuel == mfPetrol ? "Petrol" : "Gas"; }

// Per correction table: the name prefix, the range unit and conversion, the range display format,
// and the release the table requires, empty for none.
struct TCorrectionKind {
    const char* Name;
    std::string_view Unit;
    TConversion Conversion;
    std::string_view RangeFormat;
    std::string_view MinimumVersion;
};

const TCorrectionKind& Kind(TCorrectionTable Table) {
    // Rows follow TCorrectionTable order, as CorrectionSection's array does. Only the reducer
    // temperature table requires release "C".
    static const TCorrectionKind Kinds[CorrectionTableCount] = {
        {"CorrPsys", "bar", cvB100, "%.1f", {}},
        {"CorrTgas", "C.deg", cvS8, "%d", {}},
        {"CorrRpm", "r/min", cvBx100, "%d", {}},
        {"CorrPcol", "bar", cvB100, "%.1f", {}},
        {"CorrTred", "C.deg", cvS8, "%d", "C"},
    };
    CheckIndex(Table, CorrectionTableCount, "Correction table");
    return Kinds[Table];
}

// A map point's device fields at their place in a block of points.
void AddMapPoint(TDescTable& T, TSectionName Section, const std::string& Name, int InBlock) {
    // Each point takes four bytes after byte 0: Tb as two bytes, then the RPM class, then the
    // vacuum class. Point 3 of a block puts Tb at 13, RpmClass at 15 and PcolClass at 16.
    const int At = 1 + 4 * InBlock;
    T.Add({.Section = Section, .Name = T.Keep(Name + "Tb"), .Kind = vkDouble, .Length = 2, .Unit = "ms",
           .Param = true, .Conversion = cvTicks, .Offset = At});
    T.Add({.Section = Section, .Name = T.Keep(Name + "RpmClass"), .Kind = vkByte, .Param = true, .Offset = At + 2});
    T.Add({.Section = Section, .Name = T.Keep(Name + "PcolClass"), .Kind = vkByte, .Param = true, .Offset = At + 3});
}

void AddMapPointLocals(TDescTable& T, TSectionName Section, const std::string& Name) {
    // Local RPM and vacuum are singles with no offset set, marked Local for the user-interface
    // side.
    T.Add({.Section = Section, .Name = T.Keep(Name + "LocalRpm"), .Kind = vkSingle, .Unit = "r/min", .Local = true});
    T.Add({.Section = Section, .Name = T.Keep(Name + "LocalPcol"), .Kind = vkSingle, .Unit = "bar", .Local = true});
}

void FillModelPoints(TDescTable& T) {
    // Idle points take the disabled pair too: their default 65535 has no plain tick count.
    auto AddPoint = [&T](const std::string& Name, int TbAt, int TgAt) {
        for (auto [Field, At] : {std::pair{"Tb", TbAt}, std::pair{"Tg", TgAt}}) {
            T.Add({.Section = snAppModel, .Name = T.Keep(Name + Field), .Kind = vkDouble, .Length = 2, .Unit = "ms",
                   .Param = true, .Default = 65535, .DisplayFormat = "%.1f", .Conversion = cvTicksRndDis,
                   .Offset = At});
        }
    };
    // Idle Tb fields sit at 0 and 2 with their Tg fields from 4. Model Tb fields start at 8 and Tg
    // at 38. These two-byte fields stay apart only while IdlePointCount is at most 2 and
    // ModelPointCount at most 15.
    for (int P = 0; P < IdlePointCount; ++P) AddPoint(IdlePointName(P), 2 * P, 4 + 2 * P);
    for (int P = 0; P < ModelPointCount; ++P) AddPoint(ModelPointName(P), 8 + 2 * P, 38 + 2 * P);
}

void FillMap(TDescTable& T, TMapFuel Fuel, bool Locals) {
    for (int P = 0; P < MapPointCount; ++P) {
        // Map points come in blocks of 20. Point 25 has InBlock 5, so its Tb sits at 21, the same
        // offset as point 5.
        if (Locals) AddMapPointLocals(T, MapSection(Fuel), MapPointName(Fuel, P));
        else AddMapPoint(T, MapSection(Fuel), MapPointName(Fuel, P), P % 20);
    }
}

void FillRpmMap(TDescTable& T, TMapFuel Fuel, int Map, bool Locals) {
    for (int P = 0; P < RpmMapPointCount; ++P) {
        // An RPM map point's place in the block is its own index.
        if (Locals) AddMapPointLocals(T, RpmMapSection(Fuel, Map), RpmMapPointName(Fuel, Map, P));
        else AddMapPoint(T, RpmMapSection(Fuel, Map), RpmMapPointName(Fuel, Map, P), P);
    }
}

void FillCorrection(TDescTable& T, TCorrectionTable Table) {
    const TCorrectionKind& K = Kind(Table);
    for (int P = 0; P < CorrectionPointCount; ++P) {
        const std::string Name = CorrectionPointName(Table, P);
        // Ranges sit at 1 + P and values at 20 + P, so point 0 has its range at 1 and its value at
        // 20. The last point's range gets offset -1 instead of a byte, while its value still has
        // one.
        T.Add({.Section = CorrectionSection(Table), .Name = T.Keep(Name + "Range"), .Kind = vkDouble, .Length = 1,
               .Unit = K.Unit, .Param = true, .DisplayFormat = K.RangeFormat, .MinimumVersion = K.MinimumVersion,
               .Conversion = K.Conversion, .Offset = P < CorrectionPointCount - 1 ? 1 + P : -1});
        T.Add({.Section = CorrectionSection(Table), .Name = T.Keep(Name + "Value"), .Kind = vkDouble, .Length = 1,
               .Unit = "%", .Param = true, .DisplayFormat = "%d", .MinimumVersion = K.MinimumVersion,
               .Conversion = cvS8, .Offset = 20 + P});
    }
}

void FillMapCorrs(TDescTable& T, int Bank, bool Locals) {
    const std::string Prefix = MapCorrsPrefix(Bank);
    auto Name = [&](const std::string& Field, int I) { return T.Keep(Prefix + Format(Field, {I})); };
    // The locals carry the units and formats of the default type 1. MapCorrsTypeChanged replaces
    // the formats once a known type is set.
    if (Locals) {
        for (int I = 0; I < MapCorrsSize; ++I)
            T.Add({.Section = snAppMapCorrsRanges, .Name = Name("LocalRangeX_%d", I), .Kind = vkSingle, .Unit = "ms",
                   .DisplayFormat = "%.01f", .MinimumVersion = "B", .Local = true});
        for (int I = 0; I < MapCorrsSize; ++I)
            T.Add({.Section = snAppMapCorrsRanges, .Name = Name("LocalRangeY_%d", I), .Kind = vkSingle,
                   .Unit = "r/min", .DisplayFormat = "%.0f", .MinimumVersion = "B", .Local = true});
        return;
    }
    // The type byte takes offset 0 and defaults to 1, petrol time against RPM, which matches the
    // local ranges' declared units.
    T.Add({.Section = snAppMapCorrsRanges, .Name = T.Keep(Prefix + "MapCorrsType"), .Kind = vkByte, .Param = true,
           .Default = 1, .MinimumVersion = "B", .Offset = 0});
    // X ranges take offsets 1 .. MapCorrsSize, and Y ranges start at 13, which follows them
    // directly only for a 12 by 12 map.
    for (int I = 0; I < MapCorrsSize; ++I)
        T.Add({.Section = snAppMapCorrsRanges, .Name = Name("RangeX_%d", I), .Kind = vkByte, .Param = true,
               .MinimumVersion = "B", .Offset = 1 + I});
    for (int I = 0; I < MapCorrsSize; ++I)
        T.Add({.Section = snAppMapCorrsRanges, .Name = Name("RangeY_%d", I), .Kind = vkByte, .Param = true,
               .MinimumVersion = "B", .Offset = 13 + I});
    // Six rows fill one values block. Row 7, column 3 has offset 1 + 1 * MapCorrsSize + 3, the
    // same as row 1, column 3. Each small-int value takes one byte on the wire.
    for (int X = 0; X < MapCorrsSize; ++X)
        for (int Y = 0; Y < MapCorrsSize; ++Y)
            T.Add({.Section = MapCorrsValuesSection(Bank), .Name = T.Keep(MapCorrsValueName(Bank, X, Y)),
                   .Kind = vkSmallInt, .Unit = "%", .Param = true, .MinimumVersion = "B",
                   .Offset = 1 + (X % 6) * MapCorrsSize + Y, .WireLength = 1});
}

void FillAdapt(TDescTable& T, TAdaptTable Table) {
    // Cell (I, J) sits at AdaptSize * I + J. Only the bank 1 adaptation corrections have no
    // minimum release; the two other tables require "C".
    for (int I = 0; I < AdaptSize; ++I)
        for (int J = 0; J < AdaptSize; ++J)
            T.Add({.Section = AdaptSection(Table), .Name = T.Keep(AdaptName(Table, I, J)), .Kind = vkSmallInt,
                   .Unit = "%", .Param = true, .MinimumVersion = Table == atAdaptCorrsB1 ? "" : "C",
                   .Offset = AdaptSize * I + J, .WireLength = 1});
}

// Tables are filled where they live: their rows view texts they keep.
template <std::size_t N, class F>
const std::array<TDescTable, N>& FillEach(std::array<TDescTable, N>& Tables, F Fill) {
    for (std::size_t I = 0; I < N; ++I) Fill(Tables[I], static_cast<int>(I));
    // The returned reference lets a getter bind its static to the filled storage, so the filling
    // runs once, when that static is first initialised.
    return Tables;
}

}  // namespace

std::string IdlePointName(int Point) {
    CheckIndex(Point, IdlePointCount, "Idle point");
    return Format("IdlePoint_%d_", {Point});
}

std::string ModelPointName(int Point) {
    CheckIndex(Point, ModelPointCount, "Model point");
    return Format("ModelPoint_%d_", {Point});
}

std::string MapPointName(TMapFuel Fuel, int Point) {
    CheckIndex(Point, MapPointCount, "Map point");
    return Format("Map%sPoint_%d_", {FuelText(Fuel), Point});
}

std::string RpmMapPointName(TMapFuel Fuel, int Map, int Point) {
    CheckIndex(Point, RpmMapPointCount, "RPM map point");
    // The RPM comes from RpmMapRpm, so gas, map 1, point 4 gives "MapGasPoint3000_4_".
    return Format("Map%sPoint%d_%d_", {FuelText(Fuel), RpmMapRpm(Map), Point});
}

std::string CorrectionPointName(TCorrectionTable Table, int Point) {
    CheckIndex(Point, CorrectionPointCount, "Correction point");
    return Format("%s_%d_", {Kind(Table).Name, Point});
}

std::string MapCorrsPrefix(int Bank) {
    CheckBank(Bank);
    return Format("ConfigMapCorrsBank%d", {Bank});
}

std::string MapCorrsValueName(int Bank, int X, int Y) {
    CheckIndex(X, MapCorrsSize, "Corrections map row");
    CheckIndex(Y, MapCorrsSize, "Corrections map column");
    return MapCorrsPrefix(Bank) + Format("MapCorrValue_%d_%d", {X, Y});
}

std::string AdaptName(TAdaptTable Table, int Load, int Rpm) {
    CheckIndex(Load, AdaptSize, "Adaptation load class");
    CheckIndex(Rpm, AdaptSize, "Adaptation RPM class");
    static const char* const Names[] = {"AdaptCorrsB1_", "OBDAdaptTableB1_", "OBDAdaptTableB2_"};
    CheckIndex(Table, 3, "Adaptation table");
    // Load and RPM class are joined with no separator, so table 0, load 2, RPM 3 gives
    // "AdaptCorrsB1_23".
    return Format("%s%d%d", {Names[Table], Load, Rpm});
}

int RpmMapRpm(int Map) {
    CheckIndex(Map, RpmMapCount, "RPM map");
    // Map 0 is 2000 r/min and each further map adds 1000, so map 2 is 4000.
    return 2000 + 1000 * Map;
}

TSectionName MapSection(TMapFuel Fuel) { return Fuel == mfPetrol ? snAppMapPetrol : snAppMapGas; }

TSectionName RpmMapSection(TMapFuel Fuel, int Map) {
    CheckIndex(Map, RpmMapCount, "RPM map");
    // Sections are reached by adding Map to the fuel's 2000 section, so each fuel's RPM map
    // sections must follow one another in TSectionName.
    return static_cast<TSectionName>((Fuel == mfPetrol ? snAppMapPetrol2000 : snAppMapGas2000) + Map);
}

TSectionName CorrectionSection(TCorrectionTable Table) {
    static const TSectionName Sections[] = {snAppCorrPsys, snAppCorrTgas, snAppCorrRpm, snAppCorrPcol, snAppCorrTred};
    CheckIndex(Table, CorrectionTableCount, "Correction table");
    return Sections[Table];
}

TSectionName MapCorrsValuesSection(int Bank) {
    CheckBank(Bank);
    return Bank == 1 ? snAppMapCorrsValuesB1 : snAppMapCorrsValuesB2;
}

TSectionName AdaptSection(TAdaptTable Table) {
    static const TSectionName Sections[] = {snAppAdaptCorrsB1, snAppOBDAdaptTableB1, snAppOBDAdaptTableB2};
    CheckIndex(Table, 3, "Adaptation table");
    return Sections[Table];
}

std::span<const TVariableDesc> ModelPointsTable() {
    // The storage is filled on the first call, and every later call returns a span into that same
    // table.
    static std::array<TDescTable, 1> Storage;
    static const auto& Tables = FillEach(Storage, [](TDescTable& T, int) { FillModelPoints(T); });
    return Tables[0];
}

std::span<const TVariableDesc> MapTable(TMapFuel Fuel) {
    static std::array<TDescTable, 2> Storage;
    static const auto& Tables =
        FillEach(Storage, [](TDescTable& T, int F) { FillMap(T, static_cast<TMapFuel>(F), false); });
    // at() raises for a fuel value beyond the two filled tables.
    return Tables.at(Fuel);
}

std::span<const TVariableDesc> MapLocalsTable(TMapFuel Fuel) {
    static std::array<TDescTable, 2> Storage;
    static const auto& Tables =
        FillEach(Storage, [](TDescTable& T, int F) { FillMap(T, static_cast<TMapFuel>(F), true); });
    return Tables.at(Fuel);
}

std::span<const TVariableDesc> RpmMapTable(TMapFuel Fuel, int Map) {
    // The map index is checked before the static, so a bad index raises before any table is
    // filled.
    CheckIndex(Map, RpmMapCount, "RPM map");
    static std::array<TDescTable, 2 * RpmMapCount> Storage;
    static const auto& Tables = FillEach(Storage, [](TDescTable& T, int I) {
        FillRpmMap(T, static_cast<TMapFuel>(I / RpmMapCount), I % RpmMapCount, false);
    });
    // Fuel * RpmMapCount + Map undoes the I / RpmMapCount and I % RpmMapCount split used when
    // filling.
    return Tables.at(Fuel * RpmMapCount + Map);
}

std::span<const TVariableDesc> RpmMapLocalsTable(TMapFuel Fuel, int Map) {
    CheckIndex(Map, RpmMapCount, "RPM map");
    static std::array<TDescTable, 2 * RpmMapCount> Storage;
    static const auto& Tables = FillEach(Storage, [](TDescTable& T, int I) {
        FillRpmMap(T, static_cast<TMapFuel>(I / RpmMapCount), I % RpmMapCount, true);
    });
    return Tables.at(Fuel * RpmMapCount + Map);
}

std::span<const TVariableDesc> CorrectionTable(TCorrectionTable Table) {
    CheckIndex(Table, CorrectionTableCount, "Correction table");
    static std::array<TDescTable, CorrectionTableCount> Storage;
    static const auto& Tables =
        FillEach(Storage, [](TDescTable& T, int I) { FillCorrection(T, static_cast<TCorrectionTable>(I)); });
    return Tables[Table];
}

std::span<const TVariableDesc> MapCorrsTable(int Bank) {
    CheckBank(Bank);
    static std::array<TDescTable, 2> Storage;
    static const auto& Tables = FillEach(Storage, [](TDescTable& T, int I) { FillMapCorrs(T, I + 1, false); });
    return Tables[Bank - 1];
}

std::span<const TVariableDesc> MapCorrsLocalsTable(int Bank) {
    CheckBank(Bank);
    static std::array<TDescTable, 2> Storage;
    static const auto& Tables = FillEach(Storage, [](TDescTable& T, int I) { FillMapCorrs(T, I + 1, true); });
    return Tables[Bank - 1];
}

std::span<const TVariableDesc> AdaptTable(TAdaptTable Table) {
    CheckIndex(Table, 3, "Adaptation table");
    static std::array<TDescTable, 3> Storage;
    static const auto& Tables =
        FillEach(Storage, [](TDescTable& T, int I) { FillAdapt(T, static_cast<TAdaptTable>(I)); });
    return Tables[Table];
}

std::span<const std::span<const TVariableDesc>> ModelDeviceTables() {
    // The device list runs: model points, petrol then gas map, the correction tables in order,
    // both corrections-map banks, the RPM maps of petrol then gas, then the three adaptation
    // tables.
    static const std::vector<std::span<const TVariableDesc>> Tables = [] {
        std::vector<std::span<const TVariableDesc>> T{ModelPointsTable(), MapTable(mfPetrol), MapTable(mfGas)};
        for (int C = 0; C < CorrectionTableCount; ++C) T.push_back(CorrectionTable(static_cast<TCorrectionTable>(C)));
        T.push_back(MapCorrsTable(1));
        T.push_back(MapCorrsTable(2));
        for (TMapFuel Fuel : {mfPetrol, mfGas})
            for (int M = 0; M < RpmMapCount; ++M) T.push_back(RpmMapTable(Fuel, M));
        for (TAdaptTable A : {atAdaptCorrsB1, atOBDAdaptTableB1, atOBDAdaptTableB2}) T.push_back(AdaptTable(A));
        return T;
    }();
    return Tables;
}

std::span<const std::span<const TVariableDesc>> ModelUITables() {
    static const std::vector<std::span<const TVariableDesc>> Tables = [] {
        // The user-interface list holds only local tables: both maps, the RPM maps of petrol then
        // gas, then both banks' corrections-map locals.
        std::vector<std::span<const TVariableDesc>> T{MapLocalsTable(mfPetrol), MapLocalsTable(mfGas)};
        for (TMapFuel Fuel : {mfPetrol, mfGas})
            for (int M = 0; M < RpmMapCount; ++M) T.push_back(RpmMapLocalsTable(Fuel, M));
        T.push_back(MapCorrsLocalsTable(1));
        T.push_back(MapCorrsLocalsTable(2));
        return T;
    }();
    return Tables;
}

}  // namespace kestro
