#pragma once

// "Firmware update": the update page in a window of its own. It cannot be closed while an update
// runs: the device would be left half-written.

#include <QDialog>

namespace kestro {

class TController;
class TCtlDeviceUpdate;
class TLogic;

class TDlgDeviceUpdate : public QDialog {
    Q_OBJECT
public:
    TDlgDeviceUpdate(TLogic& Logic, TController& Controller, QWidget* Parent = nullptr);
    ~TDlgDeviceUpdate() override;

    TCtlDeviceUpdate& Page() const { return *FPage; }

public slots:
    // Closing (the button, the window's close, Escape) is refused with a beep during an update.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    TLogic& FLogic;
    TController& FController;
    TCtlDeviceUpdate* FPage;
    bool FRegistered = false;
};

}  // namespace kestro
