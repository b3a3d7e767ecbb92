#pragma once

// What the two Gas ECU configuration pages share: the view operations over the settings
// sections they show, carried out on a binder of their rows.

#include "app/base_page.h"
#include "core/model/section_names.h"
#include "ui/config/config_binder.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kestro {

class TLogic;

class TConfigPage : public TBasePage {
    Q_OBJECT
public:
    // The sections the page reads, writes and resets.
    const TSectionNames& Sections() const { return FSections; }
    TConfigBinder& Binder() const { return *FBinder; }
    std::string PageName() const { return windowTitle().toStdString(); }
    void RetranslateUI() override;
    void SetThreadOptions(bool PageActive) override;
    void UpdateCyclicValues() override;
    bool SettingsAction(TSettingsButton Button, bool Perform) override;
    TPendingSettingsWrite SettingsWrite() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;

    // The connected Gas ECU's release letter, upper-cased; empty when none is connected or it
    // has not told. Off-line or without one every control is enabled.
    std::string ConnectedRelease() const;
    bool Unrestricted() const { return ConnectedRelease().empty(); }

protected:
    TConfigPage(TLogic& Logic, QWidget* Parent, TSectionNames Sections);
    // After setupUi: binds the rows under the page's name; Prepare sets the binder's checks first.
    void BindRows(QWidget& Root, std::span<const TConfigRow> Rows,
                  const std::function<void(TConfigBinder&)>& Prepare = {});
    // What a page adds to the cyclic refresh (after its bindings are refreshed).
    virtual void PageCyclicValues() {}

    TLogic& FLogic;

private:
    TSectionNames FSections;
    std::unique_ptr<TConfigBinder> FBinder;
};

}  // namespace kestro
