/*
 * Holds the calculations behind the corrections screens, working on variables in a TVariableList
 * and on the two corrections map banks. Standard correction tables come from static range and
 * value arrays that are written into the list's point variables, grouped under one
 * TAtomicSectionGuard. A map type choice builds preset raw ranges and stores them in bank 2 and
 * then bank 1 before MapCorrsTypeChanged runs. TMapCorrsEditor copies a bank into a grid, lets
 * MapCorrsAdd do the arithmetic and writes back only the cells that differ, keeping one changed
 * flag per bank. The MOSA functions class the live load and RPM, and turn counts of petrol RPM-map
 * points into a cell's percentage, colour and hint.
 */
#include "core/gasecu/corrections_logic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/common/conversions.h"
#include "core/common/exception.h"
#include "core/common/format.h"
#include "core/common/translation.h"
#include "core/gasecu/model_blocks.h"
#include "core/model/block_codec.h"

namespace kestro {

namespace {

using TRanges = std::array<double, CorrectionRangeCount>;
using TValues = std::array<int, CorrectionPointCount>;

// Compares the enum as an int, so a value cast from an int outside ctPsys..ctTred raises instead
// of reaching a switch default.
void CheckTable(TCorrectionTable Table) {
    if (static_cast<int>(Table) < ctPsys || static_cast<int>(Table) > ctTred)
        throw Exception(Format("Correction table %d does not exist", {int(Table)}));
}

// Rounded to the nearest hundredth, so that 0.1 steps land on the byte the range is sent as.
TRanges Steps(double First, double Step) {
    // Pressure gives 0.2, 0.3 ... 2.0; Rpm gives 500 ... 9500; Tred gives 0 ... 90.
    TRanges R{};
    for (int I = 0; I < CorrectionRangeCount; ++I) R[I] = std::round((First + I * Step) * 100) / 100;
    return R;
}

const TRanges& Ranges(TCorrectionTable Table) {
    // Built once, on the first call; the spans returned from this function point into these
    // statics.
    static const TRanges Pressure = Steps(0.2, 0.1);
    // Gas temperature ranges do not have an even step, so they are listed in full: 19 entries, one
    // per range.
    static const TRanges Tgas = {-30, -20, -10, -5, 0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80};
    static const TRanges Rpm = Steps(500, 500);
    static const TRanges Tred = Steps(0, 5);
    // Checked before the switch, so an invalid table raises instead of getting the pressure ranges
    // from the default branch.
    CheckTable(Table);
    switch (Table) {
        case ctTgas: return Tgas;
        case ctRpm: return Rpm;
        case ctTred: return Tred;
        default: return Pressure;  // rail gas pressure and vacuum share their ranges
    }
}

const TValues& Values(TCorrectionTable Table) {
    static const TValues Psys = {102, 80,  60,  47,  33,  23,  15,  9,   0,   -6,
                                 -10, -12, -16, -18, -22, -24, -26, -28, -31, -32};
    static const TValues Tgas = {-8, -7, -6, -6, -5, -5, -4, -4, -3, -3, -2, -1, 0, 1, 1, 2, 2, 3, 4, 5};
    static const TValues Rpm = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 8, 10, 11, 12, 13, 14, 15, 16, 17};
    // Every valid table without its own values (vacuum and reducer temperature) starts from all
    // zeros.
    static const TValues Zero{};
    CheckTable(Table);
    switch (Table) {
        case ctPsys: return Psys;
        case ctTgas: return Tgas;
        case ctRpm: return Rpm;
        default: return Zero;
    }
}

// Every variable is found before any is set: a list without the table changes nothing.
void ApplyTable(TVariableList& List, TCorrectionTable Table, const TRanges& R, std::span<const int> V) {
    // Both names are resolved for all 20 points, so point 19's Range variable must exist in the
    // list even though it is never written.
    std::array<TVariable*, CorrectionPointCount> RangeVars{}, ValueVars{};
    for (int P = 0; P < CorrectionPointCount; ++P) {
        RangeVars[P] = &List.RequireVariable(CorrectionPointName(Table, P) + "Range");
        ValueVars[P] = &List.RequireVariable(CorrectionPointName(Table, P) + "Value");
    }
    TAtomicSectionGuard Guard;
    // Only ranges 0..18 are written, so point 19's range keeps whatever it held.
    for (int P = 0; P < CorrectionRangeCount; ++P) RangeVars[P]->SetDoubleValue(R[P]);
    // V must hold at least CorrectionPointCount values; the whole numbers are stored as doubles.
    for (int P = 0; P < CorrectionPointCount; ++P) ValueVars[P]->SetDoubleValue(V[P]);
}

void CheckBankNumber(int Bank) {
    if (Bank != 1 && Bank != 2) throw Exception(Format("Injector bank %d does not exist", {Bank}));
}

void CheckCell(int X, int Y) {
    if (X < 0 || X >= MapCorrsSize || Y < 0 || Y >= MapCorrsSize)
        throw Exception(Format("Corrections map cell %d, %d out of range", {X, Y}));
}

// The ranges before the type, so that a type change handler sees the new ones.
void StoreRanges(const TMapCorrsBank& Bank, int Type, const TMapCorrsRanges& R) {
    for (int I = 0; I < MapCorrsSize; ++I) {
        Bank.RangeX(I).SetIntValue(R.X[I]);
        Bank.RangeY(I).SetIntValue(R.Y[I]);
    }
    Bank.CorrsType().SetIntValue(Type);
}

// Bank 2 first: bank 1's type change handler then finds both banks ready.
void StoreBothBanks(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2, int Type, const TMapCorrsRanges& R,
                    std::string_view Release) {
    // Both banks and the type change handler run inside one guard, so the four writes and the
    // update are grouped together.
    TAtomicSectionGuard Guard;
    StoreRanges(Bank2, Type, R);
    StoreRanges(Bank1, Type, R);
    MapCorrsTypeChanged(Bank1, Bank2, Release);
}

// Load and RPM classes share the bound AdaptSize; What only names the class in the message.
void CheckClass(int Class, const char* What) {
    if (Class < 0 || Class >= AdaptSize) throw Exception(Format("MOSA %s %d out of range", {What, Class}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Correction tables

std::span<const double, CorrectionRangeCount> StandardCorrectionRanges(TCorrectionTable Table) { return Ranges(Table); }

std::span<const int, CorrectionPointCount> StandardCorrectionValues(TCorrectionTable Table) { return Values(Table); }

// Ranges and Values each check Table, so an invalid table raises before any variable is looked up.
void ApplyStandardCorrectionTable(TVariableList& List, TCorrectionTable Table) {
    ApplyTable(List, Table, Ranges(Table), Values(Table));
}

bool HasCorrectionPresets(TCorrectionTable Table) { return Table == ctTgas || Table == ctTred; }

bool ApplyCorrectionPreset(TVariableList& List, TCorrectionTable Table, TCorrectionPreset Which) {
    if (!HasCorrectionPresets(Table)) return false;
    // The preset values come from CorrectionPresetValues; a span of the wrong length, such as an
    // empty one for a missing preset, returns false before anything is looked up.
    const std::span<const int> Values = CorrectionPresetValues(Table, Which);
    if (Values.size() != CorrectionPointCount) return false;
    ApplyTable(List, Table, Ranges(Table), Values);
    return true;
}

// Example: " +1,5 " is trimmed to "+1,5", becomes "+1.5", and the plus is dropped, so from_chars
// parses 1.5; that value is clamped and then rounded by RoundHalfEven.
std::optional<int> ParseClampedValue(std::string_view Text, int Limit) {
    std::string S = Trim(Text);
    std::replace(S.begin(), S.end(), ',', '.');
    // from_chars takes a leading '-' but not a '+', so a single '+' is removed here.
    if (!S.empty() && S.front() == '+') {
        S.erase(0, 1);
        // Without this check "+-3" would parse as -3 once the '+' was removed.
        if (!S.empty() && (S.front() == '-' || S.front() == '+')) return std::nullopt;
    }
    // Blank text and a lone "+" end here.
    if (S.empty()) return std::nullopt;
    double Value = 0;
    const char* const Last = S.data() + S.size();
    // The fixed format leaves an exponent unread, so "1e5" stops at 'e' and is rejected by the end
    // check below.
    const auto [End, Error] = std::from_chars(S.data(), Last, Value, std::chars_format::fixed);
    // Any text left after the number, such as "12abc", makes the whole input invalid.
    if (End != Last) return std::nullopt;
    if (Error == std::errc::result_out_of_range) {
        // A number too long for a double is still a number: huge, or next to nothing.
        const std::string_view Whole = std::string_view(S).substr(0, S.find('.'));
        // Example: a "1" followed by 400 zeros counts as huge and gives Limit (or -Limit with a
        // leading '-'); "0.000…01" that underflows gives 0.
        const bool Huge = Whole.find_first_of("123456789") != std::string_view::npos;
        Value = Huge ? (S.front() == '-' ? -Limit : Limit) : 0;
    } else if (Error != std::errc() || !std::isfinite(Value)) {
        // Any other parse error and any non-finite value give nothing.
        return std::nullopt;
    }
    // The value is clamped while still a double, so the cast to int cannot overflow; with Limit
    // 99, "150" gives 99.
    return static_cast<int>(RoundHalfEven(std::clamp(Value, double(-Limit), double(Limit))));
}

bool SetCorrectionValueFromText(TVariable& Value, std::string_view Text) {
    const std::optional<int> V = ParseClampedValue(Text, CorrectionValueLimit);
    if (!V) return false;
    Value.SetDoubleValue(*V);
    return true;
}

// Example: -40 % gives 80; any magnitude of 128 or more caps at 255.
int CorrectionShadeIntensity(int Percent) { return std::min(255, 2 * std::abs(Percent)); }

// ---------------------------------------------------------------------------------------------
// Corrections map: type and ranges

std::optional<TMapCorrsRanges> MapCorrsPresetRanges(int Type, std::string_view Release, bool Turbo) {
    // Only the X quantity is checked; an unknown Y quantity gets zero ranges from Raw.
    const TMapCorrsQuantity QX = MapCorrsXQuantity(Type), QY = MapCorrsYQuantity(Type);
    if (QX == mcqNone) return std::nullopt;
    // Example: a release that knows "E" with a turbo engine gives a step of 10, so the vacuum
    // ranges are 0, 10, 20 ...; an older release without turbo also gives 10.
    const int VacuumStep = (ReleaseKnows(Release, "E") ? 5 : 10) * (Turbo ? 2 : 1);
    auto Raw = [VacuumStep](TMapCorrsQuantity Q, int I) {
        switch (Q) {
            // Petrol time ranges are 0, 4, 8 ...; RPM ranges are 5, 10, 15 ...
            case mcqPetrolTime: return 4 * I;
            case mcqRpm: return 5 * I + 5;
            case mcqVacuum: return VacuumStep * I;
            case mcqNone: break;
        }
        return 0;
    };
    TMapCorrsRanges R;
    for (int I = 0; I < MapCorrsSize; ++I) {
        R.X[I] = Raw(QX, I);
        R.Y[I] = Raw(QY, I);
    }
    return R;
}

bool MapCorrsTypeAllowed(int Type, std::string_view Release, bool Offline) {
    // Types 0..3 are always allowed; higher types need off-line work or a release that knows "F".
    return Type < 4 || Offline || ReleaseKnows(Release, "F");
}

std::string MapCorrsTypeRefusedText(int Type) {
    return Tr(MapCorrsTypeText(Type)) + "\n\n" + Tr("This option is available from version:") + " 4.0F";
}

TMapCorrsTypeChoice ChooseMapCorrsType(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2, int Type,
                                       std::string_view Release, bool Turbo, bool Offline) {
    // An unknown type is reported before the release check, so it never comes back as refused.
    const std::optional<TMapCorrsRanges> R = MapCorrsPresetRanges(Type, Release, Turbo);
    if (!R) return mctUnknown;
    if (!MapCorrsTypeAllowed(Type, Release, Offline)) return mctRefused;
    StoreBothBanks(Bank1, Bank2, Type, *R, Release);
    return mctChanged;
}

void ApplyStandardMapCorrsRanges(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2, std::string_view Release) {
    // Type 1 always gets non-turbo presets, whatever the engine.
    StoreBothBanks(Bank1, Bank2, 1, *MapCorrsPresetRanges(1, Release, false), Release);
}

void MirrorMapCorrsRanges(const TMapCorrsBank& From, const TMapCorrsBank& To, std::string_view Release) {
    // Reading From and writing To happen under one guard, so To gets From's ranges and type
    // together.
    TAtomicSectionGuard Guard;
    TMapCorrsRanges R;
    for (int I = 0; I < MapCorrsSize; ++I) {
        R.X[I] = From.RangeX(I).IntValue();
        R.Y[I] = From.RangeY(I).IntValue();
    }
    StoreRanges(To, From.CorrsType().IntValue(), R);
    // To's local values are updated only when it has them.
    if (To.HasLocals()) To.UpdateLocalValues(Release);
}

TMapCorrsRangeEditor MapCorrsRangeEditor(TMapCorrsQuantity Quantity, std::string_view Release) {
    switch (Quantity) {
        case mcqPetrolTime: return {50, 1};
        case mcqRpm: return {100, 1};
        case mcqVacuum:
            // A release that knows "E" edits vacuum in steps of 5 up to 200; older releases use
            // steps of 10 up to 250.
            return ReleaseKnows(Release, "E") ? TMapCorrsRangeEditor{200, 5} : TMapCorrsRangeEditor{250, 10};
        case mcqNone: break;
    }
    // mcqNone and any other value get a zero maximum and a zero step.
    return {};
}

std::string_view MapCorrsRowsCaption(int Type) {
    // Rows follow the type's X quantity and columns its Y quantity.
    switch (MapCorrsXQuantity(Type)) {
        case mcqPetrolTime: return N_("Rows - Petrol injection time");
        case mcqVacuum: return N_("Rows - Vacuum");
        case mcqRpm: return N_("Rows - Rpm");
        case mcqNone: break;
    }
    return {};
}

std::string_view MapCorrsColumnsCaption(int Type) {
    switch (MapCorrsYQuantity(Type)) {
        case mcqRpm: return N_("Columns - Rpm");
        case mcqVacuum: return N_("Columns - Vacuum");
        case mcqPetrolTime: return N_("Columns - Petrol injection time");
        case mcqNone: break;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Corrections map: cells

TMapCorrsSelection::TMapCorrsSelection(int X1, int Y1, int X2, int Y2)
    : FFirstX(std::max(std::min(X1, X2), 0)),
      FLastX(std::min(std::max(X1, X2), MapCorrsSize - 1)),
      FFirstY(std::max(std::min(Y1, Y2), 0)),
      FLastY(std::min(std::max(Y1, Y2), MapCorrsSize - 1)) {}

int ClampMapCorrsValue(int Value) { return std::clamp(Value, -MapCorrsValueLimit, MapCorrsValueLimit); }

// With a limit of 127, -127 shows as 0 and 127 shows as 254.
int MapCorrsRelativeValue(int Value) { return Value + MapCorrsValueLimit; }

int MapCorrsValueFromRelative(int Shown) {
    // Widened first: a shown number near the int limits must not overflow.
    const long long Value = static_cast<long long>(Shown) - MapCorrsValueLimit;
    // Example: 300 typed in the relative view gives 173, which is clamped to 127.
    return static_cast<int>(std::clamp<long long>(Value, -MapCorrsValueLimit, MapCorrsValueLimit));
}

std::string MapCorrsCellText(int Value, bool Relative) {
    return Format("%d", {Relative ? MapCorrsRelativeValue(Value) : Value});
}

// The editor keeps references, so both banks must outlive it.
TMapCorrsEditor::TMapCorrsEditor(const TMapCorrsBank& Bank1, const TMapCorrsBank& Bank2)
    : FBank1(Bank1), FBank2(Bank2) {
    if (Bank1.Bank() != 1 || Bank2.Bank() != 2) throw Exception("Corrections map banks given in the wrong order");
}

const TMapCorrsBank& TMapCorrsEditor::BankOf(int Bank) const {
    CheckBankNumber(Bank);
    return Bank == 1 ? FBank1 : FBank2;
}

// Writing an equal value is skipped, so a bank's flag is set only by a real change. Bank is
// checked by BankOf, but X and Y are not checked here.
bool TMapCorrsEditor::Store(int Bank, int X, int Y, int Value) {
    TVariable& V = BankOf(Bank).Value(X, Y);
    if (V.IntValue() == Value) return false;
    V.SetIntValue(Value);
    FChanged[Bank - 1] = true;
    return true;
}

bool TMapCorrsEditor::Add(int Bank, const TMapCorrsSelection& Selection, int Delta, bool Smoothing) {
    const TMapCorrsBank& B = BankOf(Bank);
    // A selection wholly outside the grid edits nothing, not the nearest border cell.
    if (Selection.Empty()) return false;
    // Any larger step crosses the whole range anyway, and cannot overflow.
    const int Step = std::clamp(Delta, -2 * MapCorrsValueLimit, 2 * MapCorrsValueLimit);
    TAtomicSectionGuard Guard;
    TMapCorrsGrid Grid{};
    // The grid is a copy; MapCorrsAdd changes only the copy, and Store then writes back just the
    // cells that differ.
    for (int X = 0; X < MapCorrsSize; ++X)
        for (int Y = 0; Y < MapCorrsSize; ++Y) Grid[X][Y] = B.Value(X, Y).IntValue();
    MapCorrsAdd(Grid, {Selection.FirstX(), Selection.FirstY(), Selection.LastX(), Selection.LastY()}, Step, Smoothing);
    bool Any = false;
    for (int X = 0; X < MapCorrsSize; ++X)
        for (int Y = 0; Y < MapCorrsSize; ++Y) Any = Store(Bank, X, Y, Grid[X][Y]) || Any;
    return Any;
}

// The bank number is checked in Store, once for each cell.
bool TMapCorrsEditor::Reset(int Bank) {
    TAtomicSectionGuard Guard;
    bool Any = false;
    for (int X = 0; X < MapCorrsSize; ++X)
        for (int Y = 0; Y < MapCorrsSize; ++Y) Any = Store(Bank, X, Y, 0) || Any;
    return Any;
}

bool TMapCorrsEditor::SetFromText(int Bank, int X, int Y, std::string_view Text, bool Relative) {
    CheckBankNumber(Bank);
    CheckCell(X, Y);
    // The relative view reaches 0 .. 254; anything wider is clamped on the way back.
    const std::optional<int> Typed = ParseClampedValue(Text, Relative ? 4 * MapCorrsValueLimit : MapCorrsValueLimit);
    if (!Typed) return false;
    // Store's result is ignored: a valid number that equals the stored value still returns true
    // but leaves the changed flag unset.
    Store(Bank, X, Y, Relative ? MapCorrsValueFromRelative(*Typed) : *Typed);
    return true;
}

bool TMapCorrsEditor::Changed(int Bank) const {
    CheckBankNumber(Bank);
    return FChanged[Bank - 1];
}

void TMapCorrsEditor::MarkChanged(int Bank) {
    CheckBankNumber(Bank);
    FChanged[Bank - 1] = true;
}

void TMapCorrsEditor::ClearChanged() { FChanged = {}; }

std::string_view MapCorrsReadingName(TMapCorrsQuantity Quantity) {
    switch (Quantity) {
        case mcqPetrolTime: return "RealAvgTb";
        case mcqVacuum: return "RealPcol";
        case mcqRpm: return "RealRPM";
        case mcqNone: break;
    }
    return {};
}

// Example: with ranges 0, 4, 8 ... a reading of 5 gives index 2. A reading at or above every
// range, or NaN, gives the last index.
int MapCorrsRangeIndex(double Reading, std::span<const double, MapCorrsSize> Ranges) {
    for (int I = 0; I < MapCorrsSize; ++I)
        if (Reading < Ranges[I]) return I;
    return MapCorrsSize - 1;
}

std::optional<TMapCorrsSelection::TCell> MapCorrsCurrentCell(const TMapCorrsBank& Bank, int Type, double XReading,
                                                             double YReading) {
    if (MapCorrsXQuantity(Type) == mcqNone) return std::nullopt;
    std::array<double, MapCorrsSize> X{}, Y{};
    for (int I = 0; I < MapCorrsSize; ++I) {
        // The cell is found from the bank's local ranges, not the raw ones.
        X[I] = Bank.LocalRangeX(I).DoubleValue();
        Y[I] = Bank.LocalRangeY(I).DoubleValue();
    }
    return TMapCorrsSelection::TCell{MapCorrsRangeIndex(XReading, X), MapCorrsRangeIndex(YReading, Y)};
}

std::optional<TMapCorrsSelection::TCell> MapCorrsCurrentCell(const TMapCorrsBank& Bank, int Type,
                                                             const TVariableList& List) {
    const TMapCorrsQuantity QX = MapCorrsXQuantity(Type), QY = MapCorrsYQuantity(Type);
    if (QX == mcqNone) return std::nullopt;
    const TVariable* X = List.VariableByName(MapCorrsReadingName(QX));
    const TVariable* Y = List.VariableByName(MapCorrsReadingName(QY));
    // Either reading missing from the list gives nothing, not a cell at index 0.
    if (!X || !Y) return std::nullopt;
    return MapCorrsCurrentCell(Bank, Type, X->DoubleValue(), Y->DoubleValue());
}

// ---------------------------------------------------------------------------------------------
// MOSA view

int MosaLoadClass(double AvgTb) {
    // Example: 7.9 ms truncates to 7 and gives class 1; 4.9 ms gives 0. NaN fails the first test
    // and also gives 0.
    const double Ms = std::trunc(AvgTb);  // whole milliseconds
    if (!(Ms > 4)) return 0;
    if (Ms <= 7) return 1;
    if (Ms <= 11) return 2;
    if (Ms <= 15) return 3;
    return 4;
}

int MosaRpmClass(double Rpm) {
    // Example: 2000 r/min gives 0, 2999 gives 1 and 5000 gives 4; NaN gives 0.
    if (!(Rpm > 2000)) return 0;
    if (Rpm < 3000) return 1;
    if (Rpm < 4000) return 2;
    if (Rpm < 5000) return 3;
    return 4;
}

std::string_view MosaRowTitle(int LoadClass) {
    static constexpr std::string_view Titles[] = {N_("Very low"), N_("Low"), N_("Medium"), N_("High"), N_("Very high")};
    CheckClass(LoadClass, "load class");
    return Titles[LoadClass];
}

std::string MosaColumnTitle(int RpmClass) {
    CheckClass(RpmClass, "RPM class");
    // The column title is the RPM that RpmMapRpm gives for the class.
    return Format("%d", {RpmMapRpm(RpmClass)});
}

TMosaCell MosaCellFromCount(int LoadClass, int Count) {
    static constexpr TColor Colors[] = {16777215, 12646655, 8454143, 65535, 65504, 65472, 65280};
    constexpr int LastColor = static_cast<int>(std::size(Colors)) - 1;
    CheckClass(LoadClass, "load class");
    // Load classes 0 and 1 count the low-vacuum points and need 4; the others count the
    // high-vacuum points and need 6.
    const bool Low = LoadClass <= 1;
    TMosaCell C;
    C.Count = std::max(Count, 0);
    C.Needed = Low ? 4 : 6;
    // Percent is not capped: 8 low points give 200.
    C.Percent = C.Count * 100 / C.Needed;
    // Both kinds reach the last colour when they have the points they need.
    const int Step = Low ? C.Count * 6 / 4 : C.Count;
    // Example: 3 low points give step 4 (4 * 6 / 4 = 4, rounded down), and 4 give 6, the last
    // colour; high classes use the count directly, capped at 6.
    C.Color = Colors[std::min(Step, LastColor)];
    C.Hint = Format("%s (%s %.1f [%s])  -  %s:  %d / %d  (%d%%)",
                    {Low ? Tr("LOW Pcol") : Tr("HIGH Pcol"), Low ? "<=" : ">", double(MosaLowPcolLimit), Tr("bar"),
                     Tr("Petrol map points"), C.Count, C.Needed, C.Percent});
    return C;
}

int MosaPointCount(const TVariableList& List, int RpmClass, bool Low) {
    CheckClass(RpmClass, "RPM class");
    int Count = 0;
    for (int P = 0; P < RpmMapPointCount; ++P) {
        // The missing-variable check runs on every point, even after some have already been
        // counted.
        const TMapPointVars V = RpmMapPointVars(List, mfPetrol, RpmClass, P);
        if (!V.Tb || !V.LocalPcol) throw Exception("MOSA view needs the petrol RPM maps with their vacuum");
        // Compared in the single precision the vacuum is kept in, so 0.6 bar itself counts as low.
        const float Pcol = static_cast<float>(V.LocalPcol->DoubleValue());
        // Points with a zero Tb or a zero vacuum are treated as empty and are skipped.
        if (V.Tb->DoubleValue() == 0 || Pcol == 0) continue;
        // Each filled point counts for exactly one side: at or below the limit when Low, above it
        // otherwise.
        if ((Pcol <= MosaLowPcolLimit) == Low) ++Count;
    }
    return Count;
}

TMosaCell MosaCell(const TVariableList& List, int LoadClass, int RpmClass) {
    CheckClass(LoadClass, "load class");
    // Both classes are checked, the load class here and the RPM class in MosaPointCount, before
    // any point is counted.
    return MosaCellFromCount(LoadClass, MosaPointCount(List, RpmClass, LoadClass <= 1));
}

}  // namespace kestro
