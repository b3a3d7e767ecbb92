// A whole settings-file load into the Gas ECU's user-interface state, as the programs load one:
// the Info checks, every question answered yes (so the value checks behind them run), the
// module's standard settings first. The input is the file.
//
// Whatever the file holds, the load may not fault or raise, and it is taken whole or not at all:
// a file it does not accept leaves the state as it was. What it accepts saves and loads back into
// the same values, and that file saves again to the same bytes.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/conversions.h"
#include "core/common/ini_file.h"
#include "core/devices/manager.h"
#include "core/devices/settings_file.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_settings_file.h"
#include "fuzz_state.h"
#include "fuzz_support.h"

#ifndef KESTRO_VERSION
#define KESTRO_VERSION "0.0.0"
#endif

namespace {

using namespace kestro;

class TYesToAll : public ISettingsFileQuestions {
public:
    bool UnknownProduct(const std::string&) override { return true; }
    bool DifferentProduct(const std::string&) override { return true; }
    bool NewerDevice(const std::string&) override { return true; }
    bool NewerProgram(const std::string&) override { return true; }
    bool UnknownKeys(const std::vector<std::string>&, const std::string&) override { return true; }
};

// The manager, the user-interface state and the module, built once; no device is ever there.
struct TSession {
    TManager Manager;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
    std::unique_ptr<TModuleKestro> Module;
    std::unique_ptr<fuzz::TListSnapshot> AsBuilt;
    TSectionNames Sections;
    TYesToAll Questions;
    TLoadConfigParams Params;
    std::unordered_map<std::string, TSectionName> SectionOf;  // by upper-case variable name
    fuzz::TScratchFolder Scratch;

    TSession() {
        Manager.SetUIState(&UI);
        Module = std::make_unique<TModuleKestro>(Manager, UI, Protocol.get());
        Manager.MergeVariables();
        AsBuilt = std::make_unique<fuzz::TListSnapshot>(UI);
        Module->PrepareFileSections(Sections);
        Params.Sections = Sections;
        Params.Program = KestroProgramIdentity("Lumra", KESTRO_VERSION);
        Params.Questions = &Questions;
        Params.SetStandardSettings = [this](const TSectionNames& Reset) { Module->SetStandardSettings(Reset); };
        // The last variable of a name is the one a file sets.
        for (int I = UI.VariableCount() - 1; I >= 0; --I)
            SectionOf.try_emplace(UpperCase(UI.Variables(I)->Name()), SectionFromText(UI.Variables(I)->Section()));
    }
    ~TSession() { Module.reset(); }

    bool InFile(const TVariable& V) const {
        return V.Persistable() && !V.LocalVariable() && V.Section() != SectionText(snLocal) &&
               Sections.Has(SectionFromText(V.Section()));
    }
    std::vector<TBytes> Raw() const {
        TAtomicSectionGuard Guard;
        std::vector<TBytes> Out;
        for (int I = 0; I < UI.VariableCount(); ++I) Out.push_back(UI.Variables(I)->RawData());
        return Out;
    }
    // The first variable whose bytes differ, for the report.
    std::string FirstDifference(const std::vector<TBytes>& A, const std::vector<TBytes>& B, bool FileOnly) const {
        for (int I = 0; I < UI.VariableCount(); ++I) {
            const TVariable& V = *UI.Variables(I);
            if ((!FileOnly || InFile(V)) && A[I] != B[I])
                return V.Section() + "/" + V.Name() + ": " + fuzz::Hex(A[I]) + " -> " + fuzz::Hex(B[I]);
        }
        return "none";
    }
    bool SameInFile(const std::vector<TBytes>& A, const std::vector<TBytes>& B) const {
        for (int I = 0; I < UI.VariableCount(); ++I)
            if (InFile(*UI.Variables(I)) && A[I] != B[I]) return false;
        return true;
    }
    void Save(const std::string& File, const TSectionNames& Which) {
        // Fixed texts, so that two saves of the same state give the same bytes.
        const TSettingsFileInfo Info{.SaveDate = "2024-05-17 10:20:30",
                                     .Device = "Lumra 4.0I r5",
                                     .Version = "123456",
                                     .Product = "Lumra",
                                     .SoftVersion = std::string(KESTRO_VERSION) + " Lumra"};
        try {
            SaveConfig(File, UI, Which, {"", ""}, Info);
        } catch (const std::exception& E) {
            FUZZ_CHECK(false, std::string("saving what was loaded raised: ") + E.what());
        }
    }
};

const char* StatusName(TLoadStatus S) {
    switch (S) {
        case TLoadStatus::Accepted: return "accepted";
        case TLoadStatus::Refused: return "refused";
        case TLoadStatus::Invalid: return "invalid";
        case TLoadStatus::BadValue: return "bad value";
    }
    return "?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TSession S;
    S.AsBuilt->Restore();
    const std::vector<TBytes> Before = S.Raw();
    const std::string Input = S.Scratch.File("input.ddf"), Saved = S.Scratch.File("saved.ddf"),
                      Again = S.Scratch.File("again.ddf");
    fuzz::WriteFile(Input, Data, Size);

    TLoadResult R;
    try {
        R = LoadConfig(Input, S.UI, S.Params);
    } catch (const std::exception& E) {
        FUZZ_CHECK(false, std::string("the load raised: ") + E.what());
    }
    FUZZ_CHECK(R.Status != TLoadStatus::Refused, "refused although every question was answered yes: " + R.Message);
    FUZZ_CHECK(R.Accepted() || !R.Message.empty(), std::string(StatusName(R.Status)) + " without a message");
    FUZZ_CHECK(R.Status == TLoadStatus::BadValue || (R.Section.empty() && R.Key.empty()),
               std::string(StatusName(R.Status)) + " names a value: " + R.Section + "/" + R.Key);
    if (!R.Accepted()) {
        const std::vector<TBytes> After = S.Raw();
        FUZZ_CHECK(After == Before, std::string("a file not taken (") + StatusName(R.Status) + ": " + R.Message +
                                        ") changed the state: " + S.FirstDifference(Before, After, false));
        return 0;
    }

    // Only the sections the input reached: a whole file each time would cost most of the time,
    // and what the input lacks is at its standard value in both loads anyway. A key is found by
    // its name whatever section it stands in, so its variable's own section counts too.
    const TIniFile Ini = TIniFile::Parse(std::string_view(reinterpret_cast<const char*>(Data), Size));
    TSectionNames Present;
    for (int N = 0; N < snCount; ++N) {
        const auto Name = static_cast<TSectionName>(N);
        if (!S.Sections.Has(Name) || !Ini.SectionExists(SectionText(Name))) continue;
        Present.Include(Name);
        for (const std::string& Key : Ini.Keys(SectionText(Name)))
            if (const auto Found = S.SectionOf.find(UpperCase(Key));
                Found != S.SectionOf.end() && S.Sections.Has(Found->second))
                Present.Include(Found->second);
    }
    const std::vector<TBytes> Loaded = S.Raw();
    S.Save(Saved, Present);
    S.AsBuilt->Restore();
    const TLoadResult Back = LoadConfig(Saved, S.UI, S.Params);
    FUZZ_CHECK(Back.Accepted(),
               std::string("the saved file was not taken back (") + StatusName(Back.Status) + "): " + Back.Message);
    const std::vector<TBytes> Reloaded = S.Raw();
    FUZZ_CHECK(S.SameInFile(Loaded, Reloaded),
               "save and load changed a value: " + S.FirstDifference(Loaded, Reloaded, true));
    S.Save(Again, Present);
    FUZZ_CHECK(fuzz::ReadFile(Again) == fuzz::ReadFile(Saved),
               "the file saved after a load differs from the one loaded");
    return 0;
}
