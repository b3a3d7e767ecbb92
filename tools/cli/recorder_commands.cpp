/*
 * Records the Gas ECU's live channels into a recorder file, and converts such a file to CSV
 * without a device. CmdRecord parses its arguments and opens a TDeviceSession. It builds a
 * TDataRecorder on the session's manager and, when names are given, narrows the channel list. It
 * then connects, records until the time limit or Stop, fills the display order and saves the
 * buffer. CmdConvert builds its manager from TOfflineCandidates instead, so the recorder knows the
 * Gas ECU's channels with nothing connected, then reads the file and exports it.
 */
#include "recorder_commands.h"

#include <charconv>
#include <iostream>

#include "core/recorder/data_recorder.h"
#include "device_session.h"

namespace kestro::cli {

namespace {

using namespace std::chrono_literals;

constexpr int ExitOk = 0, ExitFailed = 1, ExitUsage = 2;

// A record without a source gets an empty name.
std::string NameOf(const TVariableRec& R) { return R.Source ? R.Source->Name() : std::string(); }

// The channels offered by the Gas ECU, without a device.
struct TOfflineCandidates {
    TManager Manager;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol;
    // Declared after Protocol, so the language destroys it first, while the protocol it was given
    // still exists.
    std::unique_ptr<TModuleKestro> Module;
    // The UI state is attached before the protocol and the module are made from the manager, and
    // the variables are merged last, once the module exists.
    TOfflineCandidates() {
        Manager.SetUIState(&UI);
        Protocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
        Module = std::make_unique<TModuleKestro>(Manager, UI, Protocol.get());
        Manager.MergeVariables();
    }
};

}  // namespace

int CmdRecord(const std::string& Port, bool Debug, const std::vector<std::string>& Args,
              const volatile std::sig_atomic_t& Stop) {
    std::string File;
    std::vector<std::string> Names;
    long long Seconds = 0;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        // A --seconds with no value after it falls through to the unknown-option branch below.
        if (Args[I] == "--seconds" && I + 1 < Args.size()) {
            const std::string& T = Args[++I];
            auto [Ptr, Ec] = std::from_chars(T.data(), T.data() + T.size(), Seconds);
            // The whole text must be a number from 1 to 604800 (seven days): "10s", "0" and "-5"
            // are usage errors.
            if (Ec != std::errc() || Ptr != T.data() + T.size() || Seconds < 1 || Seconds > 7 * 86400)
                return Fail("bad seconds " + T, ExitUsage);
        } else if (Args[I].rfind("--", 0) == 0) {
            return Fail("unknown option " + Args[I], ExitUsage);
        } else if (File.empty()) {
            // The first plain argument is the file; every later one names a channel.
            File = Args[I];
        } else {
            Names.push_back(Args[I]);
        }
    }
    if (File.empty()) return Fail("record needs a file name", ExitUsage);

    TDeviceSession S(Port, Debug);
    // Made before the work loop starts, and destroyed before the session.
    TDataRecorder Recorder(&S.Manager);
    Recorder.PrepareSettings();
    if (!Names.empty()) {
        // The permanent channels always, then the ones asked for, in the order given.
        TVariableRecList Chosen;
        const TVariableRecList& All = Recorder.AllVariables();
        for (int I = 0; I < All.Count(); ++I)
            if (All[I].Permanent) Chosen.Add(All[I]);
        for (const auto& N : Names) {
            int Found = -1;
            // If several records carry the same name, the last one is taken.
            for (int I = 0; I < All.Count(); ++I)
                if (NameOf(All[I]) == N) Found = I;
            if (Found < 0) return Fail("not a recorder channel: " + N, ExitUsage);
            // A name given twice, or naming a channel already chosen as permanent, is added only
            // once.
            if (!Chosen.Contains(N)) Chosen.Add(All[Found]);
        }
        Recorder.SetCurrentVariables(Chosen);
    }
    if (auto Code = ConnectOrReport(S, ExitFailed)) return *Code;
    Recorder.ClearBuffer(true);
    Recorder.StartRecording();
    std::cout << "Recording to " << File << (Seconds ? "" : ", Ctrl+C stops") << "." << std::endl;
    // With Seconds 0 the deadline is already past, but the loop then ignores it and waits only for
    // Stop.
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Stop && (Seconds == 0 || std::chrono::steady_clock::now() < End)) S.WaitForPoll(100ms);
    Recorder.StopRecording();
    // The first eight visible channels take the display slots, as the recorder page shows them.
    TOrderArray Order;
    const TVariableRecList L = Recorder.CurrentVariables();
    // Without names only visible channels count; with names every chosen one does. Permanent
    // channels never take a slot, and filling stops once all slots are taken.
    for (int I = 0, Slot = 0; I < L.Count() && Slot < RecorderViewPanels; ++I)
        if (L[I].Visible || !Names.empty())
            if (!L[I].Permanent) Order[static_cast<std::size_t>(Slot++)] = NameOf(L[I]);
    try {
        Recorder.SaveBuffer(File, Order, '.');
    } catch (const ERecorderFileError& E) {
        return Fail(OneLine(E.what()), ExitFailed);
    }
    const int Count = Recorder.DataCount();
    std::cout << Count << " samples of " << L.Count() << " channels written to " << File << std::endl;
    // Even after a successful save, a file with no samples gives the failed code.
    return Count > 0 ? ExitOk : Fail("no sample was recorded", ExitFailed);
}

int CmdConvert(const std::vector<std::string>& Args) {
    if (Args.size() != 2) return Fail("convert needs FILE.rec FILE.csv", ExitUsage);
    // No session is opened: the offline manager supplies the Gas ECU's channels to the recorder.
    TOfflineCandidates Offline;
    TDataRecorder Recorder(&Offline.Manager);
    Recorder.PrepareSettings();
    TOrderArray Order;
    try {
        Recorder.ReadBuffer(Args[0], Order);
        Recorder.ExportCsv(Args[1]);
    } catch (const ERecorderFileError& E) {
        return Fail(OneLine(E.what()), ExitFailed);
    }
    std::cout << Recorder.DataCount() << " samples written to " << Args[1] << std::endl;
    return ExitOk;
}

}  // namespace kestro::cli
