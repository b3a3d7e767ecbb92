/*
 * Decodes the Gas ECU's error block and freeze-frame block from reply bytes, encodes the error
 * settings, and computes the work-hour figures of the error list. The ErrorGroups table drives
 * everything that depends on the release. ReleaseKnows picks the groups a release has, in wire
 * order, so the last group it knows sets the error count and the block size. DecodeEepromErrors
 * walks the same groups and stops at the first one that is not fully present. Freeze frames are
 * four 14-byte records, followed from release C by four 6-byte extensions.
 */
#include "core/gasecu/diagnostics.h"

#include <cmath>

#include "core/common/exception.h"
#include "core/common/format.h"
#include "core/common/translation.h"
#include "core/model/block_codec.h"
#include "core/model/conversions.h"

namespace kestro {

namespace {

// Error groups of the block in wire order: the errors a release added and where they start.
struct TErrorGroup {
    std::string_view Release;
    int FirstError;
    int Count;
    int Offset;         // of the group's first byte
    bool PresentByte4;  // the group opens with present byte 4
};

// Each Offset equals the data size up to the previous group. For example, B starts at
// ErrorsDataSizeA = 62, which is A's GroupSize of 4 + 2 * 29.
constexpr TErrorGroup ErrorGroups[] = {
    {"A", 0, 29, 0, false},
    {"B", 29, 2, ErrorsDataSizeA, false},
    {"E", 31, 1, ErrorsDataSizeB, false},
    {"G", 32, 4, ErrorsDataSizeE, true},
};

// Only the first group carries the four present bytes. For example, G is 0 + 1 + 2 * 4 = 9 bytes,
// so it ends at 68 + 9 = 77, which is ErrorsDataSizeG.
int GroupSize(const TErrorGroup& G) { return (G.FirstError == 0 ? 4 : 0) + (G.PresentByte4 ? 1 : 0) + 2 * G.Count; }

// The first byte packs bit 0 as RecordingActive, bits 1-2 as Action, bits 3-6 as OccursCount and
// bit 7 as the overflow flag. For example, 0x8B gives 1, 1, 1, 1. The second byte is
// TimeOfLastOccur.
TEepromError DecodeError(std::uint8_t B0, std::uint8_t B1) {
    return {static_cast<std::uint8_t>(B0 & 0x01), static_cast<std::uint8_t>((B0 >> 1) & 0x03),
            static_cast<std::uint8_t>((B0 >> 3) & 0x0F), static_cast<std::uint8_t>(B0 >> 7), B1};
}

void DecodeGroup(std::span<const std::uint8_t> Data, const TErrorGroup& G, TEepromErrors& Errors) {
    std::size_t At = static_cast<std::size_t>(G.Offset);
    if (G.FirstError == 0) {
        // Only the low 32 bits are cleared, so bits 32..39, which come from group G, are kept.
        Errors.PresentMask &= ~std::uint64_t{0xFFFFFFFF};
        for (int I = 0; I < 4; ++I) Errors.PresentMask |= std::uint64_t{Data[At++]} << (8 * I);
    }
    if (G.PresentByte4) {
        Errors.PresentMask &= ~(std::uint64_t{0xFF} << 32);
        Errors.PresentMask |= std::uint64_t{Data[At++]} << 32;
    }
    for (int E = G.FirstError; E < G.FirstError + G.Count; ++E, At += 2)
        Errors.Errors[static_cast<std::size_t>(E)] = DecodeError(Data[At], Data[At + 1]);
}

// Reads the two raw bytes at At through the conversion. At + 2 must not pass the end of Data.
double Word(std::span<const std::uint8_t> Data, std::size_t At, TConversion Conversion) {
    return ConversionRawToValue(Conversion, Data.subspan(At, 2));
}

}  // namespace

bool TEepromErrors::Present(int Index) const {
    // The bound of 40 covers the five present bytes and keeps the shift well inside 64 bits.
    return Index >= 0 && Index < 40 && (PresentMask >> Index) & 1;
}

// For example, index 30 falls in B (29..30) and returns "B".
std::string_view EepromErrorRelease(int Index) {
    for (const auto& G : ErrorGroups)
        if (Index >= G.FirstError && Index < G.FirstError + G.Count) return G.Release;
    throw Exception(Format("Error index %d is not one of the Gas ECU's", {Index}));
}

// For example, a release that knows E but not G ends at E, giving 31 + 1 = 32.
int EepromErrorsKnown(std::string_view Release) {
    if (ReleaseLetter(Release).empty()) return 0;
    int Count = 0;
    for (const auto& G : ErrorGroups)
        if (ReleaseKnows(Release, G.Release)) Count = G.FirstError + G.Count;
    return Count;
}

int PresentErrorBytes(std::string_view Release) {
    if (ReleaseLetter(Release).empty()) return 0;
    return ReleaseKnows(Release, "G") ? 5 : 4;
}

// For example, a release that knows B but not E gives 62 + 4 = 66.
int ErrorsDataSize(std::string_view Release) {
    if (ReleaseLetter(Release).empty()) return 0;
    int Size = 0;
    for (const auto& G : ErrorGroups)
        if (ReleaseKnows(Release, G.Release)) Size = G.Offset + GroupSize(G);
    return Size;
}

// The code is one-based and padded to three digits.
std::string EepromErrorCode(int Index) { return Format("E%.03d", {Index + 1}); }

// Groups are decoded in order. When a later group is short, the earlier groups stay decoded but
// false is returned.
bool DecodeEepromErrors(std::span<const std::uint8_t> Data, std::string_view Release, TEepromErrors& Errors) {
    if (ReleaseLetter(Release).empty() || Data.size() < static_cast<std::size_t>(ErrorsDataSizeA)) return false;
    bool All = true;
    for (const auto& G : ErrorGroups) {
        if (!ReleaseKnows(Release, G.Release)) continue;
        if (Data.size() < static_cast<std::size_t>(G.Offset + GroupSize(G))) {
            // Later groups lie behind this one: none of them arrived either.
            All = false;
            break;
        }
        DecodeGroup(Data, G, Errors);
    }
    return All;
}

// RecordingActive fills the high four bits and Action the low four. For example, 1 and 2 give
// 0x12. This layout differs from the one DecodeError reads.
std::uint8_t EncodeEepromErrorSetting(const TEepromError& Error) {
    if (Error.RecordingActive > 0x0F || Error.Action > 0x0F)
        throw Exception(Format("Error setting does not fit its byte: RecordingActive = %d, Action = %d",
                               {int{Error.RecordingActive}, int{Error.Action}}));
    return static_cast<std::uint8_t>(Error.RecordingActive * 16 + Error.Action);
}

// Produces one byte per error in index order, so the result is always ErrorSettingsDataSize bytes.
TBytes EncodeEepromErrorSettings(const std::array<TEepromError, EepromErrorCount>& Errors) {
    TBytes Data;
    Data.reserve(ErrorSettingsDataSize);
    for (const auto& E : Errors) Data.push_back(EncodeEepromErrorSetting(E));
    return Data;
}

// Release C adds 4 * 6 bytes, giving 80 instead of 56.
int FreezeFramesDataSize(std::string_view Release) {
    if (ReleaseLetter(Release).empty()) return 0;
    return ReleaseKnows(Release, "C") ? FreezeFramesDataSizeC : FreezeFramesDataSizeA;
}

// Record F starts at F * 14, so record 2 starts at 28. Rpm is big-endian: byte At+1 is high and
// At+2 is low. A release-C block shorter than 80 bytes keeps the base records already written and
// returns false.
bool DecodeFreezeFrames(std::span<const std::uint8_t> Data, std::string_view Release, TFreezeFrames& Frames) {
    if (ReleaseLetter(Release).empty() || Data.size() < static_cast<std::size_t>(FreezeFramesDataSizeA)) return false;
    for (std::size_t F = 0; F < Frames.size(); ++F) {
        const std::size_t At = F * FreezeFrameRecordSize;
        auto& R = Frames[F];
        R.ErrorCode = Data[At];
        R.Rpm = static_cast<std::uint16_t>((Data[At + 1] << 8) | Data[At + 2]);
        R.Tb = Word(Data, At + 3, cvTicks);
        R.Tg = Word(Data, At + 5, cvTicks);
        R.Psys = Word(Data, At + 7, cvW100);
        R.Pcol = Word(Data, At + 9, cvW100);
        R.SupplyVolt = Word(Data, At + 11, cvW100);
        R.OccursCount = Data[At + 13];
    }
    if (!ReleaseKnows(Release, "C")) return true;
    if (Data.size() < static_cast<std::size_t>(FreezeFramesDataSizeC)) return false;
    for (std::size_t F = 0; F < Frames.size(); ++F) {
        // Extensions follow all four base records: frame F's extension starts at 56 + F * 6.
        const std::size_t At = FreezeFramesDataSizeA + F * FreezeFrameRecordSizeC;
        auto& R = Frames[F];
        R.Tgas = Word(Data, At, cvW100);
        R.Tred = Word(Data, At + 2, cvW100);
        R.LoadTb = Data[At + 4];
        R.LoadTg = Data[At + 5];
    }
    return true;
}

// ErrorCode is one-based and 0 marks an empty slot, so no index can match an empty frame. The
// lowest matching slot wins.
int FreezeFrameOfError(const TFreezeFrames& Frames, int Index) {
    for (std::size_t F = 0; F < Frames.size(); ++F)
        if (Frames[F].ErrorCode != 0 && Frames[F].ErrorCode == Index + 1) return static_cast<int>(F);
    return -1;
}

int WorkHoursModulo256(double WorkTimeOnPetrol, double WorkTimeOnGas) {
    // Each time is truncated to whole hours on its own, as the controller counts them. fmod keeps
    // huge counters exact enough and never overflows an integer; a time that is no number counts 0.
    auto Hours = [](double Seconds) {
        // For example, 7200 s gives 2 hours and 3599 s gives 0.
        return std::isfinite(Seconds) && Seconds > 0 ? std::fmod(std::trunc(Seconds / 3600), 256.0) : 0.0;
    };
    // For example, 200 h on petrol plus 100 h on gas gives 300 % 256 = 44.
    return static_cast<int>(Hours(WorkTimeOnPetrol) + Hours(WorkTimeOnGas)) % 256;
}

std::optional<int> HoursSinceLastOccur(const TEepromError& Error, double WorkTimeOnPetrol, double WorkTimeOnGas) {
    // The overflow flag means the stored hour no longer says how long ago the error occurred.
    if (Error.TimeOfLastOccurOverflow != 0) return std::nullopt;
    // Both are counts modulo 256: a negative difference means the counter wrapped since.
    const int H = WorkHoursModulo256(WorkTimeOnPetrol, WorkTimeOnGas) - Error.TimeOfLastOccur;
    return H < 0 ? H + 256 : H;
}

std::string LastOccurText(const TEepromError& Error, double WorkTimeOnPetrol, double WorkTimeOnGas) {
    const auto H = HoursSinceLastOccur(Error, WorkTimeOnPetrol, WorkTimeOnGas);
    // The unit passes through Tr, and the number stays untranslated.
    return (H ? Format("%d ", {*H}) : std::string(">255 ")) + Tr("h");
}

}  // namespace kestro
