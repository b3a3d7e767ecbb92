#pragma once

// The progress of an automatic set-up or calibration: it starts the procedure (or follows the
// one the controller already runs) as soon as it is shown, shows the controller's steps and
// state while it works, and its outcome once the controller is done. While the procedure runs
// the only way out is to cancel it.

#include <QDialog>
#include <QTimer>

#include <memory>

#include "app/auto_setup_flow.h"
#include "core/gasecu/auto_setup.h"

class QFrame;

namespace Ui {
class DlgAutoSetup;
}

namespace kestro {

class TLogic;

class TDlgAutoSetup : public QDialog {
    Q_OBJECT
public:
    explicit TDlgAutoSetup(TLogic& Logic, QWidget* Parent = nullptr);
    ~TDlgAutoSetup() override;

    // Set by the opener before showing.
    void SetAutoSetupType(TAutoSetupType Value) { FAutoSetupType = Value; }
    TAutoSetupType AutoSetupType() const { return FAutoSetupType; }
    void SetParams(const TAutoCalibrationParams& Value) { FParams.Assign(Value); }
    // Opened while the controller already runs the procedure: it is followed, not started.
    void SetInProgress(bool Value) { FOpenInProgress = Value; }
    // The opener may leave out the two "Close and show" commands.
    void SetShowPageButtons(bool Value) { FShowPageButtons = Value; }
    // How the dialog was closed.
    TCloseButtonType CloseChoice() const { return FCloseChoice; }

    TAutoSetupFlow& Flow() { return FFlow; }
    // The first command, as showing the dialog runs it: Start, or Continue when in progress.
    void RunFirstCommand();
    // "Cancel": true once no procedure runs any more.
    bool CancelCommand();
    // One refresh: follows the controller and shows what it reports.
    void Refresh();

    // What is shown, for those who cannot see it.
    QString StateText() const;
    QString StatusText() const;
    QString OutcomeText() const;
    bool OutcomeShownAsFailure() const { return FOutcomeFailure; }

public slots:
    // Closing the window (or Escape) while the controller works is a cancel the user may refuse.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void CloseWith(TCloseButtonType Choice);
    void ShowState();
    void ShowMarker(int Position);

    std::unique_ptr<Ui::DlgAutoSetup> ui;
    TLogic& FLogic;
    TAutoSetupFlow FFlow;
    TAutoSetupType FAutoSetupType = astNone;
    TAutoCalibrationParams FParams;
    bool FOpenInProgress = false;
    bool FShowPageButtons = true;
    bool FFirstCommandRun = false;
    bool FOutcomeFailure = false;
    bool FClosing = false;
    TCloseButtonType FCloseChoice = cbtClose;
    QString FAnnouncedOutcome;
    QTimer FRefreshTimer;
    QFrame* FMarkers[8] = {};
};

}  // namespace kestro
