#pragma once

// The Vexa function's own page: the inputs' working modes and the 12 V output's rule, the four
// inputs' voltages coloured by the mixture they read, and the state of the 12 V output, the
// relay and input 4's pull-up.

#include <QPointer>

#include <array>
#include <memory>

#include "app/base_page.h"
#include "core/vexa/vexa_vars.h"

class QComboBox;
class QLabel;
class QRadioButton;
class QWidget;

namespace Ui {
class TabInOut;
}

namespace kestro {

class TLogic;
class TModuleVexa;
class TVariable;

class TPageInOut : public TBasePage {
    Q_OBJECT
public:
    explicit TPageInOut(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageInOut() override;

    // IBaseView
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    static const char* PageName() { return "PageInOut"; }
    // The sections the page's settings actions read, write and reset.
    static const TSectionNames& SettingsSections();

    // The parts, for tests.
    QComboBox* InputType(int Input) const;
    QComboBox* Out12vType() const;
    QComboBox* Out12vParam() const;
    QLabel* Out12vParamUnit() const;
    QLabel* InputValue(int Input) const;
    QLabel* InputMarker(int Input) const;
    QLabel* InputMixture(int Input) const;
    QLabel* Out12vState() const;
    QLabel* RelayState() const;
    QLabel* PullUpState() const;
    QWidget* OutputsGroup() const;
    QWidget* DiagnosticPanel() const;
    QWidget* PanelLambdaGroup() const;

private:
    TModuleVexa& Vexa() const;
    void BindSettings();
    void BindInputType(int Input);
    void BindOut12vType();
    void BindOut12vParam();
    void BindPanelLambdaInput();
    void BindReadings();
    void BindPins();
    void FillLists();
    // A 12 V rule the connected Gas ECU knows, or any while no device answers; a refusal says why.
    bool Out12vRuleAccepted(int Rule);
    void ShowInput(int Input, TVariable& Value, int Mode);
    void ShowPinState(QLabel* Label, TVariable& Pin);
    void ShowDiagnosticPin(QLabel* Label, TVariable& Pin);
    void RefreshPins();

    std::unique_ptr<Ui::TabInOut> ui;
    TLogic& FLogic;
    QPointer<QWidget> FContents;
    std::array<QLabel*, VexaInputs> FValues{}, FMarkers{}, FMixtures{};
    bool FCompatible = false;  // as the last refresh saw the module
};

}  // namespace kestro
