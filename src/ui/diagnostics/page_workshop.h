#pragma once

// The workshop information: who the controller is (serial number, firmware, bootloader and
// hardware versions, production date), what it has counted (work times, emergency starts,
// resets), the inspection reminder it keeps and the PCs that last changed it.

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base_page.h"
#include "core/model/section_names.h"

namespace Ui {
class TabWorkshop;
}

namespace kestro {

class TLogic;
class TVariable;

class TPageWorkshop : public TBasePage {
    Q_OBJECT
public:
    // The next-inspection distances offered, in km; the all-ones word switches the reminder off.
    static constexpr std::uint16_t InspectionDisabled = 0xFFFF;
    static const std::vector<std::int32_t>& InspectionDistances();

    explicit TPageWorkshop(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageWorkshop() override;

    // IBaseView
    void PrepareControls(QObject* Helper) override;
    void UpdateControlColors() override;
    void UpdateControlSize(QWidget* Control) override;
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    // "Set": asks, then stores the inspection settings in the controller and reads the change
    // history back. Returns whether it was stored.
    bool SetInspection();

    static const char* PageName() { return "PageWorkshop"; }
    // The sections the page shows and edits.
    static TSectionNames ShownSections();

private:
    TVariable& Var(std::string_view Name) const;
    // The release of the controller whose values are shown: the session's, else the identity's.
    std::string ShownRelease() const;
    void BindIdentity();
    void BindCounters();
    void BindInspection();
    void BindChanges();
    void FillInspectionItems();
    void ShowChanges();

    std::unique_ptr<Ui::TabWorkshop> ui;
    TLogic& FLogic;
    // The content panel, which the main window may take over and free first.
    QPointer<QWidget> FContents;
};

}  // namespace kestro
