#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace kestro {

class TController;

// A button that stands for an action: it runs it, and follows its text, hint, enabled and visible
// states (and the check state of a check box).
void AttachButtonToAction(QAbstractButton* Button, QAction* Action);

// The bar under a page: its panel PnlButtons is moved into the main window's buttons host.
class TCtlButtons : public QWidget {
    Q_OBJECT
public:
    QWidget* PnlButtons() const { return FPnlButtons; }
    QPushButton* BtnWrite() const { return FBtnWrite; }

protected:
    explicit TCtlButtons(QWidget* Parent);
    // The standard four: auto-save, "Write", "Read", "Standard".
    void AddStandardButtons(TController& Controller);
    // One more button for Action, after the others.
    QPushButton* AddButton(QAction* Action, const char* ObjectName);

    QWidget* FPnlButtons;
    QCheckBox* FCbAutoSave = nullptr;
    QPushButton* FBtnWrite = nullptr;
    QPushButton* FBtnRead = nullptr;
    QPushButton* FBtnStandard = nullptr;
};

class TCtlButtonsStandard : public TCtlButtons {
    Q_OBJECT
public:
    TCtlButtonsStandard(TController& Controller, QWidget* Parent);
};

// The standard four and the map and model commands.
class TCtlButtonsCalibration : public TCtlButtons {
    Q_OBJECT
public:
    TCtlButtonsCalibration(TController& Controller, QWidget* Parent);
};

// The standard four and the diagnostic commands (shown as their actions are).
class TCtlButtonsDiagnostics : public TCtlButtons {
    Q_OBJECT
public:
    TCtlButtonsDiagnostics(TController& Controller, QWidget* Parent);
};

// The recorder commands: start, stop, save, load and clear the buffer.
class TCtlButtonsRecorder : public TCtlButtons {
    Q_OBJECT
public:
    TCtlButtonsRecorder(TController& Controller, QWidget* Parent);
};

// The OBD pages' bar: the protocol and the connection's state, the settings buttons of the OBD
// sections, auto-connect, the connection commands and the trouble codes' two. Bound to the OBD
// module's state when made; its commands are enabled by the state the carrier reports.
class TCtlButtonsOBD : public TCtlButtons {
    Q_OBJECT
public:
    TCtlButtonsOBD(TController& Controller, QWidget* Parent);
    ~TCtlButtonsOBD() override;

    QComboBox* CbProtocol() const { return FCbProtocol; }
    QLineEdit* EdStatus() const { return FEdStatus; }
    QCheckBox* CbAutoConnect() const { return FCbAutoConnect; }
    QCheckBox* CbAdaptEnable() const { return FCbAdaptEnable; }
    QPushButton* BtnDetect() const { return FBtnDetect; }
    QPushButton* BtnConnect() const { return FBtnConnect; }
    QPushButton* BtnDisconnect() const { return FBtnDisconnect; }
    QGroupBox* GrpErrors() const { return FGrpErrors; }

    // The protocols the selector offers, from OBDProtocol_EE 1 on.
    static const char* const Protocols[7];

private:
    void UpdateEnabling();
    void UpdateAutoConnect();

    TController& FController;
    // The panel lives in the main window once placed, and may go first.
    QPointer<QWidget> FPanel;
    QComboBox* FCbProtocol = nullptr;
    QLineEdit* FEdStatus = nullptr;
    QCheckBox* FCbAutoConnect = nullptr;
    QCheckBox* FCbAdaptEnable = nullptr;
    QPushButton* FBtnDetect = nullptr;
    QPushButton* FBtnConnect = nullptr;
    QPushButton* FBtnDisconnect = nullptr;
    QGroupBox* FGrpErrors = nullptr;
};

// The bar the page's record names (by the page's name, its window title), owned by the page.
// Throws for a page without a record or without a bar.
TCtlButtons* MakeButtonBar(QWidget& Page, TController& Controller);

}  // namespace kestro
