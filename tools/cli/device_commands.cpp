/*
 * Runs the info, get, watch and set commands over a TDeviceSession. Each command checks its
 * arguments and looks up its variable names before it connects, so a usage error costs no
 * connection. Values are read inside a TAtomicSectionGuard. Set takes all of its values or none:
 * it parses them into the variables, restores the old raw data if any value is refused, queues a
 * settings write for the variables' sections, waits for SettingsWritten, reads those sections back
 * and compares the formatted text with what was asked for.
 */
#include "device_commands.h"

#include <atomic>
#include <charconv>
#include <iostream>
#include <map>

#include "core/common/date_word.h"
#include "core/model/section_names.h"
#include <thread>

#include "device_session.h"

namespace kestro::cli {

namespace {

using namespace std::chrono_literals;

// ExitDiffers also covers timeouts and read-backs that fail; ExitUsage has the same value, 2, as
// ExitPortProblem.
constexpr int ExitOk = 0, ExitDiffers = 1, ExitUsage = 2;

std::string FormattedOf(const TVariable& V) {
    TAtomicSectionGuard Guard;
    return V.Formatted();
}

// Looks up every name first, so that a typing error costs no connection.
bool FindAll(TDeviceSession& S, const std::vector<std::string>& Names, std::vector<TVariable*>& Vars) {
    // Stops at the first unknown name; the entries Vars already got are left for the caller, which
    // returns at once.
    for (const auto& N : Names) {
        TVariable* V = S.UIVariable(N);
        if (!V) {
            std::cerr << "kestro-cli: unknown variable " << N << "\n";
            return false;
        }
        Vars.push_back(V);
    }
    return true;
}

// Sets a variable from text as the user typed it; raises EVariableError for a bad value.
void SetFromText(TVariable& V, const std::string& Text) {
    // A string variable takes the text as it is, even when it is empty; every other kind must
    // parse as a double over the whole text.
    if (auto* S = dynamic_cast<TStringVariable*>(&V)) {
        S->SetStringValue(Text);
        return;
    }
    double Value = 0;
    const char* End = Text.data() + Text.size();
    // from_chars skips no blanks and takes no leading '+', so "1.5" passes, while "1.5x" leaves
    // Ptr short of End and "+1" fails with an error.
    auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Ec != std::errc() || Ptr != End)
        throw EVariableError("Not a number: \"" + Text + "\" for " + V.Name());
    V.SetDoubleValue(Value);
}

bool Writable(const TVariable& V) {
    // Built once, on the first call. A variable is writable only when it is not read-only, not
    // local, and its section is among the configuration, calibration or diagnostic sections or
    // snAppModel.
    static const TSectionNames Blocks = KestroConfigSections() | KestroCalibrationSections() |
                                        KestroDiagnosticSections() | TSectionNames{snAppModel};
    return !V.ReadOnly() && !V.LocalVariable() && Blocks.Has(SectionFromText(V.Section()));
}

}  // namespace

int CmdInfo(const std::string& Port, bool Debug, const std::vector<std::string>& Args) {
    // Prints NAME=value for each variable of the device-info section, reading all of them under
    // one guard.
    if (!Args.empty()) return Fail("info takes no arguments", ExitUsage);
    TDeviceSession S(Port, Debug);
    if (auto Code = ConnectOrReport(S, ExitUsage)) return *Code;
    TUIStateKestro& UI = S.Module->UIState();
    TAtomicSectionGuard Guard;
    for (int I = 0; I < UI.VariableCount(); ++I) {
        const TVariable& V = *UI.Variables(I);
        if (V.Section() == SectionText(snDevInfo)) std::cout << V.Name() << "=" << V.Formatted() << "\n";
    }
    return ExitOk;
}

int CmdGet(const std::string& Port, bool Debug, const std::vector<std::string>& Args) {
    if (Args.empty()) return Fail("get needs variable names", ExitUsage);
    TDeviceSession S(Port, Debug);
    std::vector<TVariable*> Vars;
    if (!FindAll(S, Args, Vars)) return ExitUsage;
    if (auto Code = ConnectOrReport(S, ExitUsage)) return *Code;
    // Connect records the poll count, so this waits for a poll that completes after the connection
    // and never prints values from before it.
    if (!S.WaitForPoll(ConnectLimit)) return Fail("no readings came from the Gas ECU", ExitDiffers);
    // Args and Vars match by index because FindAll pushed the variables in the order of the names.
    for (std::size_t I = 0; I < Vars.size(); ++I) std::cout << Args[I] << "=" << FormattedOf(*Vars[I]) << "\n";
    return ExitOk;
}

int CmdWatch(const std::string& Port, bool Debug, const std::vector<std::string>& Args, const volatile std::sig_atomic_t& Stop) {
    std::vector<std::string> Names;
    long long Count = 0;
    if (auto Code = ParseWatchArguments(Args, "watch", Names, Count)) return *Code;
    TDeviceSession S(Port, Debug);
    std::vector<TVariable*> Vars;
    if (!FindAll(S, Names, Vars)) return ExitUsage;
    if (auto Code = ConnectOrReport(S, ExitUsage)) return *Code;
    // A 200 ms wait that ends without a new poll just loops, so Stop is looked at again at least
    // that often.
    PrintWatchRows(Names, Vars, Count, Stop, [&S] { return S.WaitForPoll(200ms); });
    return ExitOk;
}

int CmdSet(const std::string& Port, bool Debug, const std::vector<std::string>& Args) {
    if (Args.empty()) return Fail("set needs NAME=VALUE", ExitUsage);
    std::vector<std::pair<std::string, std::string>> Assignments;
    for (const auto& A : Args) {
        // The split is at the first '=', so a value may itself hold '='. "=5" and "NAME" are
        // refused, and "NAME=" passes with an empty value, which only a string variable accepts.
        auto Eq = A.find('=');
        if (Eq == std::string::npos || Eq == 0) return Fail("expected NAME=VALUE, got " + A, ExitUsage);
        Assignments.emplace_back(A.substr(0, Eq), A.substr(Eq + 1));
    }
    TDeviceSession S(Port, Debug);
    std::vector<std::string> Names;
    for (auto& [N, _] : Assignments) Names.push_back(N);
    std::vector<TVariable*> Vars;
    if (!FindAll(S, Names, Vars)) return ExitUsage;
    // Writability is checked before connecting, so a read-only name costs no connection.
    for (TVariable* V : Vars)
        if (!Writable(*V)) return Fail(V->Name() + " is not a setting that can be written", ExitUsage);
    if (auto Code = ConnectOrReport(S, ExitUsage)) return *Code;

    // All values are taken or none: a refused one puts the others back and nothing is sent.
    std::vector<std::string> Wanted;
    TSectionNames Sections;
    {
        TAtomicSectionGuard Guard;
        // The raw bytes of every variable are kept, so a refusal at the third value also restores
        // the first two.
        std::vector<TBytes> Before;
        for (TVariable* V : Vars) Before.push_back(V->RawData());
        try {
            for (std::size_t I = 0; I < Vars.size(); ++I) {
                SetFromText(*Vars[I], Assignments[I].second);
                // Wanted keeps the text as the variable formats it after the set, not as it was
                // typed, so the read-back compares the same form.
                Wanted.push_back(Vars[I]->Formatted());
            }
        } catch (const EVariableError& E) {
            for (std::size_t I = 0; I < Vars.size(); ++I) Vars[I]->SetRawData(Before[I], true);
            return Fail(E.what(), ExitUsage);
        }
        // Each variable is marked dirty and its section collected; the pending write is queued for
        // only those sections.
        for (TVariable* V : Vars) {
            V->SetDirty(true);
            Sections.Include(SectionFromText(V->Section()));
        }
    }
    // Through the queue of the settings pages' edits.
    S.Manager.AddPendingSettingsWrite(*S.Module, Sections);
    // Waits up to ConnectLimit, looking for the SettingsWritten event every 5 ms.
    const auto End = std::chrono::steady_clock::now() + ConnectLimit;
    while (!S.Manager.TakeEvent(TDeviceEvent::SettingsWritten)) {
        if (std::chrono::steady_clock::now() > End) return Fail("the settings were not written in time", ExitDiffers);
        std::this_thread::sleep_for(5ms);
    }
    // What the controller holds now, read back rather than trusted: a read-back that decoded
    // nothing would show the values asked for, not the controller's.
    if (!S.Exclusive([&] { return S.Module->ReadSections(Sections); }))
        return Fail("the settings could not be read back from the Gas ECU", ExitDiffers);
    // The code starts from whether the write succeeded, and any value whose read-back differs from
    // Wanted turns it to ExitDiffers; every value is printed even then.
    int Code = S.Manager.LastSettingsWriteOk() ? ExitOk : ExitDiffers;
    for (std::size_t I = 0; I < Vars.size(); ++I) {
        const std::string Now = FormattedOf(*Vars[I]);
        std::cout << Names[I] << "=" << Now << "\n";
        if (Now != Wanted[I]) Code = ExitDiffers;
    }
    return Code;
}

}  // namespace kestro::cli
