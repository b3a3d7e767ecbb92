/*
 * Reads and writes settings files: INI text with an Info section that describes the device and
 * program, followed by one section per settings group holding variable values. SaveConfig writes
 * the Info keys and then each persistable variable of the requested sections. For a floating value
 * it writes the shortest text that the controller's conversion maps to the same raw bytes.
 * LoadConfig checks the Info section, asking through ISettingsFileQuestions where the file may not
 * fit, and parses and range-checks every value before it touches the state. It then optionally
 * resets to standard settings and applies all values, putting back the raw bytes of every variable
 * if a setter throws.
 */
#include "core/devices/settings_file.h"

#include "core/common/scope_exit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

#include "core/common/conversions.h"
#include "core/common/format.h"
#include "core/common/ini_file.h"
#include "core/common/translation.h"

namespace kestro {

namespace {

// True on a thread only while LoadConfig's apply loop runs there; ApplyingSettingsFile reports it,
// and being thread_local a load on one thread never shows on another.
thread_local bool GApplyingFile = false;

const char* const InfoSection = "Info";

// Splits on spaces only; runs of spaces yield no empty words, so "  a  b " gives {"a", "b"} and an
// empty text gives none.
std::vector<std::string> Words(const std::string& Text) {
    std::vector<std::string> Out;
    std::size_t I = 0;
    while (I < Text.size()) {
        while (I < Text.size() && Text[I] == ' ') ++I;
        std::size_t Start = I;
        while (I < Text.size() && Text[I] != ' ') ++I;
        if (I > Start) Out.push_back(Text.substr(Start, I - Start));
    }
    return Out;
}

// Strict readers: unlike the lenient conversions, text that is not wholly a number is no value.
std::optional<std::int64_t> ParseInteger(std::string_view Text) {
    // from_chars takes a leading '-' but not '+', so one '+' is dropped here; a second, as in
    // "++5", is refused by the next check, and trailing text such as "5x" fails the end-pointer
    // test.
    if (!Text.empty() && Text[0] == '+') Text.remove_prefix(1);
    if (Text.empty() || Text[0] == '+') return std::nullopt;
    std::int64_t Value = 0;
    auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Ec != std::errc() || Ptr != Text.data() + Text.size()) return std::nullopt;
    return Value;
}

std::optional<double> ParseDouble(std::string_view Text) {
    // As in ParseInteger, one leading '+' is dropped because from_chars would refuse it.
    if (!Text.empty() && Text[0] == '+') Text.remove_prefix(1);
    // from_chars would take "nan" and "inf", which no setting can hold.
    if (Text.empty() || Text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
    double Value = 0;
    auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // Overflowing text such as "1e999" comes back with an error code and is refused; so is
    // "1.5.2", whose parse stops before the end.
    if (Ec != std::errc() || Ptr != Text.data() + Text.size() || !std::isfinite(Value)) return std::nullopt;
    return Value;
}

// The range of an integer the variable takes from a file; nullopt for a floating or plain flag.
std::optional<std::pair<std::int64_t, std::int64_t>> IntegerRange(const TVariable& V) {
    // Ranges follow the stored width: unsigned for byte and word, signed for the 16- and 32-bit
    // kinds; all of them fit in int32, which LoadConfig's cast needs.
    if (dynamic_cast<const TByteVariable*>(&V)) return std::pair<std::int64_t, std::int64_t>{0, 0xFF};
    if (dynamic_cast<const TWordVariable*>(&V)) return std::pair<std::int64_t, std::int64_t>{0, 0xFFFF};
    if (dynamic_cast<const TSmallIntVariable*>(&V)) return std::pair<std::int64_t, std::int64_t>{-32768, 32767};
    if (dynamic_cast<const TIntVariable*>(&V))
        return std::pair<std::int64_t, std::int64_t>{std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()};
    // A bit-set flag is read as its whole byte or word, bounded by its data length; any other flag
    // gets nullopt and is read as a boolean word instead.
    if (auto* B = dynamic_cast<const TBoolVariable*>(&V); B && B->IsBitSet())
        return std::pair<std::int64_t, std::int64_t>{0, V.DataLength() == 1 ? 0xFF : 0xFFFF};
    return std::nullopt;
}

// A value read from the file, checked but not yet set.
struct TPendingValue {
    TVariable* Variable;
    std::string Section, Key;
    // Kind picks which of Int, Dbl or On holds the value and so which setter LoadConfig calls;
    // Flag is only ever set for a TBoolVariable.
    enum { Integer, Floating, Flag } Kind;
    std::int64_t Int = 0;
    double Dbl = 0;
    bool On = false;
};

// The same test SaveConfig applies before writing a variable, so any key a save writes is one a
// load takes rather than listing it as unknown.
bool FromFile(const TVariable& V) {
    return V.Persistable() && !V.LocalVariable() && V.Section() != SectionText(snLocal);
}

// Calls one question through a member-function pointer; with no question object the answer is no,
// so each question then ends in a refusal.
bool Ask(ISettingsFileQuestions* Q, bool (ISettingsFileQuestions::*Question)(const std::string&),
         const std::string& Text) {
    return Q && (Q->*Question)(Text);
}

TLoadResult Result(TLoadStatus Status, std::string Message) {
    TLoadResult R;
    R.Status = Status;
    R.Message = std::move(Message);
    return R;
}

// Sets BadInfo so a malformed Info section can be told apart from other Invalid results.
TLoadResult BadInfo(const std::string& Why) {
    TLoadResult R = Result(TLoadStatus::Invalid, Tr("Invalid configuration file format:") + "\n\n" + Why);
    R.BadInfo = true;
    return R;
}

std::string NewerSettingsNote() {
    return Tr("Some settings might not be loaded correctly and may not be supported by this program.");
}

std::string ContinueQuestion() { return Tr("It may contain incompatible settings.") + "\n" + Tr("Continue?"); }

// The text of a bulleted question line without its bullet, for a one-line report.
std::string WithoutBullet(std::string Text) {
    if (Text.rfind("* ", 0) == 0) Text.erase(0, 2);
    return Text;
}

// The checks of the "Info" section; an empty optional when the file passes.
std::optional<TLoadResult> CheckConfigInfo(const TIniFile& Ini, const TLoadConfigParams& P) {
    const TProgramIdentity& Prog = P.Program;
    // ProductVersion is cut to its first two parts: "3.14.2" becomes "3.14", and text with fewer
    // than two dots stays whole.
    std::string Cut = Prog.ProductVersion;
    if (auto First = Cut.find('.'); First != std::string::npos)
        if (auto Second = Cut.find('.', First + 1); Second != std::string::npos) Cut.resize(Second);
    // The program's release word is Cut with FirmwareRelease appended, second to last in this
    // list: with FileDescription "ABC Unit", Cut "3.14" and FirmwareRelease "B" the words are
    // {"ABC", "Unit", "3.14B", "r*"}.
    std::vector<std::string> ProgramRelease = Words(Prog.FileDescription + " " + Cut + Prog.FirmwareRelease + " r*");

    std::string DeviceText;
    std::vector<std::string> FileRelease;
    // A Device value needs at least three words, its release being second to last as in the
    // program's own list.
    if (Ini.ValueExists(InfoSection, "Device")) {
        DeviceText = Ini.ReadString(InfoSection, "Device", "");
        FileRelease = Words(DeviceText);
        if (FileRelease.size() < 3) return BadInfo(Tr("Incorrect device info."));
    } else {
        // Without Device the file needs SaveDate or Product; it is then taken as written for this
        // program, so the product check below passes.
        const bool HasProduct = Ini.ValueExists(InfoSection, "Product");
        if (!Ini.ValueExists(InfoSection, "SaveDate") && !HasProduct)
            return BadInfo(Tr("Missing product and device info."));
        const std::string Unknown = Tr("Found configuration file for unknown product.");
        // No Product key means the product is unknown: only a yes to UnknownProduct lets the load
        // go on.
        if (!HasProduct &&
            !Ask(P.Questions, &ISettingsFileQuestions::UnknownProduct, Unknown + "\n\n" + ContinueQuestion()))
            return Result(TLoadStatus::Refused, Unknown);
        DeviceText = Prog.FileDescription;
        FileRelease = Words(DeviceText);
    }
    while (FileRelease.size() < 3) FileRelease.emplace_back();

    const std::string Different = Tr("Found configuration file for different product:");
    // The device text must begin with this program's FileDescription; otherwise only a yes to
    // DifferentProduct continues.
    if (DeviceText.rfind(Prog.FileDescription, 0) != 0 &&
        !Ask(P.Questions, &ISettingsFileQuestions::DifferentProduct,
             Different + "\n\n  " + DeviceText + "\n\n" + ContinueQuestion()))
        return Result(TLoadStatus::Refused, Different + " " + DeviceText);

    // FileRelease holds at least three words here, so the second to last always exists; an empty
    // word is never counted newer.
    const std::string FileWord = UpperCase(FileRelease[FileRelease.size() - 2]);
    const std::string ProgWord = ProgramRelease.size() >= 2 ? UpperCase(ProgramRelease[ProgramRelease.size() - 2]) : "";
    // Newer when the release compares higher or its last character is later; "3.14C" against
    // "3.14B" is newer through the comparison itself, and the second test also counts a later
    // final letter when the numbers alone rank lower.
    const bool Newer = CompareVersionText(FileWord, ProgWord) > 0 ||
                       (!FileWord.empty() && !ProgWord.empty() && FileWord.back() > ProgWord.back());
    const std::string NewerDevice = Tr("* Selected file contains settings for newer version of device:");
    if (Newer && !Ask(P.Questions, &ISettingsFileQuestions::NewerDevice,
                      NewerDevice + " [" + FileWord + "]\n" + Tr("* This program supports only version:") + " [" +
                          ProgWord + "]\n\n" + NewerSettingsNote() + "\n" + Tr("Continue?")))
        return Result(TLoadStatus::Refused, WithoutBullet(NewerDevice) + " " + FileWord);

    // SoftVersion is "version build": the version is compared with CompareVersionText, the build
    // as plain text against InternalName.
    const std::string Soft = Ini.ReadString(InfoSection, "SoftVersion", "");
    if (!Soft.empty()) {
        const auto Blank = Soft.find(' ');
        const std::string FileVersion = Soft.substr(0, Blank);
        const std::string Build = Blank == std::string::npos ? "" : Soft.substr(Blank + 1);
        const std::string NewerProgram = Tr("* Selected file contains settings saved in newer program:");
        if ((CompareVersionText(FileVersion, Prog.FileVersion) > 0 || Build > Prog.InternalName) &&
            !Ask(P.Questions, &ISettingsFileQuestions::NewerProgram,
                 NewerProgram + " [" + FileVersion + " " + Build + "]\n\n" + NewerSettingsNote() + "\n" +
                     Tr("Continue?")))
            return Result(TLoadStatus::Refused, WithoutBullet(NewerProgram) + " " + Soft);
    }
    return std::nullopt;
}

// Whether setting Value gives the variable's raw bytes again. Tried on the variable itself, as
// only its own conversion knows; its events stay quiet and it is left as it was.
bool ReadsBackTo(TVariable& V, double Value) {
    // Everything the trial may touch is saved first: raw bytes, value and both handlers, which are
    // emptied so the trial sets fire no events.
    const TBytes Raw = V.RawData();
    const double Old = V.DoubleValue();
    TVariableReasonEvent Change = V.OnChange();
    TVariableEvent After = V.OnAfterChange();
    V.SetOnChange(TVariableReasonEvent());
    V.SetOnAfterChange(TVariableEvent());
    bool Same = false;
    try {
        V.SetDoubleValue(Value);
        Same = V.RawData() == Raw;
    } catch (const Exception&) {}
    try {
        V.SetDoubleValue(Old);
    } catch (const Exception&) {}
    // A setter that throws counts as not reading back; restoring Old may also fail or round
    // differently, so the raw bytes are compared and written back directly when they differ.
    if (V.RawData() != Raw) V.SetRawData(Raw, false);
    V.SetOnChange(std::move(Change));
    V.SetOnAfterChange(std::move(After));
    return Same;
}

// The fewest decimals that give the controller the same value again, two at least, as people
// read and compare them best; the exact text when no shorter one does.
std::string SavedText(TVariable& V) {
    std::string Text = SettingsValueText(V);
    // Only a floating variable with its own value-to-raw conversion can drop decimals without
    // changing what the controller gets; the rest keep the exact text.
    if (!dynamic_cast<TDoubleVariable*>(&V) || !V.OnValueToRaw()) return Text;
    const double Value = V.DoubleValue();
    const std::string Short = DoubleAsString(Value);
    if (Short == Text) return Text;
    if (const auto Trial = ParseDouble(Short); Trial && ReadsBackTo(V, *Trial)) return Short;
    // Tries 3, 4 and more fixed decimals until one reads back, and gives up once a candidate is no
    // shorter than the exact text: with exact "0.1234" and "0.12" failing, "0.123" is tried, then
    // "0.1234" reaches the exact length and the exact text is returned.
    for (int Decimals = 3;; ++Decimals) {
        char Buf[64];
        const auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, Decimals);
        if (Ec != std::errc() || static_cast<std::size_t>(End - Buf) >= Text.size()) return Text;
        std::string Candidate(Buf, End);
        if (const auto Trial = ParseDouble(Candidate); Trial && ReadsBackTo(V, *Trial)) return Candidate;
    }
}

}  // namespace

int CompareVersionText(const std::string& A, const std::string& B) {
    std::size_t I = 0, J = 0;
    auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
    // Walks both strings in runs of digits or non-digits, run against run: "1.10" beats "1.9" as
    // 10 > 9, and "1.0" beats "1" because runs are left in it.
    while (I < A.size() && J < B.size()) {
        const bool DA = IsDigit(A[I]), DB = IsDigit(B[J]);
        std::size_t EI = I, EJ = J;
        while (EI < A.size() && IsDigit(A[EI]) == DA) ++EI;
        while (EJ < B.size() && IsDigit(B[EJ]) == DB) ++EJ;
        std::string PA = A.substr(I, EI - I), PB = B.substr(J, EJ - J);
        if (DA && DB) {
            // As numbers, without their width limits: leading zeros off, then longer is larger.
            PA.erase(0, std::min(PA.find_first_not_of('0'), PA.size()));
            PB.erase(0, std::min(PB.find_first_not_of('0'), PB.size()));
            if (PA.size() != PB.size()) return PA.size() < PB.size() ? -1 : 1;
            if (int C = PA.compare(PB)) return C < 0 ? -1 : 1;
        } else if (int C = UpperCase(PA).compare(UpperCase(PB))) {
            return C < 0 ? -1 : 1;
        }
        I = EI;
        J = EJ;
    }
    if (I < A.size()) return 1;
    if (J < B.size()) return -1;
    return 0;
}

std::string SettingsValueText(const TVariable& V) {
    if (dynamic_cast<const TDoubleVariable*>(&V)) {
        const double Value = V.DoubleValue();
        std::string Text = DoubleAsString(Value);
        // The two-decimal text is kept when it reads back to the same double; non-finite values
        // skip that check, which ParseDouble would fail.
        if (!std::isfinite(Value) || ParseDouble(Text) == Value) return Text;
        // Two decimals would lose the value: the shortest text that reads back to it exactly.
        char Buf[64];
        auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, Value);
        return std::string(Buf, End);
    }
    if (auto* B = dynamic_cast<const TBoolVariable*>(&V)) {
        // A bit-set flag is saved as its number, matching how IntegerRange reads it back; a plain
        // flag as BoolAsString text.
        if (B->IsBitSet()) return std::to_string(B->IntValue());
        return BoolAsString(B->Enabled());
    }
    if (IntegerRange(V)) return std::to_string(V.IntValue());
    // Any other variable type stops the save, as LoadConfig has no reader for it either.
    throw ESettingsFileError(Format(Tr("Unhandled variable type while saving: %s (%s)"), {V.ClassName(), V.Name()}));
}

bool SkipVariableWhileSaving(const TAppRelease& AppRelease, const TVariable& Variable, TObdModuleUse ObdUse) {
    const std::string& MV = Variable.MinimumVersion();
    // No minimum version: the variable is always saved.
    if (MV.empty()) return false;
    // An unknown release leaves nothing out: the file then holds all that the state holds.
    if (MV.size() == 1) return !AppRelease[0].empty() && AppRelease[0] < MV;
    // A longer minimum has one part per '/', so "C/B" gives {"C", "B"}, and needs exactly as many
    // parts as AppRelease.
    std::vector<std::string> Parts;
    for (std::size_t Start = 0;;) {
        auto Slash = MV.find('/', Start);
        Parts.push_back(MV.substr(Start, Slash == std::string::npos ? std::string::npos : Slash - Start));
        if (Slash == std::string::npos) break;
        Start = Slash + 1;
    }
    if (Parts.size() != AppRelease.size())
        throw ESettingsFileError(Tr("Unsupported length of AppRelease in SkipVariableWhileSaving"));
    // With a gas ECU the first part is checked, with an adapter the second, each as plain text and
    // only against a known release; any other use saves the variable.
    if (ObdUse == TObdModuleUse::WithGasEcu) return !AppRelease[0].empty() && AppRelease[0] < Parts[0];
    if (ObdUse == TObdModuleUse::WithAdapter) return !AppRelease[1].empty() && AppRelease[1] < Parts[1];
    return false;
}

void SaveConfig(const std::string& FileName, TVariableList& UIState, const TSectionNames& Sections,
                const TAppRelease& AppRelease, const TSettingsFileInfo& Info, TObdModuleUse ObdUse) {
    TIniFile Ini;
    // The Info keys come first, in this order.
    const std::pair<const char*, const std::string*> InfoKeys[] = {{"SaveDate", &Info.SaveDate},
                                                                   {"Device", &Info.Device},
                                                                   {"Version", &Info.Version},
                                                                   {"CompileDate", &Info.CompileDate},
                                                                   {"CompileTime", &Info.CompileTime},
                                                                   {"Product", &Info.Product},
                                                                   {"SoftVersion", &Info.SoftVersion},
                                                                   {"VersionSoftware", &Info.VersionSoftware},
                                                                   {"VersionFirmware", &Info.VersionFirmware},
                                                                   {"FirmwareInfo", &Info.FirmwareInfo},
                                                                   {"VersionAdapter", &Info.VersionAdapter},
                                                                   {"AdapterInfo", &Info.AdapterInfo}};
    for (const auto& [Key, Value] : InfoKeys) Ini.WriteString(InfoSection, Key, *Value);
    {
        TAtomicSectionGuard Guard;
        for (int I = 0; I < UIState.VariableCount(); ++I) {
            TVariable& V = *UIState.Variables(I);
            // Non-persistable, local and snLocal variables are never saved; FromFile excludes the
            // same ones when loading.
            if (!V.Persistable() || V.LocalVariable() || V.Section() == SectionText(snLocal)) continue;
            // An empty or unknown section throws before Ini.Save, so a failed save writes no file.
            if (V.Section().empty())
                throw ESettingsFileError(Format(Tr("Found variable %s with empty section while saving"), {V.Name()}));
            const TSectionName Section = SectionFromText(V.Section());
            if (Section == snUnknown)
                throw ESettingsFileError(
                    Format(Tr("Found variable %s with unrecognized section %s while saving"), {V.Name(), V.Section()}));
            // Sections outside the requested set, and variables needing a later release, are left
            // out.
            if (!Sections.Has(Section) || SkipVariableWhileSaving(AppRelease, V, ObdUse)) continue;
            Ini.WriteString(V.Section(), V.Name(), SavedText(V));
        }
    }
    Ini.Save(FileName);
}

// One key gets the singular text; with seven keys five are listed, followed by "(2 more...)".
std::string UnknownKeysQuestion(const std::vector<std::string>& Keys) {
    if (Keys.size() == 1)
        return Tr("Unrecognized or obsolete parameter found:") + " " + Keys[0] + "\n\n" + Tr("Continue?");
    std::string Text = Tr("Unrecognized or obsolete parameters found:");
    for (std::size_t I = 0; I < Keys.size() && I < 5; ++I) Text += "\n\n" + Keys[I];
    if (Keys.size() > 5) Text += "\n(" + std::to_string(Keys.size() - 5) + " " + Tr("more...") + ")";
    return Text + "\n\n" + Tr("Continue?");
}

bool ApplyingSettingsFile() { return GApplyingFile; }

// Returns Invalid for a missing or unreadable file, the Info check's refusal, BadValue for the
// first bad value, Refused when unknown keys are not accepted, and Accepted otherwise.
TLoadResult LoadConfig(const std::string& FileName, TVariableList& UIState, const TLoadConfigParams& P) {
    TIniFile Ini;
    try {
        if (!TIniFile::Exists(FileName)) return Result(TLoadStatus::Invalid, Tr("No such file:") + " " + FileName);
        Ini = TIniFile::Load(FileName);
    } catch (const EIniFileError& E) {
        return Result(TLoadStatus::Invalid, E.what());
    }
    if (auto Refusal = CheckConfigInfo(Ini, P)) return *Refusal;

    // Names in a profile file ignore letter case, so a variable is found by its upper-case name.
    std::unordered_map<std::string, TVariable*> ByName;
    for (int I = UIState.VariableCount() - 1; I >= 0; --I) {
        TVariable* V = UIState.Variables(I);
        ByName.try_emplace(UpperCase(V->Name()), V);  // the last of a name wins, as VariableByName
    }
    // Every value is read and checked before the state changes: a file is taken whole or not.
    std::vector<TPendingValue> Pending;
    std::vector<std::string> Unknown;
    // Only requested sections are read, in enum order; the first bad value ends the load before
    // the unknown-keys question and before any change.
    for (int S = 0; S < snCount; ++S) {
        const auto Section = static_cast<TSectionName>(S);
        if (Section == snUnknown || !P.Sections.Has(Section)) continue;
        // Each key once, with its first value, as the profile routines read a file.
        for (const std::string& Key : Ini.Keys(SectionText(Section))) {
            const std::string Text = Ini.ReadString(SectionText(Section), Key, "");
            const auto Found = ByName.find(UpperCase(Key));
            TVariable* V = Found == ByName.end() ? nullptr : Found->second;
            // Keys with no matching variable, or with one a file never sets, are gathered for a
            // single question.
            if (!V || !FromFile(*V)) {
                Unknown.push_back(Key);
                continue;
            }
            // Kind starts as Integer and is replaced for floating and flag variables.
            TPendingValue Value{V, SectionText(Section), Key, TPendingValue::Integer};
            auto Bad = [&](const std::string& Why) {
                TLoadResult R =
                    Result(TLoadStatus::BadValue, Format("%s/%s: %s \"%s\"", {SectionText(Section), Key, Why, Text}));
                R.Section = SectionText(Section);
                R.Key = Key;
                return R;
            };
            if (dynamic_cast<TDoubleVariable*>(V)) {
                auto D = ParseDouble(Text);
                if (!D) return Bad(Tr("not a finite number:"));
                Value.Kind = TPendingValue::Floating;
                Value.Dbl = *D;
            } else if (auto Range = IntegerRange(*V)) {
                auto N = ParseInteger(Text);
                if (!N) return Bad(Tr("not an integer:"));
                // Example: 300 for a byte variable falls outside 0..255 and ends the load.
                if (*N < Range->first || *N > Range->second) return Bad(Tr("out of range:"));
                Value.Int = *N;
            } else if (dynamic_cast<TBoolVariable*>(V)) {
                Value.Kind = TPendingValue::Flag;
                // Any text is taken for a plain flag; StringAsBool decides its value.
                Value.On = StringAsBool(Text);
            } else {
                throw ESettingsFileError(
                    Format(Tr("Unhandled variable type while reading: %s (%s)"), {V->ClassName(), V->Name()}));
            }
            Pending.push_back(std::move(Value));
        }
    }
    if (!Unknown.empty()) {
        const std::string Text = UnknownKeysQuestion(Unknown);
        // Without a question object, unknown keys refuse the file.
        if (!P.Questions || !P.Questions->UnknownKeys(Unknown, Text)) return Result(TLoadStatus::Refused, Text);
    }

    // A raw-byte snapshot of every variable, taken before any reset or set, for PutBack.
    std::vector<TBytes> Before;
    {
        TAtomicSectionGuard Guard;
        for (int I = 0; I < UIState.VariableCount(); ++I) Before.push_back(UIState.Variables(I)->RawData());
    }
    // Restores, by index, only the variables whose bytes differ from the snapshot; the bound on
    // Before keeps indexes inside the snapshot.
    auto PutBack = [&] {
        TAtomicSectionGuard Guard;
        for (int I = 0; I < UIState.VariableCount() && I < static_cast<int>(Before.size()); ++I)
            if (UIState.Variables(I)->RawData() != Before[I]) UIState.Variables(I)->SetRawData(Before[I], true);
    };
    // Exactly dtoModel or exactly dtoPetrolMaps loads on top of the current state; any other
    // option set first resets to standard settings.
    const bool Partial =
        P.LoadOptions == TDataTransferOptions{dtoModel} || P.LoadOptions == TDataTransferOptions{dtoPetrolMaps};
    const TPendingValue* Current = nullptr;
    try {
        if (!Partial && P.SetStandardSettings) {
            TSectionNames Reset;
            // Every section but the unknown, info and session ones is handed to
            // SetStandardSettings.
            for (int S = 0; S < snCount; ++S) {
                const auto N = static_cast<TSectionName>(S);
                if (N != snUnknown && N != snDevInfo && N != snBootInfo && N != snAppInfo && N != snAppSession &&
                    N != snAdapterInfo)
                    Reset.Include(N);
            }
            P.SetStandardSettings(Reset);
        }
        TAtomicSectionGuard Guard;
        // Set only for the apply loop, so code run by the setters can ask ApplyingSettingsFile.
        const auto Applying = ScopedValue(GApplyingFile, true);
        for (const TPendingValue& Value : Pending) {
            Current = &Value;
            switch (Value.Kind) {
                // The cast cannot cut the value: every integer range IntegerRange gives fits in
                // int32.
                case TPendingValue::Integer: Value.Variable->SetIntValue(static_cast<std::int32_t>(Value.Int)); break;
                case TPendingValue::Floating: Value.Variable->SetDoubleValue(Value.Dbl); break;
                // Flag is only set for a TBoolVariable, so the static_cast matches the object.
                case TPendingValue::Flag: static_cast<TBoolVariable*>(Value.Variable)->SetEnabled(Value.On); break;
            }
        }
    } catch (const Exception& E) {
        PutBack();
        // A throw from SetStandardSettings has no current value: the state is restored and the
        // error passed on.
        if (!Current) throw;
        // A setter's refusal becomes BadValue naming the key whose set failed, after all variables
        // have been put back.
        TLoadResult R = Result(TLoadStatus::BadValue, Current->Section + "/" + Current->Key + ": " + E.what());
        R.Section = Current->Section;
        R.Key = Current->Key;
        return R;
    }
    return Result(TLoadStatus::Accepted, {});
}

}  // namespace kestro
