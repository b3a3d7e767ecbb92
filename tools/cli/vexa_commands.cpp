/*
 * Runs the commands of the Gas ECU's Vexa function: info, get, set, save and load. CmdVexa checks
 * the command (and, for load, its arguments), builds a TDeviceSet and dispatches. Each command
 * connects through ConnectToVexa, which also refuses a Gas ECU without a compatible Vexa module.
 * Settings are read under the manager lock. Set and load write through TModuleVexa in a fixed
 * order: outputs stopped, the config block, then the rectangular tables where the release has
 * them. They then read everything back and compare it with what was wanted. Helpers returning
 * std::optional<int> give an exit code on failure and nullopt to go on.
 */
#include "vexa_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <thread>

#include "core/adapter/device_set.h"
#include "core/common/format.h"
#include "core/common/product_info.h"
#include "core/gasecu/kestro_settings_file.h"
#include "core/vexa/vexa_vars.h"
#include "device_session.h"
#include "file_commands.h"

namespace kestro::cli {

namespace {

using namespace std::chrono_literals;

constexpr int ExitOk = 0, ExitFailed = 1, ExitUsage = 2;

const TSectionNames& VexaSections() {
    // Built once; FindAll accepts a variable as the Vexa's only when it belongs to one of these
    // six sections.
    static const TSectionNames S{snVexaReadings,      snVexaSettings,    snVexaLam1Emulation,
                                 snVexaLam2Emulation, snVexaLam1EmuRect, snVexaLam2EmuRect};
    return S;
}

TSectionName SectionOf(const TVariable& V) { return SectionFromText(V.Section()); }

// The rectangular emulation tables, which Set refuses when RectTablesAvailable does not hold.
bool IsRect(const TVariable& V) { return SectionOf(V) == snVexaLam1EmuRect || SectionOf(V) == snVexaLam2EmuRect; }

// The Vexa's own variables by name; anything else (the Gas ECU's, the window's locals) is unknown.
std::optional<int> FindAll(TDeviceSet& S, const std::vector<std::string>& Names, std::vector<TVariable*>& Vars) {
    // Vars gets one pointer per name, in the order of Names; Get and Set index the two in
    // parallel.
    for (const auto& N : Names) {
        TVariable* V = S.Vexa->UIState().VariableByName(N);
        // A variable of the window (LocalVariable) or of a section outside the list is reported as
        // unknown, with the usage code.
        if (!V || V->LocalVariable() || !VexaSections().Has(SectionOf(*V)))
            return Fail("unknown Vexa variable " + N, ExitUsage);
        Vars.push_back(V);
    }
    return std::nullopt;
}

std::string Formatted(const TVariable& V) {
    TAtomicSectionGuard Guard;
    return V.Formatted();
}

// Connects and checks that the Gas ECU carries the function; the exit code when not.
std::optional<int> ConnectToVexa(TDeviceSet& S) {
    if (!S.Connect(ConnectLimit)) {
        if (const std::string Problem = S.PortProblem(); !Problem.empty()) return Fail(Problem, ExitPortProblem);
        // Nothing answering in time is reported with the usage code, 2.
        return Fail("no Gas ECU answered on " + S.Manager.ComPort().DevicePath() + " within 10 s", ExitUsage);
    }
    // A module's answer may reconfigure the others a moment later: let the connection settle.
    TManagerLockGuard Settled(S.Manager.ManagerLock());
    if (!S.Vexa->Enabled() || !S.Vexa->ModuleCompatible())
        return Fail("the Gas ECU carries no Vexa function", ExitUsage);
    return std::nullopt;
}

// The settings and, from release F, the tables as the device holds them now; with the work loop
// kept out.
bool ReadBack(TModuleVexa& V) {
    // Fails at the first read that fails; the second table is read only after the first succeeded.
    if (!V.ReadConfig(TModuleVexa::ConfigSections())) return false;
    return !V.RectTablesAvailable() || (V.ReadLam1EmuRect() && V.ReadLam2EmuRect());
}

bool ReadSettings(TDeviceSet& S) {
    TManagerLockGuard Lock(S.Manager.ManagerLock());
    return ReadBack(*S.Vexa);
}

// The neutral state the window puts the function in before settings are written.
bool StopOutputs(TModuleVexa& V) {
    // The pause follows the action whether or not it succeeded; the action's result is returned
    // after it.
    const bool Ok = V.DoAction(doACT_Vexa_STOP_XGATE_PWM_DUTY);
    std::this_thread::sleep_for(50ms);
    return Ok;
}

// Connected, the settings read, and one more readings poll; the exit code otherwise.
std::optional<int> ConnectAndRead(TDeviceSet& S) {
    if (auto Code = ConnectToVexa(S)) return Code;
    // The poll count is taken before the settings read, so any readings poll from here on counts.
    const std::uint64_t Seen = S.Vexa->ReadingsPollCount();
    if (!ReadSettings(S)) return Fail("the Vexa function gave no valid settings", ExitFailed);
    // WaitForReadingsPoll returns the count it reached; still equal to Seen after ConnectLimit
    // means no new poll arrived.
    if (S.Vexa->WaitForReadingsPoll(Seen, ConnectLimit) == Seen)
        return Fail("no readings came from the Vexa function", ExitFailed);
    return std::nullopt;
}

int Info(TDeviceSet& S) {
    if (auto Code = ConnectAndRead(S)) return *Code;
    TUIStateKestro& UI = S.Kestro->UIState();
    TAtomicSectionGuard Guard;
    // Prints every variable of the device info section, then five named values, as NAME=VALUE
    // lines.
    for (int I = 0; I < UI.VariableCount(); ++I) {
        const TVariable& V = *UI.Variables(I);
        if (V.Section() == SectionText(snDevInfo)) std::cout << V.Name() << "=" << V.Formatted() << "\n";
    }
    for (const char* Name : {"TestAppApplicationType", "TestAppSupportedModules", "TestAppVexaMainVersion",
                             "TestAppVexaReleaseVersion", "TestAppVexaRevisionVersion"})
        std::cout << Name << "=" << UI.VariableByName(Name)->Formatted() << "\n";
    return ExitOk;
}

int Get(TDeviceSet& S, const std::vector<std::string>& Names) {
    if (Names.empty()) return Fail("get needs variable names", ExitUsage);
    std::vector<TVariable*> Vars;
    // Names are checked before connecting, so a mistyped one costs no connection.
    if (auto Code = FindAll(S, Names, Vars)) return *Code;
    if (auto Code = ConnectAndRead(S)) return *Code;
    for (std::size_t I = 0; I < Vars.size(); ++I) std::cout << Names[I] << "=" << Formatted(*Vars[I]) << "\n";
    return ExitOk;
}

// The range a value may be given in, as the pages offer it.
struct TRange {
    double Min, Max;
};

TRange RangeOf(const TVariable& V) {
    // The name tests come first, so a MapRange or RpmRange variable gets its range whatever its
    // type; other doubles get 0..5 and everything else 0..255.
    if (V.Name().find("MapRange") != std::string::npos) return {0, 2.55};
    if (V.Name().find("RpmRange") != std::string::npos) return {0, 25500};
    if (dynamic_cast<const TDoubleVariable*>(&V)) return {0, 5};
    return {0, 255};
}

std::optional<double> ParseValue(const std::string& Text) {
    double Value = 0;
    const char* End = Text.data() + Text.size();
    // from_chars must consume the whole text and takes no leading '+' or spaces: "2.5" passes,
    // "2.5V" and " 2" do not. "inf" and "nan" parse but fail isfinite.
    auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Ec != std::errc() || Ptr != End || !std::isfinite(Value)) return std::nullopt;
    return Value;
}

// Whether the variables of the block of Fields differ between the two sides.
bool BlockChanged(TModuleVexa& M, std::span<const TDevStateVexa::TField> Fields) {
    TAtomicSectionGuard Guard;
    for (const TDevStateVexa::TField& F : Fields)
        if (M.UIState().Var(F.Variable->Name()).RawData() != F.Variable->RawData()) return true;
    return false;
}

int Set(TDeviceSet& S, const std::vector<std::string>& Args) {
    if (Args.empty()) return Fail("set needs NAME=VALUE", ExitUsage);
    std::vector<std::string> Names;
    std::vector<double> Values;
    for (const auto& A : Args) {
        const auto Eq = A.find('=');
        // Eq 0 means an empty name; an empty value after '=' fails ParseValue and is reported as
        // not a number.
        if (Eq == std::string::npos || Eq == 0) return Fail("expected NAME=VALUE, got " + A, ExitUsage);
        Names.push_back(A.substr(0, Eq));
        const auto Value = ParseValue(A.substr(Eq + 1));
        if (!Value) return Fail("not a number: " + A, ExitUsage);
        Values.push_back(*Value);
    }
    std::vector<TVariable*> Vars;
    if (auto Code = FindAll(S, Names, Vars)) return *Code;
    for (std::size_t I = 0; I < Vars.size(); ++I) {
        const TVariable& V = *Vars[I];
        // All of these checks run before any connection is made.
        if (V.ReadOnly() || SectionOf(V) == snVexaReadings) return Fail(Names[I] + " is a reading, not a setting", ExitUsage);
        const TRange R = RangeOf(V);
        const bool Whole = !dynamic_cast<const TDoubleVariable*>(&V);
        // For a whole variable with range 0..255, 3.5 is refused as not whole and 300 as outside
        // the range.
        if (Values[I] < R.Min || Values[I] > R.Max || (Whole && Values[I] != std::floor(Values[I])))
            return Fail(Args[I] + ": outside " + Format("%g", {R.Min}) + ".." + Format("%g", {R.Max}), ExitUsage);
    }
    if (auto Code = ConnectToVexa(S)) return *Code;
    // The device's settings are read before any edit, so the edits start from what it holds now.
    if (!ReadSettings(S)) return Fail("the Vexa function gave no valid settings", ExitFailed);
    TModuleVexa& M = *S.Vexa;
    // What the pages refuse, before anything is sent.
    const std::string Release = S.GasEcuRelease();
    for (std::size_t I = 0; I < Vars.size(); ++I) {
        if (IsRect(*Vars[I]) && !M.RectTablesAvailable())
            return Fail(Names[I] + ": the rectangular tables need a Gas ECU of release F or later", ExitFailed);
        // The 12 V rule is judged against the Gas ECU's release read after connecting.
        if (Names[I] == kv::Out12vType && !Vexa12vRuleAllowed(static_cast<int>(Values[I]), Release, false))
            return Fail(OneLine(Vexa12vRuleRefusal(static_cast<int>(Values[I]))), ExitFailed);
    }
    // Held to the end of Set, so the edits, the writes and the read back run without the work
    // loop.
    TManagerLockGuard Lock(S.Manager.ManagerLock());
    std::vector<std::string> Wanted;
    {
        TAtomicSectionGuard Guard;
        try {
            // In the order given, as the pages take them: each edit's reactions follow it, and
            // what the edits leave is what must reach the device.
            for (std::size_t I = 0; I < Vars.size(); ++I) Vars[I]->SetDoubleValue(Values[I]);
        } catch (const EVariableError& E) {
            return Fail(E.what(), ExitUsage);
        }
        // What each variable shows after all the edits; the read back must reproduce exactly this.
        for (TVariable* V : Vars) Wanted.push_back(V->Formatted());
    }
    const bool Config = BlockChanged(M, M.DevState().ConfigFields());
    // Without the tables both flags stay false, and only the config block can be written.
    const bool Rect1 = M.RectTablesAvailable() && BlockChanged(M, M.DevState().RectFields(1));
    const bool Rect2 = M.RectTablesAvailable() && BlockChanged(M, M.DevState().RectFields(2));
    // The neutral state, as before any settings write; then the blocks that changed.
    bool Ok = StopOutputs(M);
    // Each write is called before "&& Ok", so a failed step does not skip the next one, and Ok
    // ends false if any failed.
    if (Config) Ok = M.WriteConfig(TModuleVexa::ConfigSections()) && Ok;
    if (Rect1) Ok = M.WriteLam1EmuRect() && Ok;
    if (Rect2) Ok = M.WriteLam2EmuRect() && Ok;
    // What the device holds now, read back rather than trusted.
    if (!ReadBack(M)) return Fail("the settings could not be read back from the Vexa function", ExitFailed);
    // Code 1 if any write failed or any value reads back different from Wanted; the values are
    // printed either way.
    int Code = Ok ? ExitOk : ExitFailed;
    if (!Ok) std::cerr << "kestro-cli: the Vexa function did not take the settings\n";
    for (std::size_t I = 0; I < Vars.size(); ++I) {
        const std::string Now = Formatted(*Vars[I]);
        std::cout << Names[I] << "=" << Now << "\n";
        if (Now != Wanted[I]) Code = ExitFailed;
    }
    return Code;
}

int Save(TDeviceSet& S, const std::vector<std::string>& Args) {
    // Exactly one argument, and not an option.
    if (Args.size() != 1 || Args[0].rfind("--", 0) == 0) return Fail("save needs one FILE.ddf", ExitUsage);
    if (auto Code = ConnectToVexa(S)) return *Code;
    if (!ReadSettings(S)) return Fail("the Vexa function gave no valid settings", ExitFailed);
    try {
        TManagerLockGuard Lock(S.Manager.ManagerLock());
        TSectionNames Sections;
        // PrepareFileSections chooses the sections that go into the file; any std::exception from
        // saving ends with code 1.
        S.Vexa->PrepareFileSections(Sections);
        SaveConfig(Args[0], S.UI, Sections, {S.Kestro->Release(), ""},
                   KestroSettingsFileInfo(*S.Kestro, Program(), DefaultProductName(false)));
    } catch (const std::exception& E) {
        return Fail(OneLine(E.what()), ExitFailed);
    }
    return ExitOk;
}

int Load(TDeviceSet& S, const std::string& File, bool Yes) {
    if (auto Code = ConnectToVexa(S)) return *Code;
    TModuleVexa& M = *S.Vexa;
    // --yes is handed to the questions object given to LoadConfig.
    TCliQuestions Questions(Yes);
    TLoadConfigParams P;
    P.Program = Program();
    P.Questions = &Questions;
    P.LoadOptions = {dtoAllOptions};
    M.PrepareFileSections(P.Sections);
    // Lets LoadConfig reset the listed sections through the Vexa module.
    P.SetStandardSettings = [&](const TSectionNames& Reset) { M.SetStandardSettings(Reset); };
    TLoadResult R;
    std::map<std::string, std::string> Wanted, Now;
    bool Written = false, Read = false;
    {
        // One stretch without the work loop, so that no poll comes between the file and the write.
        TManagerLockGuard Lock(S.Manager.ManagerLock());
        R = LoadConfig(File, S.UI, P);
        if (R.Accepted()) {
            // Wanted is taken once the file is in the UI, Now after the read back, both over the
            // same sections.
            Wanted = FileValues(S.UI, P.Sections);
            Written = StopOutputs(M);
            Written = M.WriteConfig(TModuleVexa::ConfigSections()) && Written;
            // The second table is written only when the first write succeeded.
            if (M.RectTablesAvailable()) Written = M.WriteLam1EmuRect() && M.WriteLam2EmuRect() && Written;
            Read = ReadBack(M);
            Now = FileValues(S.UI, P.Sections);
        }
    }
    if (!R.Accepted()) return LoadResultCode(R, Questions, File);
    if (!Read) return Fail("the settings could not be read back from the Vexa function", ExitFailed);
    // The comparison's code is worked out even after a failed write, which then replaces it with
    // code 1.
    const int Code = CompareReadBack(Wanted, Now, "Vexa function");
    if (!Written) return Fail("the Vexa function did not take the settings", ExitFailed);
    return Code;
}

}  // namespace

int CmdVexa(const std::string& Port, bool Debug, const std::string& Command, const std::vector<std::string>& Args) {
    static const char* const Commands[] = {"info", "get", "set", "save", "load"};
    // An unknown command is refused before any device set is made.
    if (std::find(std::begin(Commands), std::end(Commands), Command) == std::end(Commands))
        return Fail(Command + " is not a command of --device vexa (info, get, set, save, load)", ExitUsage);
    if (Command == "info" && !Args.empty()) return Fail("info takes no arguments", ExitUsage);
    // A file that cannot be read costs no connection.
    std::string File;
    bool Yes = false;
    // For load, CheckLoadArguments fills File and Yes; a nonzero code ends the command here.
    if (Command == "load")
        if (const int Code = CheckLoadArguments(Args, File, Yes)) return Code;
    TDeviceSet S(Port, false);
    S.Manager.ComPort().SetDebug(Debug);
    if (Command == "info") return Info(S);
    if (Command == "get") return Get(S, Args);
    if (Command == "set") return Set(S, Args);
    if (Command == "save") return Save(S, Args);
    // The command list was checked above, so only load reaches this line.
    return Load(S, File, Yes);
}

}  // namespace kestro::cli
