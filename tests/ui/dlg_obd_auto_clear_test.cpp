// The "Auto clear errors" dialog offscreen, the OBD function's state set by hand: the codes
// shown from their words, typed codes written as words, texts that are no codes refused, the
// release gates, the poll of the extended readings, and the command that opens it.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../app/logic_fixture.h"
#include "app/controller.h"
#include "app/device_link.h"
#include "app/obd_auto_clear_commands.h"
#include "core/obd/obd_module.h"
#include "ui/obd/dlg_obd_auto_clear.h"

namespace kestro::test {
namespace {

// Keys as the user presses them.
void Press(QWidget* W, int Key, const QString& Text = {}) {
    // Both events are delivered at once through sendEvent, so the edit has changed before Press
    // returns.
    QKeyEvent Down(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(W, &Down);
    QKeyEvent Up(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(W, &Up);
}
void KeyClicks(QWidget* W, const QString& Text) {
    // The key code comes from the upper-case letter while the text keeps the typed case. Typing
    // "p" sends Key_P with the text "p".
    for (const QChar C : Text) Press(W, C.toUpper().unicode(), QString(C));
}

// The Gas ECU's release as the OBD function asks for it; the fixture has no identity block to
// decode it from.
class TCarriers : public IObdCarriers {
public:
    std::string GasEcuRelease() const override { return GasEcu; }
    std::string AdapterRelease() const override { return {}; }
    bool AdapterStandalone() const override { return false; }
    bool AdapterDoAction(std::uint8_t) override { return false; }
    void RecorderRefresh() override {}
    std::string GasEcu;
};

class DlgOBDAutoClearTest : public LogicFixture {
protected:
    void SetUp() override {
        MakeLogic();
        Controller = std::make_unique<TController>(*Logic);
        // The module's own carriers are saved here and restored in TearDown, so the module is not
        // left pointing at this fixture's Carriers once it is gone.
        Own = Logic->ModuleOBD().Carriers();
        Logic->ModuleOBD().SetCarriers(&Carriers);
    }
    void TearDown() override {
        Logic->ModuleOBD().SetCarriers(Own);
        Dialog.reset();
        Controller.reset();
        // The timer thread is stopped and awaited after the dialog and controller are gone.
        Manager.TimerThread().SetEnabled(false);
        Manager.TimerThread().WaitFor();
    }

    // A Gas ECU of Release that carries the OBD function, connected to the car.
    void ConnectObd(char Release) {
        ConnectGasEcu(Release, 3, 3);
        Logic->ReconfigureModules("Kestro", false);
        // Marks the OBD function as answering. The refusal test later clears this to lock out
        // every change.
        Logic->ModuleOBD().SetInternalModuleCompatible(true);
        Logic->ModuleOBD().SetUsedWith(true, false);
        // The carriers report the same release the Gas ECU was connected with, and the dialog's
        // gates read it from there.
        Carriers.GasEcu = std::string(1, Release);
        TAtomicSectionGuard Guard;
        Logic->ModuleOBD().UIState().ActionMain->SetIntValue(4);
    }
    void Set(const std::string& Name, int Value) {
        TAtomicSectionGuard Guard;
        Logic->UIState().RequireVariable(Name).SetIntValue(Value);
    }
    int Get(const std::string& Name) {
        TAtomicSectionGuard Guard;
        return Logic->UIState().RequireVariable(Name).IntValue();
    }
    static std::string User(int N) { return "OBDACEUserTable" + std::to_string(N); }

    TDlgOBDAutoClearErrors& Dlg() {
        // The dialog is made on first use. State set before the first Dlg() call is what it starts
        // from, and one dialog serves every step of a test.
        if (!Dialog) Dialog = std::make_unique<TDlgOBDAutoClearErrors>(*Controller);
        return *Dialog;
    }
    // What the user types, key by key.
    void Type(int N, const QString& Text) {
        // Selecting everything and deleting it, then typing, is a real edit of the field, just as
        // a user would make it.
        QLineEdit* E = Dlg().CodeEdit(N);
        E->selectAll();
        Press(E, Qt::Key_Delete);
        KeyClicks(E, Text);
    }
    void Shot(const char* File) {
        // A shot is saved only when KESTRO_PAGE_SHOTS names a folder.
        if (const char* Dir = std::getenv("KESTRO_PAGE_SHOTS")) Dlg().grab().save(QString("%1/%2").arg(Dir, File));
    }
    QStringList SaveTable() {
        QStringList L;
        for (int I = 0; I < Dlg().SaveTable()->count(); ++I) L << Dlg().SaveTable()->item(I)->text();
        return L;
    }

    TCarriers Carriers;
    IObdCarriers* Own = nullptr;
    std::unique_ptr<TController> Controller;
    std::unique_ptr<TDlgOBDAutoClearErrors> Dialog;
};

TEST_F(DlgOBDAutoClearTest, TheSettingsAndTheCarriersReportShowAsCodesAndWords) {
    ConnectObd('I');
    Set("OBDAutoClearErrorsType", 2);
    Set(User(1), 0x0420);
    // Slot 3 holds a C code. The count shown for it is "0x", since its counter was never set.
    Set(User(3), 0x4035);  // C0035
    Set("OBDACEcntUserTable1", 3);
    // Slot 2 is empty, so its counter of 9 is not shown.
    Set("OBDACEcntUserTable2", 9);  // an empty slot's counter means nothing
    Set("OBDAutoClearErrorsState", 4);
    Set("OBDAutoClearErrorsCountOK", 12);
    Set("OBDAutoClearErrorsCountERR", 1);
    Set("OBDAutoClrErrsFlags", 0x48);
    Set("OBDACEsaveTable1", 0x0420);
    Set("OBDACEcntSaveTable1", 3);
    Set("OBDACEsaveTable5", 0x0171);
    Set("OBDACEcntSaveTable5", 1);
    Logic->ModuleOBD().UIState().CopyExtraFromDevState();
    Dlg().CyclicUpdate();

    EXPECT_EQ(Dlg().windowTitle(), "Auto clear errors");
    EXPECT_EQ(Dlg().ModeSelector()->count(), 4);
    EXPECT_EQ(Dlg().ModeSelector()->itemText(1), "Only table");
    // The selector's current index follows OBDAutoClearErrorsType, here 2.
    EXPECT_EQ(Dlg().ModeSelector()->currentIndex(), 2);
    const char* Codes[] = {"P0420", "", "C0035", "", ""};
    const char* Counts[] = {"3x", "", "0x", "", ""};
    for (int N = 1; N <= 5; ++N) {
        EXPECT_EQ(Dlg().CodeEdit(N)->text(), Codes[N - 1]) << N;
        EXPECT_EQ(Dlg().CodeCount(N)->text(), Counts[N - 1]) << N;
    }
    auto Label = [this](const char* Name) { return Dlg().findChild<QLabel*>(Name)->text(); };
    EXPECT_EQ(Label("LblAceState"), "READ");
    EXPECT_EQ(Label("LblAceCountOK"), "12");
    EXPECT_EQ(Label("LblAceCountERR"), "1");
    EXPECT_EQ(Label("LblAceFlags"), "Ignition, OK");
    // Saved entries that are empty are left out: slots 1 and 5 give two lines, each as code and
    // count.
    EXPECT_EQ(SaveTable(), QStringList({"P0420  3x", "P0171  1x"}));
    // A reader tells the fields apart.
    QStringList Names;
    for (QWidget* W : Dlg().findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(W) || qobject_cast<QComboBox*>(W) || qobject_cast<QListWidget*>(W))
            Names << QAccessible::queryAccessibleInterface(W)->text(QAccessible::Name);
    // Seven fields: the mode selector, five code edits and the saved list. Each must have its own
    // non-empty accessible name.
    EXPECT_EQ(Names.size(), 7);
    EXPECT_FALSE(Names.contains(QString())) << Names.join(", ").toStdString();
    EXPECT_EQ(Names.removeDuplicates(), 0) << Names.join(", ").toStdString();
    Shot("dlg_obd_auto_clear.png");
}

TEST_F(DlgOBDAutoClearTest, ControlsWaitForTheReleaseThatKnowsThem) {
    struct TCase {
        char Release;
        bool Mode, Table;
        const char* Hint;
        QStringList Saved;  // the fifth entry only from release I
    };
    const TCase Cases[] = {
        {'C', false, false, "Available from version: 4.0D", {}},
        {'D', true, false, "Available from version: 4.0I", {"P0420  3x"}},
        {'I', true, true, "", {"P0420  3x", "P0171  1x"}},
    };
    Set("OBDACEsaveTable1", 0x0420);
    Set("OBDACEcntSaveTable1", 3);
    Set("OBDACEsaveTable5", 0x0171);
    Set("OBDACEcntSaveTable5", 1);
    // The same dialog is reconnected release after release, so each step also checks that the
    // gates lift and fall again.
    for (const TCase& C : Cases) {
        ConnectObd(C.Release);
        Dlg().CyclicUpdate();
        const std::string Name(1, C.Release);
        EXPECT_EQ(Dlg().ModeSelector()->isEnabled(), C.Mode) << Name;
        EXPECT_EQ(Dlg().ModeSelector()->toolTip().isEmpty(), C.Mode) << Name;
        for (int N = 1; N <= 5; ++N) {
            EXPECT_EQ(Dlg().CodeEdit(N)->isEnabled(), C.Table) << Name << N;
            if (!C.Table) EXPECT_EQ(Dlg().CodeEdit(N)->toolTip(), C.Hint) << Name << N;
        }
        EXPECT_EQ(Dlg().GateHint()->text(), C.Hint) << Name;
        EXPECT_EQ(Dlg().GateHint()->isHidden(), C.Table) << Name;
        EXPECT_EQ(SaveTable(), C.Saved) << Name;
        if (C.Release == 'D') Shot("dlg_obd_auto_clear_gated.png");
    }
    // Below its release nothing is written.
    ConnectObd('C');
    // Below its release a write is refused with one beep and no message.
    EXPECT_FALSE(Dlg().Write());
    EXPECT_EQ(Dialogs.Beeps, 1);
}

TEST_F(DlgOBDAutoClearTest, TypedCodesAreWrittenAsTheirWordsAndUntouchedFieldsFollowTheState) {
    Manager.SetOffLineMode(true);
    Set(User(2), 0x0300);
    Set(User(4), 0x0171);
    // Typed in lower case, the code is shown upper-cased.
    Type(1, "p0420");  // upper-cased as typed
    EXPECT_EQ(Dlg().CodeEdit(1)->text(), "P0420");
    Type(4, "");
    Dlg().ModeSelector()->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so the signal is emitted here as a user's choice
    // would emit it.
    emit Dlg().ModeSelector()->activated(3);
    // A refresh shows the state in the fields the user left alone, never over an edit.
    Set(User(1), 0x0123);
    Set(User(2), 0x0301);
    Set(User(4), 0x0172);
    // Fields 1 and 4 were edited and keep their text. Field 2 was left alone, so it shows the new
    // state, 0x0301 as P0301.
    Dlg().CyclicUpdate();
    EXPECT_EQ(Dlg().CodeEdit(1)->text(), "P0420");
    EXPECT_EQ(Dlg().CodeEdit(2)->text(), "P0301");
    EXPECT_EQ(Dlg().CodeEdit(4)->text(), "");
    EXPECT_EQ(Dlg().ModeSelector()->currentIndex(), 3);

    // The write sends the typed code for slot 1, the shown state for slot 2, zero for the empty
    // slots 3 and 4, and the chosen mode 3.
    ASSERT_TRUE(Dlg().Write());
    EXPECT_EQ(Get(User(1)), 0x0420);
    EXPECT_EQ(Get(User(2)), 0x0301);
    EXPECT_EQ(Get(User(3)), 0);
    EXPECT_EQ(Get(User(4)), 0);  // an emptied field is an empty slot
    EXPECT_EQ(Get("OBDAutoClearErrorsType"), 3);
    EXPECT_EQ(Dialogs.Beeps, 0);
    // Written, the fields follow the state again.
    Set(User(1), 0x0124);
    Dlg().CyclicUpdate();
    EXPECT_EQ(Dlg().CodeEdit(1)->text(), "P0124");
}

TEST_F(DlgOBDAutoClearTest, ATextThatIsNoCodeIsRefusedAndNothingIsWritten) {
    Manager.SetOffLineMode(true);
    Set(User(2), 0x0300);
    // Five texts, each refused: one digit short, an unknown letter, a 4 after the letter, a
    // non-hex digit, and no letter at all.
    const char* Bad[] = {"P042", "X0420", "P4420", "P04G0", "0420"};
    int Beeps = 0;
    for (const char* Text : Bad) {
        // Field 1 gets a valid code each round, so only field 2 can be marked and the whole write
        // must still be held back.
        Type(1, "P0171");
        Type(2, Text);
        EXPECT_FALSE(Dlg().Write()) << Text;
        EXPECT_EQ(Dialogs.Beeps, ++Beeps) << Text;
        EXPECT_TRUE(Dlg().CodeMarked(2)) << Text;
        EXPECT_FALSE(Dlg().CodeMarked(1)) << Text;
        // One bad field stops the whole write: slot 1 stays 0 even though its own text is valid.
        EXPECT_EQ(Get(User(1)), 0) << Text;
        EXPECT_EQ(Get(User(2)), 0x0300) << Text;
    }
    Shot("dlg_obd_auto_clear_refused.png");
    // Corrected, the mark goes and the write goes through.
    Type(2, "P0300");
    // Correcting the text removes the mark right away, before any write.
    EXPECT_FALSE(Dlg().CodeMarked(2));
    EXPECT_TRUE(Dlg().Write());
    EXPECT_EQ(Get(User(1)), 0x0171);
}

TEST_F(DlgOBDAutoClearTest, AWriteTheCarrierDidNotTakeSaysSoAndKeepsTheEdits) {
    // No line: the write fails at once.
    ConnectObd('I');
    Set(User(1), 0x0300);
    Type(1, "P0420");
    EXPECT_FALSE(Dlg().Write());
    // The failure is told in one message, and the typed code stays in its field.
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_EQ(Dialogs.Texts[0], "Error while writing the automatic error clearing settings.");
    EXPECT_EQ(Dlg().CodeEdit(1)->text(), "P0420");
    // A refresh after the failed write still does not overwrite the edit.
    Dlg().CyclicUpdate();
    EXPECT_EQ(Dlg().CodeEdit(1)->text(), "P0420");
    // The state still holds what the carrier has.
    EXPECT_EQ(Get(User(1)), 0x0300);
}

TEST_F(DlgOBDAutoClearTest, NothingIsChangedWhileTheProgramDoesNotAllowIt) {
    ConnectObd('I');
    Set(User(1), 0x0300);
    Type(1, "P0420");
    Logic->ModuleOBD().SetInternalModuleCompatible(false);
    // mrYes would answer a question if one were asked. The empty Texts below proves none was.
    Dialogs.Answers = {mrYes};
    EXPECT_FALSE(Dlg().Write());
    EXPECT_FALSE(Dlg().ClearCodesAndCounters());
    // Each of the two refused actions beeps once.
    EXPECT_EQ(Dialogs.Beeps, 2);
    EXPECT_TRUE(Dialogs.Texts.empty());  // not even asked
    EXPECT_EQ(Get(User(1)), 0x0300);
    EXPECT_EQ(Dlg().CodeEdit(1)->text(), "P0420");
}

TEST_F(DlgOBDAutoClearTest, TheExtendedReadingsArePolledWhileTheDialogShows) {
    ConnectObd('I');
    TDeviceLink& D = Logic->Device();
    // Another poller's options are set first, so the test can tell what the dialog adds.
    D.Poll({optRealVariables});
    Dlg().show();
    EXPECT_TRUE(D.Polled().Has(optOBDExtdRealVariables));
    // A page that leaves meanwhile does not stop them.
    D.Poll({optRealVariables});
    // A page leaving resets the polled options to its own. The controller's tick, run here by
    // hand, brings the extended readings back while the dialog shows.
    Controller->TimerMainTimer();
    EXPECT_TRUE(D.Polled().Has(optOBDExtdRealVariables));
    Dlg().hide();
    // Hiding the dialog drops only what it added. The readings that were polled before stay.
    EXPECT_FALSE(D.Polled().Has(optOBDExtdRealVariables));
    EXPECT_TRUE(D.Polled().Has(optRealVariables));
    // What another poller had asked for stays.
    D.Poll({optOBDExtdRealVariables});
    Dlg().show();
    Dlg().hide();
    EXPECT_TRUE(D.Polled().Has(optOBDExtdRealVariables));
}

TEST_F(DlgOBDAutoClearTest, TheCommandOpensTheDialogOnlyWhileTheFunctionAnswersOrOffLine) {
    QAction* Act = Controller->Action("ActOBDAutoClearErrors");
    Act->setVisible(true);  // as the window shows it with the OBD tab; hidden it is never enabled
    EXPECT_EQ(Act->text(), "Auto clear errors");
    EXPECT_EQ(Act->toolTip(), "Automatically clear OBD errors");
    int Requested = 0;
    // Counts each DialogRequested signal, so every case can tell whether ShowDialog opened the
    // dialog.
    QObject::connect(&Controller->OBDAutoClear(), &TOBDAutoClearCommands::DialogRequested,
                     [&Requested] { ++Requested; });
    struct TCase {
        const char* Name;
        bool OffLine, Compatible, Opens;
    };
    const TCase Cases[] = {
        {"Missing", false, false, false},
        {"Answers", false, true, true},
        {"OffLine", true, false, true},
    };
    // The cases run in order on one controller. Each case sets the off-line mode afresh, and only
    // the Answers case connects.
    for (const TCase& C : Cases) {
        Manager.SetOffLineMode(C.OffLine);
        if (C.Compatible) ConnectObd('I');
        Controller->OBDAutoClear().CyclicUpdate();
        EXPECT_EQ(Act->isEnabled(), C.Opens) << C.Name;
        const int Before = Requested;
        Controller->OBDAutoClear().ShowDialog();
        // Where the command is disabled, ShowDialog requests no dialog. The single beep counted
        // below comes from the Missing case.
        EXPECT_EQ(Requested - Before, C.Opens ? 1 : 0) << C.Name;
    }
    EXPECT_EQ(Dialogs.Beeps, 1);
}

}  // namespace
}  // namespace kestro::test
