#pragma once

// The controller's diagnostic errors: the ones it has recorded, with their flash codes, counts,
// last occurrence, presence and action, and the freeze frame of the selected one.

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base_page.h"
#include "core/model/section_names.h"

namespace Ui {
class TabDiagnosticCodes;
}

namespace kestro {

class TLogic;
class TVariable;

class TPageDiagnosticCodes : public TBasePage {
    Q_OBJECT
public:
    // The table's columns.
    enum TColumn {
        colError,
        colFlashCode,
        colDescription,
        colCount,
        colLastTime,
        colPresent,
        colFreezeFrame,
        colAction
    };
    static constexpr int ColumnCount = colAction + 1;

    explicit TPageDiagnosticCodes(TLogic& Logic, QWidget* Parent = nullptr);
    ~TPageDiagnosticCodes() override;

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

    static const char* PageName() { return "PageDiagnosticCodes"; }
    static TSectionNames ShownSections();

    // The errors listed, by index, in the table's order; empty when none is recorded.
    const std::vector<int>& ListedErrors() const { return FListed; }
    // How often the list was built, for telling whether a tick rebuilt it.
    int ListBuilds() const { return FListBuilds; }
    // Selects the row of error Index; false when it is not listed.
    bool SelectError(int Index);
    // The error whose row is selected, -1 for none.
    int SelectedError() const;
    // Double-clicking a row and "Action settings": stores error Index (none: -1) in
    // LocalEditErrorAction and opens the action settings there, through the handler when one is
    // set, else directly.
    void EditErrorAction(int Index);
    void SetOnErrorSettings(std::function<void()> Value) { FOnErrorSettings = std::move(Value); }

private:
    TVariable& Var(std::string_view Name) const;
    std::string ShownRelease() const;
    // Whether the freeze frame's release-C fields apply (always off-line or without a release).
    bool ExtraFieldsKnown() const;
    void BindErrors();
    void SetHeaders();
    // Rebuilds the rows when the error variables changed since the last build.
    void RefreshList(bool Force);
    void ShowFreezeFrame();

    std::unique_ptr<Ui::TabDiagnosticCodes> ui;
    TLogic& FLogic;
    QPointer<QWidget> FContents;
    std::vector<int> FListed;
    bool FListChanged = true;
    int FListBuilds = 0;
    int FShownHours = -1;  // the work-hour counter the "Last time" texts were made with
    std::function<void()> FOnErrorSettings;
};

}  // namespace kestro
