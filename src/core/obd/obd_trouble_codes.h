#pragma once

// The petrol controller's trouble codes and its first freeze frame as the carrier hands them over
// in the errors block, and the texts they become: the code list, the freeze frame, the result
// of a clear and a report to save. Plain functions of a snapshot, so that the window and the
// command line say the same; each text piece is translated on its own, the spacing is not.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/obd/obd_state.h"

namespace kestro {

// "P0133": the letter by bits 7-6 of A, then bits 5-4 and 3-0 of A and the two nibbles of B.
std::string DecodeOBDTroubleCodes(std::uint8_t A, std::uint8_t B);
inline std::string DecodeOBDTroubleCode(std::uint16_t Word) {
    return DecodeOBDTroubleCodes(static_cast<std::uint8_t>(Word >> 8), static_cast<std::uint8_t>(Word));
}
// The two bytes of "P0133" (any case); none for a text that is no code.
std::optional<std::uint16_t> EncodeOBDTroubleCode(std::string_view Code);
// Whether Code lies in a range whose meaning is the same for every car maker (P0, P2, P34-P39,
// C0, B0, U0); the others are the maker's own and a generic text would mislead.
bool IsGenericOBDCode(std::string_view Code);

// The descriptions of the generic codes, one "CODE text" line each.
class TObdCodeTexts {
public:
    // The lines of a code file as read (scrambled files are unscrambled by the caller); lines
    // that are no code lines are skipped.
    void SetLines(std::string_view Text);
    // Reads a scrambled "OBD-Codes-<language>.lng" file; false (and no lines) when it cannot.
    bool LoadFile(const std::string& Path);
    // Code + " (" + description + ")" for a generic code with a line; otherwise Code.
    std::string Explain(const std::string& Code) const;
    const std::vector<std::string>& Lines() const { return FLines; }

private:
    std::vector<std::string> FLines;
};
using TObdExplain = std::function<std::string(const std::string& Code)>;
// Whether Line is "P0133 ..." (a letter, a digit 0-3, three hexadecimal digits, a separator).
bool IsOBDCodeLine(std::string_view Line);

// The freeze frame's variables in a variable list, named Prefix + field.
struct TOBDFreezeFrame {
    static TOBDFreezeFrame Create(const TVariableList& Owner, const std::string& VarName);
    TVariable* FErrorCode = nullptr;
    TVariable* FFuelSysStatB1 = nullptr;
    TVariable* FFuelSysStatB2 = nullptr;
    TVariable* FLoad = nullptr;
    TVariable* FCoolantTemp = nullptr;
    TVariable* FStFtB1 = nullptr;
    TVariable* FLtFtB1 = nullptr;
    TVariable* FStFtB2 = nullptr;
    TVariable* FLtFtB2 = nullptr;
    TVariable* FMAP = nullptr;
    TVariable* FRPM = nullptr;
    TVariable* FSpeed = nullptr;
};
inline constexpr int ObdCodeSlots = 7;

// What the texts are made of, taken at once from one side of the OBD function.
struct TObdErrorsSnapshot {
    bool Connected = false;
    int ReadCodes = 0, ReadPending = 0, ReadFreeze = 0, Clear = 0;  // the state bytes
    std::array<std::uint16_t, ObdCodeSlots> Recorded{}, Pending{};
    std::uint16_t FreezeCode = 0;
    // The freeze frame's value lines the car supports, in their order: caption, value text
    // and unit text, both untranslated.
    struct TLine {
        std::string Caption, Value, Unit;
    };
    std::vector<TLine> FreezeLines;
    // The indicators.
    int NumberOfTroubleCodes = 0;
    bool CheckEngine = false, FreezeFramePresent = false;
    int DistanceWithMIL = -1;  // -1: not shown
    int Protocol = 0;
};
// Under the atomic section.
TObdErrorsSnapshot ObdErrorsSnapshot(const TDevStateOBD& State);

// The trouble-code list: recorded, then pending codes, by their read states.
std::string ObdTroubleCodesText(const TObdErrorsSnapshot& S, const TObdExplain& Explain);
// The freeze frame by its read state.
std::string ObdFreezeFrameText(const TObdErrorsSnapshot& S, const TObdExplain& Explain);
// The result of a clear by OBDstateClearErrors; empty for a state that says nothing.
std::string ObdClearErrorsText(int State);
// What a clear's final state means: cleared (3, 4), or not.
inline bool ObdClearSucceeded(int State) { return State == 3 || State == 4; }

// A report of a read to keep or hand out.
struct TObdReportInfo {
    std::string Date;          // as it is to be printed
    std::string GasEcuSerial;  // empty: no Gas ECU
    std::string Carrier;       // "Gas ECU" or "OBD Adapter" and its version
    std::string ProgramVersion;
};
std::string ObdTroubleCodesReport(const TObdErrorsSnapshot& S, const TObdExplain& Explain, const TObdReportInfo& Info,
                                  bool Html);

}  // namespace kestro
