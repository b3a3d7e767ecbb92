// Saving and loading settings files through the application logic: its questions, messages and
// what reaches the device state.

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/files.h"
#include "logic_fixture.h"
#include "support/files.h"

namespace kestro::test {
namespace {

// The one setting every test here writes and checks, looked up by this name both in the screen
// state and in the off-line image of the device.
const char* const Setting = "PanelLedThreshold0";

// Substring search over the collected dialog texts, so a test can look for a message without
// matching its whole wording or its position.
bool Contains(const std::vector<std::string>& Texts, const std::string& Part) {
    return std::any_of(Texts.begin(), Texts.end(), [&](const std::string& T) { return T.find(Part) != std::string::npos; });
}

class SettingsFlowTest : public LogicFixture {
protected:
    void SetUp() override {
        MakeLogic();
        // Loads is raised only by this callback, so it counts loads that went through; refused or
        // failed loads leave it unchanged.
        Logic->SetOnLoadConfig([this](QObject*) { ++Loads; });
        K().PrepareFileSections(Sections);
    }

    TModuleKestro& K() { return Logic->ModuleKestro(); }
    TVariable& UI() { return *Logic->UIState().VariableByName(Setting); }
    TVariable& Dev() { return K().DevState().Var(Setting); }
    std::string File(const char* Name) const { return (Dir.path() + "/" + Name).toStdString(); }

    // A file saved by the program itself with the setting at Value.
    std::string Saved(int Value) {
        // The value goes only onto the screens and into the file, then the screens are put back on
        // the device value and the save's dialogs are dropped. The file therefore differs from
        // both screen and device when a test loads it.
        UI().SetIntValue(Value);
        const std::string Name = File("saved.ddf");
        EXPECT_TRUE(Logic->SaveConfig(Name, Sections, {"", ""}));
        UI().SetIntValue(Dev().IntValue());
        Dialogs.Texts.clear();
        return Name;
    }

    // Every test loads all option groups with the same fixed arguments; only Silent varies, and it
    // suppresses the off-line notice box.
    bool Load(const std::string& Name, bool Silent = false) {
        return Logic->LoadConfig(Name, Sections, false, Silent, {}, {"", ""}, TDataTransferOptions{dtoAllOptions});
    }

    TSectionNames Sections;
    int Loads = 0;
};

TEST_F(SettingsFlowTest, OffLineTheFileReachesTheScreensButNotTheDevice) {
    const int Before = Dev().IntValue();
    // Example: with the device at 10, the file holds 13 while screen and device still show 10, so
    // reading 13 on both afterwards can only come from the load.
    const std::string Name = Saved(Before + 3);
    EXPECT_TRUE(Load(Name));
    EXPECT_EQ(UI().IntValue(), Before + 3);
    // The off-line image of the device shows the file.
    EXPECT_EQ(Dev().IntValue(), Before + 3);
    EXPECT_EQ(Loads, 1);
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_EQ(Dialogs.Texts[0], "Off-line mode\n\nConfiguration WILL NOT be loaded into device!");
    // Silent: the same without a box.
    Dialogs.Texts.clear();
    EXPECT_TRUE(Load(Name, true));
    EXPECT_TRUE(Dialogs.Texts.empty());
}

TEST_F(SettingsFlowTest, AnsweredQuestionsRefuseWithoutTheErrorWarning) {
    test::WriteAll(File("other.ddf"), "[Info]\r\nDevice=Other Product 1.0A r1\r\n[AppBasic]\r\n");
    // Answering No to the product question refuses the load with that one message, no error box
    // follows, and the load callback never runs.
    Dialogs.Answers = {mrNo};
    EXPECT_FALSE(Load(File("other.ddf")));
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_NE(Dialogs.Texts[0].find("Found configuration file for different product:"), std::string::npos);
    EXPECT_EQ(Loads, 0);

    Dialogs.Texts.clear();
    Dialogs.Answers = {mrYes, mrOk};
    EXPECT_TRUE(Load(File("other.ddf")));
    EXPECT_EQ(Loads, 1);
}

TEST_F(SettingsFlowTest, UnreadableFilesLeaveTheScreensOnTheDeviceValues) {
    const int Before = Dev().IntValue();
    const std::string Good = test::ReadAll(Saved(Before + 1));
    struct Case {
        const char* Name;
        std::string Text;
        std::vector<std::string> Warnings;
    };
    const std::string Key = std::string(Setting) + "=";
    std::string BadValue = Good;
    // Overwrites the first character of the setting's value with x and leaves the rest of the
    // saved file untouched, so only the value parse fails; "PanelLedThreshold0=13" becomes
    // "PanelLedThreshold0=x3".
    BadValue.replace(BadValue.find(Key) + Key.size(), 1, "x");
    const std::vector<Case> Cases{
        {"a value that does not parse", BadValue, {"Error while reading configuration file.\n\n"}},
        {"no device info", "[Info]\r\nDevice=Lumra\r\n",
         {"Invalid configuration file format:\n\nIncorrect device info.", "Error while reading configuration file."}},
        {"no info at all", "[AppBasic]\r\n",
         {"Invalid configuration file format:\n\nMissing product and device info.",
          "Error while reading configuration file."}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        test::WriteAll(File("bad.ddf"), C.Text);
        // After each failed load the screens must be back on the device value, not on this edit
        // and not on the file's value.
        UI().SetIntValue(Before + 7);  // an edit on screen, not yet written
        Dialogs.Texts.clear();
        EXPECT_FALSE(Load(File("bad.ddf")));
        EXPECT_EQ(UI().IntValue(), Before);
        EXPECT_EQ(Dev().IntValue(), Before);
        ASSERT_EQ(Dialogs.Texts.size(), C.Warnings.size());
        // Only the start of each message is compared, since the boxes may continue with details
        // after it.
        for (std::size_t I = 0; I < C.Warnings.size(); ++I)
            EXPECT_EQ(Dialogs.Texts[I].substr(0, C.Warnings[I].size()), C.Warnings[I]);
    }
    EXPECT_EQ(Loads, 0);
}

TEST_F(SettingsFlowTest, ConnectedTheUserConfirmsTheWrite) {
    const int Before = Dev().IntValue();
    const std::string Name = Saved(Before + 2);
    // With a device connected the load must ask before writing into it, so a No here stops before
    // anything reaches the device.
    ConnectGasEcu();
    Dialogs.Answers = {mrNo};
    EXPECT_FALSE(Load(Name));
    ASSERT_EQ(Dialogs.Texts.size(), 1u);
    EXPECT_TRUE(Contains(Dialogs.Texts, "Load configuration into device?"));
    // Refused by the user: the screens show the device again, and no error follows.
    EXPECT_EQ(UI().IntValue(), Before);
    EXPECT_EQ(Dev().IntValue(), Before);
}

TEST_F(SettingsFlowTest, AFailedSaveKeepsTheOldFile) {
    const std::string Name = Saved(5);
    const std::string Old = test::ReadAll(Name);
    // Without write permission on the folder the save cannot replace its file there; the earlier
    // content must survive.
    ASSERT_TRUE(QFile::setPermissions(Dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    // access checks the effective rights, so under an account that ignores permissions the failing
    // branch is skipped and only the unchanged content is checked.
    const bool Written = ::access(Dir.path().toLocal8Bit().constData(), W_OK) == 0;  // root writes anyway
    if (!Written) {
        EXPECT_FALSE(Logic->SaveConfig(Name, Sections, {"", ""}));
        EXPECT_TRUE(Contains(Dialogs.Texts, "Error while saving configuration file."));
    }
    QFile::setPermissions(Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(test::ReadAll(Name), Old);
    // A folder that does not exist fails the same way on any account.
    Dialogs.Texts.clear();
    EXPECT_FALSE(Logic->SaveConfig(File("missing/x.ddf"), Sections, {"", ""}));
    EXPECT_TRUE(Contains(Dialogs.Texts, "Error while saving configuration file."));
}

// Both strings are compared exactly, as file dialogs take them verbatim.
TEST(SettingsFileFilterTest, OffersSettingsFilesAndAll) {
    EXPECT_EQ(SettingsFileFilter(), "Settings files (*.ddf);;All files (*.*)");
    EXPECT_EQ(SettingsFileSuffix(), "ddf");
}

}  // namespace
}  // namespace kestro::test
