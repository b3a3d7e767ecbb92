#pragma once

// OSA, the OBD System Adaptation: the Gas ECU corrects its gas dose from the petrol
// controller's fuel trims and keeps what it learned in two 5 x 5 tables, one per bank. What the
// adaptation page shows and decides, as plain functions, so that the window, the command line
// and the tests say the same.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/translation.h"

namespace kestro {

// The first Gas ECU release with the adaptation, and the first whose tables the page shows.
inline constexpr const char* OsaRelease = "C";
inline constexpr const char* OsaTablesRelease = "G";

// Release: the Gas ECU's application release letter; empty when not known.
bool OsaAvailable(std::string_view Release);
bool OsaTablesAvailable(std::string_view Release);
// A table cell as the page shows it: its value's text, or "0" while the tables are not offered.
std::string OsaCellText(bool TablesAvailable, const std::string& ValueText);

// The acceptable fuel-trim bands: Caption (untranslated, such as "STFT [%]:") translated, then
// base - range and base + range.
std::string OsaBandText(std::string_view Caption, int Base, int Range);
struct TOsaBands {
    std::string StFt, LtFtB1, LtFtB2;
};
TOsaBands OsaBands(int StFtBase, int StFtRange, int LtFtBaseB1, int LtFtBaseB2, int LtFtRange);

// The tables' axes: columns by RPM, rows by the petrol injection time Tb [ms].
inline constexpr int OsaTableSize = 5;
inline constexpr std::array<const char*, OsaTableSize> OsaColumnCaptions{"2000", "3000", "4000", "5000", "6000"};
inline constexpr std::array<const char*, OsaTableSize> OsaRowCaptions{"2", "6", "10", "14", "20"};
inline constexpr const char* OsaCornerCaption = "Tb\\Rpm";
// The cell the engine works in now (0-based): the column of Rpm and the row of AvgTb.
int OsaRpmColumn(double Rpm);
int OsaTbRow(double AvgTb);

// "Adaptation type": value 1 is the first item, 2 the second.
inline constexpr std::array<const char*, 2> OsaAdaptTypeItems{N_("based on RPM and Tb"), N_("based on RPM")};
// The item of Value; -1 (no choice) for any other value.
int OsaAdaptTypeIndex(int Value);
// The value an item writes; 0 without a choice.
int OsaAdaptTypeValue(int Index);

// "Min. RPM": 1000 to 2500 r/min in steps of 100.
const std::vector<int>& OsaMinRpmValues();
// The item whose text equals the variable's text; -1 when none does.
int OsaMinRpmIndex(std::string_view ValueText);
// The value at Index; 0 outside the list.
int OsaMinRpmValue(int Index);

// The bits of the OBD settings' first configuration byte that the adaptation's tables depend on.
inline constexpr int OsaInvertedBit = 0x04;
inline constexpr int OsaControlLtFtBit = 0x08;

// Whether a settings write must empty the Gas ECU's adaptation tables: "Inverted OBD
// corrections" or "Control LTFT" was edited (the user-interface flag before the write differs
// from the carrier's byte), and the carrier took it (the flag read back after the write still
// has the state it had before). A write that failed changed nothing on the carrier.
struct TOsaFlags {
    bool Inverted = false;
    bool ControlLtFt = false;
};
bool OsaTablesMustBeCleared(const TOsaFlags& Before, int CarrierConfig1Before, bool Written, const TOsaFlags& After);

}  // namespace kestro
