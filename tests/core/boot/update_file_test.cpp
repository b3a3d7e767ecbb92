/*
 * Checks ParseUpdateFile, UpdateReleaseDate and TFirmwareVersion on update images built by
 * test::UpdateFileBytes. A sound image fills the identity fields of a TUpdateFile, each spoiled
 * image is refused with its own error text, and versions compare by number. Parsing returns an
 * empty string on success and the error text otherwise. RecordCount works from Content, which the
 * test sets only after parsing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/boot/update_file.h"
#include "support/case_name.h"
#include "support/update_file.h"

namespace kestro {
namespace {

using test::TUpdateImage;
using test::UpdateFileBytes;
using TBytesV = std::vector<std::uint8_t>;

TEST(UpdateFileTest, ASoundFileTellsItsIdentity) {
    TUpdateImage I;
    I.Records = 3;
    TUpdateFile F("/data/kestro_41C.up4");
    const TBytesV Bytes = UpdateFileBytes(I);
    ASSERT_EQ(ParseUpdateFile(Bytes, F), "");
    EXPECT_EQ(F.Device, 99u);
    EXPECT_EQ(F.Bootloader, 7u);
    EXPECT_EQ(F.Firmware, "4.1C r3");
    EXPECT_EQ(F.ReleaseDate, "2021-03-04 12:34:56");
    EXPECT_EQ(F.Info, "Bootloader: 7");
    // The name and path come from splitting the path at its last slash.
    EXPECT_EQ(F.GetName(), "kestro_41C.up4");
    EXPECT_EQ(F.GetPath(), "/data");
    F.Content = std::make_shared<TBytesV>(Bytes);
    EXPECT_EQ(F.RecordCount(), 3u);
}

struct TFaultCase {
    const char* Name;
    std::function<void(TBytesV&)> Spoil;
    const char* Error;
};

// Each spoiler breaks one part of the file. It flips a bit in the last byte, overwrites the byte
// at size minus 30 inside the info header, flips a bit in the byte before last where the info
// checksum sits, or cuts the file to 20 bytes. The last two rebuild the image with no records or
// with ten extra body bytes.
const TFaultCase FaultCases[] = {
    {"SizeByteWrong", [](TBytesV& B) { B.back() ^= 1; }, "Update file error: wrong file format or file corrupted"},
    {"HeaderWrong", [](TBytesV& B) { B[B.size() - 31 + 1] = '*'; }, "Update file error: incorrect info section header"},
    {"ChecksumWrong", [](TBytesV& B) { B[B.size() - 2] ^= 0x10; }, "Update file error: incorrect info section CRC"},
    {"ShorterThanTheInfoSection", [](TBytesV& B) { B.resize(20); }, "Update file error: problem reading info section"},
    // A body without records or with a torn one would leave an erased controller behind.
    {"NoRecords",
     [](TBytesV& B) {
         TUpdateImage I;
         I.Records = 0;
         B = UpdateFileBytes(I);
     },
     "Update file error: the file holds no firmware"},
    {"TornRecord",
     [](TBytesV& B) {
         TUpdateImage I;
         I.ExtraBodyBytes = 10;
         B = UpdateFileBytes(I);
     },
     "Update file error: the firmware is not a whole number of records"},
};

class UpdateFileFaultTest : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(UpdateFileFaultTest, IsRefusedWithItsReason) {
    TBytesV Bytes = UpdateFileBytes({});
    // Every case starts from the default sound image, so only the spoiled part differs.
    GetParam().Spoil(Bytes);
    TUpdateFile F("x.up4");
    EXPECT_EQ(ParseUpdateFile(Bytes, F), GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(Faults, UpdateFileFaultTest, ::testing::ValuesIn(FaultCases), test::CaseName);

TEST(UpdateFileTest, TheChecksumIsTakenModulo256AndOddDatesDecodeAsFarAsTheyGo) {
    TUpdateImage I;
    I.Version = 0xFF;
    I.Letter = 'z';
    I.Release = 250;  // the sum of the info bytes overflows a byte
    I.Built = "23:59:59 Xyz 31 1999";
    TUpdateFile F("x");
    ASSERT_EQ(ParseUpdateFile(UpdateFileBytes(I), F), "");
    // 0xFF splits into 15 and 15 before the letter and release.
    EXPECT_EQ(F.Firmware, "15.15z r250");
    // An unknown month name is kept as text rather than rejecting the date.
    EXPECT_EQ(F.ReleaseDate, "1999-Xyz-31 23:59:59");
    // A year of fewer than four digits gives an empty date.
    EXPECT_EQ(UpdateReleaseDate("Dec 24 20"), "");
    EXPECT_EQ(UpdateReleaseDate("Dec 24 2020"), "2020-12-24");
}

TEST(FirmwareVersionTest, OrdersByNumberNotByText) {
    // Parse gives something that tests false on bad text; the dereference relies on every text
    // here being well-formed.
    const auto V = [](const char* Text) { return *TFirmwareVersion::Parse(Text); };
    EXPECT_GT(V("10.0A r1"), V("4.0a r1"));
    EXPECT_GT(V("4.0a r10"), V("4.0a r3"));
    // Letters compare without case, and a version with no letter sorts before any lettered one of
    // the same number.
    EXPECT_EQ(V("4.0a r1"), V("4.0A r1"));
    EXPECT_LT(V("4.0A r9"), V("4.0B r1"));
    EXPECT_LT(V("4.0 r9"), V("4.0A r1"));
    for (const char* Bad : {"", "4", "4.0a", "4.0a r", "4.0a r1x", "v4.0a r1"})
        EXPECT_FALSE(TFirmwareVersion::Parse(Bad)) << Bad;
}

}  // namespace
}  // namespace kestro
