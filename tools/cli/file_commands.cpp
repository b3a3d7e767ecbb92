#include "file_commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "core/common/conversions.h"
#include "core/common/date_word.h"
#include "core/common/ini_file.h"
#include "core/common/product_info.h"
#include "core/devices/settings_file.h"
#include "device_session.h"

#ifndef KESTRO_VERSION
#define KESTRO_VERSION "0.0.0"
#endif

namespace kestro::cli {

namespace {

using namespace std::chrono_literals;

constexpr int ExitOk = 0, ExitFailed = 1, ExitUnreadable = 2;
constexpr auto ConnectLimit = 10s;
const char* const ProgramName = "Lumra";
constexpr std::size_t MaxBackups = 50;

int Fail(const std::string& Text, int Code) {
    std::cerr << "kestro-cli: " << Text << "\n";
    return Code;
}

// One line for stderr.
std::string OneLine(std::string Text) {
    std::string Out;
    for (char C : Text) {
        if (C == '\r') continue;
        if (C == '\n') {
            if (!Out.empty() && Out.back() != ' ') Out += ' ';
        } else {
            Out += C;
        }
    }
    return Out;
}

// The release words name the Gas ECU firmware this program serves (4.0, release I), not the
// program's own version, so that a file the program saved itself is never "newer".
TProgramIdentity Program() { return {ProgramName, "4.0", "I", KESTRO_VERSION, ProgramName}; }

// --yes answers every question; without it the first question refuses the file and is kept to
// be reported.
class TCliQuestions : public ISettingsFileQuestions {
public:
    explicit TCliQuestions(bool Yes) : FYes(Yes) {}
    bool UnknownProduct(const std::string& Text) override { return Answer(Text); }
    bool DifferentProduct(const std::string& Text) override { return Answer(Text); }
    bool NewerDevice(const std::string& Text) override { return Answer(Text); }
    bool NewerProgram(const std::string& Text) override { return Answer(Text); }
    bool UnknownKeys(const std::vector<std::string>&, const std::string& Text) override { return Answer(Text); }
    const std::string& Refused() const { return FRefused; }

private:
    bool Answer(const std::string& Text) {
        if (FYes) {
            std::cerr << "kestro-cli: " << OneLine(Text) << " yes\n";
            return true;
        }
        FRefused = Text;
        return false;
    }
    bool FYes;
    std::string FRefused;
};

bool ConnectOrReport(TDeviceSession& S) {
    if (S.Connect(ConnectLimit)) return true;
    std::cerr << "kestro-cli: no Gas ECU answered on " << S.PortText() << " within 10 s\n";
    return false;
}

// The values the file sets, as the file would hold them.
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

bool IsSettingsFile(const TIniFile& Ini) {
    return Ini.ValueExists("Info", "Device") || Ini.ValueExists("Info", "Product") ||
           Ini.ValueExists("Info", "SaveDate");
}

// Numbers compare as numbers, so "2.5" and "2.50" are the same setting.
bool SameValue(const std::string& A, const std::string& B) {
    if (A == B) return true;
    double X = 0, Y = 0;
    auto [PA, EA] = std::from_chars(A.data(), A.data() + A.size(), X);
    auto [PB, EB] = std::from_chars(B.data(), B.data() + B.size(), Y);
    return EA == std::errc() && EB == std::errc() && PA == A.data() + A.size() && PB == B.data() + B.size() &&
           !A.empty() && !B.empty() && X == Y;
}

}  // namespace

namespace {

// The Gas ECU's settings into FileName; runs with the work loop kept out.
void SaveSettings(TDeviceSession& S, const std::string& FileName) {
    TModuleKestro& M = *S.Module;
    TSettingsFileInfo Info;
    Info.SaveDate = FormatStandardDateTime(LocalDateTimeParts());
    Info.Device = std::string(ProgramName) + " " + M.GetAppFirmwareVersion(foFull);
    Info.Version = M.GetFullSN(true);
    Info.Product = DefaultProductName(false);
    Info.SoftVersion = std::string(KESTRO_VERSION) + " " + ProgramName;
    TSectionNames Sections;
    M.PrepareFileSections(Sections);
    SaveConfig(FileName, S.UI, Sections, {M.Release(), ""}, Info);
}

// Everything but the Info section, which changes with every save.
bool SameSettings(const TIniFile& A, const TIniFile& B) {
    auto Settings = [](const TIniFile& F) {
        std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> Out;
        for (const auto& S : F.Sections())
            if (UpperCase(S) != "INFO") Out.emplace_back(S, F.Entries(S));
        return Out;
    };
    return Settings(A) == Settings(B);
}

std::string SafeName(std::string Text) {
    for (char& C : Text)
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '-' && C != '_' && C != '.') C = '_';
    return Text;
}

}  // namespace

void BackupSettings(TDeviceSession& S) {
    namespace fs = std::filesystem;
    // Never in the way of the command: whatever goes wrong only costs the backup.
    try {
        const char* Data = std::getenv("XDG_DATA_HOME");
        const char* Home = std::getenv("HOME");
        fs::path Root;
        if (Data && *Data)
            Root = Data;
        else if (Home && *Home)
            Root = fs::path(Home) / ".local" / "share";
        else
            return;
        const std::string Serial = S.Exclusive([&] { return S.Module->GetFullSN(true); });
        if (Serial.empty()) return;
        const fs::path Dir = Root / ProgramName / "backups" / SafeName(Serial);
        fs::create_directories(Dir);
        const TDateTimeParts T = LocalDateTimeParts();
        char Stamp[40];
        std::snprintf(Stamp, sizeof Stamp, "%04d-%02d-%02d_%02d.%02d.%02d.ddf", T.Year, T.Month, T.Day, T.Hour,
                      T.Minute, T.Second);
        auto Backups = [&Dir] {
            std::vector<fs::path> Files;
            std::error_code Ec;
            for (const auto& E : fs::directory_iterator(Dir, Ec))
                if (E.path().extension() == ".ddf") Files.push_back(E.path());
            std::sort(Files.begin(), Files.end());  // the names sort by time
            return Files;
        };
        const auto Before = Backups();
        const fs::path New = Dir / Stamp;
        S.Exclusive([&] { SaveSettings(S, New.string()); });
        if (!Before.empty() && Before.back() != New &&
            SameSettings(TIniFile::Load(Before.back().string()), TIniFile::Load(New.string()))) {
            std::error_code Ec;
            fs::remove(New, Ec);
            return;
        }
        auto All = Backups();
        for (std::size_t I = 0; I + MaxBackups < All.size(); ++I) {
            std::error_code Ec;
            fs::remove(All[I], Ec);
        }
    } catch (const std::exception&) {}
}

int CmdSave(const std::string& Port, bool Debug, const std::vector<std::string>& Args) {
    if (Args.size() != 1 || Args[0].rfind("--", 0) == 0) return Fail("save needs one FILE.ddf", ExitUnreadable);
    TDeviceSession S(Port, Debug);
    if (!ConnectOrReport(S)) return ExitFailed;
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

    TDeviceSession S(Port, Debug);
    if (!ConnectOrReport(S)) return ExitFailed;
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
        P.SetStandardSettings = [&](const TSectionNames& Reset) { S.Module->SetStandardSettings(Reset); };
        R = LoadConfig(File, S.UI, P);
        if (!R.Accepted()) return;
        Wanted = FileValues(S.UI, P.Sections);
        S.UI.SetModified(false);
        S.Module->WriteAllParameters({dtoAllOptions});
        // The controller's own values, read back rather than trusted.
        S.Module->ReadInitParameters();
        ReadBack = S.Module->ModuleCompatible();
        // The gas maps are the controller's own learning: a whole load clears them on purpose.
        TSectionNames Compared = P.Sections;
        for (TSectionName N :
             {snAppMapGas, snAppMapGas2000, snAppMapGas3000, snAppMapGas4000, snAppMapGas5000, snAppMapGas6000})
            Compared.Exclude(N);
        Now = FileValues(S.UI, Compared);
    });
    switch (R.Status) {
        case TLoadStatus::Accepted: break;
        case TLoadStatus::Refused:
            return Fail(File + ": " + OneLine(Questions.Refused().empty() ? R.Message : Questions.Refused()) +
                            " (refused; --yes answers yes)",
                        ExitFailed);
        case TLoadStatus::Invalid:
        case TLoadStatus::BadValue: return Fail(File + ": " + OneLine(R.Message), ExitUnreadable);
    }
    if (!ReadBack) return Fail("the settings could not be read back from the Gas ECU", ExitFailed);
    int Code = ExitOk;
    for (const auto& [Key, Value] : Wanted) {
        auto It = Now.find(Key);
        if (It == Now.end() || It->second == Value) continue;
        std::cerr << "kestro-cli: " << Key << ": wrote " << Value << ", the Gas ECU holds " << It->second << "\n";
        Code = ExitFailed;
    }
    return Code;
}

int CmdDiff(const std::vector<std::string>& Args) {
    if (Args.size() != 2) return Fail("diff needs two files", ExitUnreadable);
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
            const std::string A = Files[0].ValueExists(Section, K) ? Files[0].ReadString(Section, K, "") : "(none)";
            const std::string B = Files[1].ValueExists(Section, K) ? Files[1].ReadString(Section, K, "") : "(none)";
            if (SameValue(A, B)) continue;
            std::cout << Section << "/" << K << ": " << A << " -> " << B << "\n";
            Code = ExitFailed;
        }
    }
    return Code;
}

}  // namespace kestro::cli
