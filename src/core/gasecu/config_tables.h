#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/common/types.h"
#include "core/model/block_codec.h"
#include "core/model/variable_desc.h"
#include "core/gasecu/cylinders.h"

namespace kestro {

// Configuration block (commands 7 and 8): 95 data bytes in release A, 140 from release I. The
// write request always carries all 140, zero where the release has no field.
inline constexpr int ConfigBlockSizeA = 95;
inline constexpr int ConfigDataSize = 140;

// Calibration block (commands 9 and 10). The write carries the block and then one byte of 1.
inline constexpr int CalibrationDataSize = 14;
inline constexpr int CalibrationWriteDataSize = CalibrationDataSize + 1;

// Diagnostic option byte (commands 24 and 25).
inline constexpr int DiagnosticDataSize = 1;


// Device-side tables, created on both sides in this order.
std::span<const TVariableDesc> ConfigBlockTable();
std::span<const TVariableDesc> CalibrationBlockTable();
std::span<const TVariableDesc> DiagnosticBlockTable();
std::span<const TVariableDesc> SoftMarkersTable();
std::span<const TVariableDesc> TestModeTable();
// The five above, in creation order.
std::span<const std::span<const TVariableDesc>> ConfigDeviceTables();

// User-interface-only tables, created after every device-side variable: the bit flags over the
// settings' bit sets (their sources must already be in the list), then the local values.
std::span<const TVariableDesc> ConfigFlagsTable();
std::span<const TVariableDesc> ConfigLocalsTable();
// The two above, in creation order.
std::span<const std::span<const TVariableDesc>> ConfigUITables();

// Codecs over the variables of List (either side), found by name.
TBlockCodec MakeConfigCodec(const TVariableList& List);
TBlockCodec MakeCalibrationCodec(const TVariableList& List);
TBlockCodec MakeDiagnosticCodec(const TVariableList& List);

// The data of a calibration write: the block, then the byte 1.
TBytes EncodeCalibrationWrite(const TBlockCodec& Codec, std::string_view Release);

// Names of the per-cylinder and per-injector variables; Number is 1..8, anything else raises.
std::string InjectorCorrectionName(int Cylinder);   // "ConfigInjectorCorrection3"
std::string IgnitionSequenceName(int Number);       // "ConfigIgnitionSequence_3_"
std::string Bank2InjectorFlagName(int Injector);    // "OptionBank2Injector_3"

}  // namespace kestro
