/*
 * Runs the settings-file commands save, load and diff, and the backup that Connect makes. Save
 * writes the module's file sections through SaveConfig inside Exclusive. Load checks the file
 * before connecting. It then loads the file into the UI state through LoadConfig, with
 * TCliQuestions answering its questions, writes every parameter, reads them back, and compares
 * each key with a tolerance set by the decimals the file gave. Diff compares two settings files
 * key by key without a device.
 */
#include "file_commands.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <map>

#include "core/common/conversions.h"
#include "core/common/ini_file.h"
#include "core/common/product_info.h"
#include "core/devices/settings_backup.h"
#include "core/devices/settings_file.h"
#include "core/gasecu/kestro_settings_file.h"
#include "device_session.h"

#ifndef KESTRO_VERSION
// The version used when the build does not define KESTRO_VERSION.
#define KESTRO_VERSION "0.0.0"
#endif

namespace kestro::cli {

namespace {

using namespace std::chrono_literals;

constexpr int ExitOk = 0, ExitFailed = 1, ExitUnreadable = 2;
const char* const ProgramName = "Lumra";

// Numbers compare as numbers, so "2.5" and "2.50" are the same setting.
bool SameValue(const std::string& A, const std::string& B) {
    // Equal text is enough; otherwise both texts must parse whole as numbers of equal value, so
    // "2.5" and "2.50" match, and so do "1e3" and "1000", while "abc" and "abd" do not.
    if (A == B) return true;
    double X = 0, Y = 0;
    auto [PA, EA] = std::from_chars(A.data(), A.data() + A.size(), X);
    auto [PB, EB] = std::from_chars(B.data(), B.data() + B.size(), Y);
    return EA == std::errc() && EB == std::errc() && PA == A.data() + A.size() && PB == B.data() + B.size() &&
           !A.empty() && !B.empty() && X == Y;
}

}  // namespace

TProgramIdentity Program() { return KestroProgramIdentity(ProgramName, KESTRO_VERSION); }

TCliQuestions::TCliQuestions(bool Yes) : FYes(Yes) {}

// With --yes each question is echoed on stderr with "yes" and accepted. Without it, the answer is
// no and the refused question's text is kept for the error message.
bool TCliQuestions::Answer(const std::string& Text) {
    if (FYes) {
        std::cerr << "kestro-cli: " << OneLine(Text) << " yes\n";
        return true;
    }
    FRefused = Text;
    return false;
}

// Keys are "Section/Name", kept in the map's sorted order. Only persistable, non-local variables
// of the given sections are taken, each as its settings-file text.
std::map<std::string, std::string> FileValues(const TVariableList& UI, const TSectionNames& Sections) {
    std::map<std::string, std::string> Out;
    TAtomicSectionGuard Guard;
    for (int I = 0; I < UI.VariableCount(); ++I) {
        const TVariable& V = *UI.Variables(I);
        if (V.Persistable() && !V.LocalVariable() && Sections.Has(SectionFromText(V.Section())))
            Out[V.Section() + "/" + V.Name()] = SettingsValueText(V);
    }
    return Out;
}

// A file counts as a settings file when its Info section has any of Device, Product or SaveDate.
bool IsSettingsFile(const TIniFile& Ini) {
    return Ini.ValueExists("Info", "Device") || Ini.ValueExists("Info", "Product") ||
           Ini.ValueExists("Info", "SaveDate");
}


// Whether the controller's value is the written one: a number the file gave with N decimals is
// held as the nearest value the controller can store, which may print with more.
bool HoldsWhatWasWritten(const std::string& Written, const std::string& Held) {
    if (SameValue(Written, Held)) return true;
    double W = 0, H = 0;
    auto [PW, EW] = std::from_chars(Written.data(), Written.data() + Written.size(), W);
    auto [PH, EH] = std::from_chars(Held.data(), Held.data() + Held.size(), H);
    if (EW != std::errc() || EH != std::errc() || PW != Written.data() + Written.size() ||
        PH != Held.data() + Held.size())
        return false;
    const auto Dot = Written.find('.');
    // The tolerance is half a unit of the file's last decimal. Written "2.5" against held "2.4999"
    // allows 0.05 and passes; "3" against "3.4" allows 0.5 and passes, while "3.6" fails. The
    // factor 1 + 1e-9 lets a difference of exactly half a unit survive floating-point rounding.
    const int Decimals = Dot == std::string::npos ? 0 : static_cast<int>(Written.size() - Dot - 1);
    return std::fabs(W - H) <= 0.5 * std::pow(10.0, -Decimals) * (1 + 1e-9);
}


int CheckLoadArguments(const std::vector<std::string>& Args, std::string& File, bool& Yes) {
    // "--yes" may come anywhere. Any other option, or a second file name, is a usage error.
    for (const auto& A : Args) {
        if (A == "--yes")
            Yes = true;
        else if (A.rfind("--", 0) == 0 || !File.empty())
            return Fail("load takes FILE.ddf [--yes], not " + A, ExitUnreadable);
        else
            File = A;
    }
    if (File.empty()) return Fail("load needs FILE.ddf", ExitUnreadable);
    // A file that cannot be read costs no connection.
    try {
        if (!TIniFile::Exists(File)) return Fail(File + ": no such file", ExitUnreadable);
        if (!IsSettingsFile(TIniFile::Load(File))) return Fail(File + ": not a settings file", ExitUnreadable);
    } catch (const EIniFileError& E) {
        return Fail(OneLine(E.what()), ExitUnreadable);
    }
    return ExitOk;
}

int LoadResultCode(const TLoadResult& R, const TCliQuestions& Questions, const std::string& File) {
    // Refused gives ExitFailed with the refused question if there was one, otherwise the result's
    // message. Invalid, BadValue and any status the switch does not name end with ExitUnreadable.
    switch (R.Status) {
        case TLoadStatus::Accepted: return ExitOk;
        case TLoadStatus::Refused:
            return Fail(File + ": " + OneLine(Questions.Refused().empty() ? R.Message : Questions.Refused()) +
                            " (refused; --yes answers yes)",
                        ExitFailed);
        case TLoadStatus::Invalid:
        case TLoadStatus::BadValue: break;
    }
    return Fail(File + ": " + OneLine(R.Message), ExitUnreadable);
}

int CompareReadBack(const std::map<std::string, std::string>& Wanted, const std::map<std::string, std::string>& Now,
                    const std::string& Device) {
    int Code = ExitOk;
    for (const auto& [Key, Value] : Wanted) {
        auto It = Now.find(Key);
        // A key missing from Now is skipped rather than failed. Every mismatch is reported, not
        // only the first.
        if (It == Now.end() || HoldsWhatWasWritten(Value, It->second)) continue;
        std::cerr << "kestro-cli: " << Key << ": wrote " << Value << ", the " << Device << " holds " << It->second << "\n";
        Code = ExitFailed;
    }
    return Code;
}

namespace {

// The Gas ECU's settings into FileName; runs with the work loop kept out.
void SaveSettings(TDeviceSession& S, const std::string& FileName) {
    TModuleKestro& M = *S.Module;
    TSectionNames Sections;
    M.PrepareFileSections(Sections);
    SaveConfig(FileName, S.UI, Sections, {M.Release(), ""},
               KestroSettingsFileInfo(M, Program(), DefaultProductName(false)));
}

}  // namespace

TBackupResult BackupSettings(TDeviceSession& S) {
    // Never in the way of the command: whatever goes wrong only costs the backup.
    try {
        // The serial is read under Exclusive, and the save callback takes the lock for itself,
        // only when it is called.
        const std::string Serial = S.Exclusive([&] { return S.Module->GetFullSN(true); });
        return kestro::BackupSettings(
            Serial, [&](const std::string& FileName) { S.Exclusive([&] { SaveSettings(S, FileName); }); });
    } catch (const std::exception& E) {
        return {TBackupStatus::Failed, {}, E.what()};
    }
}

int CmdSave(const std::string& Port, bool Debug, const std::vector<std::string>& Args) {
    // Exactly one argument, and it must not look like an option.
    if (Args.size() != 1 || Args[0].rfind("--", 0) == 0) return Fail("save needs one FILE.ddf", ExitUnreadable);
    TDeviceSession S(Port, Debug);
    if (auto Code = ConnectOrReport(S, ExitFailed)) return *Code;
    try {
        S.Exclusive([&] { SaveSettings(S, Args[0]); });
    } catch (const std::exception& E) {
        return Fail(OneLine(E.what()), ExitFailed);
    }
    return ExitOk;
}

int CmdLoad(const std::string& Port, bool Debug, const std::vector<std::string>& Args) {
    std::string File;
    bool Yes = false;
    // A non-zero code ends the command before any session is built.
    if (const int Code = CheckLoadArguments(Args, File, Yes)) return Code;

    TDeviceSession S(Port, Debug);
    if (auto Code = ConnectOrReport(S, ExitFailed)) return *Code;
    return LoadSettings(S, File, Yes);
}

int LoadSettings(TDeviceSession& S, const std::string& File, bool Yes) {
    TCliQuestions Questions(Yes);
    TLoadConfigParams P;
    P.Program = Program();
    P.Questions = &Questions;
    P.LoadOptions = {dtoAllOptions};
    TLoadResult R;
    std::map<std::string, std::string> Wanted, Now;
    bool ReadBack = false;
    // One stretch without the work loop, so that no poll comes between the file and the write.
    S.Exclusive([&] {
        S.Module->PrepareFileSections(P.Sections);
        // LoadConfig calls this to reset the named sections to the module's standard values.
        P.SetStandardSettings = [&](const TSectionNames& Reset) { S.Module->SetStandardSettings(Reset); };
        R = LoadConfig(File, S.UI, P);
        if (!R.Accepted()) return;
        Wanted = FileValues(S.UI, P.Sections);
        S.UI.SetModified(false);
        S.Module->WriteAllParameters({dtoAllOptions});
        // The controller's own values, read back rather than trusted.
        S.Module->ReadInitParameters();
        // The module still being compatible after the read is taken as the sign that the read-back
        // worked.
        ReadBack = S.Module->ModuleCompatible();
        // The gas maps are the controller's own learning: a whole load clears them on purpose.
        TSectionNames Compared = P.Sections;
        // Wanted keeps the gas maps but Now leaves them out, so CompareReadBack skips them as
        // missing keys.
        for (TSectionName N :
             {snAppMapGas, snAppMapGas2000, snAppMapGas3000, snAppMapGas4000, snAppMapGas5000, snAppMapGas6000})
            Compared.Exclude(N);
        Now = FileValues(S.UI, Compared);
    });
    if (!R.Accepted()) return LoadResultCode(R, Questions, File);
    if (!ReadBack) return Fail("the settings could not be read back from the Gas ECU", ExitFailed);
    return CompareReadBack(Wanted, Now, "Gas ECU");
}

int CmdDiff(const std::vector<std::string>& Args) {
    if (Args.size() != 2) return Fail("diff needs two files", ExitUnreadable);
    // Both files are loaded and checked before anything is compared, and the first one that fails
    // ends the command.
    TIniFile Files[2];
    for (int I = 0; I < 2; ++I) {
        try {
            if (!TIniFile::Exists(Args[I])) return Fail(Args[I] + ": no such file", ExitUnreadable);
            Files[I] = TIniFile::Load(Args[I]);
        } catch (const EIniFileError& E) {
            return Fail(OneLine(E.what()), ExitUnreadable);
        }
        if (!IsSettingsFile(Files[I])) return Fail(Args[I] + ": not a settings file", ExitUnreadable);
    }
    // Sections and keys in the order of the first file, then what only the second has.
    std::vector<std::string> Sections;
    // INFO is skipped; names are compared without case, and the first spelling seen is kept.
    auto AddSection = [&](const std::string& Name) {
        if (UpperCase(Name) == "INFO") return;
        for (const auto& S : Sections)
            if (UpperCase(S) == UpperCase(Name)) return;
        Sections.push_back(Name);
    };
    for (const auto& F : Files)
        for (const auto& S : F.Sections()) AddSection(S);
    int Code = ExitOk;
    for (const auto& Section : Sections) {
        std::vector<std::string> Keys = Files[0].Keys(Section);
        for (const auto& K : Files[1].Keys(Section))
            if (!Files[0].ValueExists(Section, K)) Keys.push_back(K);
        for (const auto& K : Keys) {
            // A key that only one file has shows as "(none)" on the other side, for example
            // "Section/Key: 5 -> (none)".
            const std::string A = Files[0].ValueExists(Section, K) ? Files[0].ReadString(Section, K, "") : "(none)";
            const std::string B = Files[1].ValueExists(Section, K) ? Files[1].ReadString(Section, K, "") : "(none)";
            // SameValue keeps "2.5" against "2.50" from being printed; every difference is
            // printed, and any one of them gives ExitFailed.
            if (SameValue(A, B)) continue;
            std::cout << Section << "/" << K << ": " << A << " -> " << B << "\n";
            Code = ExitFailed;
        }
    }
    return Code;
}

}  // namespace kestro::cli
