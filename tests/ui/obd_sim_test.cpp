// End to end: the whole program against the simulated Gas ECU that carries the OBD function:
// connect to the car, watch its values, and switch one of them off on the live data page.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/config.h"
#include "app/controller.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/program_fixture.h"

namespace kestro::test {
namespace {

template <class TPredicate>
bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
    return WaitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return Done();
    }, Deadline);
}

class ObdSimTest : public TProgramFixture {
protected:
    void TearDown() override { Program.reset(); }

    // The allows the simulated carrier holds, 24 hex digits.
    std::string SimAllows() {
        std::istringstream In(Sim.Control("obd status"));
        std::string Word;
        while (In >> Word)
            if (Word.rfind("allows=", 0) == 0) return Word.substr(7);
        return {};
    }

    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(ObdSimTest, ConnectsShowsTheCarAndSwitchesAValueOff) {
    ASSERT_EQ(Sim.Control("obd delay 0"), "ok");
    TProgram& P = Start(QString::fromStdString(Sim.Path()));
    TModuleOBD& O = P.Logic().ModuleOBD();
    ASSERT_TRUE(WaitWithEvents([&] { return O.ModuleCompatible(); }));
    // The OBD tab is offered in the PRO view when the Gas ECU carries the function.
    P.Controller().SetWindowView(wvDevicePro_G);
    TFormMainRuvazoRaziz& W = P.MainWindow();
    P.Controller().Action("ActOBDLiveData")->trigger();
    auto* Rpm = W.findChild<QLabel*>("LblValue_OBDRPM");
    auto* Box = W.findChild<QCheckBox*>("ChBAllow_OBDRPM");
    auto* Protocol = W.findChild<QComboBox*>("CbProtocol");
    ASSERT_TRUE(Rpm && Box && Protocol);
    ASSERT_TRUE(Rpm->isVisible());
    EXPECT_EQ(Rpm->text(), "-----");

    // The car's protocol chosen by hand, then "Connect" with the warranty's question answered.
    // The connection's settings are on the screen once their backup is written: an edit before
    // it would be overwritten by them.
    ASSERT_TRUE(WaitWithEvents([&] {
        return QDirIterator(Home.path() + "/data/Lumra/backups", {"*.ddf"}, QDir::Files, QDirIterator::Subdirectories)
            .hasNext();
    }));
    ASSERT_TRUE(WaitWithEvents([&] { return Protocol->isEnabled() && O.Disconnected(); }));
    Protocol->setCurrentIndex(3);
    emit Protocol->activated(3);
    QAction* Connect = P.Controller().Action("ActOBDConnect");
    ASSERT_TRUE(WaitWithEvents([&] { return Connect->isEnabled(); }));
    Dialogs.Answers.push_back(mrYes);
    Connect->trigger();
    ASSERT_TRUE(WaitWithEvents([&] { return O.Connected(); })) << Sim.Control("obd status");
    EXPECT_TRUE(WaitWithEvents([&] { return Rpm->text().toInt() > 500; })) << Rpm->text().toStdString();
    const std::string Before = SimAllows();
    ASSERT_EQ(Before.size(), 24u);
    EXPECT_EQ(Before.substr(2, 2), "B0");

    // Unticked: written at once, and the value is gone.
    ASSERT_TRUE(Box->isEnabled());
    ASSERT_TRUE(Box->isChecked());
    Box->click();
    EXPECT_EQ(SimAllows().substr(2, 2), "A0");
    EXPECT_TRUE(WaitWithEvents([&] { return Rpm->text() == "-----"; })) << Rpm->text().toStdString();
    EXPECT_FALSE(Box->isChecked());
    EXPECT_FALSE(P.Logic().UIState().Modified());
}

// "Detect" finds the car's protocol; a moment later the program offers to connect with it.
TEST_F(ObdSimTest, ADetectedProtocolIsOfferedAndConnectedWith) {
    ASSERT_EQ(Sim.Control("obd delay 0"), "ok");
    TProgram& P = Start(QString::fromStdString(Sim.Path()));
    TModuleOBD& O = P.Logic().ModuleOBD();
    P.Controller().SetWindowView(wvDevicePro_G);
    P.Controller().Action("ActOBDLiveData")->trigger();
    QAction* Detect = P.Controller().Action("ActOBDDetect");
    ASSERT_TRUE(WaitWithEvents([&] { return O.Disconnected() && Detect->isEnabled(); }));
    Dialogs.Answers = {mrYes, mrYes};
    Detect->trigger();
    ASSERT_TRUE(WaitWithEvents([&] { return O.Connected(); }, std::chrono::seconds(30))) << Sim.Control("obd status");
    const bool Asked = std::any_of(Dialogs.Texts.begin(), Dialogs.Texts.end(), [](const std::string& T) {
        return T.find("Detected OBD protocol: CAN_11_500k") != std::string::npos &&
               T.find("Connect to the OBD?") != std::string::npos;
    });
    EXPECT_TRUE(Asked) << (Dialogs.Texts.empty() ? std::string() : Dialogs.Texts.back());
    TAtomicSectionGuard Guard;
    EXPECT_EQ(O.UIState().ProtocolEE->IntValue(), 4);
}

}  // namespace
}  // namespace kestro::test
