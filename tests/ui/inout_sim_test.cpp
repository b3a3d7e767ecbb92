// End to end: the In/Out page against the simulated Gas ECU that carries the Vexa function: the
// inputs it holds show on the page and in the readings column under the modes the device keeps,
// and a mode and a 12 V rule chosen on the page reach the device (its stored configuration read back).

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QLabel>

#include <gtest/gtest.h>

#include "app/controller.h"
#include "app/logic.h"
#include "core/devices/manager.h"
#include "core/vexa/vexa_module.h"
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
    return WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return Done();
        },
        Deadline);
}

class InOutSimTest : public TProgramFixture {
protected:
    void TearDown() override { Program.reset(); }

    // The program on the In/Out page, the device's settings read.
    TProgram& Open() {
        TProgram& P = Start(QString::fromStdString(Sim.Path()));
        EXPECT_TRUE(WaitWithEvents([&] { return P.Logic().ModuleVexa().ModuleCompatible(); }));
        // The connection's settings are on the screen once their backup is written.
        EXPECT_TRUE(WaitWithEvents([&] {
            return QDirIterator(Home.path() + "/data/Lumra/backups", {"*.ddf"}, QDir::Files,
                                QDirIterator::Subdirectories)
                .hasNext();
        }));
        EXPECT_TRUE(WaitWithEvents([&] { return !P.Logic().Manager().InitCommunicationInProgress(); }));
        P.Controller().SetWindowView(wvDevicePlus);
        P.Controller().Action("ActInOutControl")->trigger();
        return P;
    }
    template <class W>
    W* Find(TProgram& P, const QString& Name) {
        auto* Found = P.MainWindow().findChild<W*>(Name);
        EXPECT_NE(Found, nullptr) << Name.toStdString();
        return Found;
    }
    QString Text(TProgram& P, const QString& Name) {
        auto* L = Find<QLabel>(P, Name);
        return L ? L->text() : QString();
    }
    // The readings column's value of input N.
    QLabel* ColumnValue(TProgram& P, int Input) {
        const QString Row = QStringLiteral("PnlR_PanelMainVexaInput_%1").arg(Input <= 2 ? "RealAnalogInput1" : "RealAnalogInput3");
        for (QLabel* L : P.MainWindow().findChildren<QLabel*>())
            if (L->objectName().endsWith("_For__" + Row) && L->objectName().startsWith(Input % 2 ? "LblV1_" : "LblV2_"))
                return L;
        ADD_FAILURE() << "no column value for input " << Input;
        return nullptr;
    }
    // Byte Offset of the configuration the device keeps.
    int ConfigByte(int Offset) {
        const std::string Line = Sim.Control("vexa config");
        const std::size_t At = 7 + 3 * static_cast<std::size_t>(Offset);
        return Line.rfind("config ", 0) == 0 && Line.size() >= At + 2 ? std::stoi(Line.substr(At, 2), nullptr, 16) : -1;
    }

    // The page's readings: "Lbl" + the variable's name.
    const QString Input1 = "LblRealAnalogInput1", Input2 = "LblRealAnalogInput2", Input3 = "LblRealAnalogInput3";
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(InOutSimTest, HeldInputsShowUnderTheDevicesModes) {
    // Inputs 1 and 2 read lambda 0 - 1 V on the device as it comes; held, their readings never
    // change after the first.
    ASSERT_EQ(Sim.Control("vexa input 1 0.8"), "ok");
    ASSERT_EQ(Sim.Control("vexa input 2 0.3"), "ok");
    ASSERT_EQ(Sim.Control("vexa input 3 1.7"), "ok");
    TProgram& P = Open();
    EXPECT_TRUE(WaitWithEvents([&] { return Text(P, Input1) == "0.80" && Text(P, Input2) == "0.30"; }))
        << Text(P, Input1).toStdString() << " " << Text(P, Input2).toStdString();
    EXPECT_EQ(Text(P, "LblInOutMixture1"), "RICH");
    EXPECT_EQ(Text(P, "LblInOutMixture2"), "LEAN");
    EXPECT_EQ(Text(P, Input3), "-----");
    EXPECT_EQ(Find<QComboBox>(P, "CbAnalogInputType1")->currentIndex(), 1);
    // The readings column shows the same, in the same colours.
    QLabel* Column1 = ColumnValue(P, 1);
    QLabel* Column2 = ColumnValue(P, 2);
    ASSERT_TRUE(Column1 && Column2);
    EXPECT_TRUE(WaitWithEvents([&] { return Column1->text() == "0.80" && Column2->text() == "0.30"; }))
        << Column1->text().toStdString() << " " << Column2->text().toStdString();
    EXPECT_EQ(Column1->palette().color(QPalette::Window), ColorFromRef(VexaRichColor));
    EXPECT_EQ(Column2->palette().color(QPalette::Window), ColorFromRef(VexaLeanColor));
}

TEST_F(InOutSimTest, AModeAndARuleChosenOnThePageReachTheDevice) {
    ASSERT_EQ(Sim.Control("vexa input 3 3.1"), "ok");
    TProgram& P = Open();
    ASSERT_EQ(ConfigByte(4), 1);
    // "Lambda 0 - 5 V" on input 3, written a moment later by auto-save.
    auto* Mode = Find<QComboBox>(P, "CbAnalogInputType3");
    ASSERT_TRUE(Mode && Mode->isEnabled());
    Mode->setCurrentIndex(2);
    emit Mode->activated(2);
    EXPECT_TRUE(WaitWithEvents([&] { return ConfigByte(4) == 3; }));
    EXPECT_EQ(Text(P, "LblInOutMixture3"), "RICH");

    // The release I knows every rule; the temperature goes with its rule.
    auto* Rule = Find<QComboBox>(P, "CbOut12vType");
    auto* Tred = Find<QComboBox>(P, "CbOut12vParam1");
    ASSERT_TRUE(Rule && Tred);
    Rule->setCurrentIndex(4);
    emit Rule->activated(4);
    ASSERT_TRUE(WaitWithEvents([&] { return !Tred->isHidden(); }));
    Tred->setCurrentIndex(7);
    emit Tred->activated(7);
    EXPECT_TRUE(WaitWithEvents([&] { return ConfigByte(6) == 5 && ConfigByte(34) == 65; }));
    EXPECT_TRUE(Dialogs.Texts.empty());
}

}  // namespace
}  // namespace kestro::test
