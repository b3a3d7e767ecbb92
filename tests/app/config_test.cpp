/*
 * Tests TConfig, which derives its folders from a TConfigFolders description, loads and saves a
 * settings file and reports file errors through the global dialogs. The fixture points all four
 * folders into a temporary directory and installs dialogs that only record message boxes, so tests
 * can count error reports. Init must come before anything else, since it fixes the settings file
 * path and creates the folders; LoadIniFile then reads the settings and SaveIniFile writes them
 * back. Tests also cover default values, tolerant parsing, language checks, the port number map
 * kept in the file and the hint styles.
 */
#include "app/config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs.h"
#include "core/link/port_list.h"
#include "support/case_name.h"

namespace kestro {
namespace {

// Records every message box instead of showing it.
class TRecordingDialogs : public IDialogs {
public:
    // Only the parts of a box the tests compare.
    struct TMessage {
        QString Text, Caption;
        TMsgDlgType Type;
    };
    std::vector<TMessage> Messages;

    // Answers every box with OK at once, so an error report never blocks a test.
    int MessageBox(const QString& Text, const QString& Caption, TMsgDlgType Type, TMsgDlgButtons, int, int,
                   int) override {
        Messages.push_back({Text, Caption, Type});
        return mrOk;
    }
    // Every text input is reported as cancelled.
    bool TextInput(QWidget*, const QString&, const QString&, QString&, int,
                   const std::function<bool(const QString&)>&) override {
        return false;
    }
    void Beep(unsigned) override {}
};

class ConfigTest : public ::testing::Test {
protected:
    // All folders lie under the temporary directory, which QTemporaryDir removes with the fixture.
    void SetUp() override {
        ASSERT_TRUE(Temp.isValid());
        Previous = SetDialogs(&Recorder);
        Folders.ProgramDir = Temp.filePath("prog");
        Folders.ProgramFileName = "kestro";
        Folders.LocalAppData = Temp.filePath("local");
        Folders.Documents = Temp.filePath("docs");
    }
    void TearDown() override { SetDialogs(Previous); }

    // Returns an empty array for a missing or unreadable path, so a comparison fails instead of
    // the test stopping.
    QByteArray ReadFile(const QString& Path) {
        QFile F(Path);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }
    // Parent folders are made first; a failed ASSERT here returns only from this helper, not from
    // the calling test.
    void WriteFile(const QString& Path, const QByteArray& Data) {
        QDir().mkpath(QFileInfo(Path).absolutePath());
        QFile F(Path);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(Data);
    }
    // A configuration whose settings file holds Text.
    void LoadFrom(TConfig& Config, const QByteArray& Text) {
        // Init comes first because the settings file path is only known after it.
        Config.Init("Lumra", Folders);
        WriteFile(Config.IniFile(), Text);
        Config.LoadIniFile();
    }

    QTemporaryDir Temp;
    TRecordingDialogs Recorder;
    IDialogs* Previous = nullptr;
    TConfigFolders Folders;
};

// Traced: the settings file lands in local + "/Lumra/kestro.ini" and the data folder in docs +
// "/Lumra Data/"; every folder ends in a slash, resource names get a leading underscore, and Init
// creates the four user folders checked below.
TEST_F(ConfigTest, FoldersFollowTheUserFoldersAndAreCreated) {
    TConfig Config;
    Config.Init("Lumra", Folders);
    const QString Prog = Temp.filePath("prog") + "/";
    EXPECT_EQ(Config.ProductName(), "Lumra");
    EXPECT_EQ(Config.DefaultIniPath(), Temp.filePath("local") + "/Lumra/");
    EXPECT_EQ(Config.IniFile(), Temp.filePath("local") + "/Lumra/kestro.ini");
    EXPECT_EQ(Config.DataDir(), Temp.filePath("docs") + "/Lumra Data/");
    EXPECT_EQ(Config.DatabaseDir(), Config.DataDir() + "Database/");
    EXPECT_EQ(Config.LocalCarIconsPath(), Config.DataDir() + "Icons/");
    EXPECT_EQ(Config.DefaultDataDir(), Prog + "Data/");
    EXPECT_EQ(Config.DefaultCarIconsPath(), Prog + "Icons/");
    EXPECT_EQ(Config.DefaultResourceDir(), Prog + "Resource/");
    EXPECT_EQ(Config.AppRelativeBaseFileName("logo.png"), Prog + "Resource/_logo.png");
    for (const QString& Dir :
         {Config.DefaultIniPath(), Config.DataDir(), Config.DatabaseDir(), Config.LocalCarIconsPath()})
        EXPECT_TRUE(QFileInfo(Dir).isDir()) << Dir.toStdString();
}

// With no user folders the settings file sits beside the program, and the ".exe" ending is
// dropped: "kestro.exe" gives "kestro.ini".
TEST_F(ConfigTest, WithoutUserFoldersEverythingStaysBesideTheProgram) {
    Folders.LocalAppData.clear();
    Folders.Documents.clear();
    Folders.ProgramFileName = "kestro.exe";
    TConfig Config;
    Config.Init("Lumra", Folders);
    const QString Prog = Temp.filePath("prog") + "/";
    EXPECT_EQ(Config.IniFile(), Prog + "kestro.ini");
    EXPECT_EQ(Config.DataDir(), Prog + "Data/");
    EXPECT_TRUE(QFileInfo(Config.DatabaseDir()).isDir());
}

// A missing settings file is not an error: no box is shown and every setting keeps its default.
TEST_F(ConfigTest, WithoutAFileEverySettingHasItsDefault) {
    TConfig Config;
    Config.Init("Lumra", Folders);
    Config.LoadIniFile();
    EXPECT_EQ(Config.ComPortNumber(), 1);
    EXPECT_FALSE(Config.OfflineMode());
    EXPECT_EQ(Config.Language(), "en");
    EXPECT_TRUE(Config.AutoSave());
    EXPECT_FALSE(Config.AutoSaveOverride());
    EXPECT_TRUE(Config.CheckVersionUpdate());
    EXPECT_TRUE(Config.MultiplierOnModel());
    EXPECT_FALSE(Config.ModelOnMultMap());
    EXPECT_TRUE(Config.PosCenter());
    EXPECT_EQ(Config.PosTop(), 0);
    EXPECT_EQ(Config.PosLeft(), 0);
    EXPECT_FALSE(Config.Maximized());
    EXPECT_TRUE(Config.ShowExtraHints());
    EXPECT_TRUE(Recorder.Messages.empty());
}

// The loaded file holds a comment, an unknown key in [Settings] and another section; saving writes
// the known keys as CRLF lines with 1/0 booleans (the port under ComMultiPort) and keeps every
// other line.
TEST_F(ConfigTest, SavedSettingsReadBackAndKeepForeignLines) {
    TConfig Config;
    LoadFrom(Config, "; kept comment\r\n[Settings]\r\nFutureKey=42\r\n[Other]\r\nA=1\r\n");
    Config.SetComPortNumber(7);
    Config.SetOfflineMode(true);
    Config.SetLanguage("pl");
    Config.SetAutoSave(false);
    Config.SetAutoSaveOverride(true);
    Config.SetCheckVersionUpdate(false);
    Config.SetMultiplierOnModel(false);
    Config.SetModelOnMultMap(true);
    Config.SetPosCenter(false);
    Config.SetPosTop(-20);
    Config.SetPosLeft(300);
    Config.SetMaximized(true);
    Config.SetShowExtraHints(false);
    ASSERT_TRUE(Config.SaveIniFile());

    const std::string Text = ReadFile(Config.IniFile()).toStdString();
    EXPECT_NE(Text.find("ComMultiPort=7\r\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("OfflineMode=1\r\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("AutoSave=0\r\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("; kept comment"), std::string::npos) << Text;
    EXPECT_NE(Text.find("FutureKey=42"), std::string::npos) << Text;
    EXPECT_NE(Text.find("[Other]"), std::string::npos) << Text;

    TConfig Again;
    Again.Init("Lumra", Folders);
    Again.LoadIniFile();
    EXPECT_EQ(Again.ComPortNumber(), 7);
    EXPECT_TRUE(Again.OfflineMode());
    EXPECT_EQ(Again.Language(), "pl");
    EXPECT_FALSE(Again.AutoSave());
    EXPECT_TRUE(Again.AutoSaveOverride());
    EXPECT_FALSE(Again.CheckVersionUpdate());
    EXPECT_FALSE(Again.MultiplierOnModel());
    EXPECT_TRUE(Again.ModelOnMultMap());
    EXPECT_FALSE(Again.PosCenter());
    EXPECT_EQ(Again.PosTop(), -20);
    EXPECT_EQ(Again.PosLeft(), 300);
    EXPECT_TRUE(Again.Maximized());
    EXPECT_FALSE(Again.ShowExtraHints());
    EXPECT_TRUE(Recorder.Messages.empty());
}

struct TPortCase {
    const char* Name;
    const char* Value;
    int Port;
};
void PrintTo(const TPortCase& Case, std::ostream* Os) { *Os << Case.Name; }

class ConfigPortTest : public ConfigTest, public ::testing::WithParamInterface<TPortCase> {};

// Values below 2 and text that is not a number all give port 1, e.g. "0", "-3" and "COM3"; "65" is
// kept as it is.
TEST_P(ConfigPortTest, PortNumbersBelowTwoOpenPortOne) {
    TConfig Config;
    LoadFrom(Config, QByteArray("[Settings]\nComMultiPort=") + GetParam().Value + "\n");
    EXPECT_EQ(Config.ComPortNumber(), GetParam().Port);
}

INSTANTIATE_TEST_SUITE_P(Ports, ConfigPortTest,
                         ::testing::Values(TPortCase{"Zero", "0", 1}, TPortCase{"Negative", "-3", 1},
                                           TPortCase{"One", "1", 1}, TPortCase{"Two", "2", 2},
                                           TPortCase{"Usb", "65", 65}, TPortCase{"NotANumber", "COM3", 1}),
                         test::CaseName);

// Traced: "maybe" and "12px" leave AutoSave and PosTop at their defaults, "0x10" is read as
// hexadecimal 16, "Maximized=2" reads as true, and the broken header and the line without '=' are
// skipped without a message.
TEST_F(ConfigTest, UnreadableValuesKeepTheirDefaults) {
    TConfig Config;
    LoadFrom(Config, "[Settings]\nAutoSave=maybe\nPosTop=12px\nPosLeft=0x10\nMaximized=2\n[Settings\nbroken line\n");
    EXPECT_TRUE(Config.AutoSave());
    EXPECT_EQ(Config.PosTop(), 0);
    EXPECT_EQ(Config.PosLeft(), 16);
    EXPECT_TRUE(Config.Maximized());
    EXPECT_TRUE(Recorder.Messages.empty());
}

// The initial language is set before loading, so it is what every refused value falls back to:
// path-like, unknown, empty and wildcard names are refused.
TEST_F(ConfigTest, OnlyAKnownLanguageIsTakenFromTheFile) {
    struct TCase {
        const char* Value;
        const char* Expected;
    };
    for (const TCase& Case : {TCase{"pl", "pl"}, TCase{"pl_PL", "pl_PL"}, TCase{"../../etc/passwd", "de"},
                              TCase{"xx", "de"}, TCase{"", "de"}, TCase{"pl*", "de"}}) {
        TConfig Config;
        Config.SetInitialLanguage("de");
        LoadFrom(Config, QByteArray("[Settings]\nLanguage=") + Case.Value + "\n");
        EXPECT_EQ(Config.Language().toStdString(), Case.Expected) << Case.Value;
    }
}

// Both saves fail but only the first is reported, and the file keeps its old contents even though
// the port was changed.
TEST_F(ConfigTest, ReadOnlyFileIsReportedOnceAndLeftAsItWas) {
    TConfig Config;
    const QByteArray Old = "[Settings]\r\nComMultiPort=3\r\n";
    LoadFrom(Config, Old);
    ASSERT_TRUE(QFile::setPermissions(Config.IniFile(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    Config.SetComPortNumber(9);

    EXPECT_FALSE(Config.SaveIniFile());
    EXPECT_FALSE(Config.SaveIniFile());

    ASSERT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_EQ(Recorder.Messages[0].Caption, "Error!");
    EXPECT_EQ(Recorder.Messages[0].Type, mtError);
    EXPECT_TRUE(Recorder.Messages[0].Text.startsWith("INI file is read only"))
        << Recorder.Messages[0].Text.toStdString();
    EXPECT_TRUE(Recorder.Messages[0].Text.contains(Config.IniFile()));
    EXPECT_EQ(ReadFile(Config.IniFile()), Old);
    QFile::setPermissions(Config.IniFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The per-user folder cannot be created while a regular file has its name; two failed saves give
// one report and the file is untouched.
TEST_F(ConfigTest, FileThatCannotBeCreatedIsReportedOnce) {
    // The per-user folder would have to be made inside a regular file.
    WriteFile(Temp.filePath("blocker"), "x");
    Folders.LocalAppData = Temp.filePath("blocker");
    TConfig Config;
    Config.Init("Lumra", Folders);
    Config.LoadIniFile();

    EXPECT_FALSE(Config.SaveIniFile());
    EXPECT_FALSE(Config.SaveIniFile());

    ASSERT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_EQ(Recorder.Messages[0].Caption, "Error!");
    EXPECT_TRUE(Recorder.Messages[0].Text.startsWith("Cannot create INI file"));
    EXPECT_EQ(ReadFile(Temp.filePath("blocker")), "x");
}

// When the settings path is a folder, loading reports it and keeps the defaults, and the later
// failed save adds no second report; the folder and its contents stay.
TEST_F(ConfigTest, SettingsPathThatIsNoFileIsReportedOnceAndNeverReplaced) {
    TConfig Config;
    Config.Init("Lumra", Folders);
    ASSERT_TRUE(QDir().mkpath(Config.IniFile()));
    WriteFile(Config.IniFile() + "/inside", "keep");

    Config.LoadIniFile();
    EXPECT_EQ(Config.ComPortNumber(), 1);
    EXPECT_FALSE(Config.SaveIniFile());

    ASSERT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_TRUE(Recorder.Messages[0].Text.startsWith("Cannot read INI file"));
    EXPECT_TRUE(QFileInfo(Config.IniFile()).isDir());
    EXPECT_EQ(ReadFile(Config.IniFile() + "/inside"), "keep");
}

// Numeric keys in [Ports] are registered in the global port list; saving writes every registered
// path, including a number newly assigned (at least ComPortMin), and drops the entry whose key is
// not a number.
TEST_F(ConfigTest, PortNumbersOfUnnumberedDevicesAreKeptInTheFile) {
    TConfig Config;
    LoadFrom(Config, "[Ports]\n250=/dev/h4-config-test-a\nnot-a-number=/dev/x\n251=\n");
    EXPECT_EQ(PortPathForNumber(250), "/dev/h4-config-test-a");
    EXPECT_EQ(PortNumberForPath("/dev/h4-config-test-a"), 250);

    const int Number = PortNumberForPath("/dev/h4-config-test-b");
    ASSERT_GE(Number, ComPortMin);
    ASSERT_TRUE(Config.SaveIniFile());
    const std::string Text = ReadFile(Config.IniFile()).toStdString();
    EXPECT_NE(Text.find("250=/dev/h4-config-test-a"), std::string::npos) << Text;
    EXPECT_NE(Text.find(std::to_string(Number) + "=/dev/h4-config-test-b"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("not-a-number"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("ttyS"), std::string::npos) << "fixed numbers need no entry: " << Text;
}

// Style 0 switches hints off, so ShowHintFor swallows the hint without calling the handler; style
// 1 switches them on and sets the handler aside, style 2 restores it, and any other style throws
// EConfigError.
TEST(ConfigHintStyle, StylesSwitchHintsAndTheHandler) {
    TAppHints& Hints = TAppHints::Instance();
    TConfig Config;
    int Calls = 0;
    Hints.SetOnShowHint([&](QString& Text, bool&, QWidget*) {
        ++Calls;
        Text = "changed";
    });
    QWidget Widget;
    Widget.setToolTip("tip");

    Config.ChangeHintStyle(0);
    EXPECT_FALSE(Hints.ShowHint());
    EXPECT_TRUE(Hints.ShowHintFor(&Widget, QPoint(1, 1))) << "a hint is swallowed while hints are off";
    EXPECT_EQ(Calls, 0);

    Config.ChangeHintStyle(1);
    EXPECT_TRUE(Hints.ShowHint());
    EXPECT_FALSE(Hints.OnShowHint());
    Config.ChangeHintStyle(1);  // a second time must not lose the kept handler
    Config.ChangeHintStyle(2);
    ASSERT_TRUE(Hints.OnShowHint());
    Hints.ShowHintFor(&Widget, QPoint(1, 1));
    EXPECT_EQ(Calls, 1);

    try {
        Config.ChangeHintStyle(3);
        ADD_FAILURE() << "no exception";
    } catch (const EConfigError& E) {
        EXPECT_STREQ(E.what(), "Unhandled case in ChangeHintStyle");
    }
    // TAppHints is a single shared instance, so the handler and the hint switch are reset for
    // later tests.
    Hints.SetOnShowHint({});
    Hints.SetShowHint(true);
}

}  // namespace
}  // namespace kestro
