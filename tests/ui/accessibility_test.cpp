// What a screen reader, or a tool driving the program over the desktop accessibility bus, needs:
// every control and value has a visible caption tied to it, names are unique where one is
// chosen by name, and what is only painted is also there as text. The bus does not carry
// object names, so these are the only handles such a tool has.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../app/logic_fixture.h"
#include "app/controller.h"
#include "app/dialogs.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/autosetup/dlg_auto_setup.h"
#include "ui/autosetup/page_auto_setup.h"
#include "ui/diagnostics/dlg_error_settings.h"
#include "ui/dlg_status.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/program_fixture.h"
#include "ui/readings/ctl_readings_panel.h"
#include "ui/readings/dlg_readings.h"
#include "widgets/driver_panel_switch.h"
#include "widgets/rpm_gauge.h"
#include "widgets/tab_bar.h"

namespace kestro::test {
namespace {

// What a caption says, as a reader speaks it: without its mnemonic and closing colon.
QString Spoken(QString Text) {
    Text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    Text.remove(QLatin1Char('&'));
    Text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    Text = Text.simplified();
    if (Text.endsWith(QLatin1Char(':'))) Text.chop(1);
    return Text.trimmed();
}

// The parts of composite widgets (a spin box's editor, a tab bar's scroll arrows) speak
// through their owner.
bool InsideComposite(const QWidget* W, const QWidget* Scope) {
    for (const QWidget* P = W->parentWidget(); P && P != Scope; P = P->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(P) || qobject_cast<const QComboBox*>(P) ||
            qobject_cast<const QTabBar*>(P) || qobject_cast<const QAbstractItemView*>(P) ||
            qobject_cast<const QMenuBar*>(P))
            return true;
    return false;
}

template <class T>
std::vector<T*> Own(const QWidget* Scope) {
    std::vector<T*> Result;
    for (T* W : Scope->findChildren<T*>())
        if (!InsideComposite(W, Scope)) Result.push_back(W);
    return Result;
}

// The caption a form layout row gives a widget.
const QLabel* FormCaption(const QWidget* W) {
    const QWidget* Parent = W->parentWidget();
    if (!Parent) return nullptr;
    for (const QFormLayout* Form : Parent->findChildren<QFormLayout*>())
        if (auto* L = qobject_cast<const QLabel*>(Form->labelForField(const_cast<QWidget*>(W)))) return L;
    return nullptr;
}

// What a label shows, as plain text.
QString ShownText(const QLabel* L) {
    const QString Text = L->text();
    if (L->textFormat() == Qt::RichText || (L->textFormat() == Qt::AutoText && Qt::mightBeRichText(Text))) {
        QTextDocument Document;
        Document.setHtml(Text);
        return Document.toPlainText();
    }
    return Text;
}

// A label reads out its text unless it has a name of its own, which then hides whatever the
// program writes into it. A caption may say more than it shows (a separator standing for a
// name) and a picture needs a name; a name that says what the label shows hides nothing.
bool NameHidesText(const QLabel* L) {
    if (L->accessibleName().isEmpty() || L->buddy()) return false;
    const bool Picture = !L->pixmap().isNull() || L->movie() || !L->picture().isNull();
    if (L->text().isEmpty() && Picture) return false;
    return Spoken(L->accessibleName()) != Spoken(ShownText(L));
}

// The tabs of Tabs' bar as a reader gets them: name and whether it is told the tab is selected.
std::vector<std::pair<QString, bool>> HeardTabs(const QTabWidget* Tabs) {
    std::vector<std::pair<QString, bool>> Result;
    QAccessibleInterface* Bar = QAccessible::queryAccessibleInterface(Tabs->tabBar());
    for (int I = 0; Bar && I < Bar->childCount(); ++I)
        if (QAccessibleInterface* Tab = Bar->child(I); Tab && Tab->role() == QAccessible::PageTab)
            Result.emplace_back(Tab->text(QAccessible::Name), Tab->state().selected);
    return Result;
}

QString SelectedTab(const QTabWidget* Tabs) {
    for (const auto& [Name, Selected] : HeardTabs(Tabs))
        if (Selected) return Name;
    return {};
}

// Every name a reader can reach from Root through the accessibility tree.
QStringList Heard(QWidget* Root) {
    QStringList Names;
    const std::function<void(QAccessibleInterface*, int)> Walk = [&](QAccessibleInterface* I, int Depth) {
        if (!I || Depth > 64) return;
        Names << I->text(QAccessible::Name);
        for (int C = 0; C < I->childCount(); ++C) Walk(I->child(C), Depth + 1);
    };
    Walk(QAccessible::queryAccessibleInterface(Root), 0);
    return Names;
}

// Every fault found, each naming where it is and what to fix.
class TAudit {
public:
    void Fault(const QString& Scope, const QObject* Object, const QString& What) {
        Faults << QStringLiteral("%1 / %2: %3").arg(Scope, Object ? Object->objectName() : QStringLiteral("?"), What);
    }
    std::string Report() const { return Faults.join('\n').toStdString(); }
    bool Empty() const { return Faults.isEmpty(); }

    QStringList Faults;
};

class TAccessibility {
public:
    TAccessibility(TLogic& Logic, TAudit& Audit) : FLogic(Logic), FAudit(Audit) {}

    // One page, bar, column or dialog: names in it are unique.
    void CheckScope(const QString& Scope, const QWidget* Root) {
        QMap<const QWidget*, const QLabel*> CaptionOf;
        QMap<QString, const QLabel*> Captions;
        for (const QLabel* L : Own<QLabel>(Root)) {
            if (!L->buddy()) continue;
            CaptionOf[L->buddy()] = L;
            // A caption may say more than it shows (a separator standing for a name).
            const QString Text = L->accessibleName().isEmpty() ? Spoken(L->text()) : L->accessibleName();
            if (Text.isEmpty()) {
                FAudit.Fault(Scope, L, "a caption without text");
                continue;
            }
            if (const QLabel* Other = Captions.value(Text))
                FAudit.Fault(Scope, L, QStringLiteral("caption \"%1\" also on %2").arg(Text, Other->objectName()));
            Captions[Text] = L;
        }

        // A caption shows wherever what it names shows.
        auto Caption = [&](const QWidget* W) -> const QLabel* {
            const QLabel* L = CaptionOf.value(W);
            return L ? L : FormCaption(W);
        };
        auto Captioned = [&](const QWidget* W) {
            const QLabel* L = Caption(W);
            if (L && W->isVisibleTo(Root) && !L->isVisibleTo(Root))
                FAudit.Fault(Scope, W, QStringLiteral("shown while its caption %1 is hidden").arg(L->objectName()));
            return L != nullptr;
        };
        auto Input = [&](const QWidget* W) {
            if (!CaptionOf.contains(W))
                FAudit.Fault(Scope, W, "an input without a caption label as its buddy");
            else
                Captioned(W);
        };
        for (const QWidget* W : Own<QAbstractSpinBox>(Root)) Input(W);
        for (const QWidget* W : Own<QComboBox>(Root)) Input(W);
        for (const QWidget* W : Own<QLineEdit>(Root)) Input(W);

        // A value is a shown label the program writes a variable to; descriptions it writes are
        // captions (they have a buddy), units trail their value.
        for (const QLabel* L : Own<QLabel>(Root)) {
            if (L->buddy() || IsUnit(L) || !L->isVisibleTo(Root) || FLogic.BindingsOfControl(L).empty()) continue;
            if (!Captioned(L)) FAudit.Fault(Scope, L, "a value without a caption label as its buddy");
        }
        CheckLabels(Scope, Root);
        for (const QProgressBar* B : Own<QProgressBar>(Root))
            if (!Captioned(B) && B->accessibleName().isEmpty() && B->toolTip().isEmpty())
                FAudit.Fault(Scope, B, "a bar without a caption, an accessible name or a tool tip");

        QMap<QString, const QAbstractButton*> Buttons;
        for (const QAbstractButton* B : Own<QAbstractButton>(Root)) {
            const QString Name = B->accessibleName().isEmpty() ? Spoken(B->text()) : B->accessibleName();
            if (Name.isEmpty()) {
                FAudit.Fault(Scope, B, "a button without text or accessible name");
                continue;
            }
            if (const QAbstractButton* Other = Buttons.value(Name))
                FAudit.Fault(Scope, B, QStringLiteral("button \"%1\" also on %2").arg(Name, Other->objectName()));
            Buttons[Name] = B;
        }

        for (const QTabWidget* Tabs : Own<QTabWidget>(Root)) CheckTabs(Scope, Tabs);

        // The program's own painted widgets (its classes, with nothing inside) say in text what
        // they show.
        for (const QWidget* W : Own<QWidget>(Root)) {
            const QMetaObject* Meta = W->metaObject();
            if (Meta->superClass() != &QWidget::staticMetaObject || QByteArray(Meta->className()).startsWith('Q') ||
                !W->findChildren<QWidget*>().isEmpty())
                continue;
            if (W->accessibleName().isEmpty() || W->accessibleDescription().isEmpty())
                FAudit.Fault(Scope, W, "a painted widget without an accessible name and a description of its value");
        }
    }

    // Shown or not (a hidden label shows its text later), no label hides its text.
    void CheckLabels(const QString& Scope, const QWidget* Root) {
        for (const QLabel* L : Root->findChildren<QLabel*>()) CheckLabel(Scope, L);
    }
    void CheckLabel(const QString& Scope, const QLabel* L) {
        if (NameHidesText(L))
            FAudit.Fault(
                Scope, L,
                QStringLiteral("a label whose accessible name \"%1\" hides its text").arg(L->accessibleName()));
    }

    void CheckTabs(const QString& Scope, const QTabWidget* Tabs) {
        QStringList Seen;
        for (int I = 0; I < Tabs->count(); ++I) {
            const QString Text = Spoken(Tabs->tabText(I));
            if (Text.isEmpty()) FAudit.Fault(Scope, Tabs, QStringLiteral("tab %1 without text").arg(I));
            if (Seen.contains(Text)) FAudit.Fault(Scope, Tabs, QStringLiteral("two tabs \"%1\"").arg(Text));
            Seen << Text;
        }
        // The page shown is told by its tab, and by that one alone.
        QStringList Selected;
        for (const auto& [Name, IsSelected] : HeardTabs(Tabs))
            if (IsSelected) Selected << Name;
        const QString Current = Tabs->currentIndex() < 0 ? QString() : Spoken(Tabs->tabText(Tabs->currentIndex()));
        if (Selected != (Current.isEmpty() ? QStringList() : QStringList{Current}))
            FAudit.Fault(
                Scope, Tabs,
                QStringLiteral("tabs told selected: \"%1\", shown: \"%2\"").arg(Selected.join("\", \""), Current));
    }

    void CheckMenu(const QString& Scope, const QMenu* Menu) {
        QStringList Seen;
        for (const QAction* A : Menu->actions()) {
            if (A->isSeparator()) continue;
            const QString Text = Spoken(A->text());
            if (Text.isEmpty()) FAudit.Fault(Scope, A, "a menu item without text");
            if (Seen.contains(Text)) FAudit.Fault(Scope, A, QStringLiteral("two menu items \"%1\"").arg(Text));
            Seen << Text;
            if (A->menu()) CheckMenu(Scope + " / " + Text, A->menu());
        }
    }

private:
    static bool IsUnit(const QLabel* L) {
        const QString N = L->objectName();
        return N.startsWith(QLatin1String("LblUnit")) || N.startsWith(QLatin1String("LblU_"));
    }

    TLogic& FLogic;
    TAudit& FAudit;
};

class AccessibilityTest : public TProgramFixture {
protected:
    // Every page with its bar, the readings column, the tabs and the menus.
    std::string AuditWindow() {
        TAudit Audit;
        TAccessibility A(Program->Logic(), Audit);
        TFormMainRuvazoRaziz& W = Program->MainWindow();
        std::vector<const QWidget*> Scopes;
        auto Scope = [&](const QString& Name, const QWidget* Root) {
            A.CheckScope(Name, Root);
            Scopes.push_back(Root);
        };
        for (const TPagePlace& P : PagePlaces()) {
            if (!W.LeafOf(P.PageName)) continue;
            const QString Component = QString::fromLatin1(P.Component);
            if (auto* Host = W.findChild<QWidget*>(Component + "Host")) Scope(P.PageName, Host);
            if (auto* Bar = W.findChild<QWidget*>(Component + "ButtonsHost"))
                Scope(QString(P.PageName) + " buttons", Bar);
        }
        if (W.ReadingsPanel()) Scope("readings column", W.ReadingsPanel());
        Scope("status bar", W.statusBar());
        // The rest of the window (the wait panel, the debug line and the like).
        for (const QLabel* L : W.findChildren<QLabel*>())
            if (std::none_of(Scopes.begin(), Scopes.end(), [L](const QWidget* R) { return R->isAncestorOf(L); }))
                A.CheckLabel("main window", L);
        if (W.ReadingsPanel() && W.ReadingsPanel()->ConnectionMenu())
            A.CheckMenu("readings column menu", W.ReadingsPanel()->ConnectionMenu());
        A.CheckTabs("main window", W.PgCMain());
        for (int I = 0; I < W.PgCMain()->count(); ++I)
            if (auto* Sub = qobject_cast<QTabWidget*>(W.PgCMain()->widget(I))) A.CheckTabs(Sub->objectName(), Sub);
        QStringList Menus;
        for (const QAction* M : W.menuBar()->actions()) {
            const QString Text = Spoken(M->text());
            if (Text.isEmpty()) Audit.Fault("menu bar", M, "a menu without text");
            if (Menus.contains(Text)) Audit.Fault("menu bar", M, QStringLiteral("two menus \"%1\"").arg(Text));
            Menus << Text;
            if (M->menu()) A.CheckMenu(Text, M->menu());
        }

        // Someone listening hears the connection in the status bar.
        const QLabel* State = W.StatusConnection();
        if (!State || !W.statusBar()->isAncestorOf(State) || State->text().isEmpty())
            Audit.Fault("status bar", State, "no connection state");
        if (W.windowTitle().isEmpty()) Audit.Fault("main window", &W, "no title");
        return Audit.Report();
    }

    // Connected, and the connection's refresh of the window done.
    static bool WaitConnected(TProgram& P) {
        return WaitWithEvents([&] {
            return P.Manager().DeviceCompatible() && P.Logic().ModuleKestro().ModuleCompatible() &&
                   P.MainWindow().StatusConnection()->text() == "Device connected";
        });
    }
    template <class TPredicate>
    static bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
        return WaitFor(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return Done();
            },
            Deadline);
    }
    static TPageAutoSetup* AutoSetupPage(TLogic& Logic) {
        for (int I = 0; I < Logic.GetBasePagesCount(); ++I)
            if (auto* Page = qobject_cast<TPageAutoSetup*>(Logic.BasePages(I).Page.data())) return Page;
        return nullptr;
    }

};

TEST_F(AccessibilityTest, EveryControlValueAndCommandHasAUniqueVisibleName) {
    Start(QString(), false);
    EXPECT_FALSE(QApplication::applicationName().isEmpty());
    const std::string Faults = AuditWindow();
    EXPECT_TRUE(Faults.empty()) << Faults;
}

TEST_F(AccessibilityTest, TheReadingsDialogIsNamedAndItsGaugeReadable) {
    TProgram& P = Start(QString(), false);
    TDlgReadings Dialog(P.Logic(), &P.MainWindow());
    TAudit Audit;
    TAccessibility(P.Logic(), Audit).CheckScope("readings dialog", &Dialog);
    EXPECT_TRUE(Audit.Empty()) << Audit.Report();
    EXPECT_FALSE(Dialog.windowTitle().isEmpty());

    // The gauge and the switch tell what they show, and follow it.
    auto* Gauge = Dialog.findChild<TRpmGauge*>();
    ASSERT_NE(Gauge, nullptr);
    Gauge->SetValue(2500, "2500");
    EXPECT_TRUE(Gauge->accessibleDescription().contains("2500")) << Gauge->accessibleDescription().toStdString();
    auto* Switch = P.MainWindow().ReadingsPanel()->findChild<TDriverPanelSwitch*>();
    ASSERT_NE(Switch, nullptr);
    Switch->SetState(5, 0);
    const QString OnGas = Switch->accessibleDescription();
    Switch->SetState(3, 0);
    EXPECT_NE(Switch->accessibleDescription(), OnGas);
}

// The program's other dialogs: whatever they write into a label, a reader hears it.
TEST_F(AccessibilityTest, NoDialogHidesALabelsTextBehindAName) {
    TProgram& P = Start(QString(), false);
    TDlgStatus Status(P.Controller(), &P.MainWindow());
    Status.Refresh();
    TDlgErrorSettings ErrorSettings(P.Logic(), &P.MainWindow());
    TInputBoxDialog Input(&P.MainWindow(), "Password", "Enter the password:", {}, 8, {});
    TAudit Audit;
    TAccessibility A(P.Logic(), Audit);
    A.CheckLabels("program information", &Status);
    A.CheckLabels("action settings", &ErrorSettings);
    A.CheckLabels("input box", &Input);
    EXPECT_TRUE(Audit.Empty()) << Audit.Report();
}

// The audit itself: each fault it exists for, on a small form of its own.
TEST_F(AccessibilityTest, TheAuditFindsEachKindOfFault) {
    TProgram& P = Start(QString(), false);
    QWidget Form;
    auto Add = [&Form](QWidget* W, const char* Name) {
        W->setParent(&Form);
        W->setObjectName(Name);
        return W;
    };
    Add(new QSpinBox, "EdUncaptioned");
    auto* First = static_cast<QLabel*>(Add(new QLabel("&Delay:"), "LblFirst"));
    auto* Second = static_cast<QLabel*>(Add(new QLabel("Delay"), "LblSecond"));
    First->setBuddy(Add(new QSpinBox, "EdFirst"));
    Second->setBuddy(Add(new QComboBox, "CbSecond"));
    auto* Hidden = static_cast<QLabel*>(Add(new QLabel("Hidden:"), "LblHidden"));
    Hidden->setBuddy(Add(new QLineEdit, "EdShownAlone"));
    Hidden->hide();
    Add(new QToolButton, "BtnIconOnly");
    Add(new QPushButton("Set"), "BtnSetOne");
    Add(new QPushButton("Set"), "BtnSetTwo");
    // A value behind a name of its own, and the names that hide nothing: a caption's, a
    // picture's and one that says the text.
    Add(new QLabel, "LblResult")->setAccessibleName("Result");
    auto* Separator = static_cast<QLabel*>(Add(new QLabel("/"), "LblSeparator"));
    Separator->setAccessibleName("Gas temperature");
    Separator->setBuddy(Add(new QSpinBox, "EdAfterSeparator"));
    auto* Picture = static_cast<QLabel*>(Add(new QLabel, "LblPicture"));
    QPixmap Dot(4, 4);
    Dot.fill(Qt::red);
    Picture->setPixmap(Dot);
    Picture->setAccessibleName("Error");
    Add(new QLabel("Ready"), "LblSaysItsText")->setAccessibleName("Ready");

    TAudit Audit;
    TAccessibility(P.Logic(), Audit).CheckScope("form", &Form);
    const QString Report = QString::fromStdString(Audit.Report());
    for (const char* Expected : {"EdUncaptioned: an input without", "LblSecond: caption \"Delay\" also on LblFirst",
                                 "EdShownAlone: shown while its caption LblHidden is hidden",
                                 "BtnIconOnly: a button without", "BtnSetTwo: button \"Set\" also on BtnSetOne",
                                 "LblResult: a label whose accessible name \"Result\" hides its text"})
        EXPECT_TRUE(Report.contains(Expected)) << Expected << "\n" << Report.toStdString();
    EXPECT_EQ(Audit.Faults.size(), 6) << Report.toStdString();
}

// Connected, the pages show what the Gas ECU has: the same rules hold for all of it.
TEST_F(AccessibilityTest, TheRulesHoldWhileConnected) {
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
    TProgram& P = Start(QString::fromStdString(Sim.Path()), true);
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return P.Manager().DeviceCompatible() && P.Logic().ModuleKestro().ModuleCompatible() &&
               P.MainWindow().StatusConnection()->text() == "Device connected";
    }));
    const std::string Faults = AuditWindow();
    EXPECT_TRUE(Faults.empty()) << Faults;
}

// What assistive technology was told beyond the labels' own changes, as an update handler
// hears it.
struct TToldEvent {
    QAccessible::Event Type;
    QString Object, Name;
};
std::vector<TToldEvent> GTold;

void HearEvent(QAccessibleEvent* Event) {
    const QAccessibleInterface* Source = Event->accessibleInterface();
    GTold.push_back({Event->type(), Event->object() ? Event->object()->objectName() : QString(),
                     Source ? Source->text(QAccessible::Name) : QString()});
}

class TEventEar {
public:
    TEventEar() : FPrevious(QAccessible::installUpdateHandler(HearEvent)) { GTold.clear(); }
    ~TEventEar() { QAccessible::installUpdateHandler(FPrevious); }
    TEventEar(const TEventEar&) = delete;
    TEventEar& operator=(const TEventEar&) = delete;

private:
    QAccessible::UpdateHandler FPrevious;
};

// The Auto-Setup dialog against the simulated controller, in each of its states: what it says
// on screen is what a reader hears, and the outcome is announced the moment it appears, once.
TEST_F(AccessibilityTest, TheAutoSetupDialogIsHeardInEveryState) {
    TSimProcess Sim{{"--persona", "gasecu", "--release", "C", "--scenario", "idle"}};
    ASSERT_EQ(Sim.Control("gasecu tred 60"), "ok");
    ASSERT_EQ(Sim.Control("gasecu procedure-pace 2"), "ok");
    TProgram& P = Start(QString::fromStdString(Sim.Path()), true);
    ASSERT_TRUE(WaitConnected(P));
    TPageAutoSetup* Page = AutoSetupPage(P.Logic());
    ASSERT_NE(Page, nullptr);
    auto* Config = P.MainWindow().findChild<QCheckBox*>("ChAutoConfig");
    auto* Calibration = P.MainWindow().findChild<QCheckBox*>("ChAutoCalibration");
    ASSERT_TRUE(Config && Calibration);

    struct TCase {
        const char* Name;
        bool Config, Calibration;
        const char* Control;               // the outcome the controller is set to give
        std::vector<const char*> Running;  // what the state shows on the way, in order
        bool Cancel;                       // at the last of them
        const char* Outcome;
    };
    const TCase Cases[] = {
        {"set-up with calibration",
         true,
         true,
         "gasecu setup-result 1",
         {"Auto-Config in progress...", "Calibration in progress..."},
         false,
         "Auto-Setup finished.\nNow drive in specific RPM range for collecting map points"},
        {"calibration error",
         false,
         true,
         "gasecu calibration-result 5",
         {"Calibration in progress..."},
         false,
         "Auto-Calibration error.\nGas pressure is too low."},
        {"cancelled",
         true,
         false,
         "gasecu setup-result 1",
         {"Auto-Config in progress..."},
         true,
         "Auto-Setup cancelled."},
    };
    TEventEar Ear;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_EQ(Sim.Control(C.Control), "ok");
        // The last run is over for the window too, or the page would follow it again.
        ASSERT_TRUE(WaitWithEvents([&] { return P.Logic().ModuleKestro().WorkTypeNormalActive(); }));
        Config->setChecked(C.Config);
        Calibration->setChecked(C.Calibration);
        GTold.clear();
        bool Ran = false;
        Page->SetOnRunDialog([&](TDlgAutoSetup& Dlg) {
            auto* Elapsed = Dlg.findChild<QLabel*>("LblElapsed");
            ASSERT_NE(Elapsed, nullptr);
            auto Check = [&](const QString& State) {
                TAudit Audit;
                TAccessibility(P.Logic(), Audit).CheckScope("Auto-Setup dialog, " + State, &Dlg);
                EXPECT_TRUE(Audit.Empty()) << Audit.Report();
                const QStringList Names = Heard(&Dlg);
                for (const QString& Text : {Dlg.StateText(), Dlg.StatusText(), Dlg.OutcomeText(), Elapsed->text()}) {
                    if (Text.isEmpty()) continue;
                    EXPECT_TRUE(Names.contains(Text)) << State.toStdString() << ": " << Text.toStdString();
                }
            };
            Dlg.RunFirstCommand();
            for (const char* State : C.Running) {
                ASSERT_TRUE(WaitFor(
                    [&] {
                        Dlg.Refresh();
                        return Dlg.StateText().contains(State) || !Dlg.Flow().InProgress();
                    },
                    3 * Patience));
                ASSERT_TRUE(Dlg.Flow().InProgress()) << "ended before: " << State << "\n"
                                                     << Dlg.OutcomeText().toStdString();
                Check(State);
                EXPECT_FALSE(Dlg.StatusText().isEmpty()) << State;
            }
            EXPECT_TRUE(GTold.empty()) << "nothing is announced while the procedure runs";
            if (C.Cancel) {
                Dialogs.Answers = {mrYes};
                ASSERT_TRUE(Dlg.CancelCommand());
            } else {
                ASSERT_TRUE(WaitFor(
                    [&] {
                        Dlg.Refresh();
                        return !Dlg.Flow().InProgress();
                    },
                    3 * Patience));
            }
            EXPECT_EQ(Dlg.OutcomeText(), C.Outcome);
            Check("ended");
            // Later refreshes show the same outcome: it is not announced again.
            Dlg.Refresh();
            Dlg.Refresh();
            std::vector<TToldEvent> Alerts;
            for (const TToldEvent& E : GTold)
                if (E.Type == QAccessible::Alert) Alerts.push_back(E);
            ASSERT_EQ(Alerts.size(), 1u);
            EXPECT_EQ(Alerts[0].Object, "LblOutcome");
            EXPECT_EQ(Alerts[0].Name, C.Outcome) << "the announced label speaks the outcome";
            Ran = true;
        });
        Page->StartAutoSetup();
        EXPECT_TRUE(Ran);
        EXPECT_FALSE(Page->DialogOpen());
    }
    Page->SetOnRunDialog({});
}

// A procedure the controller runs when the program connects is followed on the Auto-Setup tab,
// and the tab bar tells a reader that this is the selected tab.
TEST_F(AccessibilityTest, AProcedureFoundRunningAtConnectionSelectsTheAutoSetupTab) {
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
    ASSERT_EQ(Sim.Control("gasecu tred 60"), "ok");
    ASSERT_EQ(Sim.Control("gasecu procedure-pace 1000"), "ok");
    {
        // An earlier session started the calibration and went away.
        TProgram& Earlier = Start(QString::fromStdString(Sim.Path()), true);
        ASSERT_TRUE(WaitConnected(Earlier));
        TManagerLockGuard Lock(Earlier.Manager().ManagerLock());
        ASSERT_TRUE(Earlier.Logic().ModuleKestro().DoAction(doACT_APP_autoCalibration_START));
    }
    Program.reset();

    TProgram& P = Start(QString::fromStdString(Sim.Path()), true);
    TFormMainRuvazoRaziz& W = P.MainWindow();
    ASSERT_NE(W.PgCMain()->currentWidget(), W.LeafOf("PageAutoSetup")) << "a window starts on its first tab";
    TPageAutoSetup* Page = AutoSetupPage(P.Logic());
    ASSERT_NE(Page, nullptr);
    bool Opened = false;
    const QWidget* Shown = nullptr;
    QString Selected;
    TAutoSetupType Followed = astNone;
    Page->SetOnRunDialog([&](TDlgAutoSetup& Dlg) {
        Opened = true;
        Shown = W.PgCMain()->currentWidget();
        Selected = SelectedTab(W.PgCMain());
        Dlg.RunFirstCommand();
        Followed = Dlg.Flow().Run().Type;
        Dialogs.Answers = {mrYes};
        EXPECT_TRUE(Dlg.CancelCommand());
    });
    ASSERT_TRUE(WaitWithEvents([&] { return Opened; }));
    EXPECT_EQ(Shown, W.LeafOf("PageAutoSetup"));
    EXPECT_EQ(Selected, "Auto-Setup");
    EXPECT_EQ(Followed, astAutoCalibration);
    Page->SetOnRunDialog({});
}

}  // namespace
}  // namespace kestro::test
