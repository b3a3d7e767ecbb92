// End to end: the OSA page and its reset against the simulated Gas ECU that carries the OBD
// function: settings written and read back, the Gas ECU's tables emptied only by a change of how
// the trims are read, and the reset with its question.

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <sstream>

#include "app/config.h"
#include "app/controller.h"
#include "app/logic.h"
#include "core/gasecu/kestro_module.h"
#include "core/gasecu/model_tables.h"
#include "core/obd/obd_osa.h"
#include "core/obd/obd_module.h"
#include "core/obd/obd_vars.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/main_window.h"
#include "ui/obd/page_obd_adaptation.h"
#include "ui/program.h"
#include "ui/program_fixture.h"

namespace kestro::test {
namespace {

constexpr const char* Zeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

template <class TPredicate>
bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
    return WaitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return Done();
    }, Deadline);
}

class ObdOsaSimTest : public TProgramFixture {
protected:
    void TearDown() override { Program.reset(); }

    // The program on the OSA page, its settings on the screen.
    TProgram& Open() {
        TProgram& P = Start(QString::fromStdString(Sim.Path()));
        EXPECT_TRUE(WaitWithEvents([&] { return P.Logic().ModuleOBD().ModuleCompatible(); }));
        P.Controller().SetWindowView(wvDevicePro_G);
        P.Controller().Action("ActOBDAdaptation")->trigger();
        // The connection's settings are on the screen once their backup is written.
        EXPECT_TRUE(WaitWithEvents([&] {
            return QDirIterator(Home.path() + "/data/Lumra/backups", {"*.ddf"}, QDir::Files,
                                QDirIterator::Subdirectories)
                .hasNext();
        }));
        EXPECT_TRUE(WaitWithEvents([&] { return !P.Logic().Manager().InitCommunicationInProgress(); }));
        return P;
    }
    std::string Table(int Bank) {
        const std::string Line = Sim.Control(Bank == 1 ? "gasecu dump obd-b1" : "gasecu dump obd-b2");
        return Line.substr(Line.find(' ') + 1);
    }
    int SimWrites() {
        std::istringstream In(Sim.Control("obd status"));
        std::string Word;
        while (In >> Word)
            if (Word.rfind("writes=", 0) == 0) return std::stoi(Word.substr(7));
        return -1;
    }
    // Both of the Gas ECU's tables learned something.
    void Learned(TProgram& P) {
        TModuleKestro& K = P.Logic().ModuleKestro();
        ASSERT_TRUE(P.Logic().Commands().Run([&K] {
            {
                TAtomicSectionGuard Guard;
                for (int R = 0; R < OsaTableSize; ++R)
                    for (int C = 0; C < OsaTableSize; ++C) {
                        K.UIState().Var(AdaptName(atOBDAdaptTableB1, R, C)).SetIntValue(R + 1);
                        K.UIState().Var(AdaptName(atOBDAdaptTableB2, R, C)).SetIntValue(-C - 1);
                    }
            }
            return K.WriteOBDAdaptTable(1) && K.WriteOBDAdaptTable(2);
        }));
        ASSERT_NE(Table(1), Zeros);
        ASSERT_NE(Table(2), Zeros);
    }
    template <class W>
    W* Find(TProgram& P, const char* Name) {
        auto* Found = P.MainWindow().findChild<W*>(Name);
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }

    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--scenario", "idle"}};
};

TEST_F(ObdOsaSimTest, SettingsAreWrittenAndTheTablesClearedOnlyForAnInversion) {
    TProgram& P = Open();
    Learned(P);
    const std::string B1 = Table(1), B2 = Table(2);
    Dialogs.Answers = {mrYes, mrYes, mrYes};

    // The largest correction, written a moment later by auto-save: the tables stay.
    auto* MaxCorr = Find<QSpinBox>(P, "EdOBDAdaptMaxCorr_EE");
    ASSERT_TRUE(MaxCorr && MaxCorr->isEnabled());
    const int Writes = SimWrites();
    MaxCorr->setValue(12);
    ASSERT_TRUE(WaitWithEvents([&] { return SimWrites() > Writes && !P.Logic().Manager().PendingSettingsWrite(); }));
    EXPECT_EQ(Table(1), B1);
    EXPECT_EQ(Table(2), B2);

    // The inversion: written at once, and both tables go.
    auto* Inverted = Find<QCheckBox>(P, "ChOBDConfig_1_EE_isCorrectionsInverted");
    ASSERT_TRUE(Inverted);
    ASSERT_FALSE(Inverted->isChecked());
    Inverted->click();
    EXPECT_EQ(Table(1), Zeros);
    EXPECT_EQ(Table(2), Zeros);
    EXPECT_TRUE(Inverted->isChecked());
    EXPECT_FALSE(P.Logic().UIState().Modified());

    // Read back: what the carrier holds.
    {
        TAtomicSectionGuard Guard;
        P.Logic().ModuleOBD().UIState().Var(kv::OBDAdaptMaxCorr_EE.Name).SetIntValue(30);
    }
    ASSERT_TRUE(P.Logic().PerformSettingsAction(sbRead));
    P.Logic().ProcessBindingEvents({});
    EXPECT_EQ(MaxCorr->value(), 12);
    EXPECT_EQ(P.Logic().ModuleOBD().GetDevStateValue_Config1EE() & 0x04, 0x04);
}

TEST_F(ObdOsaSimTest, TheResetAsksAndClearsBothTablesOnlyOnYes) {
    TProgram& P = Open();
    Learned(P);
    const std::string B1 = Table(1);
    QAction* Reset = P.Controller().Action("ActOBDAdaptReset");
    ASSERT_TRUE(WaitWithEvents([&] { return Reset->isEnabled(); }));

    Dialogs.Answers = {mrNo};
    Reset->trigger();
    ASSERT_FALSE(Dialogs.Texts.empty());
    EXPECT_NE(Dialogs.Texts.back().find("Reset OSA adaptation?"), std::string::npos);
    EXPECT_EQ(Table(1), B1);
    EXPECT_NE(Table(2), Zeros);

    Dialogs.Answers = {mrYes};
    Reset->trigger();
    EXPECT_EQ(Table(1), Zeros);
    EXPECT_EQ(Table(2), Zeros);
    EXPECT_EQ(Dialogs.Texts.size(), 2u);
}

}  // namespace
}  // namespace kestro::test
