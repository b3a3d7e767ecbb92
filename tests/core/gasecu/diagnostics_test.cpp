/*
 * Checks decoding of the controller's error block: present-bit bytes followed by a record byte and
 * a time byte per error, with release-dependent record counts and block sizes. From release G a
 * fifth present byte sits between record 31 and record 32. Also covered: partial replies, encoding
 * of error settings, freeze-frame records with their release-C extension, and hours since an error
 * last occurred on a counter that wraps at 256.
 */
#include "core/gasecu/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/common/exception.h"

namespace kestro {
namespace {

// A record byte that tells each error apart: every field differs from the defaults and from its
// neighbours' so that a shifted offset shows.
std::uint8_t RecordByte(int E) {
    // Bit layout used by the test: recording in bit 0, action in bits 1–2, count in bits 3–6 and
    // the overflow flag in bit 7. For example, error 5 gives 1 | 2 << 1 | 6 << 3 = 53. Count is
    // never 0, so no decoded record can look untouched.
    const int Recording = E % 2;
    const int Action = E % 3;
    const int Count = (E % 15) + 1;
    const int Overflow = E % 4 == 3;
    return static_cast<std::uint8_t>(Recording | Action << 1 | Count << 3 | Overflow << 7);
}
// Time bytes 100 + E differ for every error and from the untouched 0.
std::uint8_t TimeByte(int E) { return static_cast<std::uint8_t>(100 + E); }

// The error block as a controller of the given error count sends it.
TBytes ErrorBlock(int Errors, bool FifthPresentByte) {
    // Sizes follow from this layout: 4 + 29 × 2 = 62 bytes for 29 errors, 4 + 32 × 2 = 68 for 32,
    // and 68 + 1 + 4 × 2 = 77 for 36 with the fifth present byte.
    TBytes D = {0x01, 0x02, 0x04, 0x80};
    auto Add = [&](int From, int To) {
        for (int E = From; E < To; ++E) {
            D.push_back(RecordByte(E));
            D.push_back(TimeByte(E));
        }
    };
    // Records 0 to 31 come first, then the optional fifth present byte, then records 32 and up.
    Add(0, std::min(Errors, 32));
    if (FifthPresentByte) D.push_back(0x09);
    Add(32, Errors);
    return D;
}

// Mirrors `RecordByte` and `TimeByte` field by field, so a misplaced bit or offset shows up as a
// mismatch on one field.
void ExpectError(const TEepromError& Got, int E) {
    SCOPED_TRACE(E);
    EXPECT_EQ(Got.RecordingActive, E % 2);
    EXPECT_EQ(Got.Action, E % 3);
    EXPECT_EQ(Got.OccursCount, (E % 15) + 1);
    EXPECT_EQ(Got.TimeOfLastOccurOverflow, E % 4 == 3 ? 1 : 0);
    EXPECT_EQ(Got.TimeOfLastOccur, TimeByte(E));
}

// Defaults of an undecoded record: recording on, all other fields 0.
void ExpectUntouched(const TEepromError& Got) {
    EXPECT_EQ(Got.RecordingActive, 1);
    EXPECT_EQ(Got.Action, 0);
    EXPECT_EQ(Got.OccursCount, 0);
    EXPECT_EQ(Got.TimeOfLastOccur, 0);
}

TEST(EepromErrors, RecordFields) {
    TBytes D = ErrorBlock(29, false);
    // Byte 4 is error 0's record: 0x2B has bit 0 set, action (0x2B >> 1) & 3 = 1, count (0x2B >>
    // 3) & 15 = 5 and bit 7 clear. Byte 5 is its time, 16.
    D[4] = 0x2B;
    D[5] = 0x10;
    TEepromErrors Errors;
    ASSERT_TRUE(DecodeEepromErrors(D, "A", Errors));
    const auto& E = Errors.Errors[0];
    EXPECT_EQ(E.RecordingActive, 1);
    EXPECT_EQ(E.Action, 1);
    EXPECT_EQ(E.OccursCount, 5);
    EXPECT_EQ(E.TimeOfLastOccurOverflow, 0);
    EXPECT_EQ(E.TimeOfLastOccur, 16);

    D[4] = 0xFF;
    ASSERT_TRUE(DecodeEepromErrors(D, "A", Errors));
    // `E` refers into `Errors`, so it sees the second decode, where 0xFF sets every field to its
    // maximum.
    EXPECT_EQ(E.Action, 3);
    EXPECT_EQ(E.OccursCount, 15);
    EXPECT_EQ(E.TimeOfLastOccurOverflow, 1);
}

struct TReleaseCase {
    const char* Release;
    int Errors;
    int DataSize;
    bool FifthByte;
};

class EepromErrorsByRelease : public testing::TestWithParam<TReleaseCase> {};

TEST_P(EepromErrorsByRelease, DecodesTheRecordsTheReleaseHas) {
    const auto& C = GetParam();
    EXPECT_EQ(EepromErrorsKnown(C.Release), C.Errors);
    EXPECT_EQ(ErrorsDataSize(C.Release), C.DataSize);
    EXPECT_EQ(PresentErrorBytes(C.Release), C.FifthByte ? 5 : 4);

    // The block of the newest release: an older one must stop at its own records.
    const TBytes D = ErrorBlock(36, true);
    TEepromErrors Errors;
    // Each release gets the newest block cut to its own size and must decode only its own records,
    // leaving the rest at their defaults.
    ASSERT_TRUE(DecodeEepromErrors(std::span(D).first(static_cast<std::size_t>(C.DataSize)), C.Release, Errors));
    for (int E = 0; E < C.Errors; ++E) ExpectError(Errors.Errors[static_cast<std::size_t>(E)], E);
    for (int E = C.Errors; E < EepromErrorCount; ++E) ExpectUntouched(Errors.Errors[static_cast<std::size_t>(E)]);

    // Present bytes 0x01 0x02 0x04 0x80 (and 0x09): errors 0, 9, 18, 31 (and 32, 35).
    for (int Bit : {0, 9, 18, 31}) EXPECT_TRUE(Errors.Present(Bit)) << Bit;
    for (int Bit : {1, 8, 30}) EXPECT_FALSE(Errors.Present(Bit)) << Bit;
    EXPECT_EQ(Errors.Present(32), C.FifthByte);
    EXPECT_EQ(Errors.Present(35), C.FifthByte);
    EXPECT_FALSE(Errors.Present(33));
}

// "k" decodes like "G", with 36 errors, 77 bytes and the fifth present byte.
INSTANTIATE_TEST_SUITE_P(Releases, EepromErrorsByRelease,
                         testing::Values(TReleaseCase{"A", 29, 62, false}, TReleaseCase{"B", 31, 66, false},
                                         TReleaseCase{"D", 31, 66, false}, TReleaseCase{"E", 32, 68, false},
                                         TReleaseCase{"G", 36, 77, true}, TReleaseCase{"k", 36, 77, true}),
                         [](const auto& Info) { return std::string(Info.param.Release); });

TEST(EepromErrors, ReleaseOfEachError) {
    // Gives the release that introduced each error: errors 29 and 30 came with B, 31 with E and 32
    // to 35 with G. Indices outside 0..35 throw.
    EXPECT_EQ(EepromErrorRelease(0), "A");
    EXPECT_EQ(EepromErrorRelease(28), "A");
    EXPECT_EQ(EepromErrorRelease(29), "B");
    EXPECT_EQ(EepromErrorRelease(30), "B");
    EXPECT_EQ(EepromErrorRelease(31), "E");
    EXPECT_EQ(EepromErrorRelease(32), "G");
    EXPECT_EQ(EepromErrorRelease(35), "G");
    EXPECT_THROW(EepromErrorRelease(36), Exception);
    EXPECT_THROW(EepromErrorRelease(-1), Exception);
    // Codes are the index plus one, written with three digits after "E".
    EXPECT_EQ(EepromErrorCode(0), "E001");
    EXPECT_EQ(EepromErrorCode(35), "E036");
}

TEST(EepromErrors, FifthPresentByteMarksE033) {
    TBytes D = ErrorBlock(36, true);
    // Byte 68 = 4 + 32 × 2 is the fifth present byte; 0x01 marks only error 32, the one coded
    // E033.
    D[68] = 0x01;
    TEepromErrors Errors;
    ASSERT_TRUE(DecodeEepromErrors(D, "G", Errors));
    EXPECT_TRUE(Errors.Present(32));
    EXPECT_EQ(EepromErrorCode(32), "E033");
    EXPECT_FALSE(Errors.Present(33));
    EXPECT_FALSE(Errors.Present(40));
}

// A reply that stops early: the groups that arrived are taken, nothing is read beyond the data,
// and without the first group nothing changes.
TEST(EepromErrors, ShortReplies) {
    const TBytes Full = ErrorBlock(36, true);
    struct TCase {
        int Size;
        bool Ok;
        int Decoded;  // errors taken, -1: the block refused
        bool FifthByte;
    };
    // Below 62 bytes the block is refused; a group of records is taken only when it has fully
    // arrived. 68 to 76 bytes give 32 errors, because the fifth byte and records 32 to 35 form one
    // group. Only the complete 77 bytes return true.
    const TCase Cases[] = {
        {0, false, -1, false},  {61, false, -1, false}, {62, false, 29, false}, {65, false, 29, false},
        {66, false, 31, false}, {68, false, 32, false}, {76, false, 32, false}, {77, true, 36, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Size);
        // A heap copy of exactly Size bytes lets the sanitizers see any read past it.
        const TBytes D(Full.begin(), Full.begin() + C.Size);
        TEepromErrors Errors;
        // The high 32 bits start at 0xAA so a decode that never reaches the fifth byte visibly
        // leaves them. The low bits become 0x80040201 from the four present bytes once the first
        // group is taken.
        Errors.PresentMask = std::uint64_t{0xAA} << 32;
        EXPECT_EQ(DecodeEepromErrors(D, "G", Errors), C.Ok);
        const int Decoded = std::max(C.Decoded, 0);
        for (int E = 0; E < Decoded; ++E) ExpectError(Errors.Errors[static_cast<std::size_t>(E)], E);
        for (int E = Decoded; E < EepromErrorCount; ++E) ExpectUntouched(Errors.Errors[static_cast<std::size_t>(E)]);
        const std::uint64_t Low = C.Decoded < 0 ? 0 : 0x80040201;
        const std::uint64_t High = C.FifthByte ? 0x09 : 0xAA;
        EXPECT_EQ(Errors.PresentMask, Low | High << 32);
    }
}

TEST(EepromErrors, NoReleaseDecodesNothing) {
    const TBytes D = ErrorBlock(36, true);
    // Empty, "0" and two-letter strings are not releases: nothing is decoded and both sizes are 0.
    for (const char* Release : {"", "0", "AB"}) {
        TEepromErrors Errors;
        EXPECT_FALSE(DecodeEepromErrors(D, Release, Errors)) << Release;
        ExpectUntouched(Errors.Errors[0]);
        EXPECT_EQ(Errors.PresentMask, 0u);
        EXPECT_EQ(ErrorsDataSize(Release), 0);
        EXPECT_EQ(EepromErrorsKnown(Release), 0);
    }
}

TEST(EepromErrorSettings, WriteByte) {
    struct TCase {
        std::uint8_t Recording, Action, Byte;
    };
    // The setting byte puts recording in the high nibble and action in the low one, so {1, 2}
    // gives 0x12. The count and time fields passed alongside do not affect it.
    for (const auto& C : {TCase{1, 2, 0x12}, TCase{0, 1, 0x01}, TCase{1, 0, 0x10}, TCase{0, 0, 0x00}})
        EXPECT_EQ(EncodeEepromErrorSetting({C.Recording, C.Action, 7, 1, 200}), C.Byte)
            << int{C.Recording} << "/" << int{C.Action};
    // A value beyond its nibble would change the other field.
    EXPECT_THROW(EncodeEepromErrorSetting({16, 0}), Exception);
    EXPECT_THROW(EncodeEepromErrorSetting({1, 16}), Exception);
}

TEST(EepromErrorSettings, WriteCarriesEveryErrorInOrder) {
    // Value-initialised records default to recording on, so untouched error 1 encodes as 0x10.
    std::array<TEepromError, EepromErrorCount> Errors{};
    Errors[0] = {1, 2};
    Errors[32] = {0, 1};
    Errors[35] = {1, 1};
    const TBytes D = EncodeEepromErrorSettings(Errors);
    ASSERT_EQ(D.size(), std::size_t{ErrorSettingsDataSize});
    EXPECT_EQ(D[0], 0x12);
    EXPECT_EQ(D[1], 0x10);
    EXPECT_EQ(D[32], 0x01);
    EXPECT_EQ(D[35], 0x11);
}

// Four records: code, Rpm 0x0BB8 = 3000, Tb 187 ticks = 1 ms, Tg 374 = 2 ms, Psys 105 = 1.05,
// Pcol -40 = -0.40, supply 1390 = 13.9 V, count; the record's index added to code and count.
// From release C: Tgas 655 = 6.55, Tred -1234 = -12.34, loads.
TBytes FreezeBlock(bool ReleaseC) {
    TBytes D;
    // Four 14-byte base records make 56 bytes; release C appends four 6-byte extensions after all
    // of them, giving 80 bytes.
    for (std::uint8_t F = 0; F < 4; ++F) {
        const TBytes R = {static_cast<std::uint8_t>(F + 3), 0x0B, 0xB8, 0x00, 0xBB, 0x01, 0x76, 0x00, 0x69,
                          0xFF, 0xD8, 0x05, 0x6E, static_cast<std::uint8_t>(F + 10)};
        D.insert(D.end(), R.begin(), R.end());
    }
    // The extension records follow all four base records instead of being interleaved with them.
    if (ReleaseC)
        for (std::uint8_t F = 0; F < 4; ++F) {
            const TBytes R = {0x02, 0x8F, 0xFB, 0x2E, static_cast<std::uint8_t>(50 + F), static_cast<std::uint8_t>(60 + F)};
            D.insert(D.end(), R.begin(), R.end());
        }
    return D;
}

void ExpectBaseFrame(const TFreezeFrame& R, int F) {
    SCOPED_TRACE(F);
    EXPECT_EQ(R.ErrorCode, F + 3);
    EXPECT_EQ(R.Rpm, 3000);
    EXPECT_DOUBLE_EQ(R.Tb, 1.0);
    EXPECT_DOUBLE_EQ(R.Tg, 2.0);
    EXPECT_DOUBLE_EQ(R.Psys, 1.05);
    EXPECT_DOUBLE_EQ(R.Pcol, -0.40);
    EXPECT_DOUBLE_EQ(R.SupplyVolt, 13.9);
    EXPECT_EQ(R.OccursCount, F + 10);
}

TEST(FreezeFrames, ReleaseA) {
    EXPECT_EQ(FreezeFramesDataSize("A"), 56);
    TFreezeFrames Frames;
    // Release A has no extension, so a field set beforehand must survive decoding even though
    // extension bytes are present.
    Frames[2].Tred = 7;
    // Release A stops at the records even when more bytes follow.
    const TBytes D = FreezeBlock(true);
    ASSERT_TRUE(DecodeFreezeFrames(D, "A", Frames));
    for (int F = 0; F < 4; ++F) ExpectBaseFrame(Frames[static_cast<std::size_t>(F)], F);
    EXPECT_EQ(Frames[2].Tred, 7);
    EXPECT_EQ(Frames[0].LoadTb, 0);
}

TEST(FreezeFrames, ReleaseC) {
    EXPECT_EQ(FreezeFramesDataSize("C"), 80);
    const TBytes D = FreezeBlock(true);
    TFreezeFrames Frames;
    ASSERT_TRUE(DecodeFreezeFrames(D, "C", Frames));
    for (int F = 0; F < 4; ++F) {
        const auto& R = Frames[static_cast<std::size_t>(F)];
        ExpectBaseFrame(R, F);
        EXPECT_DOUBLE_EQ(R.Tgas, 6.55);
        EXPECT_DOUBLE_EQ(R.Tred, -12.34);
        EXPECT_EQ(R.LoadTb, 50 + F);
        EXPECT_EQ(R.LoadTg, 60 + F);
    }
}

TEST(FreezeFrames, ShortReplies) {
    const TBytes Full = FreezeBlock(true);
    {
        // Without the four records: refused, nothing changed.
        const TBytes D(Full.begin(), Full.begin() + 55);
        TFreezeFrames Frames;
        // 55 bytes are one short of the 56 base bytes, so nothing is decoded; an empty release is
        // refused in the same way.
        EXPECT_FALSE(DecodeFreezeFrames(D, "C", Frames));
        EXPECT_EQ(Frames[0].ErrorCode, 0);
        EXPECT_FALSE(DecodeFreezeFrames(Full, "", Frames));
        EXPECT_EQ(Frames[0].ErrorCode, 0);
    }
    {
        // Records whole, extension cut: the records are taken, the extension left as it was.
        const TBytes D(Full.begin(), Full.begin() + 79);
        TFreezeFrames Frames;
        Frames[3].LoadTg = 1;
        // 79 bytes hold all base records but only 23 of the 24 extension bytes. The result is
        // false, yet the base records are taken and no extension field is written, not even frame
        // 0's.
        EXPECT_FALSE(DecodeFreezeFrames(D, "C", Frames));
        ExpectBaseFrame(Frames[3], 3);
        EXPECT_EQ(Frames[3].LoadTg, 1);
        EXPECT_EQ(Frames[0].Tgas, 0);
    }
}

TEST(FreezeFrames, FrameOfError) {
    TFreezeFrames Frames;
    EXPECT_EQ(FreezeFrameOfError(Frames, 0), -1);
    // An empty frame (code 0) belongs to no error, not even to index -1.
    EXPECT_EQ(FreezeFrameOfError(Frames, -1), -1);
    Frames[1].ErrorCode = 5;
    Frames[3].ErrorCode = 5;
    // Default frames have code 0; a matching frame is found only after a code is written.
    EXPECT_EQ(FreezeFrameOfError(Frames, 4), 1);
    EXPECT_EQ(FreezeFrameOfError(Frames, 3), -1);
}

TEST(ErrorLastTime, HoursSinceLastOccur) {
    constexpr double H = 3600;
    struct TCase {
        double Petrol, Gas;
        std::uint8_t Last;
        int Hours;
    };
    // Hours = (whole petrol hours + whole gas hours) mod 256, minus the last-occur byte, taken mod
    // 256. For example, 10 + 5 = 15 and 15 - 12 = 3, while a last byte of 20 gives 15 - 20 + 256 =
    // 251. Each largest counter truncates to 1193046 hours.
    const TCase Cases[] = {
        {10 * H, 5 * H, 12, 3},
        {10 * H + 3599, 5 * H + 3599, 12, 3},  // each time truncated on its own
        {10 * H, 5 * H, 15, 0},
        {10 * H, 5 * H, 20, 251},              // counter wrapped since: 256 - 5
        {10 * H, 5 * H, 16, 255},
        {200 * H, 100 * H, 40, 4},             // the sum itself wraps: 300 mod 256 = 44
        {300 * H, 0, 50, 250},                 // 44 - 50 + 256
        {4294967295.0, 4294967295.0, 0, (1193046 * 2) % 256},  // largest counters
        {0, 0, 255, 1},
        {-5 * H, 0, 0, 0},                     // no negative hours
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Petrol << " + " << C.Gas << " vs " << int{C.Last});
        TEepromError E;
        E.TimeOfLastOccur = C.Last;
        EXPECT_EQ(HoursSinceLastOccur(E, C.Petrol, C.Gas), C.Hours);
    }
    // 255 + 1 = 256 hours wraps to 0.
    EXPECT_EQ(WorkHoursModulo256(10 * H, 5 * H), 15);
    EXPECT_EQ(WorkHoursModulo256(255 * H, 1 * H), 0);
}

TEST(ErrorLastTime, Text) {
    TEepromError E;
    E.TimeOfLastOccur = 12;
    EXPECT_EQ(LastOccurText(E, 10 * 3600, 5 * 3600), "3 h");
    // With the overflow flag set, the hours are unknown and the text shows ">255 h" instead.
    E.TimeOfLastOccurOverflow = 1;
    EXPECT_EQ(HoursSinceLastOccur(E, 10 * 3600, 5 * 3600), std::nullopt);
    EXPECT_EQ(LastOccurText(E, 10 * 3600, 5 * 3600), ">255 h");
}

}  // namespace
}  // namespace kestro
