#pragma once

// The Gas ECU's error records and freeze frames on the wire (commands 26, 27 and 28), and the
// work-hour arithmetic of the error list. Sizes count data bytes; a frame adds the header and the
// checksum (KestroReplyOverhead).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/common/types.h"

namespace kestro {

inline constexpr int EepromErrorCount = 36;
inline constexpr int FreezeFrameCount = 4;

// Error block (26, and the reply of 27): four present bytes and errors 0..28 in release A; errors
// 29-30 from B, 31 from E; from G the fifth present byte and errors 32..35.
inline constexpr int ErrorsDataSizeA = 4 + 2 * 29;
inline constexpr int ErrorsDataSizeB = ErrorsDataSizeA + 2 * 2;
inline constexpr int ErrorsDataSizeE = ErrorsDataSizeB + 2;
inline constexpr int ErrorsDataSizeG = ErrorsDataSizeE + 1 + 2 * 4;

// Error settings (27): one byte per error, whatever the release.
inline constexpr int ErrorSettingsDataSize = EepromErrorCount;

// Freeze frames (28): four records of 14 bytes; from release C four more of 6.
inline constexpr int FreezeFrameRecordSize = 14;
inline constexpr int FreezeFrameRecordSizeC = 6;
inline constexpr int FreezeFramesDataSizeA = FreezeFrameCount * FreezeFrameRecordSize;
inline constexpr int FreezeFramesDataSizeC = FreezeFramesDataSizeA + FreezeFrameCount * FreezeFrameRecordSizeC;

enum TEepromErrorAction : std::uint8_t { eaDoNotSignal, eaSwitchToPetrol, eaSwitchToPetrolAutoReturn };

struct TEepromError {
    std::uint8_t RecordingActive = 1;
    std::uint8_t Action = eaDoNotSignal;
    std::uint8_t OccursCount = 0;              // 0..15
    std::uint8_t TimeOfLastOccurOverflow = 0;  // 1: more than 255 hours ago
    std::uint8_t TimeOfLastOccur = 0;          // work-hour counter modulo 256
};

struct TEepromErrors {
    std::array<TEepromError, EepromErrorCount> Errors{};
    // Bit n: error n is present now. Bits 32..39 come only from release G.
    std::uint64_t PresentMask = 0;

    // False for an index outside 0..39.
    bool Present(int Index) const;
};

// The oldest release that records error Index ("A", "B", "E", "G"); raises outside 0..35.
std::string_view EepromErrorRelease(int Index);
// How many errors a controller of Release records (29, 31, 32 or 36); 0 for no release letter.
int EepromErrorsKnown(std::string_view Release);
// Present bytes in its block: 4, or 5 from release G; 0 for no release letter.
int PresentErrorBytes(std::string_view Release);
// The error block's data size for Release; 0 for no release letter.
int ErrorsDataSize(std::string_view Release);
// "E001" for index 0.
std::string EepromErrorCode(int Index);

// Decodes the error block into Errors. The block is read in groups (present bytes 0..3 with
// errors 0..28; 29-30; 31; present byte 4 with 32..35); a group is taken only when the release
// has it and all its bytes arrived, so nothing is read past Data. Returns whether every group the
// release has arrived; false, changing nothing, without the first group or without a release
// letter.
bool DecodeEepromErrors(std::span<const std::uint8_t> Data, std::string_view Release, TEepromErrors& Errors);

// The settings byte of one error: RecordingActive * 16 + Action. Raises when either does not fit
// its four bits, as it would change the other field.
std::uint8_t EncodeEepromErrorSetting(const TEepromError& Error);
// The data of a settings write: all 36 errors, whatever the release.
TBytes EncodeEepromErrorSettings(const std::array<TEepromError, EepromErrorCount>& Errors);

struct TFreezeFrame {
    std::uint8_t ErrorCode = 0;  // error number 1..36; 0: no frame
    std::uint16_t Rpm = 0;
    double Tb = 0;  // ms
    double Tg = 0;  // ms
    double Psys = 0;
    double Pcol = 0;
    double SupplyVolt = 0;
    std::uint8_t OccursCount = 0;
    // From release C.
    double Tred = 0;
    double Tgas = 0;
    std::uint8_t LoadTb = 0;
    std::uint8_t LoadTg = 0;
};

using TFreezeFrames = std::array<TFreezeFrame, FreezeFrameCount>;

// The freeze-frame block's data size for Release; 0 for no release letter.
int FreezeFramesDataSize(std::string_view Release);

// Decodes the four records, then from release C their extension when all of it arrived. Returns
// whether everything the release has arrived; false, changing nothing, for a block shorter than
// the four records or without a release letter.
bool DecodeFreezeFrames(std::span<const std::uint8_t> Data, std::string_view Release, TFreezeFrames& Frames);

// The first frame recorded for error Index (ErrorCode = Index + 1); -1 when none.
int FreezeFrameOfError(const TFreezeFrames& Frames, int Index);

// The controller's work-hour counter: whole hours on petrol plus whole hours on gas (times in
// seconds), modulo 256.
int WorkHoursModulo256(double WorkTimeOnPetrol, double WorkTimeOnGas);

// Hours since the error last occurred, 0..255, the counter having wrapped at most once; empty
// when the controller flags it as more than 255 hours ago.
std::optional<int> HoursSinceLastOccur(const TEepromError& Error, double WorkTimeOnPetrol, double WorkTimeOnGas);

// The error list's "Last time": "3 h", or ">255 h" on overflow.
std::string LastOccurText(const TEepromError& Error, double WorkTimeOnPetrol, double WorkTimeOnGas);

}  // namespace kestro
