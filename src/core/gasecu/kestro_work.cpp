// The Gas ECU module's session: the connection's reads, the work step, the writes of whole
// settings, and the actions.
#include "core/gasecu/kestro_module.h"

#include <cmath>

#include "core/common/format.h"
#include "core/devices/manager.h"
#include "core/gasecu/corrections_logic.h"
#include "core/gasecu/diagnostics_tables.h"
#include "core/gasecu/model_tables.h"
#include "core/model/conversions.h"

namespace kestro {

namespace {

// Brace-initializes a TSectionNames from any number of section names, so a single section can be
// passed where a set is expected, as in Sections(snSoftMarkers).
template <class... S>
TSectionNames Sections(S... Names) {
    return TSectionNames{Names...};
}

// Puts the high byte first, so 0x1234 becomes {0x12, 0x34}. The lock code, the camshaft rpm and
// the injection ticks of an action all go out in this order.
TBytes BigEndian16(std::uint16_t V) { return {static_cast<std::uint8_t>(V >> 8), static_cast<std::uint8_t>(V & 0xFF)}; }

// An injection time as an action carries it: whole ticks, two bytes. A time that does not fit
// is refused rather than sent wrapped.
TBytes TicksOf(double Ms, const char* What) {
    // Truncation toward zero drops any partial tick, so 2.7 ticks become 2. A NaN or infinite time
    // fails isfinite and is refused. A result above 0xFFFF (65535 ticks) is also refused, so
    // nothing is cast to 16 bits without fitting.
    const double Ticks = std::trunc(Ms * TicksPerMs);
    if (!std::isfinite(Ticks) || Ticks < 0 || Ticks > 0xFFFF)
        throw EVariableError(Format("%s (%f ms) is out of range 0..%f ms", {What, Ms, 0xFFFF / TicksPerMs}));
    return BigEndian16(static_cast<std::uint16_t>(Ticks));
}

// Uses steady_clock, so the difference between two readings is not disturbed by changes to the
// wall clock. A single value has no meaning on its own.
std::int64_t TickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What an action's reply must hold, and the word its length error names.
struct TActionReply {
    // Least length of the whole answer array, in bytes, for the reply to be decoded.
    int MinReply;
    // Text placed in the length error so the log shows which group of actions failed.
    const char* Word;
};

// Every action code not listed gets the default of five bytes, which is the least that lets
// DoAction read its status byte A[4]. The sizes given here must cover the highest index that
// DoAction reads for each action.
TActionReply ActionReply(int Action) {
    switch (Action) {
        case doACT_APP_autoCalibration_START: case doACT_APP_autoCalibration_STOP: case doACT_APP_autoSetup_START:
        case doACT_APP_autoSetup_STOP: case doACT_APP_autoVerification_START: case doACT_APP_autoVerification_STOP:
        case doACT_APP_mapAdaptation_START: case doACT_APP_mapAdaptation_STOP: case doACT_APP_gasInjectorsTest_START:
        case doACT_APP_gasInjectorsTest_STOP: case doACT_APP_autoSetupWithAutoCalibration_START:
            // The start and stop actions of the automatic procedures have their verdict read from
            // A[4].
            return {6, "{1B}"};
        case doACT_APP_lockDevice: return {5, "{doACT_APP_LockDevice}"};
        case doACT_APP_unLockDevice: return {6, "{doACT_APP_unLockDevice}"};
        case doACT_APP_readSoftwareMarkers: case doACT_APP_writeSoftwareMarkers:
            return {6, "{doACT_APP_xSoftwareMarkers}"};
        // Fifteen bytes cover the status byte A[7] and the seven result bytes A[7]..A[13] that
        // DoAction stores.
        case doACT_APP_GET_STATE: return {15, "{doACT_APP_GET_STATE}"};
        case doACT_APP_TEST_MODE_INIT_1: case doACT_APP_TEST_MODE_INIT_2: case doACT_APP_TEST_MODE_INIT_3:
        case doACT_APP_TEST_MODE_REQUEST: case doACT_APP_TEST_MODE_EXIT:
            return {6, "{TEST_MODE}"};
        case doACT_APP_getGasRelayEmulatorState: return {6, "{doACT_APP_getGasRelayEmulatorState}"};
        // The value takes two bytes: the reply must carry both.
        case doACT_APP_getRpmWithoutAverage: return {7, "{doACT_APP_getRpmWithoutAverage}"};
        default: return {5, "{0B}"};
    }
}

}  // namespace

// Resets the four timing ticks and forgets the release before anything is read. In bootloader mode
// the module is marked incompatible and no reads follow. Otherwise GetTest decides Compatible(),
// and only a compatible controller has its parameters read.
void TModuleKestro::InitCommunication() {
    FTick1 = FTick2 = FTick3 = FTick4 = 0;
    {
        // The controller answering now may not be the last one.
        TAtomicSectionGuard Guard;
        // Cleared inside the atomic section, so the release is not changed while another holder of
        // the section reads it.
        FRelease.clear();
    }
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    GetTest(false);
    if (Compatible()) ReadInitParameters();
}

// Sets up map reading from scratch, with the last point indices at 0, every block requested and
// rotation starting at MAP_BLOCK_0. It then reads the identity and, unless the manager asks to
// skip, every block the release supports. At the end it clears the pending-write and test-mode
// state.
void TModuleKestro::ReadInitParameters() {
    {
        TAtomicSectionGuard Guard;
        FUIState->Var("LocalLastPetrolMapPointIdx").SetIntValue(0);
        FUIState->Var("LocalLastGasMapPointIdx").SetIntValue(0);
    }
    // Requests full map reads for the first ReadMapPetrol and GetMapGas, in the same way the work
    // step does after a map is cleared.
    FReadAllPetrolMapBlocks = FReadAllGasMapBlocks = true;
    FRotatePetrolMapIdx = FRotateGasMapIdx = MAP_BLOCK_0;
    // Every block is laid out by the release the identity tells: without it the controller
    // cannot be served, and the connection is tried again.
    if (!GetInfo()) {
        SetModuleCompatible(false);
        return;
    }
    // Session variables are read even when TesterSkipExecute skips the block reads below. The
    // reset of the write and test-mode flags at the end also happens in both cases.
    GetSessionVariables();
    if (!FManager.TesterSkipExecute()) {
        GetReadings();
        ReadConfiguration(KestroConfigSections());
        ReadCalibrationParams(KestroCalibrationSections());
        ReadModel();
        ReadMapPetrol();
        GetMapGas();
        ReadCorrections();
        ReadDiagnosticParams(KestroDiagnosticSections());
        ReadActualEepromErrors();
        GetFreezeFrames();
        ReadRpmMapPetrol();
        GetRpmMapGas();
        ReadAdaptCorrsB1();
        GetChangesList();
        // These blocks exist only for releases that ReleaseKnows accepts as "B" or later: the
        // injector efficiency test readings and the map correction ranges, then the values for 1
        // and 2. Release "C" adds one OBD adaptation table per bank.
        if (ReleaseKnows(Release(), "B")) {
            GetGasInjEffTestReadings();
            ReadMapCorrsRanges();
            ReadMapCorrsValues(1);
            ReadMapCorrsValues(2);
        }
        if (ReleaseKnows(Release(), "C")) {
            ReadOBDAdaptTable(1);
            ReadOBDAdaptTable(2);
        }
    }
    // After a fresh read no write is pending, so the change list is not polled. The test-mode
    // flags stay false until a GET_STATE reply sets them.
    FWriteSettingsPerformed = false;
    FTestModeInitResult = 0;
    FIsTestModeRequest = FIsTestModeInit = FIsTestModeInitCanErr = FIsTestModeActive = FIsNormalModeActive = false;
}

// Reads the flag under the atomic section and counts any nonzero value as set. Flag must point to
// a variable.
bool TModuleKestro::RealFlag(const TVariable* Flag) const {
    TAtomicSectionGuard Guard;
    return Flag->IntValue() != 0;
}

// An incompatible module reports kwtNormal, so WorkTypeNormalActive holds and every other
// work-type check is false.
int TModuleKestro::SystemWorkType() const {
    TAtomicSectionGuard Guard;
    return GetModuleCompatible() ? FFlags.WorkType->IntValue() : kwtNormal;
}

bool TModuleKestro::WorkTypeNormalActive() const { return SystemWorkType() == kwtNormal; }
bool TModuleKestro::WorkTypeCalibrationActive() const { return SystemWorkType() == kwtCalibration; }
// Automatic setup with calibration also counts as automatic setup.
bool TModuleKestro::WorkTypeAutoSetupActive() const {
    const int W = SystemWorkType();
    return W == kwtAutoSetup || W == kwtAutoSetupWithCalibration;
}
bool TModuleKestro::WorkTypeGasInjsEfficiencyTestActive() const {
    return SystemWorkType() == kwtGasInjsEfficiencyTest;
}
bool TModuleKestro::WorkTypeAutoSetupWithCalibrationActive() const {
    return SystemWorkType() == kwtAutoSetupWithCalibration;
}

// Runs once per timer tick: bootloader mode marks the module incompatible, and an incompatible
// module does nothing. During the injector efficiency test only its readings are polled. Otherwise
// the step reads the readings, then each block whose controller flag is set, then the blocks the
// thread options ask for. Last, it polls the change list after a write.
void TModuleKestro::TimerThreadWorkStep() {
    if (FManager.BootloaderMode()) {
        SetInternalModuleCompatible(false);
        return;
    }
    if (!Compatible()) return;
    if (WorkTypeGasInjsEfficiencyTestActive()) {
        GetGasInjEffTestReadings();
        return;
    }
    const TThreadOptions Options = FManager.ThreadOptions();
    // FTick4 keeps the previous start, FTick1 the new start, FTick2 the end and FTick3 the
    // duration. For example, a read from 1000 to 1040 ms gives FTick3 = 40, and the next step sets
    // FTick4 = 1000.
    if (Options.Has(optRealVariables)) {
        FTick4 = FTick1;
        FTick1 = TickMs();
        GetReadings();
        FTick2 = TickMs();
        FTick3 = FTick2 - FTick1;
    }
    auto Refresh = [this] { FManager.RaiseEvent(TDeviceEvent::ValuesReloaded); };
    if (RealFlag(FFlags.Configuration)) {
        ReadConfiguration(KestroConfigSections());
        Refresh();
    }
    // Only the readings and the configuration are handled when the manager asks for a short exit;
    // every later step waits for the next tick.
    if (FManager.TimerThreadShortExit()) return;
    if (RealFlag(FFlags.Model)) {
        ReadModel();
        Refresh();
    }
    if (RealFlag(FFlags.AutoVerify)) {
        ReadParametersAfterAutoVerify();
        Refresh();
    }
    // Errors are reread only when both the option and the controller's flag are set. They raise
    // ValuesChanged, not ValuesReloaded.
    if (Options.Has(optErrorsCodes) && RealFlag(FFlags.Errors)) {
        ReadActualEepromErrors();
        GetFreezeFrames();
        FManager.RaiseEvent(TDeviceEvent::ValuesChanged);
    }
    // A cleared map is read whole again, not block by block, together with its rpm maps.
    if (RealFlag(FFlags.PetrolMapCleared)) {
        FReadAllPetrolMapBlocks = true;
        ReadMapPetrol();
        ReadRpmMapPetrol();
        Refresh();
    }
    if (RealFlag(FFlags.GasMapCleared)) {
        FReadAllGasMapBlocks = true;
        GetMapGas();
        GetRpmMapGas();
        Refresh();
    }
    if (RealFlag(FFlags.MapAdaptation)) {
        ReadCalibrationParams(KestroCalibrationSections());
        ReadAdaptCorrsB1();
        Refresh();
    }
    const std::string Rel = Release();
    if (ReleaseKnows(Rel, "C") && RealFlag(FFlags.ObdAdapt)) {
        ReadCalibrationParams(KestroCalibrationSections());
        ReadOBDAdaptTable(1);
        ReadOBDAdaptTable(2);
        Refresh();
    }
    // Releases that ReleaseKnows accepts as "F" use the rotating readers; older ones read the
    // whole map each time its option is set.
    const bool Rotating = ReleaseKnows(Rel, "F");
    if (Options.Has(optMapPetrol)) Rotating ? GetRotateMapPetrol() : ReadMapPetrol();
    if (Options.Has(optMapGas)) Rotating ? GetRotateMapGas() : GetMapGas();
    // The rpm map options are taken as consecutive enum values: block B is asked for by
    // optMapPetrol2000 + B (or optMapGas2000 + B), for B from 0 to RpmMapCount - 1.
    for (int B = 0; B < RpmMapCount; ++B)
        if (Options.Has(static_cast<TTimerThreadOption>(optMapPetrol2000 + B))) ReadRpmMapPetrolBlock(B);
    for (int B = 0; B < RpmMapCount; ++B)
        if (Options.Has(static_cast<TTimerThreadOption>(optMapGas2000 + B))) GetRpmMapGasBlock(B);
    if (ReleaseKnows(Rel, "C")) {
        if (Options.Has(optOBDAdaptTableB1)) ReadOBDAdaptTable(1);
        if (Options.Has(optOBDAdaptTableB2)) ReadOBDAdaptTable(2);
    }
    if (Options.Has(optMapAdaptCorrs)) ReadAdaptCorrsB1();
    if (RealFlag(FFlags.PsysCorrs)) ReadCorrectionBlock(CORRECTION_BLOCK_Psys);
    // The change list is read only after a write. The pending flag clears only when GetChangesList
    // succeeds, so a failed read is retried on the next tick.
    if (Options.Has(optGetChangesList) && FWriteSettingsPerformed && GetChangesList()) {
        FWriteSettingsPerformed = false;
        FManager.RaiseEvent(TDeviceEvent::ValuesChanged);
    }
}

// dtoAllOptions writes settings, model and petrol maps, and is the only option that also clears
// the gas map and all gas rpm maps by action. Within settings, the blocks that depend on the
// release are gated as in ReadInitParameters. After the model, the snAppCalibrModel calibration
// section is written again.
void TModuleKestro::WriteAllParameters(TDataTransferOptions O) {
    const bool All = O.Has(dtoAllOptions);
    const std::string Rel = Release();
    if (All || O.Has(dtoSettings)) {
        WriteConfiguration(KestroConfigSections());
        WriteCalibrationParams(KestroCalibrationSections());
        WriteCorrections();
        WriteDiagnosticParams(KestroDiagnosticSections());
        WriteEepromErrors();
        if (ReleaseKnows(Rel, "B")) {
            WriteMapCorrsRanges();
            WriteMapCorrsValues(1);
            WriteMapCorrsValues(2);
        }
        WriteAdaptCorrsB1();
        if (ReleaseKnows(Rel, "C")) {
            WriteOBDAdaptTable(1);
            WriteOBDAdaptTable(2);
        }
    }
    if (All || O.Has(dtoModel)) {
        WriteModel();
        WriteCalibrationParams(Sections(snAppCalibrModel));
    }
    if (All || O.Has(dtoPetrolMaps)) {
        WriteMapPetrol();
        WriteRpmMapPetrol();
    }
    if (All) {
        DoAction(doACT_APP_clearMapGas);
        DoAction(doACT_APP_clearAllGasRpmMaps);
    }
}

// Writes the settings and the model, then clears both maps and all rpm maps of both fuels. The
// results of the clear actions are not checked.
void TModuleKestro::SetFactorySettings() {
    WriteAllParameters({dtoSettings, dtoModel});
    for (int A : {doACT_APP_clearMapPetrol, doACT_APP_clearMapGas, doACT_APP_clearAllPetrolRpmMaps,
                  doACT_APP_clearAllGasRpmMaps})
        DoAction(A);
}

// An empty S stands for every section. All resets happen under one atomic section, so no reader
// sees a half-reset state. The model gets two idle points and seven model points, e.g. ModelPoint
// 0 gets Tb 0 and Tg 1.0, ModelPoint 6 gets Tb 25 and Tg 26.
void TModuleKestro::SetStandardSettings(const TSectionNames& S) {
    auto Wants = [&S](TSectionName N) { return S.Empty() || S.Has(N); };
    TAtomicSectionGuard Guard;
    if (Wants(snAppBasic)) {
        FUIState->Var("ConfigGasInjectors").ResetDefault(true);
        FUIState->Var("ConfigReducerTempSensor").ResetDefault(true);
    }
    if (Wants(snAppPanel)) FUIState->Var("ConfigGasLevelSensor").ResetDefault(true);
    if (Wants(snAppModel)) {
        const double Idle[2][2] = {{3, 4}, {6, 7}};
        for (int I = 0; I < 2; ++I) {
            FUIState->Var(IdlePointName(I) + "Tb").SetDoubleValue(Idle[I][0]);
            FUIState->Var(IdlePointName(I) + "Tg").SetDoubleValue(Idle[I][1]);
        }
        const double Model[7][2] = {{0, 1.0}, {2.0, 2.5}, {4.0, 5.0}, {8, 9}, {12, 13}, {15, 16}, {25, 26}};
        for (int I = 0; I < 7; ++I) {
            FUIState->Var(ModelPointName(I) + "Tb").SetDoubleValue(Model[I][0]);
            FUIState->Var(ModelPointName(I) + "Tg").SetDoubleValue(Model[I][1]);
        }
    }
    for (TCorrectionTable T : {ctPsys, ctTgas, ctRpm, ctPcol, ctTred})
        if (Wants(CorrectionSection(T))) ApplyStandardCorrectionTable(*FUIState, T);
    // Only errors whose standard action is 0 or more are reset; a negative value leaves that
    // error's action as it is.
    if (Wants(snAppErrors))
        for (int E = 0; E < EepromErrorCount; ++E)
            if (const int A = StandardEepromErrorAction(E); A >= 0) FUIState->Var(EepromErrorName(E, "Action")).SetIntValue(A);
}


// The range follows from the turbo option and the release. It is stored in LocalAutoVerifyPcolMin
// and LocalAutoVerifyPcolMax and also returned to the caller.
TAutoVerifyPcolRange TModuleKestro::CalculateAutoVerifyPcolRange() {
    TAtomicSectionGuard Guard;
    const auto R = kestro::CalculateAutoVerifyPcolRange(FUIState->Var("OptionEngineTurbo").IntValue() != 0, Release());
    FUIState->Var("LocalAutoVerifyPcolMin").SetDoubleValue(R.Min);
    FUIState->Var("LocalAutoVerifyPcolMax").SetDoubleValue(R.Max);
    return R;
}

std::string TModuleKestro::PrepareAutoVerifyMessage() {
    // Called before this method's own atomic section is opened; CalculateAutoVerifyPcolRange opens
    // one itself.
    const auto R = CalculateAutoVerifyPcolRange();
    TAtomicSectionGuard Guard;
    return kestro::PrepareAutoVerifyMessage(FUIState->Var("MinRpmForMap").IntValue(),
                                            FUIState->Var("MaxRpmForMap").IntValue(), R);
}

// ---------------------------------------------------------------------------------------------
// Actions

bool TModuleKestro::DoAction(int Param) {
    // Returns false with nothing sent when the command is not ready.
    if (!Ready(KestroCommand(kcDoAction))) return false;
    // Outside the known codes nothing is sent: the controller would take it for another command.
    if (Param <= doACT_UNKNOWN || Param > KestroLastAction) {
        RegisterError(Format("[Kestro] Prepare_DoAction {case}: Param = %d", {Param}));
        return false;
    }
    auto& UIGlobal = static_cast<TGlobalUIState&>(*FUIState->Parent());
    // Takes the first raw byte of a device-state variable; each caller holds the atomic section
    // while it reads.
    auto RawByte = [this](const char* Name) { return FDevState->Var(Name).RawData()[0]; };
    // The action code is always the first data byte; any parameters follow it.
    TBytes Data{static_cast<std::uint8_t>(Param)};
    switch (Param) {
        case doACT_APP_autoCalibration_START:
        // The payload is: code, offset ticks (two bytes), an option byte, minimal time ticks (two
        // bytes), six bytes in all. In the option byte, bit 0 means all cylinders and bit 1 means
        // Mazda, so both set give 3. A time out of range throws before anything is sent.
        case doACT_APP_autoSetupWithAutoCalibration_START: {
            const auto& P = FAutoCalibrationParams;
            const TBytes Offset = TicksOf(P.InitialOffset, "Initial offset");
            const TBytes MinTime = TicksOf(P.MinInjTime, "Minimal injection time");
            Data.insert(Data.end(), Offset.begin(), Offset.end());
            Data.push_back(static_cast<std::uint8_t>((P.OptionAllCylinders ? 1 : 0) | (P.OptionMazdaCar ? 2 : 0)));
            Data.insert(Data.end(), MinTime.begin(), MinTime.end());
            break;
        }
        case doACT_APP_gasInjectorsTest_START: Data.push_back(FGasInjsTestSelectedCylindersMask); break;
        case doACT_APP_setGasEmulatorState:
        case doACT_APP_setGasValveState:
        case doACT_APP_setGasTransistorEmulatorState: {
            // The window's values are first copied into the device state, so the raw byte sent is
            // the one the user set; the atomic section then covers the read.
            UIGlobal.CopyToDevState(SectionText(snAppReadings), {vcopyReadOnly, vcopyWriteOnly});
            TAtomicSectionGuard Guard;
            Data.push_back(RawByte(Param == doACT_APP_setGasEmulatorState       ? "RealEmulatorsOnOffMask"
                                   : Param == doACT_APP_setGasValveState        ? "RealValvePin"
                                                                                 : "RealTransistorEmulatorOnOffMask"));
            break;
        }
        case doACT_APP_lockDevice:
        case doACT_APP_unLockDevice: {
            const TBytes Code = BigEndian16(FDeviceLockCode);
            Data.insert(Data.end(), Code.begin(), Code.end());
            break;
        }
        case doACT_APP_writeSoftwareMarkers: {
            UIGlobal.CopyToDevState(SectionText(snSoftMarkers), {vcopyReadOnly, vcopyWriteOnly});
            TAtomicSectionGuard Guard;
            Data.push_back(RawByte("SoftwareMarkers"));
            break;
        }
        // Sends the ratio byte followed by every raw byte of NextInspectionDistance, so the
        // payload length follows that variable's raw size.
        case doACT_APP_setNextInspection: {
            UIGlobal.CopyToDevState(SectionText(snAppChanges), {vcopyReadOnly, vcopyWriteOnly});
            TAtomicSectionGuard Guard;
            Data.push_back(RawByte("InspectionTimeDistRatio"));
            const TBytes& D = FDevState->Var("NextInspectionDistance").RawData();
            Data.insert(Data.end(), D.begin(), D.end());
            break;
        }
        case doACT_APP_setGasRelayEmulatorState: Data.push_back(FRelayEmulatorOnOffMask); break;
        case doACT_APP_determineCamshaftRpmDivider: {
            const TBytes Rpm = BigEndian16(FSetRpmFromCamshaft);
            Data.insert(Data.end(), Rpm.begin(), Rpm.end());
            break;
        }
        default: break;
    }
    TAnswerArray A;
    // A failed exchange returns false before the lock event and before any write is recorded.
    if (!Exchange(kcDoAction, Data, A)) return false;

    // The lock state is asked again whatever the reply said.
    if (Param == doACT_APP_lockDevice || Param == doACT_APP_unLockDevice) FManager.RaiseEvent(TDeviceEvent::HardwareLockChanged);
    // A short reply is logged and refused before any byte is indexed. The Offset in the log is
    // always 4, the status byte.
    const TActionReply Expected = ActionReply(Param);
    if (static_cast<int>(A.size()) < Expected.MinReply) {
        RegisterError(Format("[Kestro] Decode_DoAction %s: Param = %d, [Answer] = %d, Offset = %d, Len = %d, Expected = %d",
                             {Expected.Word, Param, A.size(), 4, A.size(), Expected.MinReply}));
        return false;
    }
    // Only a whole reply tells that the controller did something its change history may show.
    FWriteSettingsPerformed = true;
    switch (Param) {
        case doACT_APP_autoCalibration_START: case doACT_APP_autoCalibration_STOP: case doACT_APP_autoSetup_START:
        case doACT_APP_autoSetup_STOP: case doACT_APP_autoVerification_START: case doACT_APP_autoVerification_STOP:
        case doACT_APP_mapAdaptation_START: case doACT_APP_mapAdaptation_STOP: case doACT_APP_gasInjectorsTest_START:
        case doACT_APP_gasInjectorsTest_STOP: case doACT_APP_autoSetupWithAutoCalibration_START:
            // Success needs A[4] equal to KestroAccepted here, but A[4] equal to 0 for unlocking.
            // Locking falls through to the default and counts as done once its length checks.
            return A[4] == KestroAccepted;
        case doACT_APP_unLockDevice:
            return A[4] == 0;
        case doACT_APP_readSoftwareMarkers:
        case doACT_APP_writeSoftwareMarkers:
            {
                TAtomicSectionGuard Guard;
                // For both reading and writing, A[4] becomes the markers, which are then copied
                // back to the window's sections.
                FDevState->Var("SoftwareMarkers").SetRawData({A[4]}, true);
            }
            CopySectionsFromDevState(Sections(snSoftMarkers));
            return true;
        case doACT_APP_GET_STATE: {
            // In A[7], bit 0 means request, 1 init, 2 CAN error during init, 3 test mode active
            // and 7 normal mode, so 0x88 reads as active and normal. A[7] is also stored whole as
            // the global result.
            const std::uint8_t G = A[7];
            FIsTestModeRequest = G & 1;
            FIsTestModeInit = G & 2;
            FIsTestModeInitCanErr = G & 4;
            FIsTestModeActive = G & 8;
            FIsNormalModeActive = G & 128;
            {
                TAtomicSectionGuard Guard;
                const char* Names[] = {"KestroTestModeGlobalResult", "KestroTestModeStatus", "KestroTestModeNrOfCanErr",
                                       "KestroTestModeKlineResult",  "KestroTestModeCanResult",
                                       "KestroTestModeLlineResult",  "KestroTestModeVexaResult"};
                for (int I = 0; I < 7; ++I) FDevState->Var(Names[I]).SetRawData({A[static_cast<std::size_t>(7 + I)]}, true);
            }
            CopySectionsFromDevState(Sections(snTestMode));
            return true;
        }
        case doACT_APP_TEST_MODE_INIT_1: case doACT_APP_TEST_MODE_INIT_2: case doACT_APP_TEST_MODE_INIT_3:
        case doACT_APP_TEST_MODE_REQUEST: case doACT_APP_TEST_MODE_EXIT:
            // The reply's status byte is kept for every test-mode step, including exit.
            FTestModeInitResult = A[4];
            return true;
        case doACT_APP_getGasRelayEmulatorState:
            FRelayEmulatorOnOffMask = A[4];
            return true;
        case doACT_APP_getRpmWithoutAverage:
            // The rpm arrives high byte first, so 0x0B, 0xB8 gives 3000.
            FRpmWithoutAverage = static_cast<std::uint16_t>(A[4] << 8 | A[5]);
            return true;
        default:
            return true;
    }
}

}  // namespace kestro
