#pragma once

// The Gas ECU's injection model, petrol and gas maps, correction tables, corrections map and
// adaptation tables as descriptor tables. Device-side tables exist on both sides, in the order
// of ModelDeviceTables(); the locals of ModelUITables() exist on the user-interface side only.

#include <span>
#include <string>

#include "core/model/section_names.h"
#include "core/model/variable_desc.h"

namespace kestro {

enum TMapFuel { mfPetrol, mfGas };

// Also the block number of the table's correction block.
enum TCorrectionTable { ctPsys, ctTgas, ctRpm, ctPcol, ctTred };

enum TAdaptTable { atAdaptCorrsB1, atOBDAdaptTableB1, atOBDAdaptTableB2 };

inline constexpr int IdlePointCount = 2;
inline constexpr int ModelPointCount = 15;
inline constexpr int MapPointCount = 80;
inline constexpr int RpmMapCount = 5;  // the maps around 2000, 3000 ... 6000 r/min
inline constexpr int RpmMapPointCount = 10;
inline constexpr int CorrectionTableCount = 5;
inline constexpr int CorrectionPointCount = 20;  // the last point has no range of its own
inline constexpr int MapCorrsSize = 12;          // ranges per axis, values per row
inline constexpr int AdaptSize = 5;              // load classes by RPM classes

// Variable name prefixes; an index outside its range raises.
std::string IdlePointName(int Point);                         // "IdlePoint_1_"
std::string ModelPointName(int Point);                        // "ModelPoint_14_"
std::string MapPointName(TMapFuel Fuel, int Point);           // "MapGasPoint_79_"
std::string RpmMapPointName(TMapFuel Fuel, int Map, int Point);  // "MapPetrolPoint2000_3_"
std::string CorrectionPointName(TCorrectionTable Table, int Point);  // "CorrTred_19_"
std::string MapCorrsPrefix(int Bank);                         // "ConfigMapCorrsBank1"
std::string MapCorrsValueName(int Bank, int X, int Y);       // "ConfigMapCorrsBank2MapCorrValue_3_11"
std::string AdaptName(TAdaptTable Table, int Load, int Rpm);  // "AdaptCorrsB1_04"

int RpmMapRpm(int Map);  // 2000 for map 0 ... 6000 for map 4
TSectionName MapSection(TMapFuel Fuel);
TSectionName RpmMapSection(TMapFuel Fuel, int Map);
TSectionName CorrectionSection(TCorrectionTable Table);
TSectionName MapCorrsValuesSection(int Bank);
TSectionName AdaptSection(TAdaptTable Table);

// Device-side tables. Rows carry their offset in the table's wire block; map points carry it in
// the block of their point, corrections-map values in the values block of their row.
std::span<const TVariableDesc> ModelPointsTable();
std::span<const TVariableDesc> MapTable(TMapFuel Fuel);
std::span<const TVariableDesc> RpmMapTable(TMapFuel Fuel, int Map);
std::span<const TVariableDesc> CorrectionTable(TCorrectionTable Table);
std::span<const TVariableDesc> MapCorrsTable(int Bank);
std::span<const TVariableDesc> AdaptTable(TAdaptTable Table);

// User-interface locals.
std::span<const TVariableDesc> MapLocalsTable(TMapFuel Fuel);
std::span<const TVariableDesc> RpmMapLocalsTable(TMapFuel Fuel, int Map);
std::span<const TVariableDesc> MapCorrsLocalsTable(int Bank);

// Every device-side table in creation order: model; petrol and gas base maps; correction tables
// by block number; corrections map of bank 1 and 2; petrol RPM maps 2000 ... 6000, then gas;
// AdaptCorrsB1, OBDAdaptTableB1, OBDAdaptTableB2.
std::span<const std::span<const TVariableDesc>> ModelDeviceTables();
// Every local table in creation order: base map locals (petrol, gas), RPM map locals (petrol
// 2000 ... 6000, then gas), corrections-map local ranges of bank 1 and 2.
std::span<const std::span<const TVariableDesc>> ModelUITables();

}  // namespace kestro
