// End to end: the whole program against the simulated Gas ECU that carries the OBD function:
// the automatic error clearing's mode and codes written from its dialog, read back from the
// carrier, and its codes and counters cleared.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "app/controller.h"
#include "app/device_link.h"
#include "app/logic.h"
#include "core/obd/obd_module.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/main_window.h"
#include "ui/obd/dlg_obd_auto_clear.h"
#include "ui/program.h"
#include "ui/program_fixture.h"

namespace kestro::test {
namespace {

// Keys as the user presses them.
void Press(QWidget* W, int Key, const QString& Text = {}) {
    QKeyEvent Down(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(W, &Down);
    QKeyEvent Up(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(W, &Up);
}
void KeyClicks(QWidget* W, const QString& Text) {
    for (const QChar C : Text) Press(W, C.toUpper().unicode(), QString(C));
}

template <class TPredicate>
bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
    return WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return Done();
        },
        Deadline);
}

class ObdAutoClearSimTest : public TProgramFixture {
protected:
    void TearDown() override { Program.reset(); }

    // The settings blocks the simulated carrier has taken.
    int SimWrites() {
        std::istringstream In(Sim.Control("obd status"));
        std::string Word;
        while (In >> Word)
            if (Word.rfind("writes=", 0) == 0) return std::stoi(Word.substr(7));
        return -1;
    }
    TDlgOBDAutoClearErrors* Open(TProgram& P) {
        P.Controller().Action("ActOBDAutoClearErrors")->trigger();
        auto* D = P.MainWindow().findChild<TDlgOBDAutoClearErrors*>();
        return D && D->isVisible() ? D : nullptr;
    }
    // This side forgets what it wrote, as if it had never known.
    void Forget(TProgram& P) {
        TLogic& L = P.Logic();
        const bool Monitor = L.UIState().MonitorChanges();
        L.UIState().SetMonitorChanges(false);
        {
            TAtomicSectionGuard Guard;
            L.UIState().RequireVariable("OBDAutoClearErrorsType").SetIntValue(0);
            for (int N = 1; N <= 5; ++N)
                L.UIState().RequireVariable("OBDACEUserTable" + std::to_string(N)).SetIntValue(0);
        }
        L.UIState().SetMonitorChanges(Monitor);
    }

    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(ObdAutoClearSimTest, TheModeAndCodesWrittenAreWhatTheCarrierGivesBack) {
    TProgram& P = Start(QString::fromStdString(Sim.Path()));
    TModuleOBD& O = P.Logic().ModuleOBD();
    ASSERT_TRUE(WaitWithEvents([&] { return O.ModuleCompatible(); }));
    // The connection's settings are on the screen once their backup is written: an edit before
    // it would be overwritten by them.
    ASSERT_TRUE(WaitWithEvents([&] {
        return QDirIterator(Home.path() + "/data/Lumra/backups", {"*.ddf"}, QDir::Files, QDirIterator::Subdirectories)
            .hasNext();
    }));
    P.Controller().SetWindowView(wvDevicePro_G);
    QAction* Act = P.Controller().Action("ActOBDAutoClearErrors");
    ASSERT_TRUE(WaitWithEvents([&] { return Act->isVisible() && Act->isEnabled(); }));
    TDlgOBDAutoClearErrors* D = Open(P);
    ASSERT_TRUE(D);
    EXPECT_TRUE(P.Logic().Device().Polled().Has(optOBDExtdRealVariables));
    // Release I knows the user table.
    ASSERT_TRUE(WaitWithEvents([&] { return D->CodeEdit(1)->isEnabled(); }));
    EXPECT_EQ(D->CodeEdit(1)->text(), "");

    D->ModeSelector()->setCurrentIndex(1);
    emit D->ModeSelector()->activated(1);
    KeyClicks(D->CodeEdit(1), "p0420");
    KeyClicks(D->CodeEdit(3), "C0035");
    const int Writes = SimWrites();
    ASSERT_GE(Writes, 0);
    D->findChild<QPushButton*>("BtnAceWrite")->click();
    EXPECT_TRUE(Dialogs.Texts.empty()) << Dialogs.Texts.front();
    EXPECT_EQ(SimWrites(), Writes + 1);

    // Closed, forgotten on this side, opened again: the carrier's answer to a read brings them back.
    D->findChild<QPushButton*>("BtnAceClose")->click();
    ASSERT_FALSE(D->isVisible());
    Forget(P);
    D = Open(P);
    ASSERT_TRUE(D);
    EXPECT_EQ(D->CodeEdit(1)->text(), "");
    EXPECT_EQ(D->ModeSelector()->currentIndex(), 0);
    D->findChild<QPushButton*>("BtnAceRead")->click();
    EXPECT_TRUE(Dialogs.Texts.empty()) << Dialogs.Texts.front();
    EXPECT_EQ(D->ModeSelector()->currentIndex(), 1);
    const char* Codes[] = {"P0420", "", "C0035", "", ""};
    for (int N = 1; N <= 5; ++N) EXPECT_EQ(D->CodeEdit(N)->text(), Codes[N - 1]) << N;
    {
        TAtomicSectionGuard Guard;
        EXPECT_EQ(P.Logic().UIState().RequireVariable("OBDACEUserTable3").IntValue(), 0x4035);
    }

    // The carrier's codes and counters cleared, once asked.
    Dialogs.Answers.push_back(mrYes);
    D->findChild<QPushButton*>("BtnAceClear")->click();
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_NE(Dialogs.Texts[0].find("Clear the codes and counters"), std::string::npos) << Dialogs.Texts[0];

    D->findChild<QPushButton*>("BtnAceClose")->click();
    EXPECT_FALSE(P.Logic().Device().Polled().Has(optOBDExtdRealVariables));
}

}  // namespace
}  // namespace kestro::test
