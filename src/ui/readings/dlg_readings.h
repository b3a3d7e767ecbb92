#pragma once

// The live readings dialog: large displays of the Gas ECU's readings (injection times per
// cylinder as bars, the RPM gauge, temperatures, pressures, loads and the supply voltage), the
// driver-panel switch and the connection commands. Every value comes from the user-interface
// state through read-only bindings. Made for each showing and freed when closed. GUI thread only.

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/base_page.h"
#include "core/gasecu/cylinders.h"
#include "core/gasecu/kestro_vars.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kestro {

class TDriverPanelSwitch;
class TLogic;
class TRpmGauge;
class TVariable;

class TDlgReadings : public QDialog, public IBaseView {
    Q_OBJECT
public:

    explicit TDlgReadings(TLogic& Logic, QWidget* Parent = nullptr);
    ~TDlgReadings() override;

    // Set by the opener before the dialog is shown.
    QAction* ActDeviceOffLine() const { return FActDeviceOffLine; }
    void SetActDeviceOffLine(QAction* Value) { FActDeviceOffLine = Value; }
    QAction* ActDeviceConnect() const { return FActDeviceConnect; }
    void SetActDeviceConnect(QAction* Value) { FActDeviceConnect = Value; }
    const std::function<void(bool Hard)>& PanelSwitchMouseDown() const { return FPanelSwitchMouseDown; }
    void SetPanelSwitchMouseDown(std::function<void(bool Hard)> Value) { FPanelSwitchMouseDown = std::move(Value); }

    // Showing checks the three settings above (raising Exception for a missing one), links the
    // connection controls to the actions, makes the dialog the active view and refreshes it.
    void setVisible(bool Visible) override;

    // IBaseView; the settings operations do nothing.
    void PrepareControls(QObject* Helper) override;
    void UpdateControlColors() override;
    void UpdateControlSize(QWidget* Control) override;
    void RetranslateUI() override;
    void UpdateCyclicValues() override;
    void UpdateUI(bool PageActive) override;

    // "CLOSE" (Esc): drops the modified flag of the user-interface state and closes.
    void reject() override;

    // The place of bar row Row (1 … Count) in a column Height high.
    struct TRowPlace {
        int Top = 0;
        int Height = 0;
    };
    static TRowPlace RowPlace(int Height, int Count, int Row);
    // The bars' font size (pixels) for a column Height high with Count rows.
    static int BarFontSize(int Height, int Count);

    // Parts, for tests.
    QLabel* StatusLabel() const { return FStatusLabel; }
    QProgressBar* PetrolBar(int Cylinder) const { return FPetrolBars.at(static_cast<std::size_t>(Cylinder - 1)); }
    QProgressBar* GasBar(int Cylinder) const { return FGasBars.at(static_cast<std::size_t>(Cylinder - 1)); }
    TRpmGauge* Gauge() const { return FGauge; }
    // The display of a variable ("RealTgas"), null for none.
    QLabel* Display(const std::string& VarName) const;
    QFrame* Shape(const std::string& VarName) const;
    QCheckBox* OffLineBox() const { return FOffLineBox; }
    QPushButton* ConnectButton() const { return FConnectButton; }
    TDriverPanelSwitch* Switch() const { return FSwitch; }
    int CylinderCount() const { return FCylinders; }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TDisplay {
        QPointer<QLabel> Caption;
        QPointer<QLabel> Value;
        QPointer<QFrame> Shape;
        TVariable* Variable = nullptr;
        bool Coloured = false;
    };

    TVariable* Var(std::string_view Name) const;
    QWidget* BuildBarColumn(const char* Header, bool Petrol);
    QWidget* BuildGroup(const char* Caption, const std::vector<TVarName>& Variables, bool Big);
    QLabel* BuildDigital(TVarName Variable);
    void BindBar(QProgressBar* Bar, TVariable& Variable);
    void LayoutBars();
    void LinkActions();

    TLogic& FLogic;
    QPointer<QAction> FActDeviceOffLine;
    QPointer<QAction> FActDeviceConnect;
    std::function<void(bool)> FPanelSwitchMouseDown;
    bool FLinked = false;

    std::array<QProgressBar*, KestroMaxCylinders> FPetrolBars{};
    std::array<QProgressBar*, KestroMaxCylinders> FGasBars{};
    std::array<QLabel*, KestroMaxCylinders> FPetrolCaptions{};
    std::array<QLabel*, KestroMaxCylinders> FGasCaptions{};
    QWidget* FPetrolColumn = nullptr;
    QWidget* FGasColumn = nullptr;
    std::vector<QLabel*> FHeaders;
    int FCylinders = 4;
    TRpmGauge* FGauge = nullptr;
    std::map<std::string, TDisplay> FDisplays;
    std::vector<QWidget*> FGroups;
    QLabel* FStatusLabel = nullptr;
    QCheckBox* FOffLineBox = nullptr;
    QPushButton* FConnectButton = nullptr;
    QPushButton* FCloseButton = nullptr;
    QAction* FMnuConnect = nullptr;
    QAction* FMnuOffLine = nullptr;
    QAction* FMnuClose = nullptr;
    TDriverPanelSwitch* FSwitch = nullptr;
    QTimer* FCyclic = nullptr;
};

}  // namespace kestro
