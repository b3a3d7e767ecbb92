// Recorder files, read with the Gas ECU's recorder channels as the programs read them. The input
// is the file.
//
// Whatever the file holds, reading it may not fault and raises nothing but ERecorderFileError. A
// file that reads is saved and exported as CSV; what was saved reads back and saves again to the
// same bytes.

#include <memory>
#include <string>

#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/recorder/data_recorder.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;

// The recorder and the channels it knows, built once; no device is ever there.
struct TSession {
    TManager Manager;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piGasEcu, &Manager.ComPort(), &Manager);
    std::unique_ptr<TModuleKestro> Module;
    std::unique_ptr<TDataRecorder> Recorder;
    fuzz::TScratchFolder Scratch;

    TSession() {
        Manager.SetUIState(&UI);
        Module = std::make_unique<TModuleKestro>(Manager, UI, Protocol.get());
        Manager.MergeVariables();
        Recorder = std::make_unique<TDataRecorder>(&Manager);
        Recorder->PrepareSettings();
    }
    ~TSession() {
        Recorder.reset();
        Module.reset();
    }
};

// Reads Path; false with the error text in Error when the file is refused.
bool Read(TDataRecorder& R, const std::string& Path, TOrderArray& Order, std::string& Error) {
    try {
        R.ReadBuffer(Path, Order);
        return true;
    } catch (const ERecorderFileError& E) {
        Error = E.what();
    } catch (const std::exception& E) {
        FUZZ_CHECK(false, std::string("reading raised other than ERecorderFileError: ") + E.what());
    }
    return false;
}

void Save(TDataRecorder& R, const std::string& Path, const TOrderArray& Order) {
    try {
        R.SaveBuffer(Path, Order);
    } catch (const std::exception& E) {
        FUZZ_CHECK(false, std::string("saving what was read raised: ") + E.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TSession S;
    TDataRecorder& R = *S.Recorder;
    const std::string Input = S.Scratch.File("input.rec"), Saved = S.Scratch.File("saved.rec"),
                      Again = S.Scratch.File("again.rec"), Csv = S.Scratch.File("export.csv");
    fuzz::WriteFile(Input, Data, Size);

    TOrderArray Order;
    std::string Error;
    const bool Ok = Read(R, Input, Order, Error);
    FUZZ_CHECK(R.Position() == R.DataCount(), "the position is not at the end after a read");
    FUZZ_CHECK(Ok || Error.find("Invalid recorder file") == 0, "refused with an unexpected text: " + Error);
    if (!Ok) return 0;

    try {
        R.ExportCsv(Csv);
    } catch (const std::exception& E) {
        FUZZ_CHECK(false, std::string("exporting what was read raised: ") + E.what());
    }
    const int Count = R.DataCount(), Sets = R.SetsCount();
    Save(R, Saved, Order);
    TOrderArray SavedOrder;
    FUZZ_CHECK(Read(R, Saved, SavedOrder, Error), "the saved file does not read: " + Error);
    FUZZ_CHECK(R.DataCount() == Count && R.SetsCount() == Sets,
               "the saved file reads as " + std::to_string(R.SetsCount()) + " sets of " +
                   std::to_string(R.DataCount()) + " samples, not " + std::to_string(Sets) + " of " +
                   std::to_string(Count));
    Save(R, Again, SavedOrder);
    const std::string First = fuzz::ReadFile(Saved), Second = fuzz::ReadFile(Again);
    FUZZ_CHECK(First == Second, "save, read and save again gives other bytes:\n" + First.substr(0, 2000) + "\n--\n" +
                                    Second.substr(0, 2000));
    return 0;
}
