// The main window: tabs made as pages register, page changes and their veto, the port menu, the
// debug button and the window's place.

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../app/logic_fixture.h"
#include "app/config.h"
#include "app/controller.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_module.h"
#include "core/link/port_list.h"
#include "ui/main_window.h"
#include "ui/page_tabs.h"
#include "widgets/tab_bar.h"

namespace kestro::test {
namespace {

// A page of the main window under one of the known component names.
class TNamedPage : public TRecording<TBasePage> {
public:
    // The object name is the component name the window uses to place the page, and the title is
    // the page name. Contents, named PnlPage, sits inside Area and is later found in the leaf tab,
    // renamed with the component name in front.
    TNamedPage(const QString& Component, const QString& PageName) {
        setObjectName(Component);
        setWindowTitle(PageName);
        Area = new QWidget(this);
        Contents = new QWidget(Area);
        Contents->setObjectName("PnlPage");
    }
    QWidget* Area;
    QWidget* Contents;
};

// With a button bar, as the wrappers bring one.
class TPageWithButtons : public TNamedPage, public IPageButtons {
public:
    using TNamedPage::TNamedPage;
    // Returning Bar lets the window move the button bar into the page's leaf tab together with its
    // contents.
    QWidget* GetButtonsPanel() override { return Bar; }
    QWidget* Bar = new QWidget(this);
};

QStringList TabTexts(const QTabWidget* Tabs) {
    QStringList Texts;
    for (int I = 0; I < Tabs->count(); ++I) Texts << Tabs->tabText(I);
    return Texts;
}

class MainWindowTest : public LogicFixture {
protected:
    void SetUp() override {
        MakeLogic();
        Controller = std::make_unique<TController>(*Logic);
        Window = std::make_unique<TFormMainRuvazoRaziz>(*Logic, *Controller);
    }
    void TearDown() override {
        // The window goes first, while the pages it shows still exist in Owned; the controller
        // goes last.
        Window.reset();
        Owned.clear();
        Controller.reset();
    }

    // Builds the page, registers it with the logic (which is what makes its tab appear in the
    // window) and keeps ownership in Owned until TearDown. The caller gets a reference of the
    // exact page type, for example to reach Bar.
    template <class TPage = TNamedPage>
    TPage& Add(const char* Component, const char* PageName) {
        auto Page = std::make_unique<TPage>(Component, PageName);
        TPage& Ref = *Page;
        RegisterPage(*Logic, Ref);
        Owned.push_back(std::move(Page));
        return Ref;
    }

    std::unique_ptr<TController> Controller;
    std::unique_ptr<TFormMainRuvazoRaziz> Window;
    std::vector<std::unique_ptr<TBasePage>> Owned;
};

TEST_F(MainWindowTest, TabsAppearAsPagesRegisterInTableOrder) {
    // Registered out of order: the tabs still come in the order of the page table.
    Add("TabWorkshop", "PageWorkshop");
    auto& Basic = Add<TPageWithButtons>("TabConfigBasic", "PageConfigBasic");
    Add("TabReadings", "PageReadings");
    Add("TabConfigStrategies", "PageConfigStrategies");

    // Four pages give three top tabs. Configuration gathers Basic and Advanced, Diagnostics holds
    // Workshop info, and Readings has no sub tabs, so SubTabs returns null for it.
    EXPECT_EQ(TabTexts(Window->PgCMain()), (QStringList{"Readings", "Configuration", "Diagnostics"}));
    ASSERT_NE(Window->SubTabs("Configuration"), nullptr);
    EXPECT_EQ(TabTexts(Window->SubTabs("Configuration")), (QStringList{"Basic", "Advanced"}));
    EXPECT_EQ(TabTexts(Window->SubTabs("Diagnostics")), (QStringList{"Workshop info"}));
    EXPECT_EQ(Window->SubTabs("Readings"), nullptr);

    // The page's views keep the table's numbers whatever exists before them.
    const std::vector<std::pair<int, int>> Views{{0, 11}, {1, 2}, {2, 0}, {3, 3}};
    // Indices follow the order of registration, so index 0 is the Workshop page with view 11 and
    // index 2 is the Readings page with view 0.
    for (auto [Index, View] : Views) EXPECT_EQ(Logic->BasePages(Index).ViewIndex, View) << Index;

    // The contents and the bar moved into the leaf tab.
    QWidget* Leaf = Window->LeafOf("PageConfigBasic");
    ASSERT_NE(Leaf, nullptr);
    EXPECT_TRUE(Leaf->isAncestorOf(Basic.Contents));
    EXPECT_TRUE(Leaf->isAncestorOf(Basic.Bar));
    // The moved contents are renamed by putting the component name and an underscore before
    // PnlPage.
    EXPECT_EQ(Basic.Contents->objectName(), "TabConfigBasic_PnlPage");
}

TEST_F(MainWindowTest, AnUnknownPageIsAProgrammingFault) {
    try {
        // A component name the page table does not know throws an Exception at registration; if
        // nothing is thrown, the test fails.
        Add("TabNoSuchPage", "PageNoSuchPage");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Unable to find parent TabSheet for: TabNoSuchPage");
    }
}

TEST_F(MainWindowTest, ChangePageSwitchesTopAndSubTabs) {
    Add("TabReadings", "PageReadings");
    Add("TabConfigBasic", "PageConfigBasic");
    auto& Advanced = Add("TabConfigStrategies", "PageConfigStrategies");
    // Changing to a page selects its top tab first and then the leaf inside that top tab's sub
    // tabs.
    Window->ChangePage("PageConfigStrategies", nullptr, true);
    EXPECT_EQ(Window->PgCMain()->currentWidget(), Window->SubTabs("Configuration"));
    EXPECT_EQ(Window->SubTabs("Configuration")->currentWidget(), Window->LeafOf("PageConfigStrategies"));
    (void)Advanced;

    // Pages this build does not have, and the ones with no tab, change nothing.
    for (const char* Name : {"PageModel", "PageOBDAutoClearErrors", "PageDeviceUpdate"}) {
        Window->ChangePage(Name, nullptr, true);
        EXPECT_EQ(Window->SubTabs("Configuration")->currentWidget(), Window->LeafOf("PageConfigStrategies")) << Name;
    }
    // Unlike the known pages without a tab above, a name that is not in the table throws.
    try {
        Window->ChangePage("PageNoSuchPage", nullptr, true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Unable to find TabSheet for: PageNoSuchPage");
    }
}

TEST_F(MainWindowTest, UnsavedEditsCanHoldThePage) {
    Add("TabConfigBasic", "PageConfigBasic");
    Add("TabConfigStrategies", "PageConfigStrategies");
    // The logic is put on Basic, with view 2 as in the table, and marked modified, so leaving the
    // page raises the unsaved-edits question.
    Logic->ChangePage("PageConfigBasic", 2, nullptr);
    Logic->UIState().SetModified(true);
    // "Cancel" to the question about the unsaved edits: the tab stays.
    Dialogs.Answers = {mrCancel};
    Window->ChangePage("PageConfigStrategies", nullptr, true);
    EXPECT_EQ(Window->SubTabs("Configuration")->currentWidget(), Window->LeafOf("PageConfigBasic"));
    EXPECT_EQ(Dialogs.Texts.size(), 1u);
}

TEST_F(MainWindowTest, ARunningInjectorTestHoldsItsPageAndRunningProceduresOpenTheirs) {
    Add("TabAutoSetup", "PageAutoSetup");
    Add("TabDiagnosticInjsTest", "PageDiagnosticInjsTest");
    Add("TabWorkshop", "PageWorkshop");
    Controller->EnablePage("PageAutoSetup");
    Controller->EnablePage("PageDiagnosticInjsTest");
    int Continued = 0;
    // Counts how many times the window continues a running procedure after opening its page.
    Window->SetOnAutoContinue([&] { ++Continued; });
    ConnectGasEcu();
    // The modified flag is cleared after connecting, so the unsaved-edits question cannot block
    // the page changes below.
    Logic->UIState().SetModified(false);
    // As a poll brings it: no user edit.
    auto SetWorkType = [this](int W) {
        Logic->ModuleKestro().UIState().Var("RealSystemWorkType").SetIntValue(W);
        Logic->UIState().SetModified(false);
    };
    auto Shown = [this] { return Window->SubTabs("Diagnostics")->currentWidget(); };

    Window->ChangePage("PageDiagnosticInjsTest", nullptr, true);
    // The logic's view numbers, 10 here and 11 below, are set by hand to mirror the tab the window
    // shows.
    Logic->ChangePage("PageDiagnosticInjsTest", 10, nullptr);  // the started window follows its tabs
    SetWorkType(kwtGasInjsEfficiencyTest);

    // While the work type says the injector test is running, the change to Workshop is refused and
    // the test's page stays shown.
    Window->ChangePage("PageWorkshop", nullptr, true);
    EXPECT_EQ(Shown(), Window->LeafOf("PageDiagnosticInjsTest")) << "the test's page cannot be left";
    SetWorkType(kwtNormal);
    Window->ChangePage("PageWorkshop", nullptr, true);
    EXPECT_EQ(Shown(), Window->LeafOf("PageWorkshop"));
    Logic->ChangePage("PageWorkshop", 11, nullptr);  // the started window follows its tabs

    // Found running: the test's page opens; a set-up opens its page and is continued there.
    SetWorkType(kwtGasInjsEfficiencyTest);
    // A refresh with the test found running switches the window to the test's page.
    Window->UpdateGUIToHardware();
    EXPECT_EQ(Shown(), Window->LeafOf("PageDiagnosticInjsTest"));
    SetWorkType(kwtAutoSetup);
    // Modified is set on purpose, so the check at the end proves that the auto set-up's switch
    // clears it.
    Logic->UIState().SetModified(true);
    Window->UpdateGUIToHardware();
    // Events are processed before the checks, so that switching to the set-up page and continuing
    // it are both done by the time they are checked.
    QCoreApplication::processEvents();
    // The auto set-up leaf is compared against the top tabs directly, so it has no sub tab level.
    EXPECT_EQ(Window->PgCMain()->currentWidget(), Window->LeafOf("PageAutoSetup"));
    EXPECT_EQ(Continued, 1);
    EXPECT_FALSE(Logic->UIState().Modified()) << "the procedure's changes are no user edits";
}

TEST_F(MainWindowTest, PortMenuListsThePortsFound) {
    // The configured port is ttyUSB1, so only that port's action is expected to be checked in
    // every case.
    Config().SetComPortNumber(PortNumberForPath("/dev/ttyUSB1"));
    struct Case {
        const char* Name;
        QStringList Paths, Names, Captions;
    };
    const std::vector<Case> Cases{
        {"none", {}, {}, {}},
        {"with names", {"/dev/ttyUSB0", "/dev/ttyUSB1"}, {"FTDI", "CP2102"},
         {"/dev/ttyUSB0 - FTDI", "/dev/ttyUSB1 - CP2102"}},
        // Lists of different lengths: the names are not trusted.
        {"names missing", {"/dev/ttyUSB0", "/dev/ttyUSB1"}, {"FTDI"}, {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Names are joined to paths only when both lists have the same length, as in "/dev/ttyUSB0
        // - FTDI". With one name for two paths, the captions are the bare paths.
        Window->DeviceListPorts(C.Paths, C.Names);
        QStringList Captions;
        for (QAction* A : Window->ChangePortActions()) Captions << A->text();
        EXPECT_EQ(Captions, C.Captions);
        // The "no ports" entry is visible only when the list is empty, and it stays the last
        // action of the menu in every case.
        EXPECT_EQ(Window->NoPortsAction()->isVisible(), C.Paths.isEmpty());
        // The fixed entry stays last.
        EXPECT_EQ(Window->PortMenu()->actions().back(), Window->NoPortsAction());
        for (QAction* A : Window->ChangePortActions()) {
            // Each action's data is the port number for the path, which is taken from the caption
            // up to the first space so that any name is left out.
            EXPECT_EQ(A->data().toInt(), PortNumberForPath(A->text().section(' ', 0, 0).toStdString()));
            EXPECT_EQ(A->isChecked(), A->text().startsWith("/dev/ttyUSB1"));
        }
    }
}

TEST_F(MainWindowTest, PortCaptionWithoutPorts) {
    // With no ports at all, the caption reads None and going off-line is disabled.
    Logic->SetSearchPortNoComPorts(true);
    Window->DevicePortUpdatePerform();
    EXPECT_EQ(Controller->Action("ActDevicePort")->text(), "Port: None");
    EXPECT_FALSE(Controller->Action("ActDeviceOffLine")->isEnabled());

    // A port that is not there, with no device to vouch for it.
    Logic->SetSearchPortNoComPorts(false);
    // A configured port that is not present is shown with "(?)", but going off-line stays enabled.
    const int Number = PortNumberForName("/dev/kestro-no-such-port");
    Manager.ComPort().SetComDevice(Number);
    Window->DevicePortUpdatePerform();
    EXPECT_EQ(Controller->Action("ActDevicePort")->text(), "Port: /dev/kestro-no-such-port (?)");
    EXPECT_TRUE(Controller->Action("ActDeviceOffLine")->isEnabled());
}

TEST_F(MainWindowTest, DebugButtonShowsBindingErrors) {
    // With no binding errors recorded, the debug button stays hidden.
    Window->UpdateCyclicValues();
    EXPECT_FALSE(Window->DebugButton()->isVisibleTo(Window.get()));
    QLabel Label;
    Label.setObjectName("LblThrows");
    TVariable& V = *Logic->UIState().VariableByName("PanelLedThreshold0");
    // The handler always throws, so forcing the label's binding event records exactly one binding
    // error.
    Logic->BindReadOnly(V, &Label, "", [](const TVariableChange&) { throw std::runtime_error("boom"); });
    Logic->ForceBindingEvent(&Label);
    ASSERT_EQ(Logic->BindingErrorsCount(), 1);
    Window->UpdateCyclicValues();
    EXPECT_TRUE(Window->DebugButton()->isVisibleTo(Window.get()));
    EXPECT_EQ(Window->DebugButton()->text().toStdString(), "EBindingError : 1 (+0)  Raise : 0");
    // Clicking the button turns on raising of binding errors. The test then turns it off and
    // unbinds the label, because the label is a local that is destroyed when the test ends.
    Window->DebugButton()->click();
    EXPECT_TRUE(Logic->RaiseBindingErrors());
    Logic->SetRaiseBindingErrors(false);
    Logic->UnbindControls(&Label);
}

TEST_F(MainWindowTest, SleepTakesTheProgramOffLine) {
    // Off-line already, or waking up: nothing to do.
    Manager.SetOffLineMode(true);
    // Sleeping while already off-line and waking up both leave the connection alone and ask
    // nothing.
    Window->PowerSuspend(true);
    Manager.SetOffLineMode(false);
    Window->PowerSuspend(false);
    EXPECT_TRUE(Dialogs.Texts.empty());
    EXPECT_FALSE(Manager.OffLineMode());

    // Going to sleep while on-line switches to off-line and asks once whether to retry; the Cancel
    // answer keeps it off-line.
    Dialogs.Answers = {mrCancel};
    Window->PowerSuspend(true);
    EXPECT_TRUE(Manager.OffLineMode());
    EXPECT_TRUE(Controller->Action("ActDeviceOffLine")->isChecked());
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_EQ(Dialogs.Texts[0],
              "Connection with device has been broken. Switching to OFF-LINE mode.\n\nPress Retry to reconnect.");
}

TEST_F(MainWindowTest, StatusBarSaysWhyThePortWillNotOpen) {
    // Opening a missing port gives a connection status label that names the reason and the path.
    Manager.ChangePort(PortNumberForName("/dev/kestro-no-such-port"), true);
    Window->ShowStatusLabel();
    auto* State = Window->findChild<QLabel*>("StatusConnection");
    ASSERT_NE(State, nullptr);
    EXPECT_EQ(State->text(), "no such port: /dev/kestro-no-such-port");
}

TEST_F(MainWindowTest, StartsWhereTheScreensAllow) {
    const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* Name;
        bool Center;
        QPoint Stored;
        QSize Size;
        std::function<void(const QRect& Frame)> Check;
    };
    const std::vector<Case> Cases{
        {"centred", true, {}, {640, 400},
         [&](const QRect& F) {
             // The window is centred across the screen. For a 1920 wide screen at x 0 and a 640
             // wide frame, x is 640. A screen under 601 high puts the window at its top; otherwise
             // it is centred vertically too.
             EXPECT_EQ(F.x(), Screen.x() + (Screen.width() - F.width()) / 2);
             // A short screen starts the window at its top.
             if (Screen.height() < 601)
                 EXPECT_EQ(F.y(), Screen.y());
             else
                 EXPECT_EQ(F.y(), Screen.y() + (Screen.height() - F.height()) / 2);
         }},
        {"where it was", false, Screen.topLeft() + QPoint(20, 10), {500, 300},
         [&](const QRect& F) { EXPECT_EQ(F.topLeft(), Screen.topLeft() + QPoint(20, 10)); }},
        // A screen that has gone since: back onto the one there is.
        {"off every screen", false, {Screen.right() + 4000, 5}, {500, 300},
         [&](const QRect& F) { EXPECT_TRUE(Screen.intersects(QRect(F.topLeft(), QSize(100, 40)))); }},
        // Larger than the screen: no bigger than it.
        {"too large", false, Screen.topLeft(), {Screen.width() + 500, Screen.height() + 500},
         [&](const QRect& F) {
             // A stored size larger than the screen is cut down to the available area.
             EXPECT_LE(F.width(), Screen.width());
             EXPECT_LE(F.height(), Screen.height());
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case builds a new window, so FormStart applies only the settings written below and
        // no geometry is carried over from the previous case.
        Window = std::make_unique<TFormMainRuvazoRaziz>(*Logic, *Controller);
        Config().SetPosCenter(C.Center);
        // Maximized is turned off, so the geometry shows the stored position and size.
        Config().SetMaximized(false);
        Config().SetPosLeft(C.Stored.x());
        Config().SetPosTop(C.Stored.y());
        Config().SetPosWidth(C.Size.width());
        Config().SetPosHeight(C.Size.height());
        Window->FormStart();
        C.Check(Window->geometry());
    }
}

TEST_F(MainWindowTest, LanguageChangeRetranslatesTabsAndMenus) {
    Add("TabReadings", "PageReadings");
    Add("TabConfigBasic", "PageConfigBasic");
    // The locale folder is set before the language change, so the German texts can be loaded.
    TTranslations::Instance().SetLocaleDir(KESTRO_LOCALE_DIR);
    Window->FormStart();
    Controller->LanguageChange("de", true);
    // Tab 1 is Configuration, because Readings comes first in table order.
    EXPECT_EQ(Window->PgCMain()->tabText(1).toStdString(), "Konfiguration");
    EXPECT_EQ(Window->NoPortsAction()->text().toStdString(), "Keine COM-Schnittstellen gefunden");
    // Switching back to English brings the original captions back on the same tab and menu entry.
    Controller->LanguageChange("en", true);
    EXPECT_EQ(Window->PgCMain()->tabText(1).toStdString(), "Configuration");
    EXPECT_EQ(Window->NoPortsAction()->text().toStdString(), "No COM ports found");
}

}  // namespace
}  // namespace kestro::test
