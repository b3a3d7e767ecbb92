/*
 * Turns the OBD errors block into text. ObdErrorsSnapshot copies the read states, the seven
 * recorded and seven pending code words, the freeze frame values the car supports and the
 * indicators out of a TDevStateOBD under one atomic section guard. After that, the text functions
 * read only the snapshot. Code words decode to five-character codes such as "P0133", and an
 * optional TObdExplain (for example TObdCodeTexts::Explain over an unscrambled code file) can add
 * a description. ObdTroubleCodesReport puts the code list and the freeze frame text under a header
 * table, either as plain text or as an HTML page with every piece escaped.
 */
#include "core/obd/obd_trouble_codes.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "core/common/crypt_stream.h"
#include "core/common/format.h"
#include "core/common/translation.h"

namespace kestro {

namespace {

// Compares after toupper. The cast to unsigned char keeps bytes above 127 from reaching toupper as
// negative values, which the C library does not accept. Different lengths never match, so "P013"
// is not equal to "P0133".
bool EqualNoCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (std::toupper(static_cast<unsigned char>(A[I])) != std::toupper(static_cast<unsigned char>(B[I])))
            return false;
    return true;
}

// The freeze frame's value lines: the PID whose support shows the line, the field, caption, unit.
struct TFreezeLine {
    // Checked with PidSupported in ObdErrorsSnapshot. Both fuel-status lines share PID 0x03, so
    // that one support bit shows or hides both lines.
    int Pid;
    // A pointer to member, so one table serves any TOBDFreezeFrame: (Frame.*Field) gives that
    // frame's TVariable pointer.
    TVariable* TOBDFreezeFrame::*Field;
    // N_ only marks the text for extraction. Tr translates it when the text is built, so the
    // snapshot keeps the untranslated caption.
    const char* Caption;
    // An empty unit means the value line gets no unit and no trailing space.
    const char* Unit;
};
// The table's order is the order of the freeze frame lines in both the snapshot and the printed
// text.
const TFreezeLine FreezeLines[] = {
    {0x03, &TOBDFreezeFrame::FFuelSysStatB1, N_("Fuel System Status B1"), ""},
    {0x03, &TOBDFreezeFrame::FFuelSysStatB2, N_("Fuel System Status B2"), ""},
    {0x04, &TOBDFreezeFrame::FLoad, N_("Load"), "[%%]"},
    {0x05, &TOBDFreezeFrame::FCoolantTemp, N_("Coolant Temperature"), N_("[C.deg]")},
    {0x06, &TOBDFreezeFrame::FStFtB1, N_("ShortTermFuelTrim B1"), "[%%]"},
    {0x07, &TOBDFreezeFrame::FLtFtB1, N_("LongTermFuelTrim B1"), "[%%]"},
    {0x08, &TOBDFreezeFrame::FStFtB2, N_("ShortTermFuelTrim B2"), "[%%]"},
    {0x09, &TOBDFreezeFrame::FLtFtB2, N_("LongTermFuelTrim B2"), "[%%]"},
    {0x0B, &TOBDFreezeFrame::FMAP, N_("MAP"), N_("[bar]")},
    {0x0C, &TOBDFreezeFrame::FRPM, N_("RPM"), N_("[r.p.m.]")},
    {0x0D, &TOBDFreezeFrame::FSpeed, N_("Speed"), N_("[km/h]")},
};

// "[%%]" is a format piece and prints as "[%]"; the other units are words to translate.
std::string UnitText(std::string_view Unit) { return Unit == "[%%]" ? "[%]" : Tr(Unit); }

// Every piece of output ends in a newline, and Line(Out, "") gives the blank line that opens each
// section.
void Line(std::string& Out, const std::string& Text) {
    Out += Text;
    Out += '\n';
}

// Writes one section from a read state. State 3 prints the none-found line. State 4 lists the
// nonzero code words. States 5 and 6 join the none-found and read-error texts on one starred line.
// Any other state writes nothing.
void CodesPart(std::string& Out, int State, const std::array<std::uint16_t, ObdCodeSlots>& Codes,
               const char* NoneFound, const char* Header, const char* ReadError, const TObdExplain& Explain) {
    switch (State) {
        case 3:
            Line(Out, "");
            Line(Out, Tr(NoneFound));
            break;
        case 4: {
            int Shown = 0;
            for (std::uint16_t Word : Codes) {
                // Zero words are empty slots and are skipped, so the numbering counts only shown
                // codes: the words {0, 0x0133, 0, 0x4123} print as Error 1: P0133 and Error 2:
                // C0123.
                if (Word == 0) continue;
                // The header goes out only before the first nonzero word, so state 4 with every
                // slot zero writes nothing at all.
                if (Shown++ == 0) {
                    Line(Out, "");
                    Line(Out, Tr(Header));
                }
                const std::string Code = DecodeOBDTroubleCode(Word);
                // Without an Explain function the bare code is printed.
                Line(Out, "   " + Tr("Error") + Format(" %d: %s", {Shown, Explain ? Explain(Code) : Code}));
            }
            break;
        }
        case 5:
        case 6:
            Line(Out, "");
            Line(Out, "*** " + Tr(NoneFound) + " / " + Tr(ReadError));
            break;
        default: break;
    }
}

// Replaces the four characters &, <, > and "; every other byte, single quotes included, passes
// through unchanged.
std::string HtmlEscape(std::string_view Text) {
    std::string Out;
    for (char C : Text) {
        switch (C) {
            case '&': Out += "&amp;"; break;
            case '<': Out += "&lt;"; break;
            case '>': Out += "&gt;"; break;
            case '"': Out += "&quot;"; break;
            default: Out += C;
        }
    }
    return Out;
}

}  // namespace

// Only two bits pick the letter, so Letters[A >> 6] always indexes 0 to 3. The next two bits give
// the first digit 0 to 3, and the three nibbles print as uppercase hex. For example, A=0x01,
// B=0x33 gives "P0133", and A=0xC1, B=0x0A gives "U010A".
std::string DecodeOBDTroubleCodes(std::uint8_t A, std::uint8_t B) {
    static const char* const Letters[] = {"P", "C", "B", "U"};
    return Format("%s%X%X%X%X", {Letters[A >> 6], (A >> 4) & 3, A & 0xF, B >> 4, B & 0xF});
}

// Reverses DecodeOBDTroubleCodes, so "p0133" gives 0x0133. A wrong length, an unknown letter, a
// first digit above 3 or a non-hex character gives no value.
std::optional<std::uint16_t> EncodeOBDTroubleCode(std::string_view Code) {
    if (Code.size() != 5) return std::nullopt;
    const auto Letter = std::string_view("PCBU").find(static_cast<char>(std::toupper(static_cast<unsigned char>(Code[0]))));
    if (Letter == std::string_view::npos || Code[1] < '0' || Code[1] > '3') return std::nullopt;
    // The letter's index in "PCBU" goes into bits 15-14 and the first digit into bits 13-12.
    unsigned Word = static_cast<unsigned>(Letter) << 14 | static_cast<unsigned>(Code[1] - '0') << 12;
    for (int I = 2; I < 5; ++I) {
        const char C = static_cast<char>(std::toupper(static_cast<unsigned char>(Code[static_cast<std::size_t>(I)])));
        const auto Digit = std::string_view("0123456789ABCDEF").find(C);
        if (Digit == std::string_view::npos) return std::nullopt;
        // I=2 shifts by 8, I=3 by 4 and I=4 by 0, filling the low three nibbles.
        Word |= static_cast<unsigned>(Digit) << (4 * (4 - I));
    }
    return static_cast<std::uint16_t>(Word);
}

bool IsGenericOBDCode(std::string_view Code) {
    if (Code.size() != 5) return false;
    const char Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(Code[0])));
    // Only the letter is upper-cased. P0 and P2 are generic, P3 only from P34 to P39, and P1
    // never. For C, B and U only a 0 digit counts. The last characters are not checked for hex.
    if (Letter == 'P') return Code[1] == '0' || Code[1] == '2' || (Code[1] == '3' && Code[2] >= '4' && Code[2] <= '9');
    return (Letter == 'C' || Letter == 'B' || Letter == 'U') && Code[1] == '0';
}

// Needs at least six characters so that index 5 exists. Everything after the separator is the
// description and may be empty.
bool IsOBDCodeLine(std::string_view Line) {
    if (Line.size() < 6) return false;
    if (std::string_view("PCBU").find(static_cast<char>(std::toupper(static_cast<unsigned char>(Line[0])))) ==
        std::string_view::npos)
        return false;
    if (Line[1] < '0' || Line[1] > '3') return false;
    for (int I = 2; I < 5; ++I)
        if (!std::isxdigit(static_cast<unsigned char>(Line[static_cast<std::size_t>(I)]))) return false;
    return Line[5] == ' ' || Line[5] == '\t';
}

// Clears first, then splits on '\n' and strips one trailing '\r' so CRLF text works. It keeps only
// the lines IsOBDCodeLine accepts, in their order. A last line without a newline is still taken.
void TObdCodeTexts::SetLines(std::string_view Text) {
    FLines.clear();
    while (!Text.empty()) {
        const std::size_t End = Text.find('\n');
        std::string_view L = Text.substr(0, End);
        if (!L.empty() && L.back() == '\r') L.remove_suffix(1);
        if (IsOBDCodeLine(L)) FLines.emplace_back(L);
        // Must break before remove_prefix: npos + 1 wraps to 0, and remove_prefix(0) would loop
        // forever.
        if (End == std::string_view::npos) break;
        Text.remove_prefix(End + 1);
    }
}

bool TObdCodeTexts::LoadFile(const std::string& Path) {
    // Clearing first means a failed load leaves no lines rather than those of an earlier file.
    FLines.clear();
    std::ifstream File(Path, std::ios::binary);
    if (!File) return false;
    // Reads the whole file as raw bytes; binary mode keeps '\r' and every byte value as stored for
    // CryptStream.
    std::string Data((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    if (File.bad()) return false;
    // CryptStream works on the buffer in place before SetLines splits it.
    CryptStream(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(Data.data()), Data.size()));
    SetLines(Data);
    return true;
}

// A maker-specific code comes back unchanged even if a line matches it. The match ignores case on
// the first five characters and stops at the first line found, so a later duplicate is never used.
// substr(6) drops the code and its separator.
std::string TObdCodeTexts::Explain(const std::string& Code) const {
    if (!IsGenericOBDCode(Code)) return Code;
    for (const std::string& L : FLines)
        if (EqualNoCase(std::string_view(L).substr(0, 5), Code)) return Code + " (" + L.substr(6) + ")";
    return Code;
}

// Each field is looked up as VarName + suffix, so "OBDFreezeFrame_0_" + "RPM" gives
// "OBDFreezeFrame_0_RPM".
TOBDFreezeFrame TOBDFreezeFrame::Create(const TVariableList& Owner, const std::string& VarName) {
    TOBDFreezeFrame F;
    auto Field = [&](const char* Suffix) { return &Owner.RequireVariable(VarName + Suffix); };
    F.FErrorCode = Field("ErrorCode");
    F.FFuelSysStatB1 = Field("FuelSysStatB1");
    F.FFuelSysStatB2 = Field("FuelSysStatB2");
    F.FLoad = Field("Load");
    F.FCoolantTemp = Field("CoolantTemp");
    F.FStFtB1 = Field("StFtB1");
    F.FLtFtB1 = Field("LtFtB1");
    F.FStFtB2 = Field("StFtB2");
    F.FLtFtB2 = Field("LtFtB2");
    F.FMAP = Field("MAP");
    F.FRPM = Field("RPM");
    F.FSpeed = Field("Speed");
    return F;
}

TObdErrorsSnapshot ObdErrorsSnapshot(const TDevStateOBD& State) {
    // The frame is built before the guard, so the name lookups run outside the atomic section and
    // only the value reads run inside it.
    const TOBDFreezeFrame Frame = TOBDFreezeFrame::Create(State, "OBDFreezeFrame_0_");
    TObdErrorsSnapshot S;
    // The guard lives until the return, so every read below happens under it.
    TAtomicSectionGuard Guard;
    const TObdConnectionState C = State.ConnectionState();
    S.Connected = ObdConnected(C);
    S.ReadCodes = C.ReadTroubleCodes;
    S.ReadPending = C.ReadPendingTroubleCodes;
    S.ReadFreeze = C.ReadFreezeFrame;
    S.Clear = C.ClearErrors;
    // The slots are named _0 to _6, the range the OBDRecordedError and OBDPendingError stems
    // declare.
    for (int N = 0; N < ObdCodeSlots; ++N) {
        const auto I = static_cast<std::size_t>(N);
        // The int value is cut to 16 bits, the width of one code word.
        S.Recorded[I] = static_cast<std::uint16_t>(State.Var(Format("OBDRecordedError_%d", {N})).IntValue());
        S.Pending[I] = static_cast<std::uint16_t>(State.Var(Format("OBDPendingError_%d", {N})).IntValue());
    }
    S.FreezeCode = static_cast<std::uint16_t>(Frame.FErrorCode->IntValue());
    for (const TFreezeLine& L : FreezeLines)
        if (State.PidSupported(L.Pid)) S.FreezeLines.push_back({L.Caption, (Frame.*L.Field)->Formatted(), L.Unit});
    S.NumberOfTroubleCodes = State.Var("OBDnumberOfTroubleCodes").IntValue();
    // When not connected, both indicators are false whatever the flags hold.
    S.CheckEngine = S.Connected && State.Flag(ObdFlagEntry(kv::OBD_flg_isCheckEngine));
    S.FreezeFramePresent = S.Connected && State.Flag(ObdFlagEntry(kv::OBD_flg_isFreezeFrame));
    const int Distance = State.Var("OBDDistanceTraveledWithMILon").IntValue();
    // The distance is kept only with the check-engine light on, PID 0x21 supported and a value
    // above 0. Otherwise it stays -1 and the report leaves the row out.
    if (S.CheckEngine && State.PidSupported(0x21) && Distance > 0) S.DistanceWithMIL = Distance;
    S.Protocol = State.ActualProtocol->IntValue();
    return S;
}

// Recorded codes come first, then pending codes, each section by its own read state; either
// section may be empty.
std::string ObdTroubleCodesText(const TObdErrorsSnapshot& S, const TObdExplain& Explain) {
    std::string Out;
    CodesPart(Out, S.ReadCodes, S.Recorded, N_("No recorded trouble codes found"), N_("Recorded trouble codes:"),
              N_("Error while reading recorded trouble codes!"), Explain);
    CodesPart(Out, S.ReadPending, S.Pending, N_("No pending trouble codes found"), N_("Pending trouble codes:"),
              N_("Error while reading pending trouble codes!"), Explain);
    return Out;
}

// Uses the same state values as CodesPart, but only frame 0 exists, so the heading always says 1.
std::string ObdFreezeFrameText(const TObdErrorsSnapshot& S, const TObdExplain& Explain) {
    std::string Out;
    switch (S.ReadFreeze) {
        case 3:
            Line(Out, "");
            Line(Out, Tr("No freeze frame found"));
            break;
        case 4: {
            // With state 4 and a zero code, nothing is written, not even the heading.
            if (S.FreezeCode == 0) break;
            Line(Out, "");
            Line(Out, Tr("Freeze Frame") + Format(" %d:", {1}));
            const std::string Code = DecodeOBDTroubleCode(S.FreezeCode);
            Line(Out, "   " + Tr("Code") + Format(": %s", {Explain ? Explain(Code) : Code}));
            for (const auto& L : S.FreezeLines) {
                if (L.Unit.empty())
                    Line(Out, "   " + Tr(L.Caption) + Format(": %s", {L.Value}));
                else
                    Line(Out, "   " + Tr(L.Caption) + Format(": %s ", {L.Value}) + UnitText(L.Unit));
            }
            break;
        }
        case 5:
        case 6:
            Line(Out, "");
            Line(Out, "*** " + Tr("No freeze frame found") + " / " + Tr("Error while reading freeze frame!"));
            break;
        default: break;
    }
    return Out;
}

// Only states 4, 5 and 6 produce text, each set between newlines. State 3 counts as success in
// ObdClearSucceeded yet returns empty here, as does every other state.
std::string ObdClearErrorsText(int State) {
    switch (State) {
        case 4: return "\n" + Tr("All errors have been cleared") + "\n";
        case 5: return "\n*** " + Tr("Error while clearing errors!") + "\n";
        case 6: return "\n*** " + Tr("Error, turn off the engine, turn on ignition and retry!") + "\n";
        default: return {};
    }
}

std::string ObdTroubleCodesReport(const TObdErrorsSnapshot& S, const TObdExplain& Explain, const TObdReportInfo& Info,
                                  bool Html) {
    const std::string Codes = ObdTroubleCodesText(S, Explain);
    const std::string Frame = ObdFreezeFrameText(S, Explain);
    std::vector<std::pair<std::string, std::string>> Head;
    // The rows come in a fixed order. The carrier, distance, serial and version rows appear only
    // when they have content.
    Head.emplace_back(Tr("Date"), Info.Date);
    if (!Info.Carrier.empty()) Head.emplace_back(Tr("Read by"), Info.Carrier);
    Head.emplace_back(Tr("OBD protocol"), ObdProtocolName(S.Protocol));
    Head.emplace_back(Tr("Check engine"), S.CheckEngine ? Tr("ON") : Tr("OFF"));
    if (S.DistanceWithMIL >= 0) Head.emplace_back(Tr("Distance with check engine on"), Format("%d km", {S.DistanceWithMIL}));
    if (!Info.GasEcuSerial.empty()) Head.emplace_back(Tr("Gas ECU serial number"), Info.GasEcuSerial);
    if (!Info.ProgramVersion.empty()) Head.emplace_back(Tr("Program version"), Info.ProgramVersion);
    const std::string Title = Tr("OBD trouble codes");
    std::string Out;
    // Plain text: the title, one "key: value" line per row, then the code list and frame text as
    // built.
    if (!Html) {
        Out += Title + "\n";
        for (const auto& [Key, Value] : Head) Out += Key + ": " + Value + "\n";
        Out += Codes + Frame;
        return Out;
    }
    Out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlEscape(Title) +
           "</title>\n<style>body{font-family:sans-serif}th{text-align:left;padding-right:1em}"
           "pre{font-size:110%}</style>\n</head>\n<body>\n<h1>" +
           HtmlEscape(Title) + "</h1>\n<table>\n";
    for (const auto& [Key, Value] : Head)
        Out += "<tr><th>" + HtmlEscape(Key) + "</th><td>" + HtmlEscape(Value) + "</td></tr>\n";
    // The code and frame texts are escaped as one block and keep their line layout inside pre.
    Out += "</table>\n<pre>" + HtmlEscape(Codes + Frame) + "</pre>\n</body>\n</html>\n";
    return Out;
}

}  // namespace kestro
