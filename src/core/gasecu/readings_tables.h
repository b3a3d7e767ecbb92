#pragma once

// The read-only side of the Gas ECU state: the test bytes, the "AppInfo" bytes of the identity
// reply, the session constants, the live readings, the raw analog inputs and the change history,
// with the flags of the reading bytes and the values derived from the readings.

#include "core/model/block_codec.h"
#include "core/model/variable.h"
#include "core/model/variable_desc.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "core/gasecu/cylinders.h"

namespace kestro {

// A reply frame carries a preamble, its length and the command before the data and a check byte
// after it.
inline constexpr int KestroReplyOverhead = 4;

// Test block (command 1): offsets 0-2 always, 3-11 from release B.
inline constexpr int TestBlockSizeA = 3;
inline constexpr int TestBlockSizeB = 12;
inline constexpr int TestBlockReleaseOffset = 1;

// "AppInfo" bytes: offsets 60-63 of the identity reply (command 2).
inline constexpr int InfoBytesOffset = 60;

// Session block (command 5).
inline constexpr int SessionBlockSize = 14;

// Readings block (command 6): where each release group starts, and the end of the last one.
inline constexpr int ReadingsBlockSizeA = 111;
inline constexpr int ReadingsGroupB = 111;
inline constexpr int ReadingsGroupC = 115;
inline constexpr int ReadingsGroupE = 119;
inline constexpr int ReadingsGroupF = 120;
inline constexpr int ReadingsGroupG = 125;
inline constexpr int ReadingsGroupI = 131;
inline constexpr int ReadingsBlockSizeI = 151;

// Analog inputs (command 32; the controller sets no minimum length).
inline constexpr int AtdBlockSizeA = 14;
inline constexpr int AtdBlockSizeC = 24;

// Change history (command 37).
inline constexpr int ChangesBlockSizeA = 48;
inline constexpr int ChangesBlockSizeB = 52;
inline constexpr int ChangeHistoryEntries = 5;

// Names of the repeated variables. Cylinders and counters count from 1, history entries from 0.
std::string RealTimePetrolName(int Cylinder);        // "RealTimePetrol_3"
std::string RealTimeLPGName(int Cylinder);           // "RealTimeLPG_3"
std::string RealDebugCounters1Name(int Index);       // "RealDebugCounters1_3"
std::string RealDebugCounters2Name(int Index);       // "RealDebugCounters2_3"
std::string LastChangesPCcomputerCodeName(int Entry);  // "LastChangesPCcomputerCode_2_"
std::string LastChangesPCtimeAndDateName(int Entry);   // "LastChangesPCtimeAndDate_2_"

// Device-side tables, created on both sides in this order.
std::span<const TVariableDesc> TestTable();      // "AppTest"
std::span<const TVariableDesc> InfoTable();      // "AppInfo"
std::span<const TVariableDesc> SessionTable();   // "AppSession"
std::span<const TVariableDesc> ReadingsTable();  // "AppReadings"
std::span<const TVariableDesc> AtdTable();       // "AppATDvalues"
std::span<const TVariableDesc> ChangesTable();   // "AppChanges"
// The six above, in order.
std::vector<std::span<const TVariableDesc>> ReadingsDeviceTables();

// User-interface-only tables, created after every device-side variable, in this order.
std::span<const TVariableDesc> ReadingsFlagsTable();   // masked flags of the reading bytes
std::span<const TVariableDesc> ReadingsLocalsTable();  // values derived from the readings
std::vector<std::span<const TVariableDesc>> ReadingsUITables();

// Codecs over the variables of List (found by name). Offsets count from the first data byte of
// the reply; the "AppInfo" codec uses the identity reply's offsets 60-63.
TBlockCodec MakeTestCodec(const TVariableList& List);
TBlockCodec MakeInfoCodec(const TVariableList& List);
TBlockCodec MakeSessionCodec(const TVariableList& List);
TBlockCodec MakeReadingsCodec(const TVariableList& List);
TBlockCodec MakeAtdCodec(const TVariableList& List);
TBlockCodec MakeChangesCodec(const TVariableList& List);

// The release the test block reports of itself (offset 1), as a letter; "A" when the byte is
// missing or below "A", so that the base fields still decode.
std::string TestBlockRelease(std::span<const std::uint8_t> Data);
// Decodes a test block with the release it carries. Returns whether every field that release
// knows arrived.
bool DecodeTestBlock(const TBlockCodec& Codec, std::span<const std::uint8_t> Data);

}  // namespace kestro
