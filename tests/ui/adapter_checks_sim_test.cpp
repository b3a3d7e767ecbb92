// End to end: what the window makes of an OBD Adapter it meets, alone on the line or behind a
// Gas ECU: its half of the caption and of the product information, an adapter it cannot serve,
// a service adapter, a first-generation one.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/controller.h"
#include "app/update_commands.h"
#include "app/update_flow.h"
#include "app/logic.h"
#include "core/adapter/adapter_module.h"
#include "core/devices/manager.h"
#include "support/case_name.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "ui/main_window.h"
#include "ui/program_fixture.h"

namespace kestro::test {
namespace {

// Waits until Done returns true or Deadline (Patience by default) passes. Before each check it
// lets Qt run queued events for up to 10 ms, so the program's timers, signals and dialog requests
// keep running on this thread during the wait. It returns whatever WaitFor returns.
template <class TPredicate>
bool WaitWithEvents(TPredicate&& Done, TClock::duration Deadline = Patience) {
    return WaitFor(
        [&] {
            // Events are processed before Done is asked, so each check sees what the last batch of
            // events changed.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return Done();
        },
        Deadline);
}

// Fixture for the adapter checks. The helpers read what the program under test has shown through
// Dialogs, and the state of its logic and device manager.
class AdapterChecksSimTest : public TProgramFixture {
protected:
    // Destroys the program that Start made at the end of each case, so no program is left running
    // into the next case.
    void TearDown() override { Program.reset(); }
    // Matches any part of a recorded text. A test can name one line of a longer message, such as
    // the first line of the service warning.
    bool Shown(const std::string& Text) const {
        return std::count_if(Dialogs.Texts.begin(), Dialogs.Texts.end(),
                             [&](const std::string& T) { return T.find(Text) != std::string::npos; }) > 0;
    }
    // Counts every recorded text that contains Text. A message shown twice counts 2, which is how
    // the once-per-connection rule is checked.
    int TimesShown(const std::string& Text) const {
        return static_cast<int>(std::count_if(Dialogs.Texts.begin(), Dialogs.Texts.end(),
                                              [&](const std::string& T) { return T.find(Text) != std::string::npos; }));
    }
    // The adapter counts as up only when its module reports compatible and the manager has also
    // finished initialising communication. Either one alone could still change.
    bool AdapterUp() const {
        return Program->Logic().ModuleAdapter().ModuleCompatible() && !Program->Manager().InitCommunicationInProgress();
    }
    // The program is treated as stopped once its timer thread is disabled. The refusal cases
    // expect this after their message.
    bool Stopped() const { return !Program->Manager().TimerThread().Enabled(); }
};

TEST_F(AdapterChecksSimTest, BehindTheGasEcuTheAdapterHasItsHalfOfTheCaptionAndTheInformation) {
    TSimProcess Sim{{"--persona", "gasecu", "--release", "I", "--with-adapter"}};
    Start(QString::fromStdString(Sim.Path()));
    // The caption is only checked once the adapter is up, because its adapter part cannot appear
    // before that.
    ASSERT_TRUE(WaitWithEvents([&] { return AdapterUp(); }));
    ASSERT_TRUE(WaitWithEvents([&] {
        // The adapter's part of the caption follows the "  |  " separator. Only its start up to
        // the revision letter is matched.
        return Program->MainWindow().windowTitle().contains("  |  Orvel_2 OBDv2 - 2.0C r");
    })) << Program->MainWindow().windowTitle().toStdString();
    TProductInfoArray Info;
    // PrepareProductInfo fills every entry of Info. The adapter entries are then read by the
    // piADVer and piADInfo indices.
    Program->Controller().PrepareProductInfo(Info);
    EXPECT_TRUE(Info[piADVer].Caption.contains("Orvel_2 OBDv2: 2.0C r")) << Info[piADVer].Caption.toStdString();
    EXPECT_TRUE(Info[piADInfo].Caption.startsWith("Serial number:")) << Info[piADInfo].Caption.toStdString();
    // Red marks an adapter the program refuses, as the first-generation case below shows. A served
    // adapter must not have it.
    EXPECT_NE(Info[piADVer].Color, QColor(Qt::red));
    // A settings file saved now says the same of the adapter.
    const TSettingsFileInfo File = Program->Logic().ConnectedSettingsFileInfo();
    // The settings file takes its adapter strings from the same captions, so both must match
    // character for character.
    EXPECT_EQ(File.VersionAdapter, Info[piADVer].Caption.toStdString());
    EXPECT_EQ(File.AdapterInfo, Info[piADInfo].Caption.toStdString());
    // An adapter that is served leaves the program running.
    EXPECT_FALSE(Stopped());
}

// One refusal: Name labels the instance through CaseName, Control is the command sent to the
// simulator, and Message is the text the program must show.
struct TRefusalCase {
    const char* Name;
    const char* Control;
    const char* Message;
};

// Two refusals: a wrong product number and an application type this software does not know. Each
// message ends with the software and firmware values compared.
const TRefusalCase Refusals[] = {
    {"WrongProduct", "adapter product 1", "Incorrect version of OBD Adapter\n\n(Software: 2 | Firmware: 1)"},
    {"WrongApplicationType", "adapter app-type 2",
     "* Newer version of PC software is required for this Adapter type.\n\n(Software: OBD v2 | Firmware: "
     "ERROR[2])"},
};

class AdapterRefusalSimTest : public AdapterChecksSimTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(AdapterRefusalSimTest, AnAdapterThisProgramCannotServeEndsTheProgram) {
    TSimProcess Sim{{"--persona", "adapter"}};
    // The adapter is reconfigured before Start, so it reports the refused value from the first
    // contact. The simulator answers "ok" when it takes the command.
    ASSERT_EQ(Sim.Control(GetParam().Control), "ok");
    Start(QString::fromStdString(Sim.Path()), true, true);
    // The message comes first; only then is the stop awaited, so a stop without the message fails
    // at the first assertion.
    ASSERT_TRUE(WaitWithEvents([&] { return Shown(GetParam().Message); }));
    EXPECT_TRUE(WaitWithEvents([&] { return Stopped(); }));
}

// CaseName turns each entry's Name into the instance name, for example
// Table/AdapterRefusalSimTest.AnAdapterThisProgramCannotServeEndsTheProgram/WrongProduct.
INSTANTIATE_TEST_SUITE_P(Table, AdapterRefusalSimTest, ::testing::ValuesIn(Refusals), CaseName);

TEST_F(AdapterChecksSimTest, AServiceAdapterIsToldOfOncePerConnection) {
    TSimProcess Sim{{"--persona", "adapter"}};
    // Service mode is switched on in the simulator before the program connects.
    ASSERT_EQ(Sim.Control("adapter service on"), "ok");
    Start(QString::fromStdString(Sim.Path()), true, true);
    const std::string Warning = "* Connected with service OBD Adapter, which has some options limited.";
    ASSERT_TRUE(WaitWithEvents([&] { return Shown(Warning); }));
    EXPECT_TRUE(Shown("Remember to remove such device from customer's vehicle after repair!!!"));
    // The warning must name the adapter; the Gas ECU wording of the same warning must not appear.
    EXPECT_FALSE(Shown("Gas ECU, which has"));
    // A few more ticks: still once.
    const std::uint64_t Polls = Program->Logic().ModuleOBD().ReadingsPollCount();
    ASSERT_TRUE(WaitWithEvents([&] { return Program->Logic().ModuleOBD().ReadingsPollCount() > Polls + 2; }));
    // Exactly one warning after those polls proves it is shown once per connection, not once per
    // tick.
    EXPECT_EQ(TimesShown(Warning), 1);
    EXPECT_FALSE(Stopped());
}

TEST_F(AdapterChecksSimTest, AnAdapterWithOlderFirmwareIsOfferedTheUpdateWindow) {
    TSimProcess Sim{{"--persona", "adapter", "--adapter-release", "B"}};
    // mrYes is queued as the answer to the update question, so the program goes on to open the
    // update window.
    Dialogs.Answers = {mrYes};
    Start(QString::fromStdString(Sim.Path()), true, true);
    ASSERT_TRUE(WaitWithEvents([&] { return Shown("* A new firmware version for OBD adapter is available."); }));
    EXPECT_TRUE(Shown("It is recommended to update the firmware of OBD adapter. Update?"));
    ASSERT_TRUE(WaitWithEvents([&] { return Program->Controller().Update().DialogOpen(); }));
    // The update flow that opens serves the adapter, not a Gas ECU.
    EXPECT_FALSE(Program->Controller().Update().Flow().ServesGasEcu());
}

TEST_F(AdapterChecksSimTest, AFirstGenerationAdapterAloneIsRefused) {
    TSimProcess Sim{{"--persona", "adapter", "--adapter-generation", "1"}};
    Start(QString::fromStdString(Sim.Path()), true, true);
    // A first-generation adapter alone gets the unsupported message and, after it, the stop.
    ASSERT_TRUE(WaitWithEvents([&] { return Shown("Unsupported version of OBD Adapter."); }));
    EXPECT_TRUE(Shown("Disconnect this device or contact manufacturer for doing an upgrade."));
    EXPECT_TRUE(WaitWithEvents([&] { return Stopped(); }));
    TProductInfoArray Info;
    Program->Controller().PrepareProductInfo(Info);
    // The product information still describes the refused adapter: its generation in the version
    // entry, and a red "(unsupported version)" in the info entry.
    EXPECT_EQ(Info[piADVer].Caption, "Adapter OBD v1");
    EXPECT_EQ(Info[piADInfo].Caption, "(unsupported version)");
    EXPECT_EQ(Info[piADInfo].Color, QColor(Qt::red));
}

}  // namespace
}  // namespace kestro::test
