// The Gas ECU's block codecs for every release: the input picks a codec and a release letter and
// is the block a reply carries. A plain block codec is checked against a model of its rule (a
// group of fields is set only when all its bytes arrived, nothing else changes); after a whole
// block, encoding gives back the bytes decoded and decoding that again changes nothing. The map,
// correction and corrections-map codecs are checked for what their callers rely on.

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/format.h"
#include "core/gasecu/config_tables.h"
#include "core/gasecu/kestro_state.h"
#include "core/gasecu/model_blocks.h"
#include "core/gasecu/readings_tables.h"
#include "core/model/dev_state.h"
#include "fuzz_state.h"
#include "fuzz_support.h"

namespace {

using namespace kestro;
using fuzz::Hex;

// Longer than any block: the readings of release I are the longest at 151 bytes.
constexpr std::size_t MaxBlock = 320;

// A release the codecs lay blocks out by: one letter, either case.
bool IsLetter(const std::string& Release) {
    return Release.size() == 1 && std::isalpha(static_cast<unsigned char>(Release[0]));
}

// The Gas ECU state, built once; each input starts from it as built.
struct TState {
    TGlobalDevState GlobalDev;
    TGlobalUIState GlobalUI;
    TDevStateKestro Dev{GlobalDev};
    TUIStateKestro UI{GlobalUI};
    fuzz::TListSnapshot DevAsBuilt{Dev}, UIAsBuilt{UI};
    // Codecs over the device side, as the module builds them.
    std::vector<TBlockCodec> Blocks{MakeTestCodec(Dev),        MakeInfoCodec(Dev),
                                    MakeSessionCodec(Dev),     MakeReadingsCodec(Dev),
                                    MakeAtdCodec(Dev),         MakeChangesCodec(Dev),
                                    MakeConfigCodec(Dev),      MakeCalibrationCodec(Dev),
                                    MakeDiagnosticCodec(Dev),  MakeModelCodec(Dev),
                                    MakeAdaptCodec(Dev, atAdaptCorrsB1), MakeAdaptCodec(Dev, atOBDAdaptTableB1),
                                    MakeAdaptCodec(Dev, atOBDAdaptTableB2)};
    // Petrol and gas base maps, then petrol and gas RPM maps.
    std::vector<TMapBlockCodec> Maps{TMapBlockCodec::ForMap(Dev, UI, mfPetrol), TMapBlockCodec::ForMap(Dev, UI, mfGas),
                                     TMapBlockCodec::ForRpmMaps(Dev, UI, mfPetrol),
                                     TMapBlockCodec::ForRpmMaps(Dev, UI, mfGas)};
    TCorrectionBlockCodec Corrections{Dev};
    std::vector<TMapCorrsValuesCodec> Values{TMapCorrsValuesCodec(Dev, 1), TMapCorrsValuesCodec(Dev, 2)};
    TMapCorrsRangesCodec Ranges{Dev};
    TState() { UI.SetDevState(&Dev); }
    void Reset() const {
        DevAsBuilt.Restore();
        UIAsBuilt.Restore();
    }
};

std::vector<TBytes> Snapshot(const TBlockCodec& C) {
    std::vector<TBytes> Raw;
    for (const auto& F : C.Fields()) Raw.push_back(F.Variable->RawData());
    return Raw;
}

// The bytes a field takes from Data: a one-byte field of a two-byte variable is sign-extended.
TBytes FieldBytes(const TBlockCodec::TField& F, std::span<const std::uint8_t> Data) {
    TBytes Raw(Data.begin() + F.Offset, Data.begin() + F.Offset + F.WireLength);
    if (F.WireLength < F.Variable->DataLength()) Raw.insert(Raw.begin(), (Raw[0] & 0x80) ? 0xFF : 0x00);
    return Raw;
}

void CheckBlockCodec(const TBlockCodec& C, const std::string& Release, const TBytes& Data, const std::string& What) {
    const bool Letter = IsLetter(Release);
    const std::vector<TBytes> Before = Snapshot(C);
    const bool All = C.Decode(Data, Release);
    const std::vector<TBytes> After = Snapshot(C);
    if (!Letter) {
        // No release, no layout: nothing is decoded and no block with fields in it is made.
        FUZZ_CHECK(After == Before, What + ": decoded by a release that is no letter");
        try {
            const TBytes E = C.Encode(Release, C.Length("I"));
            FUZZ_CHECK(E == TBytes(E.size(), 0), What + ": encoded by a release that is no letter: " + Hex(E));
        } catch (const EVariableError&) {
        }
        return;
    }
    // Which release groups arrived whole.
    std::map<std::string, bool> Whole;
    for (const auto& F : C.Fields()) {
        if (!ReleaseKnows(Release, F.Variable->MinimumVersion())) continue;
        auto [It, New] = Whole.emplace(F.Variable->MinimumVersion(), true);
        if (static_cast<std::size_t>(F.Offset + F.WireLength) > Data.size()) It->second = false;
    }
    bool Expected = true;
    for (const auto& [Group, Complete] : Whole) Expected = Expected && Complete;
    FUZZ_CHECK(All == Expected, What + Format(": %d bytes reported ", {Data.size()}) + (All ? "whole" : "short"));
    const int Length = C.Length(Release);
    FUZZ_CHECK(All == (static_cast<int>(Data.size()) >= Length), What + Format(": Length says %d", {Length}));
    for (std::size_t I = 0; I < C.Fields().size(); ++I) {
        const auto& F = C.Fields()[I];
        const auto It = Whole.find(F.Variable->MinimumVersion());
        const bool Taken = ReleaseKnows(Release, F.Variable->MinimumVersion()) && It != Whole.end() && It->second;
        const TBytes Want = Taken ? FieldBytes(F, Data) : Before[I];
        FUZZ_CHECK(After[I] == Want, What + ": " + F.Variable->Name() + " holds " + Hex(After[I]) + ", not " + Hex(Want));
    }
    if (!All) return;
    // A whole block comes back byte for byte where the release has fields, zero elsewhere.
    const TBytes E = C.Encode(Release, Length);
    TBytes Want(static_cast<std::size_t>(Length), 0);
    for (const auto& F : C.Fields())
        if (ReleaseKnows(Release, F.Variable->MinimumVersion()))
            std::copy(Data.begin() + F.Offset, Data.begin() + F.Offset + F.WireLength, Want.begin() + F.Offset);
    FUZZ_CHECK(E == Want, What + ": encoded " + Hex(E, 200) + "\n  expected " + Hex(Want, 200));
    FUZZ_CHECK(C.Decode(E, Release) && Snapshot(C) == After, What + ": decoding its own encoding changed it");
}

// Decode, then encode the block the data named: decoding that encoding changes nothing.
// MinSize: what a block must hold to be taken; Size: what an encoding holds.
void CheckNumberedBlock(const std::function<bool(std::span<const std::uint8_t>)>& Decode,
                        const std::function<TBytes(int)>& Encode, int Blocks, std::size_t MinSize, std::size_t Size,
                        const TBytes& Data, const std::string& What) {
    std::vector<TBytes> Before;
    for (int B = 0; B < Blocks; ++B) Before.push_back(Encode(B));
    const bool Ok = Decode(Data);
    const bool Usable = Data.size() >= MinSize && Data[0] < Blocks;
    if (!Ok) {
        // Refused: a short block, an unknown number, or a release group that did not arrive.
        for (int B = 0; B < Blocks && !Usable; ++B)
            FUZZ_CHECK(Encode(B) == Before[static_cast<std::size_t>(B)], What + ": a refused block changed block " +
                                                                               std::to_string(B));
        return;
    }
    FUZZ_CHECK(Usable, What + ": took a block it cannot hold: " + Hex(Data));
    const TBytes E = Encode(Data[0]);
    FUZZ_CHECK(E.size() == Size && E[0] == Data[0], What + ": encoded " + Hex(E));
    FUZZ_CHECK(Decode(E) && Encode(Data[0]) == E, What + ": decoding its own encoding changed it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    fuzz::TFuzzInput In(Data, Size);
    const int Kind = In.Pick(22);
    // A release letter A .. I nearly always; now and then any one byte.
    const std::uint8_t R = In.Byte();
    const std::string Release = R < 0xF0 ? std::string(1, static_cast<char>('A' + R % 9)) : std::string(1, static_cast<char>(In.Byte()));
    static TState S;
    S.Reset();
    auto& UI = S.UI;
    // What the map codecs read from the readings and the session.
    const int Filled = In.Byte();
    for (const char* Name : {"SessionMinInterestingRpm", "SessionRpmClassStep", "SessionPcolClassStep",
                             "SessionMinInterestingPcol"}) {
        TVariable& V = UI.RequireVariable(Name);
        V.SetRawData(In.Bytes(static_cast<std::size_t>(V.DataLength())), true);
    }
    TBytes Block = In.Rest();
    if (Block.size() > MaxBlock) Block.resize(MaxBlock);
    const std::string What = Format("codec %d release \"%s\" block ", {Kind, Release}) + Hex(Block);
    if (Kind <= 12 && Kind != 7) {
        CheckBlockCodec(S.Blocks[static_cast<std::size_t>(Kind)], Release, Block, What);
        return 0;
    }
    switch (Kind) {
        case 7: {
            const TBlockCodec& C = S.Blocks[7];
            CheckBlockCodec(C, Release, Block, What);
            if (static_cast<int>(Block.size()) >= C.Length(Release) && IsLetter(Release)) {
                const TBytes W = EncodeCalibrationWrite(C, Release);
                FUZZ_CHECK(W.size() == CalibrationWriteDataSize && W.back() == 1, What + ": calibration write " + Hex(W));
            }
            break;
        }
        case 13: {
            // The test block names its own release.
            const std::string Own = TestBlockRelease(Block);
            FUZZ_CHECK(ReleaseKnows(Own, "A") && Own.size() == 1, What + ": test block release \"" + Own + "\"");
            DecodeTestBlock(S.Blocks[0], Block);
            break;
        }
        case 14: case 15: case 16: case 17: {
            const TMapFuel Fuel = Kind % 2 ? mfGas : mfPetrol;
            const bool Rpm = Kind >= 16;
            const TMapBlockCodec& C = S.Maps[static_cast<std::size_t>(Kind - 14)];
            for (int B = 0; B < (Rpm ? RpmMapCount : 1); ++B)
                UI.RequireVariable(Rpm ? RpmMapFilledCountName(Fuel, B) : MapFilledCountName(Fuel)).SetIntValue(Filled);
            // A reply may lack the count of filled points.
            const auto Size = static_cast<std::size_t>(C.BlockSize());
            CheckNumberedBlock([&C](auto D) { return C.Decode(D); }, [&C](int B) { return C.Encode(B); }, C.BlockCount(),
                               Size - 1, Size, Block, What);
            if (C.Decode(Block)) {
                // Points up to the filled count come from the block, the ones above are cleared, and
                // the last byte counts the points with any byte set.
                const TBytes E = C.Encode(Block[0]);
                const int First = Rpm ? 0 : Block[0] * MapPointsPerBlock;
                const int Points = (C.BlockSize() - 2) / 4;
                const int Count = std::clamp(Filled, 0, Rpm ? RpmMapPointCount : MapPointCount);
                int NonEmpty = 0;
                for (int P = 0; P < Points; ++P) {
                    const auto At = static_cast<std::size_t>(1 + 4 * P);
                    const TBytes Got(E.begin() + At, E.begin() + At + 4);
                    const TBytes Want = First + P <= Count ? TBytes(Block.begin() + At, Block.begin() + At + 4) : TBytes(4, 0);
                    FUZZ_CHECK(Got == Want, What + Format(": point %d encoded as ", {First + P}) + Hex(Got));
                    if (Got != TBytes(4, 0)) ++NonEmpty;
                }
                FUZZ_CHECK(E.back() == NonEmpty, What + Format(": %d points counted, %d set", {E.back(), NonEmpty}));
            }
            // A number beyond the blocks gives the number and zeros; one that is no byte raises.
            const int Number = C.BlockCount() + Filled % (256 - C.BlockCount());
            TBytes Beyond(static_cast<std::size_t>(C.BlockSize()), 0);
            Beyond[0] = static_cast<std::uint8_t>(Number);
            FUZZ_CHECK(C.Encode(Number) == Beyond, What + Format(": block %d beyond the map", {Number}));
            for (int NoByte : {-1, 256}) {
                bool Raised = false;
                try {
                    C.Encode(NoByte);
                } catch (const Exception&) {
                    Raised = true;
                }
                FUZZ_CHECK(Raised, What + Format(": block %d encoded", {NoByte}));
            }
            break;
        }
        case 18: {
            const TCorrectionBlockCodec& C = S.Corrections;
            if (IsLetter(Release))
                CheckNumberedBlock([&](auto D) { return C.Decode(D, Release); },
                                   [&](int B) { return C.Encode(B, Release); }, CorrectionTableCount,
                                   CorrectionBlockSize, CorrectionBlockSize, Block, What);
            else
                C.Decode(Block, Release);
            break;
        }
        case 19: case 20: {
            const TMapCorrsValuesCodec& C = S.Values[static_cast<std::size_t>(Kind - 19)];
            if (IsLetter(Release))
                CheckNumberedBlock([&](auto D) { return C.Decode(D, Release); },
                                   [&](int B) { return C.Encode(B, Release); }, MapCorrsValuesBlockCount,
                                   MapCorrsValuesBlockSize, MapCorrsValuesBlockSize, Block, What);
            else
                C.Decode(Block, Release);
            break;
        }
        default: {
            const TMapCorrsRangesCodec& C = S.Ranges;
            if (C.Decode(Block, Release) && IsLetter(Release)) {
                const TBytes E = C.Encode(Release);
                FUZZ_CHECK(E.size() == MapCorrsRangesBlockSize, What + ": ranges encoded as " + Hex(E));
                FUZZ_CHECK(C.Decode(E, Release) && C.Encode(Release) == E, What + ": decoding its own encoding changed it");
            }
            break;
        }
    }
    return 0;
}
