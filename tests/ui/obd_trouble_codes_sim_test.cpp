// End to end: the whole program against the simulated Gas ECU that carries the OBD function,
// with a car that holds trouble codes: the readings column warns of them, "Read" shows them
// with the freeze frame, a part the carrier fails to read says so, and a clear with the engine
// running is refused by the car and the page tells the technician what to do.

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/controller.h"
#include "app/logic.h"
#include "core/obd/obd_module.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/program_fixture.h"
#include "ui/readings/ctl_readings_panel.h"

namespace kestro::test {
namespace {

template <class TPredicate>
bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
    return WaitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return Done();
    }, Deadline);
}

class ObdTroubleCodesSimTest : public TProgramFixture {
protected:
    void TearDown() override { Program.reset(); }

    // The program connected to the Gas ECU, the car connected to the carrier, and the OBD tab
    // offered.
    TProgram& StartConnected() {
        EXPECT_EQ(Sim.Control("obd delay 0"), "ok");
        EXPECT_EQ(Sim.Control("obd codes P0301,C0123"), "ok");
        EXPECT_EQ(Sim.Control("obd pending P0171"), "ok");
        EXPECT_EQ(Sim.Control("obd connect 4"), "ok");
        TProgram& P = Start(QString::fromStdString(Sim.Path()));
        P.Controller().SetWindowView(wvDevicePro_G);
        TModuleOBD& O = P.Logic().ModuleOBD();
        EXPECT_TRUE(WaitWithEvents([&] { return O.ModuleCompatible() && O.Connected(); })) << Sim.Control("obd status");
        return P;
    }
    // The visible one of a name: each OBD page has its own bar.
    QPushButton* Shown(const char* Name) {
        for (QPushButton* B : Program->MainWindow().findChildren<QPushButton*>(Name))
            if (B->isVisible()) return B;
        return nullptr;
    }
    QString Text(const char* Area) {
        auto* A = Program->MainWindow().findChild<QPlainTextEdit*>(Area);
        return A ? A->toPlainText() : QString();
    }
    QString State(const char* Box) {
        auto* B = Program->MainWindow().findChild<QLineEdit*>(Box);
        return B ? B->text() : QString();
    }
    // Clicks the page's button once its command may run.
    bool Click(const char* Button) {
        QPushButton* B = nullptr;
        if (!WaitWithEvents([&] { return (B = Shown(Button)) && B->isEnabled(); })) return false;
        B->click();
        return true;
    }

    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(ObdTroubleCodesSimTest, TheWarningOpensThePageAndReadShowsTheCodes) {
    TProgram& P = StartConnected();
    TFormMainRuvazoRaziz& W = P.MainWindow();
    // Two stored codes: the readings column warns, and its button opens the page.
    QPushButton* Warning = W.ReadingsPanel()->BtnOBDTroubleCodesWarning();
    ASSERT_TRUE(WaitWithEvents([&] { return Warning->isVisible(); })) << Sim.Control("obd status");
    EXPECT_TRUE(W.ReadingsPanel()->FlashingOBDTroublesWarning());
    Warning->click();
    ASSERT_TRUE(WaitWithEvents([&] { return Shown("BtnSaveReport") != nullptr; }));
    EXPECT_EQ(State("EdNumberOfTroubleCodes"), "2");
    EXPECT_EQ(State("EdFreezeFramePresent"), "PRESENT");

    ASSERT_TRUE(Click("BtnOBDReadErrors"));
    EXPECT_TRUE(WaitWithEvents([&] {
        return Text("MemOBDTroubleCodes").contains("Pending trouble codes:\n   Error 1: P0171");
    })) << Text("MemOBDTroubleCodes").toStdString();
    const QString Codes = Text("MemOBDTroubleCodes");
    EXPECT_TRUE(Codes.contains("Recorded trouble codes:\n   Error 1: P0301")) << Codes.toStdString();
    EXPECT_TRUE(Codes.contains("   Error 2: C0123")) << Codes.toStdString();
    EXPECT_TRUE(WaitWithEvents([&] { return Text("MemOBDFreezeFrame").contains("Code: P0301"); }))
        << Text("MemOBDFreezeFrame").toStdString();
    for (const char* Box : {"EdStateReadTroubleCodes", "EdStateReadPendingTroubleCodes", "EdStateReadFreezeFrame"})
        EXPECT_TRUE(WaitWithEvents([&] { return State(Box) == "OK"; })) << Box << ": " << State(Box).toStdString();
    EXPECT_TRUE(Shown("BtnSaveReport")->isEnabled());

    // A part the carrier fails to read: the others still show, that one says so.
    ASSERT_EQ(Sim.Control("obd fail pending"), "ok");
    ASSERT_TRUE(Click("BtnOBDReadErrors"));
    EXPECT_TRUE(WaitWithEvents([&] {
        return Text("MemOBDTroubleCodes")
            .contains("*** No pending trouble codes found / Error while reading pending trouble codes!");
    })) << Text("MemOBDTroubleCodes").toStdString();
    EXPECT_TRUE(Text("MemOBDTroubleCodes").contains("   Error 1: P0301"));
    EXPECT_TRUE(WaitWithEvents([&] { return State("EdStateReadPendingTroubleCodes") == "Error"; }));
}

TEST_F(ObdTroubleCodesSimTest, AClearWithTheEngineRunningIsRefusedByTheCar) {
    TProgram& P = StartConnected();
    P.Controller().Action("ActOBDTroubleCodes")->trigger();
    Dialogs.Answers.push_back(mrYes);
    ASSERT_TRUE(Click("BtnOBDClearErrors"));
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_NE(Dialogs.Texts.back().find("Clear OBD trouble codes and freeze frame?"), std::string::npos);
    EXPECT_TRUE(WaitWithEvents([&] { return State("EdStateClearErrors") == "Warning: Ignition only!"; }))
        << State("EdStateClearErrors").toStdString();
    const QString Advice = "*** Error, turn off the engine, turn on ignition and retry!";
    EXPECT_TRUE(WaitWithEvents([&] { return Text("MemOBDTroubleCodes").contains(Advice); }))
        << Text("MemOBDTroubleCodes").toStdString();
    EXPECT_TRUE(Text("MemOBDFreezeFrame").contains(Advice)) << Text("MemOBDFreezeFrame").toStdString();
    // The car kept its codes.
    EXPECT_NE(Sim.Control("obd status").find("codes=2"), std::string::npos) << Sim.Control("obd status");
}

}  // namespace
}  // namespace kestro::test
