#pragma once

// OSA, the OBD System Adaptation: its settings in the OBD function's settings block, the bands
// the fuel trims are held in, the corrections the Gas ECU applies now, and the two tables it
// learned, with the cell the engine works in.

#include <QPointer>

#include <memory>
#include <string>

#include "app/base_page.h"
#include "core/model/section_names.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace Ui {
class TabOBDAdaptation;
}

namespace kestro {

class TConfigBinder;
class TLogic;
class TModuleOBD;
class TVariable;

class TPageOBDAdaptation : public TBasePage {
    Q_OBJECT
public:
    explicit TPageOBDAdaptation(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageOBDAdaptation() override;

    // IBaseView
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    static const char* PageName() { return "PageOBDAdaptation"; }

    // The parts, for tests.
    QTableWidget* Grid(int Bank) const;
    QWidget* TablesPanel() const;
    QCheckBox* ShowTables() const;
    QWidget* WarningPanel() const;
    QLabel* WarningText() const;
    QLabel* Band(int Index) const;  // 0 STFT, 1 LTFT B1, 2 LTFT B2
    QLabel* Actual(int Bank) const;
    QLabel* BankCaption(int Bank) const;
    QWidget* SettingsGroup() const;
    QWidget* DiagnosticPanel() const;
    QPushButton* BtnBanks() const;

private:
    TModuleOBD& OBD() const;
    void BindSettings();
    void BindTableFlag(QCheckBox* Box, TVariable& Flag);
    // A click on "Inverted OBD corrections" or "Control LTFT" under auto-save: written at once
    // with the tables' rule, which a queued write would not apply.
    void TableFlagClicked(QCheckBox* Box, TVariable& Flag);
    void BindDiagnostics();
    void RefreshBands();
    void RefreshBanks();
    void RefreshTables();
    void RefreshCurrentCell();
    void RefreshAvailability();
    void ShowTablesChanged();

    std::unique_ptr<Ui::TabOBDAdaptation> ui;
    TLogic& FLogic;
    QPointer<QWidget> FContents;
    std::unique_ptr<TConfigBinder> FBinder;
    std::string FRelease;  // the Gas ECU's, as the last refresh saw it
    int FCurrentRow = -1, FCurrentColumn = -1;
    bool FTablesChanged = true;  // a cell's variable changed since the grids were written
};

}  // namespace kestro
