#pragma once

// What the corrections screens compute on the user-interface state: the standard correction
// tables and their presets, typed correction values, the corrections map's type presets, cell
// edits, current cell and relative view, and the map adaptation (MOSA) view. Nothing here
// shows anything; the screens ask for permission, beep and refresh. The preset values and the
// grid arithmetic of the cell edits are model_logic's.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/gasecu/model_logic.h"
#include "core/gasecu/model_map_corrs.h"
#include "core/gasecu/model_tables.h"
#include "core/model/variable.h"

namespace kestro {

// ---------------------------------------------------------------------------------------------
// Correction tables

inline constexpr int CorrectionRangeCount = CorrectionPointCount - 1;
inline constexpr int CorrectionValueLimit = 99;  // typed values are kept within +-99 %

// The standard ranges of points 0..18 in the table's unit, and the values of points 0..19.
std::span<const double, CorrectionRangeCount> StandardCorrectionRanges(TCorrectionTable Table);
std::span<const int, CorrectionPointCount> StandardCorrectionValues(TCorrectionTable Table);
// Sets the standard ranges and values of Table in List. Point 19's range is left alone.
void ApplyStandardCorrectionTable(TVariableList& List, TCorrectionTable Table);

// The "Low", "Medium" and "High" presets (CorrectionPresetValues) exist for the gas and reducer
// temperature tables only.
bool HasCorrectionPresets(TCorrectionTable Table);
// The standard ranges and the preset's values. False, changing nothing, for a table or preset
// without values.
bool ApplyCorrectionPreset(TVariableList& List, TCorrectionTable Table, TCorrectionPreset Preset);

// A typed whole number ("." or "," before decimals, which round), clamped to +-Limit; nothing
// for a text that is not a finite number.
std::optional<int> ParseClampedValue(std::string_view Text, int Limit);
// Stores a typed correction value, clamped to +-99. False, changing nothing, when the text is no
// number (the screen beeps).
bool SetCorrectionValueFromText(TVariable& Value, std::string_view Text);
// How strongly a correction cell is shaded, 0..255: twice the percentage, either sign.
int CorrectionShadeIntensity(int Percent);

// ---------------------------------------------------------------------------------------------
// Corrections map: type and ranges

struct TMapCorrsRanges {
    std::array<int, MapCorrsSize> X{}, Y{};
};

// The raw ranges a newly chosen type starts with; one vacuum step is 0.1 bar, doubled with a
// turbo engine. Nothing for an unknown type.
std::optional<TMapCorrsRanges> MapCorrsPresetRanges(int Type, std::string_view Release, bool Turbo);
// Types 4 to 6 need release "F" unless the program works off-line.
bool MapCorrsTypeAllowed(int Type, std::string_view Release, bool Offline);
// The warning for a refused type: its text, an empty line, the version it needs.
std::string MapCorrsTypeRefusedText(int Type);

enum TMapCorrsTypeChoice { mctChanged, mctRefused, mctUnknown };
// The configuration's choice of bank 1's type: sets it with its preset ranges. The controller
// keeps one type and one set of ranges for both banks, so bank 2 follows at once; formats and
// local ranges of both banks are updated. A refused or unknown type changes nothing.
TMapCorrsTypeChoice ChooseMapCorrsType(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2, int Type,
                                       std::string_view Release, bool Turbo, bool Offline);
// Type 1 with its ranges on both banks (the values stay).
void ApplyStandardMapCorrsRanges(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2, std::string_view Release);
// Copies the type and raw ranges of From into To and updates To's local ranges.
void MirrorMapCorrsRanges(const TMapCorrsBank& From, const TMapCorrsBank& To, std::string_view Release);

// The raw range editors of a quantity.
struct TMapCorrsRangeEditor {
    int Max = 0;
    int Step = 0;
};
TMapCorrsRangeEditor MapCorrsRangeEditor(TMapCorrsQuantity Quantity, std::string_view Release);
// "Rows - Vacuum", "Columns - Rpm" ... (untranslated); empty for an unknown type.
std::string_view MapCorrsRowsCaption(int Type);
std::string_view MapCorrsColumnsCaption(int Type);

// ---------------------------------------------------------------------------------------------
// Corrections map: cells

// A rectangle of cells given by two corners in any order, cut to the grid; it may be empty.
class TMapCorrsSelection {
public:
    TMapCorrsSelection(int X1, int Y1, int X2, int Y2);
    static TMapCorrsSelection Cell(int X, int Y) { return {X, Y, X, Y}; }
    static TMapCorrsSelection All() { return {0, 0, MapCorrsSize - 1, MapCorrsSize - 1}; }

    bool Empty() const { return FFirstX > FLastX || FFirstY > FLastY; }
    bool Contains(int X, int Y) const { return X >= FFirstX && X <= FLastX && Y >= FFirstY && Y <= FLastY; }
    int FirstX() const { return FFirstX; }
    int LastX() const { return FLastX; }
    int FirstY() const { return FFirstY; }
    int LastY() const { return FLastY; }
    int CellCount() const { return Empty() ? 0 : (FLastX - FFirstX + 1) * (FLastY - FFirstY + 1); }

    struct TCell {
        int X, Y;
        bool operator==(const TCell&) const = default;
    };

private:
    int FFirstX, FLastX, FFirstY, FLastY;
};

int ClampMapCorrsValue(int Value);
// The relative view shows value + 127; a shown number typed back gives the value, clamped.
int MapCorrsRelativeValue(int Value);
int MapCorrsValueFromRelative(int Shown);
// A cell's text in the plain or the relative view.
std::string MapCorrsCellText(int Value, bool Relative);

// Edits of both banks' values, remembering which bank changed: the screen writes only those.
class TMapCorrsEditor {
public:
    TMapCorrsEditor(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2);

    // Adds Delta to each selected cell, with Smoothing also to the cells just outside each side of
    // the selection (not its corners); values are held to +-MapCorrsValueLimit. True when a
    // value changed.
    bool Add(int Bank, const TMapCorrsSelection& Selection, int Delta, bool Smoothing = false);
    // All values of the bank := 0. True when a value changed.
    bool Reset(int Bank);
    // A typed cell value, read as the relative view shows it when Relative. False, changing
    // nothing, for a text that is no number.
    bool SetFromText(int Bank, int X, int Y, std::string_view Text, bool Relative);

    bool Changed(int Bank) const;
    void MarkChanged(int Bank);
    // After a read, and when the screen is left.
    void ClearChanged();

private:
    const TMapCorrsBank& BankOf(int Bank) const;
    bool Store(int Bank, int X, int Y, int Value);

    const TMapCorrsBank& FBank1;
    const TMapCorrsBank& FBank2;
    std::array<bool, 2> FChanged{};
};

// The live readings of a quantity: "RealAvgTb", "RealPcol", "RealRPM"; empty for mcqNone.
std::string_view MapCorrsReadingName(TMapCorrsQuantity Quantity);
// The first index whose range lies above Reading; the last when none does.
int MapCorrsRangeIndex(double Reading, std::span<const double, MapCorrsSize> Ranges);
// The cell the engine works in now, by Type's quantities and the bank's local ranges. Nothing
// for an unknown type.
std::optional<TMapCorrsSelection::TCell> MapCorrsCurrentCell(const TMapCorrsBank& Bank, int Type, double XReading,
                                                             double YReading);
// The same with the readings taken from List; nothing when one of them is missing.
std::optional<TMapCorrsSelection::TCell> MapCorrsCurrentCell(const TMapCorrsBank& Bank, int Type,
                                                             const TVariableList& List);

// ---------------------------------------------------------------------------------------------
// Map adaptation (MOSA) view: load class rows 0..4 ("Very low" ... "Very high") by RPM map
// columns 0..4 (2000 ... 6000 r/min).

// The live cell.
int MosaLoadClass(double AvgTb);
int MosaRpmClass(double Rpm);
std::string_view MosaRowTitle(int LoadClass);  // untranslated
std::string MosaColumnTitle(int RpmClass);

// Vacuum that splits the low-load rows (0 and 1) from the high-load rows.
inline constexpr float MosaLowPcolLimit = 0.6f;

struct TMosaCell {
    int Count = 0;
    int Needed = 0;
    int Percent = 0;
    TColor Color = 0;
    std::string Hint;  // translated
};
// A cell from the count of its petrol RPM-map points on its side of the vacuum limit.
TMosaCell MosaCellFromCount(int LoadClass, int Count);
// Counts the filled points (non-zero Tb and vacuum) of the petrol RPM map of RpmClass in List
// whose vacuum is at most the limit (Low) or above it.
int MosaPointCount(const TVariableList& List, int RpmClass, bool Low);
TMosaCell MosaCell(const TVariableList& List, int LoadClass, int RpmClass);

}  // namespace kestro
