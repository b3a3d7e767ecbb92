#pragma once

// "Firmware update": the device served and its versions, the update files found for it, and an
// update from the technician's choice of file through the bootloader's erase and the stream of
// records to the restart and the reconnection. The device work runs in the flow's jobs; the page
// follows the stream every 50 ms and stays responsive throughout.

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base_page.h"
#include "core/boot/update_file.h"

class QTableWidget;

namespace Ui {
class PageDeviceUpdate;
}

namespace kestro {

class TLogic;
class TUpdateFlow;
class TWaitCursor;
struct TUpdateBegin;
struct TUpdateProgress;

class TPageDeviceUpdate : public TBasePage {
    Q_OBJECT
public:
    // Where an update is.
    enum TState { usIdle, usConfirming, usPreparing, usStreaming, usFinishing };
    // UpgradeDevice: the Gas ECU (true) or the adapter; Result in and out (mrOk: finished).
    using TUpgradeEvent = std::function<void(bool UpgradeDevice, int& Result)>;

    TPageDeviceUpdate(TLogic& Logic, TUpdateFlow& Flow, QWidget* Parent = nullptr);
    ~TPageDeviceUpdate() override;

    // IBaseView
    void RetranslateUI() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;
    void UpdateCyclicValues() override;
    void UpdateControlSize(QWidget* Control) override;
    bool SettingsAction(TSettingsButton, bool) override { return false; }

    // The handlers.
    void RdBSelectGasEcuClick();
    void RdBSelectAdapterClick();
    void BtBUpdateFirmwareClick();
    void BtBUpdateCancelClick();
    void BtBUpdateOpenFileClick();
    void TimerUpdateTimer();

    // The file list: read from the data folder again, shown again (CheckAllFiles: each file's
    // existence looked at first), and a file's row selected.
    void ReloadFileInfo();
    void RefreshFileInfo(bool CheckAllFiles);
    void SelectUpdateFile(const TUpdateFile* Upd);

    // What the controller does around an update.
    void SetOnBeforeFirmwareUpgrade(TUpgradeEvent Value) { FOnBeforeFirmwareUpgrade = std::move(Value); }
    void SetOnAfterFirmwareUpgrade(TUpgradeEvent Value) { FOnAfterFirmwareUpgrade = std::move(Value); }
    // An update starts, or ends without success.
    void SetOnUpgradeStarting(std::function<void()> Value) { FOnUpgradeStarting = std::move(Value); }
    void SetOnUpgradeFailed(std::function<void()> Value) { FOnUpgradeFailed = std::move(Value); }
    // Milliseconds of a steady clock (tests replace it).
    void SetClock(std::function<std::int64_t()> Value) { FClock = std::move(Value); }
    // The open dialog of "Additional updates..." (tests replace it): the file chosen, empty for
    // none, given the filter and the filter preselected.
    void SetOpenFileDialog(std::function<QString(const QString& Filter, const QString& Selected)> Value) {
        FOpenFileDialog = std::move(Value);
    }

    bool UpdateInProgress() const { return FUpdateInProgress; }
    TState State() const { return FState; }
    const std::vector<std::unique_ptr<TUpdateFile>>& UpdateFiles() const { return FUpdateFiles; }
    const std::vector<std::unique_ptr<TUpdateFile>>& ExtraFiles() const { return FExtraFiles; }
    // The file of a row of the file grid, null for none.
    const TUpdateFile* RowFile(int Row) const;
    const TUpdateFile* SelectedFile() const;
    QTableWidget* FileGrid() const;
    QTableWidget* DeviceGrid() const;
    // The file dialog's filter, as Qt takes it.
    static QString OpenFileFilter();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ButtonsRunning(bool Running);
    void ShowServiceWarning();
    void ShowDeviceRow();
    void ShowProgress(const TUpdateProgress& P);
    void ShowStatusLabels();
    bool DeviceMatches(const TUpdateFile& File);
    bool Linked() const;
    bool GasEcuSelected() const;
    void Begun(const TUpdateBegin& R);
    void EndOfStreaming(const TUpdateProgress& P);
    // The update's end: idle again, the polling back; Success: the device answers again.
    void EndUpdate(bool Success);
    void ShowFileHint(const QPoint& Pos, bool Pressed);
    std::int64_t Now() const;

    std::unique_ptr<Ui::PageDeviceUpdate> ui;
    TLogic& FLogic;
    TUpdateFlow& FFlow;
    std::vector<std::unique_ptr<TUpdateFile>> FUpdateFiles;
    std::vector<std::unique_ptr<TUpdateFile>> FExtraFiles;
    std::shared_ptr<const TUpdateFile> FUpdating;  // the bytes judged and streamed
    TUpgradeEvent FOnBeforeFirmwareUpgrade, FOnAfterFirmwareUpgrade;
    std::function<void()> FOnUpgradeStarting, FOnUpgradeFailed;
    std::function<std::int64_t()> FClock;
    std::function<QString(const QString&, const QString&)> FOpenFileDialog;
    std::unique_ptr<TWaitCursor> FCursor;
    QTimer FTimerUpdate;
    TState FState = usIdle;
    bool FUpdateInProgress = false;
    bool FUpdateSavingSettings = false;
    bool FBlockFastUpdate = false;
    bool FThreadWasRunning = false;
    bool FUpdateGasEcu = true;  // the device of the update running
    int FServiceShown = -1;     // the service warning as last shown: -1 not yet
    std::int64_t FUpdateStartTime = 0;
};

// The page as the update dialog hosts it.
class TCtlDeviceUpdate : public TPageDeviceUpdate {
    Q_OBJECT
public:
    using TPageDeviceUpdate::TPageDeviceUpdate;
};

}  // namespace kestro
