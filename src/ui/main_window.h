#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/page_registry.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;

namespace kestro {

class TCtlReadingsPanel;
class TDlgReadings;
class TDlgOBDAutoClearErrors;
class TDlgDeviceUpdate;
class TDlgStatus;
class TLogic;
class TTabWidget;

// Where a page goes: its leaf tab under a top-level tab (and a sub-tab where there is one).
using TPagePlace = TPageRecord;

// The places of every page with a tab, in tab order.
const std::vector<TPagePlace>& PagePlaces();

// The main window: the readings column on the left, the tabs of pages on the right, the menus
// and the status bar. Tabs appear as their pages register, so no tab is ever empty.
class TFormMainRuvazoRaziz : public QMainWindow, public ITarvoMainForm {
    Q_OBJECT
public:
    TFormMainRuvazoRaziz(TLogic& Logic, TController& Controller, QWidget* Parent = nullptr);
    ~TFormMainRuvazoRaziz() override;

    // Once, after the last page exists: readings column, translation, menus, window place,
    // language and port.
    void FormStart();
    TCtlReadingsPanel* ReadingsPanel() const { return FReadingsPanel; }

    // ITarvoMainForm
    void ShowStatusLabel() override;
    void WriteAllChangedSettingsToDevice() override;
    void UpdateFormAfterRecorderBufferLoad() override {}
    void UpdateFormAfterShowWaitStatusPanel() override;
    void ApplicationCloseQuery(QObject* Sender, bool& CanClose) override;
    void ChangePage(const QString& PageName, QAction* Action, bool Notify) override;
    void DevicePortUpdatePerform() override;
    void DeviceListPorts(const QStringList& CommPaths, const QStringList& CommNames) override;
    QLabel* GetStatusLabelDeviceSearching() override;

    // IBaseView
    void RetranslateUI() override;
    void UpdateCyclicValues() override;
    void UpdateGUIToHardware() override;
    void UpdateUI(bool PageActive) override;
    void UIStateChange(const TUIStateChange& Change) override;

    // The parts, by name, for tests and the controller.
    TTabWidget* PgCMain() const { return FPgCMain; }
    TTabWidget* SubTabs(const QString& TopCaption) const;
    QWidget* LeafOf(const QString& PageName) const;
    QMenu* PortMenu() const { return FPortMenu; }
    QAction* NoPortsAction() const { return FNoPorts; }
    const std::vector<QAction*>& ChangePortActions() const { return FChangePortActions; }
    QPushButton* DebugButton() const { return FDebugButton; }
    QLabel* WaitStatusPanel() const { return FWaitStatusPanel; }
    QLabel* StatusConnection() const { return FStatusConnection; }
    // The firmware update dialog while it is open.
    TDlgDeviceUpdate* DeviceUpdateDialog() const;

    // Shows the corrections page's sheet for a feature switch's variable; false when there is
    // none (the switch then stays as it is).
    // The auto-setup page's continuation of a procedure the controller is found running.
    void SetOnAutoContinue(std::function<void()> Value) { FOnAutoContinue = std::move(Value); }
    void SetOnSelectCorrectionSheet(std::function<bool(const std::string& Variable)> Value) {
        FOnSelectCorrectionSheet = std::move(Value);
    }

public slots:
    // The system's sleep notice (true: about to sleep): off-line first, then the offer to
    // reconnect.
    void PowerSuspend(bool Sleeping);

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    struct TLeaf {
        const TPagePlace* Place = nullptr;
        QWidget* Tab = nullptr;          // the leaf tab
        QWidget* Host = nullptr;         // receives the page's contents
        QWidget* ButtonsHost = nullptr;  // receives the page's button bar
    };

    void CreateMenus();
    void BasePageCreateParams(TBasePage* Page, QWidget*& Destination, int& ViewIndex);
    TLeaf& MakeLeaf(const TPagePlace& Place);
    QWidget* TopTab(const char* Caption, bool WithSubTabs);
    void WatchTabs(TTabWidget* Tabs);
    void TabChanging(bool& Allow);
    void TabChanged(QObject* Sender);
    bool SwitchTo(const TPagePlace& Place);
    void AfterLoadConfig();
    void CanChangePage(bool& AllowChange);
    void UpdateWindowMenuCaptions();
    void PlaceWindow();
    void StoreWindowPlace();
    void ReadingsPanelClicks();
    void ConnectPowerNotices();
    void RetranslateTabs();
    // "OBD", or "OBD  [Adapter]" while the adapter carries it.
    void UpdateObdTabCaption();
    QWidget* TopTabOf(const char* Caption) const;
    bool TopTabShown(const char* Caption) const;
    void UpdateStatusBar();
    void ShowLiveReadings();
    void ShowProgramInformation();
    void ShowDeviceUpdate();
    void ShowOBDAutoClear();

    TLogic& FLogic;
    TController& FController;
    TTabWidget* FPgCMain = nullptr;
    QWidget* FMainPanelReadings = nullptr;
    TCtlReadingsPanel* FReadingsPanel = nullptr;
    QPointer<TDlgReadings> FReadingsDialog;
    QPointer<TDlgStatus> FStatusDialog;
    QPointer<TDlgDeviceUpdate> FUpdateDialog;
    QPointer<TDlgOBDAutoClearErrors> FAutoClearDialog;
    std::unique_ptr<ITarvoReadingsPanel> FReadingsPanelLink;
    std::vector<TLeaf> FLeaves;
    QPushButton* FDebugButton = nullptr;
    QLabel* FWaitStatusPanel = nullptr;
    QLabel* FStatusConnection = nullptr;
    QLabel* FStatusPort = nullptr;
    QLabel* FStatusBackup = nullptr;
    QMenu* FPortMenu = nullptr;
    QAction* FNoPorts = nullptr;
    std::vector<QAction*> FChangePortActions;
    std::vector<QAction*> FWindowMenuCaptions;
    std::function<bool(const std::string&)> FOnSelectCorrectionSheet;
    std::function<void()> FOnAutoContinue;  // "--- Configuration ---" and the like
    bool FStarted = false;
    bool FShown = false;
    bool FClosing = false;
};

}  // namespace kestro
