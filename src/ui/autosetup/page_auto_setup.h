#pragma once

// The automatic set-up and calibration: which procedures to run and with which injector and
// options, the few settings of the car the procedures rely on, the starting points (factory or
// default settings), and the start itself, which opens the progress dialog.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/gasecu/auto_setup.h"
#include "ui/config/config_page.h"

class QSpinBox;

namespace Ui {
class TabAutoSetup;
}

namespace kestro {

class TDlgAutoSetup;
class TLogic;

class TPageAutoSetup : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageAutoSetup(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageAutoSetup() override;

    static const char* PageName() { return "PageAutoSetup"; }

    // IBaseView (the rest as the configuration pages do it)
    void RetranslateUI() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;

    // The procedure the check boxes choose; astNone for neither.
    TAutoSetupType ChosenType() const;
    // The start parameters as the page holds them; nullopt for an injector type outside the table.
    std::optional<TAutoCalibrationParams> ChosenParams() const;
    // The offset editor's value, in tenths of a millisecond.
    int OffsetTenths() const;

    // "Start Auto-Setup": opens the progress dialog for the chosen procedure, or follows the
    // one the controller already runs.
    void StartAutoSetup();
    // Large images on the action buttons, as the main window wants them.
    void UpdateActionButtons();

    // Replace how the dialog is run (tests); by default it runs modally.
    void SetOnRunDialog(std::function<void(TDlgAutoSetup&)> Value) { FOnRunDialog = std::move(Value); }
    // Where "Close and show Map/Model" leads: the page's name ("PageMap", "PageModel"). By
    // default the controller's page commands.
    void SetOnShowPage(std::function<void(const QString& PageName)> Value) { FOnShowPage = std::move(Value); }
    // "Write factory settings"; by default the controller's factory-settings command.
    void SetOnWriteFactorySettings(std::function<bool()> Value) { FOnWriteFactorySettings = std::move(Value); }
    // "Load default settings for LPG/CNG": FuelType 1 LPG, 2 CNG. Without it the commands beep.
    void SetOnLoadDefaultSettings(std::function<bool(int FuelType)> Value) {
        FOnLoadDefaultSettings = std::move(Value);
    }
    bool DialogOpen() const { return !FDialog.isNull(); }

public slots:
    // The controller is found running a procedure: the dialog follows it.
    void ActAutoContinue();

protected:
    void PageCyclicValues() override;

private:
    void OpenDialog(TAutoSetupType Type, const TAutoCalibrationParams& Params, bool InProgress);
    void BindInspection();
    void FillInspectionItems();
    // Presets the offset when the injector type has changed since the last preset.
    void PresetOffset();
    void UpdateStartButton();
    int WorkType() const;
    void LoadDefaults(int FuelType);

    std::unique_ptr<Ui::TabAutoSetup> ui;
    QPointer<QWidget> FContents;
    QPointer<TDlgAutoSetup> FDialog;
    int FPresetInjectorType = -1;
    std::function<void(TDlgAutoSetup&)> FOnRunDialog;
    std::function<void(const QString&)> FOnShowPage;
    std::function<bool()> FOnWriteFactorySettings;
    std::function<bool(int)> FOnLoadDefaultSettings;
};

}  // namespace kestro
