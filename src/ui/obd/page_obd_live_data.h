#pragma once

// The OBD live data: every value the carrier reads from the car, grouped as a technician reads
// an engine (engine, fuel trims and fuel system, oxygen sensors, wide band sensors, pressures),
// each with the check box that lets the carrier poll its PID, and the connection's status above.

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base_page.h"
#include "app/binding.h"
#include "core/common/var_name.h"
#include "core/model/section_names.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;

namespace Ui {
class TabOBDLiveData;
}

namespace kestro {

class TBinding;
class TLogic;
class TModuleOBD;
class TVariable;

class TPageOBDLiveData : public TBasePage {
    Q_OBJECT
public:
    explicit TPageOBDLiveData(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageOBDLiveData() override;

    // IBaseView
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    static const char* PageName() { return "PageOBDLiveData"; }
    // The sections the page's settings buttons read, write and reset.
    static TSectionNames SettingsSections();

    // Per reading, the binding of its "Read from OBD" box, for the recorder.
    const TAllowsBindings& AllowsBindings() const { return FAllowsBindings; }

    // The parts, by the reading's variable name, for tests and the recorder.
    QCheckBox* AllowBox(const std::string& Variable) const;
    QLabel* ValueLabel(const std::string& Variable) const;
    QWidget* StatusPanel() const;
    QLabel* StatusCaption() const;
    QLabel* StatusText() const;
    QWidget* StatusBusy() const;
    QWidget* StatusWarning() const;
    QWidget* ExtraGroup() const;
    QComboBox* ExtraType() const;

private:
    struct TRow {
        TVariable* Value = nullptr;
        int Pid = 0;
        QCheckBox* Allow = nullptr;
        QLabel* Desc = nullptr;
        QLabel* ValueLabel = nullptr;
        QLabel* Unit = nullptr;
    };

    TModuleOBD& OBD() const;
    void AddRow(QGridLayout* Grid, TVarName Variable, int Pid);
    void BindRow(TRow& Row);
    // A tick of a "Read from OBD" box: the carrier's allows are written at once.
    void AllowClicked(TRow& Row, bool Checked);
    void RefreshStatusPanel();
    void RefreshExtraRows();
    void RefreshExtraGate();

    std::unique_ptr<Ui::TabOBDLiveData> ui;
    TLogic& FLogic;
    QPointer<QWidget> FContents;
    std::vector<std::unique_ptr<TRow>> FRows;
    std::vector<TRow*> FExtraRows;  // by OBDExtraLiveDataType
    QComboBox* FCbExtraType = nullptr;
    TAllowsBindings FAllowsBindings;
    int FShownStatus = -1;
};

}  // namespace kestro
