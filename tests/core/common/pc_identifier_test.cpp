/*
 * Tests how a machine's 32-bit identifier is derived and printed. A serial is taken from the
 * machine-id file, otherwise from the by-uuid link to the root file system's source named in a
 * mount table, otherwise from FallbackVolumeSerial. Either of the first two is an FNV-1a hash of
 * the text. PcIdentifierFromSerial then rotates the serial right by three and combines it with
 * PcIdentifierMask. Each source path is passed in through TMachineSerialSources, so files in a
 * temporary folder stand in for the machine's own files. The last test reads the real machine and
 * checks that repeated calls agree.
 */
#include "core/common/pc_identifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/common/temp_folder.h"

namespace kestro {
namespace {

using testing_support::TTempFolder;
namespace fs = std::filesystem;

// The cases show how the mask combines. 8 rotated right by 3 is 1, and that flips only the lowest
// bit of the serial-0 result, giving 0x6B2D94E2. 7 rotated right by 3 is 0xE0000000, which flips
// the top three bits, giving 0x8B2D94E3.
TEST(PcIdentifierTest, RotatesRightByThreeThenMasks) {
    const struct {
        std::uint32_t Serial;
        std::uint32_t Identifier;
    } Cases[] = {
        {0x00000000, 0x6B2D94E3},  // never all zero bytes: the controller reads those as empty
        {0x00000008, 0x6B2D94E2},
        {0x00000007, 0x8B2D94E3},  // the low bits come round to the top
        {0x12345678, 0x696B1E2C},
        {0xFFFFFFFF, 0x94D26B1C},
    };
    // The serial is printed in hex so a failing case can be told apart.
    for (const auto& C : Cases) EXPECT_EQ(PcIdentifierFromSerial(C.Serial), C.Identifier) << std::hex << C.Serial;
}

// The text form is eight upper-case hex digits, zero padded, split 4 and 4 by a dash.
TEST(PcIdentifierTest, TextIsTwoHexHalves) {
    EXPECT_EQ(PcIdentifierAsString(0x0001ABCD), "0001-ABCD");
    EXPECT_EQ(PcIdentifierAsString(0), "0000-0000");
    EXPECT_EQ(PcIdentifierAsString(0xFFFFFFFF), "FFFF-FFFF");
}

// The empty string gives the FNV-1a 32-bit offset basis unchanged, so the hash adds nothing for
// empty input.
TEST(PcIdentifierTest, Fnv1aKnownValues) {
    EXPECT_EQ(Fnv1a32(""), 0x811C9DC5u);
    EXPECT_EQ(Fnv1a32("a"), 0xE40C292Cu);
    EXPECT_EQ(Fnv1a32("foobar"), 0xBF9CF968u);
}

constexpr const char* SampleId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

// Only exactly 32 hex digits are accepted, with or without one trailing newline. Upper case hashes
// like lower case, so the text is compared case-insensitively. Shorter, longer, dashed and non-hex
// contents give no serial.
TEST(MachineIdTest, AcceptsOnlyAWellFormedId) {
    TTempFolder Folder;
    const std::uint32_t Expected = Fnv1a32(SampleId);
    const struct {
        std::string Content;
        std::optional<std::uint32_t> Serial;
    } Cases[] = {
        {std::string(SampleId) + "\n", Expected},
        {SampleId, Expected},
        {"3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", Expected},  // case does not change the machine
        {"uninitialized\n", std::nullopt},
        {"", std::nullopt},
        {"00000000000000000000000000000000\n", std::nullopt},
        {"3d1219c7c4c5404aaa1f6d2a48adfda\n", std::nullopt},
        {"3d1219c7c4c5404aaa1f6d2a48adfda4f\n", std::nullopt},
        {"3d1219c7-c4c5-404a-aa1f-6d2a48adfda4", std::nullopt},
    };
    for (const auto& C : Cases) {
        // The same file is written over for each case, and the content is printed so a failing
        // case can be found.
        EXPECT_EQ(MachineIdSerial(Folder.Write("machine-id", C.Content)), C.Serial) << '"' << C.Content << '"';
    }
    // A file that does not exist gives no serial. The read must not throw.
    EXPECT_EQ(MachineIdSerial(Folder.Path() / "missing"), std::nullopt);
}

// A root file system on a device file and the by-uuid links to it and to another one.
class RootFileSystemTest : public ::testing::Test {
protected:
    // The device names exist only as empty files. The by-uuid links are relative, like the
    // system's own, so each one resolves from the links' folder to a file in dev.
    void SetUp() override {
        Folder.Write("dev/sda1", "");
        Folder.Write("dev/root disk", "");
        // The second link's target contains a blank, which the mount table writes as \040. That
        // checks that escaped sources are decoded before they are compared.
        fs::create_directories(ByUuid());
        fs::create_symlink("../dev/sda1", ByUuid() / "1111-AAAA");
        fs::create_symlink("../dev/root disk", ByUuid() / "6F1D-22C0");
    }
    fs::path ByUuid() const { return Folder.Path() / "by-uuid"; }
    fs::path MountInfo(const std::string& Lines) const { return Folder.Write("mountinfo", Lines); }
    // The mount table writes a blank in a path as \040.
    std::string RootSource() const { return (Folder.Path() / "dev/root\\040disk").string(); }

    TTempFolder Folder;
};

// The table holds /proc, the root mount and /boot. Only the root mount's source after the " - "
// separator is used. Its link name 6F1D-22C0 is hashed in lower case, and the /boot mount's sda1
// link is ignored.
TEST_F(RootFileSystemTest, FindsTheLinkToTheRootSource) {
    const auto Table = MountInfo("22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                                 "28 1 0:44 / / rw,relatime shared:1 - btrfs " + RootSource() + " rw\n"
                                 "29 28 0:45 / /boot rw - vfat " + (Folder.Path() / "dev/sda1").string() + " rw\n");
    EXPECT_EQ(RootFileSystemSerial(Table, ByUuid()), Fnv1a32("6f1d-22c0"));
}

// Two mounts on / are listed. The later line is on top, so its source decides the result even
// though the first one also has a link.
TEST_F(RootFileSystemTest, TheLastMountOnRootCounts) {
    const auto Table = MountInfo("28 1 0:44 / / rw - ext4 " + (Folder.Path() / "dev/sda1").string() + " rw\n"
                                 "40 28 0:46 / / rw - ext4 " + RootSource() + " rw\n");
    EXPECT_EQ(RootFileSystemSerial(Table, ByUuid()), Fnv1a32("6f1d-22c0"));
}

// Each table lacks something the parser needs: a root mount, a linked source, all the fields, the
// separator, a major:minor device number, or any line at all. Each one gives no serial.
TEST_F(RootFileSystemTest, NothingToGoBy) {
    const struct {
        const char* Name;
        std::string Table;
    } Cases[] = {
        {"no root mount", "22 28 0:21 / /proc rw - proc proc rw\n"},
        {"no link to the source", "28 1 0:44 / / rw - overlay overlay rw\n"},
        {"truncated line", "28 1 0:44 / /\n"},
        {"no separator", "28 1 0:44 / / rw ext4 " + RootSource() + "\n"},
        {"bad device number", "28 1 x:y / / rw - ext4 " + RootSource() + " rw\n"},
        {"empty", ""},
    };
    for (const auto& C : Cases) EXPECT_EQ(RootFileSystemSerial(MountInfo(C.Table), ByUuid()), std::nullopt) << C.Name;
    // A missing mount table or a missing links folder also gives no serial, with no exception.
    EXPECT_EQ(RootFileSystemSerial(Folder.Path() / "missing", ByUuid()), std::nullopt);
    EXPECT_EQ(RootFileSystemSerial(MountInfo("28 1 0:44 / / rw - ext4 " + RootSource() + " rw\n"),
                                   Folder.Path() / "missing"),
              std::nullopt);
}

// The machine-id file wins over the root file system. Without it the root link is used. With
// neither, the fallback serial is used, and that serial turns into exactly PcIdentifierMask.
TEST_F(RootFileSystemTest, SourcesAreTriedInOrder) {
    const auto Table = MountInfo("28 1 0:44 / / rw - ext4 " + RootSource() + " rw\n");
    const TMachineSerialSources Both{Folder.Write("machine-id", SampleId), Table, ByUuid()};
    EXPECT_EQ(MachineVolumeSerial(Both), Fnv1a32(SampleId));

    const TMachineSerialSources RootOnly{Folder.Path() / "missing", Table, ByUuid()};
    EXPECT_EQ(MachineVolumeSerial(RootOnly), Fnv1a32("6f1d-22c0"));

    const TMachineSerialSources None{Folder.Path() / "missing", Folder.Path() / "missing", ByUuid()};
    EXPECT_EQ(MachineVolumeSerial(None), FallbackVolumeSerial);
    EXPECT_EQ(GetVolumeSerialNumber(None), PcIdentifierMask);

    // GetVolumeSerialNumber is PcIdentifierFromSerial applied to MachineVolumeSerial.
    EXPECT_EQ(GetVolumeSerialNumber(Both), PcIdentifierFromSerial(Fnv1a32(SampleId)));
}

// The identifier is stored in the controller's history: the same machine must give the same one.
TEST(PcIdentifierTest, SameMachineSameIdentifier) {
    // Default sources read the machine's own files. GetSystemVolumeSerialNumber must give the same
    // value and its text form.
    const std::uint32_t First = GetVolumeSerialNumber(TMachineSerialSources{});
    EXPECT_EQ(GetVolumeSerialNumber(TMachineSerialSources{}), First);
    EXPECT_EQ(GetSystemVolumeSerialNumber(), First);
    EXPECT_EQ(GetSystemVolumeSerialNumberStr(), PcIdentifierAsString(First));
}

}  // namespace
}  // namespace kestro
