/*
 * Tests the paired conversions between raw bytes and values, and the block codec, against fixed
 * byte patterns. Decode cases read raw bytes, high byte first, into a value. Encode cases write a
 * value into a pre-filled buffer and either expect certain bytes or expect EVariableError. The
 * round-trip tests sweep every raw pattern of each conversion to check that reading and then
 * writing gives back the same value. The variable tests check that installed conversions keep
 * value, raw bytes and text in step. The block-codec fixture places four variables at fixed
 * offsets, with release requirements, to test decoding and encoding by release.
 */
#include "core/model/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "core/model/block_codec.h"
#include "core/model/variable.h"
#include "support/case_name.h"
#include "support/hex.h"

namespace kestro {
namespace {

using test::CaseName;
using test::Hex;

struct TDecodeCase {
    const char* Name;
    TConversion Conversion;
    // Raw bytes, high byte first, as the decode cases show: {0x03, 0xA7} is 935 and {0xFC, 0x18}
    // is -1000 when signed.
    TBytes Raw;
    double Value;
};

// Printed in hex so a failing case shows the bytes it decoded.
void PrintTo(const TDecodeCase& C, std::ostream* Os) { *Os << C.Name << ": " << Hex(C.Raw); }

class ConversionDecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(ConversionDecodeTest, RawToValue) {
    const auto& C = GetParam();
    // A tolerance of a few units in the last place, because expected values like 935 / 187.0 are
    // quotients. {0x03, 0xA7} is 935, which both cvTicks and cvTicksDis read as 5. With the Dis
    // pairs, all-ones reads as 65535 unscaled. cvMult reads 1024 ({0x04, 0x00}) as 0 and 0 as
    // -100.
    EXPECT_DOUBLE_EQ(ConversionRawToValue(C.Conversion, C.Raw), C.Value);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ConversionDecodeTest,
    ::testing::Values(TDecodeCase{"Ticks", cvTicks, {0x03, 0xA7}, 935 / 187.0},
                      TDecodeCase{"TicksAllOnes", cvTicks, {0xFF, 0xFF}, 65535 / 187.0},
                      TDecodeCase{"TicksDisDisabled", cvTicksDis, {0xFF, 0xFF}, 65535},
                      TDecodeCase{"TicksDis", cvTicksDis, {0x03, 0xA7}, 5.0},
                      TDecodeCase{"TicksRndNegative", cvTicksRnd, {0xFF, 0x45}, -187 / 187.0},
                      TDecodeCase{"TicksRndDisDisabled", cvTicksRndDis, {0xFF, 0xFF}, 65535},
                      TDecodeCase{"TicksRndDisNegative", cvTicksRndDis, {0xFF, 0xFE}, -2 / 187.0},
                      TDecodeCase{"MillisToSecNegative", cvMillisToSec, {0xFC, 0x18}, -1.0},
                      TDecodeCase{"S8Negative", cvS8, {0xF6}, -10},
                      TDecodeCase{"S8Largest", cvS8, {0x7F}, 127},
                      TDecodeCase{"B100", cvB100, {0x96}, 1.5},
                      TDecodeCase{"B100DisDisabled", cvB100Dis, {0xFF}, 255},
                      TDecodeCase{"B100DisLargest", cvB100Dis, {0xFE}, 2.54},
                      TDecodeCase{"W100Negative", cvW100, {0xFF, 0x9C}, -1.0},
                      TDecodeCase{"W100DisDisabled", cvW100Dis, {0xFF, 0xFF}, 65535},
                      TDecodeCase{"W100Dis", cvW100Dis, {0x05, 0xDC}, 15.0},
                      TDecodeCase{"W2Negative", cvW2, {0xFF, 0xFD}, -1.5},
                      TDecodeCase{"W2DisDisabled", cvW2Dis, {0xFF, 0xFF}, 65535},
                      TDecodeCase{"Bx100", cvBx100, {0x04}, 400},
                      TDecodeCase{"MultZero", cvMult, {0x04, 0x00}, 0},
                      TDecodeCase{"MultTenPercent", cvMult, {0x04, 0x66}, 10},
                      TDecodeCase{"MultMinus100Percent", cvMult, {0x00, 0x00}, -100}),
    CaseName);

struct TEncodeCase {
    const char* Name;
    TConversion Conversion;
    double Value;
    // Ignored when empty, since the buffer is then only the target of a write that must throw.
    TBytes Raw;  // empty: the value is refused
};

void PrintTo(const TEncodeCase& C, std::ostream* Os) {
    *Os << C.Name << ": " << C.Value << " to " << (C.Raw.empty() ? "refused" : Hex(C.Raw));
}

class ConversionEncodeTest : public ::testing::TestWithParam<TEncodeCase> {};

TEST_P(ConversionEncodeTest, ValueToRaw) {
    const auto& C = GetParam();
    // Sized by the conversion's width and filled with 0xAA, so any byte the conversion leaves
    // unwritten fails the comparison.
    TBytes Out(static_cast<std::size_t>(ConversionWidth(C.Conversion)), 0xAA);
    if (C.Raw.empty()) {
        EXPECT_THROW(ConversionValueToRaw(C.Conversion, C.Value, Out, "X"), EVariableError);
    } else {
        ConversionValueToRaw(C.Conversion, C.Value, Out, "X");
        EXPECT_EQ(Out, C.Raw);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ConversionEncodeTest,
    ::testing::Values(
        // Rounding and truncation as each pair has it.
        TEncodeCase{"TicksRounds", cvTicks, 3.299, {0x02, 0x69}},          // 616.9 -> 617
        TEncodeCase{"TicksRndTruncates", cvTicksRnd, 3.299, {0x02, 0x68}},  // 616.9 -> 616
        TEncodeCase{"TicksRndExact", cvTicksRnd, 5.0, {0x03, 0xA7}},
        TEncodeCase{"TicksRndNegative", cvTicksRnd, -1.0, {0xFF, 0x45}},
        TEncodeCase{"TicksDisTruncates", cvTicksDis, 1.1, {0x00, 0xCD}},  // 205.7 -> 205
        TEncodeCase{"HalfToEvenDown", cvB100, 0.125, {0x0C}},              // 12.5 -> 12
        TEncodeCase{"HalfToEvenUp", cvB100, 0.135, {0x0E}},                // 13.5 -> 14
        TEncodeCase{"S8Tie", cvS8, -2.5, {0xFE}},                          // -2.5 -> -2
        TEncodeCase{"MultTenPercent", cvMult, 10, {0x04, 0x66}},
        TEncodeCase{"Bx100", cvBx100, 400, {0x04}},
        TEncodeCase{"MillisToSec", cvMillisToSec, -1, {0xFC, 0x18}},
        TEncodeCase{"W2", cvW2, -1.5, {0xFF, 0xFD}},
        // The disabled values write the all-ones pattern.
        TEncodeCase{"TicksDisDisabled", cvTicksDis, 65535, {0xFF, 0xFF}},
        TEncodeCase{"TicksRndDisDisabled", cvTicksRndDis, 65535, {0xFF, 0xFF}},
        TEncodeCase{"W100DisDisabled", cvW100Dis, 65535, {0xFF, 0xFF}},
        TEncodeCase{"W2DisDisabled", cvW2Dis, 65535, {0xFF, 0xFF}},
        TEncodeCase{"B100DisDisabled", cvB100Dis, 255, {0xFF}},
        // Any other value that would land on the pattern, or not fit, is refused.
        TEncodeCase{"W100DisMinusOneHundredth", cvW100Dis, -0.01, {}},
        TEncodeCase{"TicksRndDisMinusOneTick", cvTicksRndDis, -1 / 187.0, {}},
        TEncodeCase{"TicksDisAlmostDisabled", cvTicksDis, 65535 / 187.0, {}},
        TEncodeCase{"B100DisAlmostDisabled", cvB100Dis, 2.55, {}},
        TEncodeCase{"TicksTooLong", cvTicks, 400, {}},
        TEncodeCase{"TicksNegative", cvTicks, -1, {}},
        TEncodeCase{"S8TooBig", cvS8, 128, {}},
        TEncodeCase{"W100TooBig", cvW100, 327.68, {}},
        TEncodeCase{"B100Negative", cvB100, -0.01, {}},
        TEncodeCase{"NotANumber", cvW100, std::nan(""), {}},
        TEncodeCase{"Infinite", cvTicks, INFINITY, {}}),
    CaseName);

TEST(ConversionRoundTripTest, TickPairsAreLosslessOverTheWholeRawRange) {
    // Each of the four tick pairs is checked over all 65536 raw patterns, the all-ones disabled
    // pattern included.
    for (TConversion C : {cvTicks, cvTicksDis, cvTicksRnd, cvTicksRndDis}) {
        for (int Raw = 0; Raw <= 0xFFFF; ++Raw) {
            TBytes In{static_cast<std::uint8_t>(Raw >> 8), static_cast<std::uint8_t>(Raw)};
            TBytes Out(2);
            ConversionValueToRaw(C, ConversionRawToValue(C, In), Out, "X");
            // ASSERT stops the sweep at the first mismatch instead of reporting up to 65536
            // failures.
            ASSERT_EQ(Out, In) << "conversion " << int{C} << " raw " << Raw;
        }
    }
}

// Whatever a controller sends must store again as the value it showed: a setting read and written
// back unchanged may not be refused, nor come back as another value.
TEST(ConversionRoundTripTest, EveryValueReadStoresAgainAsTheSameValue) {
    // Casts each int from cvNone + 1 through cvMult to a conversion.
    for (int C = cvNone + 1; C <= cvMult; ++C) {
        const auto Conversion = static_cast<TConversion>(C);
        const int Width = ConversionWidth(Conversion);
        // Sweeps 1 << 8 = 256 patterns for a one-byte conversion and 1 << 16 = 65536 for a
        // two-byte one.
        for (int Raw = 0; Raw < (1 << (8 * Width)); ++Raw) {
            const TBytes In = Width == 1 ? TBytes{static_cast<std::uint8_t>(Raw)}
                                         : TBytes{static_cast<std::uint8_t>(Raw >> 8), static_cast<std::uint8_t>(Raw)};
            const double Value = ConversionRawToValue(Conversion, In);
            TBytes Out(In.size());
            ASSERT_NO_THROW(ConversionValueToRaw(Conversion, Value, Out, "X"))
                << "conversion " << C << " raw " << Hex(In) << " value " << Value;
            // Compared exactly: a value read and written back must read as the identical double,
            // not a near one.
            ASSERT_EQ(ConversionRawToValue(Conversion, Out), Value) << "conversion " << C << " raw " << Hex(In);
        }
    }
}

TEST(ConversionVariableTest, MultiplierAtTheTopOfItsRangeStoresAgain) {
    std::unique_ptr<TSmallIntVariable> M(TSmallIntVariable::CreateParam(nullptr, "ConfigBank2CorrMult", 0, "%"));
    InstallConversion(*M, cvMult);
    for (std::uint8_t Low : {0xFB, 0xFF}) {
        // Both {0xFF, 0xFB} and {0xFF, 0xFF} read as 6300, so several raw patterns share one value
        // at the top of the range.
        M->SetRawData({0xFF, Low}, true);
        const int Read = M->IntValue();
        EXPECT_EQ(Read, 6300);
        // Reset first, so setting the read value back has to write the bytes again.
        M->SetIntValue(0);
        EXPECT_NO_THROW(M->SetIntValue(Read)) << "as a settings file gives the value back";
        // Writing 6300 gives the top pattern, {0xFF, 0xFF}, whichever of the two patterns was
        // read.
        EXPECT_EQ(M->RawData(), (TBytes{0xFF, 0xFF}));
    }
    // One past the top is refused.
    EXPECT_THROW(M->SetIntValue(6301), EVariableError);
}

TEST(ConversionVariableTest, HooksKeepValueRawAndTextInStep) {
    std::unique_ptr<TDoubleVariable> V(TDoubleVariable::CreateParam(nullptr, "AppBasic:ConfigInjectorsHeatingTemp", 15.0, "C.deg", 2));
    InstallConversion(*V, cvW100Dis);
    // The default 15.0 becomes 1500, {0x05, 0xDC}, as soon as the conversion is installed.
    EXPECT_EQ(V->RawData(), (TBytes{0x05, 0xDC})) << "the default follows into the raw bytes";
    V->SetRawData({0xFF, 0xFF}, true);
    EXPECT_EQ(V->DoubleValue(), 65535);
    V->SetDoubleValue(-5.5);
    // -5.5 becomes -550, which is 0xFDDA in two's complement.
    EXPECT_EQ(V->RawData(), (TBytes{0xFD, 0xDA}));
    EXPECT_EQ(V->Formatted(), "-5.50");
    // -0.01 would become -1, the all-ones disabled pattern, so it is refused.
    EXPECT_THROW(V->SetDoubleValue(-0.01), EVariableError);
    EXPECT_EQ(V->DoubleValue(), -5.5) << "a refused value leaves the variable as it was";
    EXPECT_EQ(V->RawData(), (TBytes{0xFD, 0xDA}));

    std::unique_ptr<TSmallIntVariable> M(TSmallIntVariable::CreateParam(nullptr, "ConfigBank2CorrMult", 0, "%"));
    InstallConversion(*M, cvMult);
    // The default 0 % is stored as 1024, {0x04, 0x00}.
    EXPECT_EQ(M->RawData(), (TBytes{0x04, 0x00}));
    M->SetRawData({0x04, 0x66}, true);
    EXPECT_EQ(M->IntValue(), 10);
    EXPECT_THROW(InstallConversion(*M, cvS8), EVariableError) << "a one-byte pair on a two-byte variable";
}

class BlockCodecTest : public ::testing::Test {
protected:
    // A takes byte 0, W bytes 1 and 2, S byte 3, and Late byte 5, with byte 4 unused. So the
    // lengths expected are 3 with only A and W, 4 once S is known, and 6 once Late is.
    void SetUp() override {
        A = TByteVariable::Create(&List, "A");
        W = TWordVariable::Create(&List, "W");
        S = TSmallIntVariable::Create(&List, "S");
        S->SetMinimumVersion("B");
        Late = TByteVariable::Create(&List, "Late");
        Late->SetMinimumVersion("D/B");
        Codec.Add(*A, 0);
        Codec.Add(*W, 1);
        Codec.Add(*S, 3, 1);
        Codec.Add(*Late, 5);
    }
    TVariableList List;
    TByteVariable* A;
    TWordVariable* W;
    TSmallIntVariable* S;
    TByteVariable* Late;
    TBlockCodec Codec;
};

TEST_F(BlockCodecTest, ReleasesAndGroups) {
    // The expectations show that release letters match without regard to case, and that "D/B" is
    // known by "I" but not by "C".
    EXPECT_TRUE(ReleaseKnows("b", "B"));
    EXPECT_TRUE(ReleaseKnows("I", "D/B"));
    EXPECT_FALSE(ReleaseKnows("C", "D/B"));
    EXPECT_EQ(Codec.Length("A"), 3);
    EXPECT_EQ(Codec.Length("B"), 4);
    EXPECT_EQ(Codec.Length("D"), 6);

    // Decoded for release D: W reads 0x12, 0x34 as 0x1234, and S reads 0xF6 as -10.
    const TBytes Data{0x11, 0x12, 0x34, 0xF6, 0x00, 0x77};
    EXPECT_TRUE(Codec.Decode(Data, "D"));
    EXPECT_EQ(A->IntValue(), 0x11);
    EXPECT_EQ(W->IntValue(), 0x1234);
    EXPECT_EQ(S->IntValue(), -10) << "a signed byte is sign-extended";
    EXPECT_EQ(Late->IntValue(), 0x77);

    // A reply that stops inside the D group decodes the others only.
    Late->SetIntValue(0);
    // Five bytes end before Late's offset 5, so Decode returns false. A, W and S are still
    // decoded, and Late keeps the 0 it was given.
    EXPECT_FALSE(Codec.Decode(TBytes{0x21, 0x00, 0x01, 0x05, 0x00}, "D"));
    EXPECT_EQ(A->IntValue(), 0x21);
    EXPECT_EQ(S->IntValue(), 5);
    EXPECT_EQ(Late->IntValue(), 0);
    // A release that lacks a group ignores its bytes.
    EXPECT_TRUE(Codec.Decode(TBytes{0x31, 0x00, 0x02, 0x7F, 0x00, 0x55}, "A"));
    EXPECT_EQ(S->IntValue(), 5);
    EXPECT_EQ(Late->IntValue(), 0);
}

TEST_F(BlockCodecTest, EncodeLeavesUnknownFieldsZeroAndNeverWraps) {
    A->SetIntValue(1);
    W->SetIntValue(0xABCD);
    S->SetIntValue(-2);
    Late->SetIntValue(9);
    // Release B does not know Late, so Late's byte and everything after S stay zero, and the
    // 8-byte block is padded with zeros.
    EXPECT_EQ(Codec.Encode("B", 8), (TBytes{1, 0xAB, 0xCD, 0xFE, 0, 0, 0, 0}));
    EXPECT_EQ(Codec.Encode("E", 6), (TBytes{1, 0xAB, 0xCD, 0xFE, 0, 9}));
    // Release E needs Late at offset 5, which does not fit in a 5-byte block.
    EXPECT_THROW(Codec.Encode("E", 5), EVariableError) << "a field past the block";
    S->SetIntValue(200);
    // 200 and -129 do not fit S's signed byte, and the test expects Encode to throw for them
    // instead of wrapping.
    EXPECT_THROW(Codec.Encode("B", 8), EVariableError);
    S->SetIntValue(-129);
    EXPECT_THROW(Codec.Encode("B", 8), EVariableError);
}

}  // namespace
}  // namespace kestro
