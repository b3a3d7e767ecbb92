/*
 * Carries out the shared work of a Gas ECU configuration page over the settings sections it was
 * built with. BindRows makes a binder from a row table, lets a subclass register checks, binds the
 * rows, fits the controls to the connected release and forces the page's binding events. The Read,
 * Write and Standard buttons act on those same sections through the logic. The cyclic refresh and
 * the full refresh both process the page's binding events before the subclass hook
 * PageCyclicValues.
 */
#include "ui/config/config_page.h"

#include "app/logic.h"
#include "core/common/lock_order.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/kestro_vars.h"

namespace kestro {

TConfigPage::TConfigPage(TLogic& Logic, QWidget* Parent, TSectionNames Sections)
    : TBasePage(Parent), FLogic(Logic), FSections(Sections) {}

void TConfigPage::BindRows(QWidget& Root, std::span<const TConfigRow> Rows,
                           const std::function<void(TConfigBinder&)>& Prepare) {
    // The binder and the event calls below all use PageName, the window title, so setupUi must
    // have given the page its title before this runs.
    FBinder = std::make_unique<TConfigBinder>(FLogic, Root, PageName());
    // Checks go in before Bind, so the rows are bound with them already set.
    if (Prepare) Prepare(*FBinder);
    FBinder->Bind(Rows);
    // Controls are fitted to the release before the forced events fill them with the current
    // values.
    UpdateGUIToHardware();
    FLogic.ForceBindingEvents(PageName());
}

std::string TConfigPage::ConnectedRelease() const {
    const TDeviceLink& M = FLogic.Device();
    if (M.OffLine() || !M.Connected()) return {};
    TVariable* V = FLogic.UIState().VariableByName(kv::TestAppReleaseVersion);
    // A missing variable gives an empty string. That fails the one-letter test below and returns
    // empty, the same as off-line.
    std::string Rel = V ? V->Formatted() : std::string();
    for (char& C : Rel)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    // Only a letter is a release; anything else the identity shows means "not told".
    if (Rel.size() != 1 || Rel[0] < 'A' || Rel[0] > 'Z') return {};
    return Rel;
}

void TConfigPage::RetranslateUI() {
    if (FBinder) FBinder->Retranslate();
}

void TConfigPage::SetThreadOptions(bool PageActive) {
    // The settings are read with the page; while it shows, only the live readings are polled
    // (the readings column's OBD and Vexa values too).
    if (PageActive) FLogic.Device().Poll(LiveReadingsOptions());
}

void TConfigPage::UpdateCyclicValues() {
    FLogic.ProcessBindingEvents(PageName());
    PageCyclicValues();
}

TPendingSettingsWrite TConfigPage::SettingsWrite() { return {&FLogic.ModuleKestro(), FSections}; }

bool TConfigPage::SettingsAction(TSettingsButton Button, bool Perform) {
    // Asked without Perform, the page reports that it handles every settings button.
    if (!Perform) return true;
    TModuleKestro& Module = FLogic.ModuleKestro();
    switch (Button) {
        case sbRead: {
            // The bindings are forced whether or not the read succeeded, so the controls show
            // whatever the module now holds.
            const bool Ok = FLogic.Commands().Run([&] { return Module.ReadSections(FSections); });
            FLogic.ForceBindingEvents(PageName());
            return Ok;
        }
        case sbWrite: return FLogic.WriteNow(SettingsWrite());
        case sbStandard:
            FLogic.SetStandardSettings(FSections);
            FLogic.ForceBindingEvents(PageName());
            return true;
    }
    // Reached only for a button value outside the three handled cases.
    return false;
}

void TConfigPage::UpdateGUIToHardware() {
    if (!FBinder) return;
    const std::string Rel = ConnectedRelease();
    // The second argument is true exactly when no release is known, which is the unrestricted
    // case.
    FBinder->UpdateToRelease(Rel, Rel.empty());
}

void TConfigPage::UpdateUI(bool PageActive) {
    if (!PageActive) return;
    // Copies the page's sections from the device state into the UI state with these three copy
    // options, then refreshes the bindings the same way as the cyclic path.
    FLogic.CopySectionsFromDevState(FSections, {vcopyReadOnly, vcopyWriteOnly, vcopyRefreshBindings});
    FLogic.ProcessBindingEvents(PageName());
    PageCyclicValues();
}

}  // namespace kestro
