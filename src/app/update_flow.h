#pragma once

// A firmware update's device side as the window runs it: which device is served, the files
// judged for it, the bootloader entered and the flash erased as one job, the progress of the
// stream, the restart and the reconnection. The firmware updater keeps the order that keeps a
// controller from being bricked; this only hands its steps to the command service, so the window
// keeps painting through the seconds they take. No widgets: the page shows what a flow reports,
// and page tests put a fake flow in its place.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/boot/firmware_updater.h"

namespace kestro {

class TLogic;
class TModuleBootloader;

// What the stream reports, read every 50 ms.
struct TUpdateProgress {
    std::uint32_t Max = 0;
    std::int32_t Step = 0;
    bool Finished = true;
    std::string Error;
    int Act = 0, Prev = 0, Sum = 0;  // rejected records: in a row, the run before, all
    bool ExternalBlocked = false;    // the program closes: the window lets the module be
};

// How the start of an update ended.
struct TUpdateBegin {
    bool Ok = false;
    bool Erased = false;  // the erase was sent: the controller's settings are gone
    std::string Error;
};

class TUpdateFlow : public QObject {
    Q_OBJECT
public:
    explicit TUpdateFlow(TLogic& Logic, QObject* Parent = nullptr);
    ~TUpdateFlow() override;

    // The link: a device answers, a bootloader answers, no device is wanted.
    virtual bool Connected() const;
    virtual bool BootloaderMode() const;
    virtual bool OffLine() const;
    // From the start of an update (its questions) to its end (the reconnection): the window
    // stays where it is meanwhile.
    bool Running() const { return FRunning; }
    void SetRunning(bool Value);

    // The device the bootloader serves: the Gas ECU (true) or the OBD adapter.
    bool ServesGasEcu() const;
    // Its update files' name pattern ("*.up4").
    std::string ServedPattern() const;
    // Selects the device to update (a short reconfiguration of the modules).
    void Select(bool GasEcu);
    // "%s - %s %s" and the rest of the device grid's row; empty while nothing is known.
    struct TDeviceRow {
        std::string Device, Release, Firmware, Bootloader;
    };
    TDeviceRow DeviceRow(bool BootloaderShown) const;
    // The selected device reports service mode.
    bool ServiceMode(bool GasEcu) const;
    // A device's module answered since the last connection attempt.
    bool Answered(bool GasEcu) const;
    // The served device's family as formatted ("Kestro") and its number.
    std::string ServedFamily() const;
    std::string ServedProduct() const;  // "<product> <application type>", formatted

    // Judges a file as listed (the format and whether it suits the device served): Valid and
    // Content set. Without Refresh a file read before is not read again.
    bool CheckListed(TUpdateFile& File, std::string& Error, bool Refresh) const;
    // Reads the file again and judges it for the device served; Listed: the bytes must be
    // those judged when it was listed.
    TFirmwareUpdater::TCheck Check(const std::string& Path, const TUpdateFile* Listed) const;
    // Empty when File is for the device served, else the text of "Incorrect update file".
    std::string DeviceMismatch(const TUpdateFile& File) const;

    // The polling of the work loop off for the update, and back.
    virtual void StopPolling(bool& WasRunning);
    virtual void RestorePolling(bool Run);
    // The devices made safe (unless Neutral is false), the bootloader entered, the file checked
    // against it, the flash erased and the stream started: a job. Then comes on the GUI thread.
    virtual void Begin(std::shared_ptr<const TUpdateFile> File, bool Neutral, QObject* Context,
                       std::function<void(TUpdateBegin)> Then);
    virtual TUpdateProgress Progress() const;
    // Stops the stream after the record on its way.
    virtual void Cancel();
    // The program closes during an update.
    virtual void Abandon();
    // The application restarted and the device connected again as GasEcu or the adapter: a job.
    // Then gets the error text, empty when the device answers again.
    virtual void Finish(bool GasEcu, QObject* Context, std::function<void(std::string Error)> Then);
    // The connection sequence again (a device left in its bootloader is found there): a job.
    virtual void Reconnect(QObject* Context, std::function<void()> Then);

    TLogic& Logic() const { return FLogic; }

signals:
    // Running changed.
    void RunningChanged(bool Running);

private:
    TModuleBootloader& Boot() const;

    TLogic& FLogic;
    std::unique_ptr<TFirmwareUpdater> FUpdater;
    bool FRunning = false;
};

}  // namespace kestro
