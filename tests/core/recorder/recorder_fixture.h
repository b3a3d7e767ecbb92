#pragma once

// A recorder over a few channels of its own, without a device: a permanent one, two recorded
// ones with units, and a known candidate that is not recorded by default.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/model/variable.h"
#include "core/recorder/data_recorder.h"
#include "support/files.h"

namespace kestro::test {

class TTempDir {
public:
    TTempDir() {
        std::string T = (std::filesystem::temp_directory_path() / "kestro-rec-XXXXXX").string();
        if (!::mkdtemp(T.data())) throw std::runtime_error("mkdtemp failed");
        FPath = T;
    }
    ~TTempDir() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    std::string File(const std::string& Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};

struct TRecorderFixture {
    TVariableList Vars;
    TDoubleVariable* State = Make("State", "");
    TDoubleVariable* A = Make("A", "ms");
    TDoubleVariable* B = Make("B", "bar");
    TDoubleVariable* Extra = Make("Extra", "V");
    TDataRecorder Recorder;
    TRecTime Now = RecTimeFromParts({2024, 5, 17, 10, 20, 30, 0});

    TRecorderFixture() {
        TVariableRecList C;
        C.Add(State, 0, 5, 1, true, false, true);
        C.Add(A, 0, 30, 2, true, true, false);
        C.Add(B, -1.5, 3, 3, true, true, false);
        C.Add(Extra, 0, 20, 4, false, true, false);
        Recorder.PrepareSettings(C);
        Recorder.ClearBuffer(true);
        // Each sample 250 ms after the one before.
        Recorder.SetClock([this] { return Now += 250; });
    }

    TDoubleVariable* Make(const char* Name, const char* Unit) {
        auto* V = TDoubleVariable::CreateLocal(&Vars, Name, Unit, 4);
        V->SetOnValueToRaw([](TVariable&, std::span<std::uint8_t>) {});
        V->SetDisplayFormat("%.4f");
        return V;
    }
    void Set(double S, double AV, double BV) {
        TAtomicSectionGuard Guard;
        State->SetDoubleValue(S);
        A->SetDoubleValue(AV);
        B->SetDoubleValue(BV);
    }
    void Sample(double S, double AV, double BV) {
        Set(S, AV, BV);
        Recorder.AddSample();
    }
    // The value of the named channel of the set at Position; -999 when there is none.
    double ValueOf(int Position, const std::string& Name) const {
        const TVariableRecList L = Recorder.ChannelsAt(Position);
        for (int I = 0; I < L.Count(); ++I)
            if (L[I].Source && L[I].Source->Name() == Name) return ValueAt(Position, I);
        return -999;
    }
    double ValueAt(int Position, int Channel) const {
        double V = -999;
        if (!Recorder.Value(Position, Channel, V)) return -999;
        return V;
    }
};

}  // namespace kestro::test
