#pragma once

// The Gas ECU's diagnostic variables: the 36 error records with the present-error bytes
// ("AppErrors"), the four freeze frames ("AppFreezeFrame") and the injector efficiency test
// ("AppGasInjTest"), and their transfer between the wire structures and the variables.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/gasecu/diagnostics.h"
#include "core/model/block_codec.h"
#include "core/model/variable.h"
#include "core/model/variable_desc.h"

namespace kestro {

// Injector test readings (command 40): the readings the test needs, then the test's own values.
inline constexpr int InjTestDataSize = 63;

// "EepromError_3_Action" for Index 2 and Field "Action".
std::string EepromErrorName(int Index, std::string_view Field);
// "ActualErrorsByte_4_".
std::string ActualErrorsByteName(int Byte);
// "FreezeFrame_1_Rpm".
std::string FreezeFrameName(int Frame, std::string_view Field);
// "GasInjsTestCyclesCountTable3_", "GasInjsTestResultTable3_"; Cylinder index 0..7.
std::string GasInjsTestCyclesName(int Cylinder);
std::string GasInjsTestResultName(int Cylinder);
// "GasInjsTestSelCylMask3" for cylinder 3 (1..8).
std::string GasInjsTestSelCylMaskName(int Cylinder);

// Device-side tables, created on both sides in this order.
std::span<const TVariableDesc> ErrorsTable();       // "AppErrors"
std::span<const TVariableDesc> FreezeFrameTable();  // "AppFreezeFrame"
std::span<const TVariableDesc> GasInjTestTable();   // "AppGasInjTest"
std::vector<std::span<const TVariableDesc>> DiagnosticsDeviceTables();
// User-interface only: the selection flags of the injector test.
std::vector<std::span<const TVariableDesc>> DiagnosticsUITables();

// The error records as the variables of List hold them, and back. Storing sets only the errors
// and present bytes Release has, notifying changes.
TEepromErrors LoadEepromErrors(const TVariableList& List);
void StoreEepromErrors(TVariableList& List, const TEepromErrors& Errors, std::string_view Release);

TFreezeFrames LoadFreezeFrames(const TVariableList& List);
void StoreFreezeFrames(TVariableList& List, const TFreezeFrames& Frames, std::string_view Release);

// The settings of each error share one byte on the wire, four bits each: a larger value (from a
// settings file, say) is refused when set rather than spilling into the other half.
void InstallErrorSettingLimits(TVariableList& List);

// The action each error gets from the standard settings; -1 keeps the error's own.
int StandardEepromErrorAction(int Index);

// The injector test's reply (command 40) over the variables of List: the readings it carries
// and the test's values.
TBlockCodec MakeGasInjTestCodec(const TVariableList& List);

}  // namespace kestro
