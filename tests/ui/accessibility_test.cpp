// What a screen reader, or a tool driving the program over the desktop accessibility bus, needs:
// every control and value has a visible caption tied to it, names are unique where one is
// chosen by name, and what is only painted is also there as text. The bus does not carry
// object names, so these are the only handles such a tool has.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../app/logic_fixture.h"
#include "app/controller.h"
#include "app/logic.h"
#include "app/tab_bar.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/readings/readings_dialog.h"
#include "ui/readings/readings_panel.h"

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
            if (!L->accessibleName().isEmpty())
                FAudit.Fault(Scope, L, "a value with an accessible name, which hides its text");
        }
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

    void CheckTabs(const QString& Scope, const QTabWidget* Tabs) {
        QStringList Seen;
        for (int I = 0; I < Tabs->count(); ++I) {
            const QString Text = Spoken(Tabs->tabText(I));
            if (Text.isEmpty()) FAudit.Fault(Scope, Tabs, QStringLiteral("tab %1 without text").arg(I));
            if (Seen.contains(Text)) FAudit.Fault(Scope, Tabs, QStringLiteral("two tabs \"%1\"").arg(Text));
            Seen << Text;
        }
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

class AccessibilityTest : public ::testing::Test {
protected:
    AccessibilityTest() : Previous(SetDialogs(&Dialogs)), DataHome(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", (Home.path() + "/data").toLocal8Bit());
    }
    ~AccessibilityTest() override {
        Program.reset();
        SetDialogs(Previous);
        if (DataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", DataHome);
    }

    TProgram& Start(const QString& Port, bool Show) {
        TProgramOptions Options;
        Options.Port = Port;
        Program = std::make_unique<TProgram>(Options, TConfigFolders{Home.path(), "kestro", Home.path() + "/local",
                                                                      Home.path() + "/docs"});
        Program->Start(Show);
        return *Program;
    }

    // Every page with its bar, the readings column, the tabs and the menus.
    std::string AuditWindow() {
        TAudit Audit;
        TAccessibility A(Program->Logic(), Audit);
        TFormMainRuvazoRaziz& W = Program->MainWindow();
        for (const TPagePlace& P : PagePlaces()) {
            if (!W.LeafOf(P.PageName)) continue;
            const QString Component = QString::fromLatin1(P.Component);
            if (auto* Host = W.findChild<QWidget*>(Component + "Host")) A.CheckScope(P.PageName, Host);
            if (auto* Bar = W.findChild<QWidget*>(Component + "ButtonsHost"))
                A.CheckScope(QString(P.PageName) + " buttons", Bar);
        }
        if (W.ReadingsPanel()) A.CheckScope("readings column", W.ReadingsPanel());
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

    TLogicDialogs Dialogs;
    IDialogs* Previous;
    QByteArray DataHome;
    QTemporaryDir Home;
    std::unique_ptr<TProgram> Program;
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

    TAudit Audit;
    TAccessibility(P.Logic(), Audit).CheckScope("form", &Form);
    const QString Report = QString::fromStdString(Audit.Report());
    for (const char* Expected : {"EdUncaptioned: an input without", "LblSecond: caption \"Delay\" also on LblFirst",
                                 "EdShownAlone: shown while its caption LblHidden is hidden",
                                 "BtnIconOnly: a button without", "BtnSetTwo: button \"Set\" also on BtnSetOne"})
        EXPECT_TRUE(Report.contains(Expected)) << Expected << "\n" << Report.toStdString();
    EXPECT_EQ(Audit.Faults.size(), 5) << Report.toStdString();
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

}  // namespace
}  // namespace kestro::test
