/*
 * Tests BackupSettings, which writes the settings through a saver callback into a folder named by
 * the serial below Options.Root. A new file is kept only when the settings outside Info differ
 * from the latest backup. Old backups beyond Keep are pruned while other files are left alone,
 * names that fall in the same second get a suffix, and failures are reported in the result. Each
 * test uses its own temporary root, and Backup moves Options.Time on by one second per call, so
 * consecutive backups get distinct times.
 */
#include "core/devices/settings_backup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a settings file whose only setting is Value, as SaveConfig would, Info changing each time.
TSaveSettingsFile Saver(const std::string& Value) {
    // All closures returned here share one lambda type and therefore one static Count, so SaveDate
    // differs on every save: this is the Info change that the backup must ignore.
    return [Value](const std::string& FileName) {
        static int Count = 0;
        test::WriteAll(FileName, "[Info]\r\nSaveDate=" + std::to_string(++Count) + "\r\n[AppBasic]\r\nValue=" + Value +
                                     "\r\n");
    };
}

class SettingsBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and tests out of each other's folders.
        Root = fs::temp_directory_path() / ("kestro_backup_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        Options.Root = Root.string();
        Options.Time = std::chrono::system_clock::now();
    }
    void TearDown() override { fs::remove_all(Root); }

    std::vector<std::string> Files(const std::string& Serial) const {
        std::vector<std::string> Names;
        for (const auto& E : fs::directory_iterator(Root / Serial)) Names.push_back(E.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    TBackupResult Backup(const std::string& Value, const std::string& Serial = "K-0001") {
        const TBackupResult R = BackupSettings(Serial, Saver(Value), Options);
        *Options.Time += 1s;
        return R;
    }

    fs::path Root;
    TBackupOptions Options;
};

// Values 1, 1, 2, 1 give Saved, Unchanged (naming a file in K-0001), Saved, Saved, so three files
// remain.
TEST_F(SettingsBackupTest, OnlyChangedSettingsMakeANewBackup) {
    EXPECT_EQ(Backup("1").Status, TBackupStatus::Saved);
    // Only the Info section differs: nothing new.
    const TBackupResult Same = Backup("1");
    EXPECT_EQ(Same.Status, TBackupStatus::Unchanged);
    EXPECT_EQ(fs::path(Same.FileName).parent_path(), Root / "K-0001");
    EXPECT_EQ(Backup("2").Status, TBackupStatus::Saved);
    // Back to the first settings: still a change from the latest backup.
    EXPECT_EQ(Backup("1").Status, TBackupStatus::Saved);
    EXPECT_EQ(Files("K-0001").size(), 3u);
}

// With Keep set to 3, five backups leave the last three, and the pre-existing customer.ddf is
// untouched.
TEST_F(SettingsBackupTest, KeepsTheNewestAndLeavesOtherFilesAlone) {
    Options.Keep = 3;
    fs::create_directories(Root / "K-0001");
    test::WriteAll((Root / "K-0001" / "customer.ddf").string(), "mine");
    std::vector<std::string> Saved;
    for (int I = 0; I < 5; ++I) Saved.push_back(fs::path(Backup(std::to_string(I)).FileName).filename().string());
    const std::vector<std::string> Expected{Saved[2], Saved[3], Saved[4], "customer.ddf"};
    EXPECT_EQ(Files("K-0001"), Expected);
}

// Both calls use the same time, so the second name gets the _02 suffix and neither file replaces
// the other.
TEST_F(SettingsBackupTest, TwoBackupsInOneSecondBothStay) {
    const auto Time = *Options.Time;
    const std::string First = BackupSettings("K-1", Saver("1"), Options).FileName;
    Options.Time = Time;
    const std::string Second = BackupSettings("K-1", Saver("2"), Options).FileName;
    EXPECT_NE(First, Second);
    EXPECT_EQ(Second.substr(Second.size() - 7), "_02.ddf");
    EXPECT_EQ(Files("K-1").size(), 2u);
}

// An empty serial, a null saver or a throwing saver each give Failed with a message. A partly
// written file must not remain in the serial's folder.
TEST_F(SettingsBackupTest, FailuresCostOnlyTheBackup) {
    struct Case {
        const char* Name;
        std::string Serial;
        TSaveSettingsFile Save;
    };
    const std::vector<Case> Cases{
        {"no serial", "", Saver("1")},
        {"no saver", "K-2", nullptr},
        {"save throws", "K-3",
         [](const std::string& FileName) {
             test::WriteAll(FileName, "[AppBasic]\r\nhalf");
             throw std::runtime_error("disk full");
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TBackupResult R = BackupSettings(C.Serial, C.Save, Options);
        EXPECT_EQ(R.Status, TBackupStatus::Failed);
        EXPECT_FALSE(R.Error.empty());
        // No half-written file is left to be taken for a backup later.
        if (!C.Serial.empty() && fs::exists(Root / C.Serial)) EXPECT_TRUE(Files(C.Serial).empty());
    }
}

// A serial containing path parts still yields a file whose folder sits directly under Root.
TEST_F(SettingsBackupTest, SerialNamesOneFolderBelowTheRoot) {
    const TBackupResult R = Backup("1", "../../etc/x");
    ASSERT_EQ(R.Status, TBackupStatus::Saved);
    EXPECT_EQ(fs::path(R.FileName).parent_path().parent_path(), Root);
}

}  // namespace
}  // namespace kestro
