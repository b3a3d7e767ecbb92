/*
 * Builds the tables that map each named variable of the Gas ECU's read-only sections (test, info,
 * session, readings, analog values and change history) to its place in the received bytes,
 * together with a release letter when the field is marked as coming later. A second group
 * describes variables that never come from the wire: single bits carved out of the readings' flag
 * bytes, and local values. Each table is built once, on its first request, and is then handed out
 * as a span into static storage. The codec factories pair one table with a variable list. The test
 * block's release is read from its own bytes before the block is decoded.
 */
#include "core/gasecu/readings_tables.h"

#include "core/common/format.h"

namespace kestro {

namespace {

// Every readings descriptor uses this section. So do the Correction helper, both flag helpers and
// the locals table, even though flags and locals go to the user-interface state.
constexpr TSectionName R = snAppReadings;

// The identity bytes sit at offsets 0..11. The first three carry no minimum release and the other
// nine are marked "B". The release byte itself is at offset 1.
TDescTable BuildTestTable() {
    TDescTable T;
    constexpr TSectionName S = snAppTest;
    T.Add({.Section = S, .Name = "TestAppMainVersion", .Offset = 0});
    T.Add({.Section = S, .Name = "TestAppReleaseVersion", .Offset = 1});
    T.Add({.Section = S, .Name = "TestAppCompatBootVersion", .Offset = 2});
    T.Add({.Section = S, .Name = "TestAppProductFamilyName", .MinimumVersion = "B", .Offset = 3});
    T.Add({.Section = S, .Name = "TestAppApplicationType", .MinimumVersion = "B", .Offset = 4});
    T.Add({.Section = S, .Name = "TestAppSupportedModules", .MinimumVersion = "B", .Offset = 5});
    T.Add({.Section = S, .Name = "TestAppOBDMainVersion", .MinimumVersion = "B", .Offset = 6});
    T.Add({.Section = S, .Name = "TestAppOBDReleaseVersion", .MinimumVersion = "B", .Offset = 7});
    T.Add({.Section = S, .Name = "TestAppOBDRevisionVersion", .MinimumVersion = "B", .Offset = 8});
    T.Add({.Section = S, .Name = "TestAppVexaMainVersion", .MinimumVersion = "B", .Offset = 9});
    T.Add({.Section = S, .Name = "TestAppVexaReleaseVersion", .MinimumVersion = "B", .Offset = 10});
    T.Add({.Section = S, .Name = "TestAppVexaRevisionVersion", .MinimumVersion = "B", .Offset = 11});
    return T;
}

// Four consecutive bytes starting at InfoBytesOffset. The header's Decode...String functions turn
// them into text; for example, AppHardwareVersion is at InfoBytesOffset + 3.
TDescTable BuildInfoTable() {
    TDescTable T;
    constexpr TSectionName S = snAppInfo;
    T.Add({.Section = S, .Name = "AppDeviceType", .Offset = InfoBytesOffset});
    T.Add({.Section = S, .Name = "AppSoftOptions", .Offset = InfoBytesOffset + 1});
    T.Add({.Section = S, .Name = "AppHardwareOptions", .Offset = InfoBytesOffset + 2});
    T.Add({.Section = S, .Name = "AppHardwareVersion", .Offset = InfoBytesOffset + 3});
    return T;
}

// Offsets are packed. One-byte fields take one step and words take two: SessionMinInterestingRpm
// at 5 covers bytes 5–6, SessionMaxInterestingRpm covers 7–8, and that places SessionRpmClassStep
// at 9.
TDescTable BuildSessionTable() {
    TDescTable T;
    constexpr TSectionName S = snAppSession;
    T.Add({.Section = S, .Name = "SessionInjectorsCountHW", .Offset = 0});
    // Length 1 fits the three pressure settings at consecutive bytes 1, 2 and 3, each converted
    // with cvB100.
    T.Add({.Section = S, .Name = "SessionMinInterestingPcol", .Kind = vkDouble, .Length = 1, .Unit = "bar",
           .Conversion = cvB100, .Offset = 1});
    T.Add({.Section = S, .Name = "SessionMaxInterestingPcol", .Kind = vkDouble, .Length = 1, .Unit = "bar",
           .Conversion = cvB100, .Offset = 2});
    T.Add({.Section = S, .Name = "SessionPcolClassStep", .Kind = vkDouble, .Length = 1, .Unit = "bar",
           .Conversion = cvB100, .Offset = 3});
    T.Add({.Section = S, .Name = "SessionPcolClassCount", .Offset = 4});
    T.Add({.Section = S, .Name = "SessionMinInterestingRpm", .Kind = vkWord, .Unit = "r/min", .Offset = 5});
    T.Add({.Section = S, .Name = "SessionMaxInterestingRpm", .Kind = vkWord, .Unit = "r/min", .Offset = 7});
    T.Add({.Section = S, .Name = "SessionRpmClassStep", .Unit = "r/min", .Offset = 9});
    T.Add({.Section = S, .Name = "SessionRpmClassCount", .Offset = 10});
    T.Add({.Section = S, .Name = "SessionAutoSetupMaxStep", .Offset = 11});
    T.Add({.Section = S, .Name = "SessionCalibrationMaxStep", .Kind = vkWord, .Offset = 12});
    return T;
}

// A signed correction carried in one byte.
TVariableDesc Correction(std::string_view Name, std::string_view Desc, int Offset, std::string_view Release = {}) {
    // Kind vkSmallInt with WireLength 1 reads one byte as a signed value. An empty Release, as in
    // the five calls at offsets 103..107, marks no minimum release.
    return {.Section = R, .Name = Name, .Kind = vkSmallInt, .Unit = "%", .MinimumVersion = Release, .Desc = Desc,
            .Offset = Offset, .WireLength = 1};
}

// The layout is per-cylinder petrol times, then per-cylinder gas times, then fixed fields from
// offset 32 to 110, then blocks that start at the ReadingsGroupB..I bases, each marked with its
// letter.
TDescTable BuildReadingsTable() {
    TDescTable T;
    // Each cylinder takes two bytes. Cylinder 1 is at offset 0 and cylinder 3 at offset 4. The
    // name comes from RealTimePetrolName, so any lookup through that helper spells it the same
    // way.
    for (int N = 1; N <= KestroMaxCylinders; ++N) {
        T.Add({.Section = R, .Name = T.Keep(RealTimePetrolName(N)), .Kind = vkDouble, .Length = 2, .Unit = "ms",
               .Desc = T.Keep(Format("Tb%d", {N})),
               .Hint = T.Keep(Format("Petrol injection time - cylinder %d", {N})), .Conversion = cvTicks,
               .Offset = 2 * (N - 1)});
    }
    // Gas times start at byte 16. Cylinder 1 is at 16 and cylinder 3 at 20 (16 + 2 * 2).
    for (int N = 1; N <= KestroMaxCylinders; ++N) {
        T.Add({.Section = R, .Name = T.Keep(RealTimeLPGName(N)), .Kind = vkDouble, .Length = 2, .Unit = "ms",
               .Desc = T.Keep(Format("Tg%d", {N})), .Hint = T.Keep(Format("Gas injection time - cylinder %d", {N})),
               .Conversion = cvTicks, .Offset = 16 + 2 * (N - 1)});
    }
    // From here the offsets are fixed. A field with Length 2 takes two bytes, which is why
    // RealAvgTb at 34 is followed by RealAvgTg at 36.
    T.Add({.Section = R, .Name = "RealRPM", .Kind = vkWord, .Unit = "rpm", .Desc = " RPM",
           .Hint = "Engine revolutions per minute", .Offset = 32});
    T.Add({.Section = R, .Name = "RealAvgTb", .Kind = vkDouble, .Length = 2, .Unit = "ms", .Desc = " Tb",
           .Hint = "Average petrol injection time", .Conversion = cvTicks, .Offset = 34, .DblDesc = " Tb / Tg",
           .DblHint = "Average petrol injection time / Average gas injection time"});
    T.Add({.Section = R, .Name = "RealAvgTg", .Kind = vkDouble, .Length = 2, .Unit = "ms", .Desc = " Tg",
           .Hint = "Average gas injection time", .Conversion = cvTicks, .Offset = 36, .DblDesc = " Tb / Tg",
           .DblHint = "Average petrol injection time / Average gas injection time"});
    T.Add({.Section = R, .Name = "RealPcol", .Kind = vkDouble, .Length = 2, .Unit = "bar", .Desc = " Pcol",
           .Hint = "Intake manifold pressure", .Conversion = cvW100, .Offset = 38, .DblDesc = " Pcol / Psys",
           .DblHint = "Intake manifold pressure / Gas pressure"});
    T.Add({.Section = R, .Name = "RealPsys", .Kind = vkDouble, .Length = 2, .Unit = "bar", .Desc = " Psys",
           .Hint = "Gas pressure", .Conversion = cvW100, .Offset = 40, .DblDesc = " Pcol / Psys",
           .DblHint = "Intake manifold pressure / Gas pressure"});
    T.Add({.Section = R, .Name = "RealPred", .Kind = vkDouble, .Length = 2, .Unit = "bar", .Desc = " Pred",
           .Hint = "Vaporizer pressure", .Conversion = cvW100, .Offset = 42});
    T.Add({.Section = R, .Name = "RealTred", .Kind = vkDouble, .Length = 2, .Unit = "C.deg", .DisplayFormat = "%.1f",
           .Desc = " Tred", .Hint = "Vaporizer temperature", .Conversion = cvW100, .Offset = 44,
           .DblDesc = " Tred / Tgas", .DblHint = "Vaporizer temperature / Gas temperature"});
    T.Add({.Section = R, .Name = "RealTgas", .Kind = vkDouble, .Length = 2, .Unit = "C.deg", .DisplayFormat = "%.1f",
           .Desc = " Tgas", .Hint = "Gas temperature", .Conversion = cvW100, .Offset = 46, .DblDesc = " Tred / Tgas",
           .DblHint = "Vaporizer temperature / Gas temperature"});
    T.Add({.Section = R, .Name = "RealLoadTb", .Unit = "%", .Desc = " Load Tb", .Hint = "Load of petrol injectors",
           .Offset = 48, .DblDesc = " Tb/Tg", .DblHint = "Load of petrol injectors / Load of gas injectors"});
    T.Add({.Section = R, .Name = "RealLoadTg", .Unit = "%", .Desc = " Load Tg", .Hint = "Load of gas injectors",
           .Offset = 49, .DblDesc = " Load (Tb/Tg)", .DblHint = "Load of petrol injectors / Load of gas injectors"});
    T.Add({.Section = R, .Name = "RealSupplyVoltage", .Kind = vkDouble, .Length = 2, .Unit = "V",
           .DisplayFormat = "%.1f", .Desc = " Supp. volt.", .Hint = "Supply voltage", .Conversion = cvW100,
           .Offset = 50});
    // The raw converter count is the single byte at 52. The header shows it in volts as count * 5
    // / 255, so a count of 51 appears as "1.00 V" through "%.2f V".
    T.Add({.Section = R, .Name = "RealTankLevel", .Unit = "V", .DisplayFormat = "%.2f V", .Offset = 52});
    T.Add({.Section = R, .Name = "RealLightLevelSensor", .Offset = 53});
    // A vkBoolByte keeps the whole byte. BuildFlagsTable names this byte as the Source of its
    // single-bit variables.
    T.Add({.Section = R, .Name = "RealPanelOutputs", .Kind = vkBoolByte, .Offset = 54});
    T.Add({.Section = R, .Name = "RealSystemState", .Offset = 55});
    T.Add({.Section = R, .Name = "RealSystemWorkType", .Offset = 56});
    T.Add({.Section = R, .Name = "RealEmulatorLatch", .Offset = 57});
    T.Add({.Section = R, .Name = "RealEmulatorTransistorPort", .Offset = 58});
    T.Add({.Section = R, .Name = "RealEmulatorRelayPort", .Offset = 59});
    T.Add({.Section = R, .Name = "RealValvePin", .Offset = 60});
    // Kind vkInt takes four bytes, here 61..64 for petrol and 65..68 for gas. The next field
    // therefore starts at 69. The header formats these as days:hh:mm:ss.
    T.Add({.Section = R, .Name = "RealWorkTimeOnPetrol", .Kind = vkInt, .Unit = "s",
           .DisplayFormat = "%d:%.2d:%.2d:%.2d", .Offset = 61});
    T.Add({.Section = R, .Name = "RealWorkTimeOnGas", .Kind = vkInt, .Unit = "s", .DisplayFormat = "%d:%.2d:%.2d:%.2d",
           .Offset = 65});
    T.Add({.Section = R, .Name = "RealActualErrorsCount", .Offset = 69});
    T.Add({.Section = R, .Name = "RealEepromErrorsCount", .Offset = 70});
    T.Add({.Section = R, .Name = "RealLastPetrolMapPointIdx", .Offset = 71});
    T.Add({.Section = R, .Name = "RealLastGasMapPointIdx", .Offset = 72});
    T.Add({.Section = R, .Name = "RealActualInjectionSystem", .Offset = 73});
    T.Add({.Section = R, .Name = "RealFoundInjectionSystem", .Offset = 74});
    T.Add({.Section = R, .Name = "RealCalibrationState", .Offset = 75});
    T.Add({.Section = R, .Name = "RealCalibrationStatus", .Offset = 76});
    // This word covers bytes 77–78, so RealAutoSetupState follows at 79.
    T.Add({.Section = R, .Name = "RealCalibrationStep", .Kind = vkWord, .Offset = 77});
    T.Add({.Section = R, .Name = "RealAutoSetupState", .Offset = 79});
    T.Add({.Section = R, .Name = "RealAutoSetupStatus", .Offset = 80});
    T.Add({.Section = R, .Name = "RealAutoSetupStep", .Offset = 81});
    T.Add({.Section = R, .Name = "RealBitsInfoToSoft", .Kind = vkBoolByte, .Offset = 82});
    // The name suffix is (K + 2) * 1000. K = 0 gives "RealPetrolMapPointsCount2000" at 83, and K =
    // 4 gives "...6000" at 87.
    for (int K = 0; K < 5; ++K) {
        T.Add({.Section = R, .Name = T.Keep(Format("RealPetrolMapPointsCount%d", {(K + 2) * 1000})), .Offset = 83 + K});
    }
    // The same five suffixes for the gas map, at offsets 88..92.
    for (int K = 0; K < 5; ++K) {
        T.Add({.Section = R, .Name = T.Keep(Format("RealGasMapPointsCount%d", {(K + 2) * 1000})), .Offset = 88 + K});
    }
    // K = 1..4 places RealSystemStateFlags1..4 at bytes 93..96, just before
    // RealNumOfEmergencyStarts at 97.
    for (int K = 1; K <= 4; ++K) {
        T.Add({.Section = R, .Name = T.Keep(Format("RealSystemStateFlags%d", {K})), .Kind = vkBoolByte,
               .Offset = 92 + K});
    }
    T.Add({.Section = R, .Name = "RealNumOfEmergencyStarts", .Offset = 97});
    T.Add({.Section = R, .Name = "RealNumOfResets", .Offset = 98});
    T.Add({.Section = R, .Name = "RealTempPCB", .Kind = vkDouble, .Length = 2, .Unit = "C.deg", .DisplayFormat = "%.1f",
           .Desc = " PCB temp.", .Hint = "PCB temperature", .Conversion = cvW100, .Offset = 99});
    T.Add({.Section = R, .Name = "RealHighestTempPCB", .Kind = vkDouble, .Length = 2, .Unit = "C.deg",
           .Conversion = cvW100, .Offset = 101});
    // Five one-byte signed corrections at consecutive offsets 103..107. None of them is marked
    // with a release.
    T.Add(Correction("RealActualPsysCorrVal", "Psys corr.", 103));
    T.Add(Correction("RealActualTgasCorrVal", "Tgas corr.", 104));
    T.Add(Correction("RealActualRpmCorrVal", "Rpm corr.", 105));
    T.Add(Correction("RealActualPcolCorrVal", "Pcol corr.", 106));
    T.Add(Correction("RealActualMapAdaptCorrVal", "MOSA corr.", 107));
    T.Add({.Section = R, .Name = "RealEmulatorsOnOffMask", .Kind = vkBoolByte, .Offset = 108});
    T.Add({.Section = R, .Name = "RealEngineLoad", .Unit = "%", .Desc = " Eng. load", .Hint = "Calculated engine load",
           .Offset = 109, .DblDesc = " Engine"});
    T.Add({.Section = R, .Name = "RealTransistorEmulatorOnOffMask", .Kind = vkBoolByte, .Offset = 110});

    // The word at ReadingsGroupB covers that base and base + 1, so the two bank corrections start
    // at base + 2.
    T.Add({.Section = R, .Name = "LeftInspectionDistance", .Kind = vkWord, .MinimumVersion = "B",
           .Offset = ReadingsGroupB});
    T.Add(Correction("RealActualMapCorrsBank1Val", "Map B1 corr.", ReadingsGroupB + 2, "B"));
    T.Add(Correction("RealActualMapCorrsBank2Val", "Map B2 corr.", ReadingsGroupB + 3, "B"));

    // Group C: three one-byte corrections at base + 0..2, then the second flag byte at base + 3,
    // which BuildFlagsTable splits into bits.
    T.Add(Correction("RealActualOBDAdaptCorrValB1", "OSA B1 corr.", ReadingsGroupC, "C"));
    T.Add(Correction("RealActualOBDAdaptCorrValB2", "OSA B2 corr.", ReadingsGroupC + 1, "C"));
    T.Add(Correction("RealActualTredCorrVal", "Tred corr.", ReadingsGroupC + 2, "C"));
    T.Add({.Section = R, .Name = "RealBitsInfoToSoft2", .Kind = vkBoolByte, .MinimumVersion = "C",
           .Offset = ReadingsGroupC + 3});

    T.Add({.Section = R, .Name = "RealSystemStateHelper1", .Kind = vkBoolByte, .MinimumVersion = "E",
           .Offset = ReadingsGroupE});

    // Group F: a percentage byte at base, the per-cylinder accel flag byte at base + 1, and the
    // RPM period word at base + 2..3. That places RealLearnFromButtonCounter at base + 4.
    T.Add({.Section = R, .Name = "RealAutoVerificationState", .Unit = "%", .MinimumVersion = "F",
           .Offset = ReadingsGroupF});
    T.Add({.Section = R, .Name = "RealCylinderIsCarAccelTbRpm", .Kind = vkBoolByte, .MinimumVersion = "F",
           .Desc = "accelTbRpm", .Offset = ReadingsGroupF + 1});
    T.Add({.Section = R, .Name = "RealRpmInt", .Kind = vkDouble, .Length = 2, .Unit = "ms", .MinimumVersion = "F",
           .Desc = "RPM period", .Hint = "RPM period", .Conversion = cvTicks, .Offset = ReadingsGroupF + 2});
    T.Add({.Section = R, .Name = "RealLearnFromButtonCounter", .Unit = "%", .MinimumVersion = "F",
           .Offset = ReadingsGroupF + 4});

    // Group G: three two-byte fields for cylinder 1, at base + 0, + 2 and + 4.
    T.Add({.Section = R, .Name = "RealCyl1AddingPetrolStartTime", .Kind = vkDouble, .Length = 2, .Unit = "ms",
           .DisplayFormat = "%.1f", .MinimumVersion = "G", .Desc = "addingPetrolStartTime1", .Conversion = cvTicks,
           .Offset = ReadingsGroupG});
    T.Add({.Section = R, .Name = "RealCyl1AddingPetrolModelCalcDelay", .Kind = vkDouble, .Length = 2, .Unit = "ms",
           .DisplayFormat = "%.1f", .MinimumVersion = "G", .Desc = "addingPetrolModelCalcDelay1",
           .Conversion = cvTicks, .Offset = ReadingsGroupG + 2});
    T.Add({.Section = R, .Name = "RealCyl1AddPetrolTimeForModelCalculation", .Kind = vkDouble, .Length = 2,
           .Unit = "ms", .DisplayFormat = "%.1f", .MinimumVersion = "G", .Desc = "addPetrolTimeForModelCalculation1",
           .Conversion = cvTicks, .Offset = ReadingsGroupG + 4});

    T.Add({.Section = R, .Name = "RealCylinderIsCarAccelTbInjs", .Kind = vkBoolByte, .MinimumVersion = "I",
           .Desc = "accelTbInjs", .Offset = ReadingsGroupI});
    for (int N = 1; N <= 8; ++N) {
        T.Add({.Section = R, .Name = T.Keep(RealDebugCounters1Name(N)), .MinimumVersion = "I",
               .Desc = T.Keep(Format("debugCnts1_%d", {N})), .Offset = ReadingsGroupI + N});
    }
    for (int N = 1; N <= 8; ++N) {
        T.Add({.Section = R, .Name = T.Keep(RealDebugCounters2Name(N)), .MinimumVersion = "I",
               .Desc = T.Keep(Format("debugCnts2_%d", {N})), .Offset = ReadingsGroupI + 8 + N});
    }
    T.Add({.Section = R, .Name = "RealWasPetrolInLastTimes", .Kind = vkBoolByte, .MinimumVersion = "I",
           .Desc = "wasPetrol", .Offset = ReadingsGroupI + 17});
    T.Add({.Section = R, .Name = "RealCalcSwitchTemp", .Kind = vkDouble, .Length = 2, .Unit = "C.deg",
           .DisplayFormat = "%.1f", .MinimumVersion = "I", .Desc = "Tswitch", .Conversion = cvW100,
           .Offset = ReadingsGroupI + 18});
    return T;
}

// Offsets are not packed from 0. The first two fields sit at 2 and 4, and eight single bytes
// follow at 8..15. AnalogIn3/4 are marked "C".
TDescTable BuildAtdTable() {
    TDescTable T;
    constexpr TSectionName S = snAppATDvalues;
    T.Add({.Section = S, .Name = "SupplyVoltageATD", .Offset = 2});
    T.Add({.Section = S, .Name = "TankLevelATD", .Offset = 4});
    T.Add({.Section = S, .Name = "LinPcolATD", .Offset = 8});
    T.Add({.Section = S, .Name = "LinPredATD", .Offset = 9});
    T.Add({.Section = S, .Name = "LinTgasATD", .Offset = 10});
    T.Add({.Section = S, .Name = "LinTredATD", .Offset = 11});
    T.Add({.Section = S, .Name = "AnalogIn1ATD", .Offset = 12});
    T.Add({.Section = S, .Name = "AnalogIn2ATD", .Offset = 13});
    T.Add({.Section = S, .Name = "AnalogIn3ATD", .MinimumVersion = "C", .Offset = 14});
    T.Add({.Section = S, .Name = "AnalogIn4ATD", .MinimumVersion = "C", .Offset = 15});
    // The per-cylinder bytes continue after AnalogIn4ATD at 15, so cylinder 1 is at 16 and
    // cylinder 3 at 18.
    for (int N = 1; N <= KestroMaxCylinders; ++N) {
        T.Add({.Section = S, .Name = T.Keep(Format("DetectGasInj%dATD", {N})), .MinimumVersion = "C",
               .Offset = 15 + N});
    }
    return T;
}

// The first PC code and its time fill bytes 0..7. Each change entry then takes eight bytes: a
// four-byte code followed by a four-byte time.
TDescTable BuildChangesTable() {
    TDescTable T;
    constexpr TSectionName S = snAppChanges;
    T.Add({.Section = S, .Name = "FirstPCcomputerCode", .Kind = vkInt, .DisplayFormat = "%.4X-%.4X", .Offset = 0});
    T.Add({.Section = S, .Name = "FirstPCtimeAndDate", .Kind = vkInt, .Offset = 4});
    // Entry E has its code at 8 + 8 * E and its time at 12 + 8 * E. E = 0 gives 8 and 12, and E =
    // 4 gives 40 and 44, ending at byte 47 where LastModificationIdx sits at 48. The names come
    // from the two helpers, and they end in an underscore.
    for (int E = 0; E < ChangeHistoryEntries; ++E) {
        T.Add({.Section = S, .Name = T.Keep(LastChangesPCcomputerCodeName(E)), .Kind = vkInt,
               .DisplayFormat = "%.4X-%.4X", .Offset = 8 + 8 * E});
        T.Add({.Section = S, .Name = T.Keep(LastChangesPCtimeAndDateName(E)), .Kind = vkInt, .Offset = 12 + 8 * E});
    }
    // Marked "B", this byte matches the header's TChangeHistoryView.Available, which is set only
    // when the release keeps an index of its last change.
    T.Add({.Section = S, .Name = "LastModificationIdx", .MinimumVersion = "B", .Offset = 48});
    // These two are the only entries in this file set as Param, with a Default and Persistable =
    // false. The word NextInspectionDistance covers bytes 50–51.
    T.Add({.Section = S, .Name = "InspectionTimeDistRatio", .Param = true, .Default = 50, .Persistable = false,
           .MinimumVersion = "B", .Offset = 49});
    T.Add({.Section = S, .Name = "NextInspectionDistance", .Kind = vkWord, .Param = true, .Default = 1000,
           .Persistable = false, .MinimumVersion = "B", .Offset = 50});
    return T;
}

// One bit of a flag byte: the variable name, the single-bit mask, and the minimum release letter,
// where empty means none.
struct TFlagBit {
    std::string_view Name;
    std::uint8_t Mask;
    std::string_view Release;
};

// Every bit becomes a vkMaskedBoolByte of the readings section. It reads Source through Mask and
// carries that bit's own release.
void AddFlags(TDescTable& T, std::string_view Source, std::initializer_list<TFlagBit> Bits) {
    for (const TFlagBit& B : Bits) {
        T.Add({.Section = R, .Name = B.Name, .Kind = vkMaskedBoolByte, .Source = Source, .Mask = B.Mask,
               .MinimumVersion = B.Release});
    }
}

// One flag per bit, "Prefix1" for bit 0 ... "Prefix8" for bit 7.
void AddNumberedFlags(TDescTable& T, std::string_view Source, std::string_view Prefix, std::string_view Suffix,
                      std::string_view Release) {
    // N = 1 gives "Prefix1" with mask 1, and N = 8 gives "Prefix8" with mask 128. The same Release
    // applies to all eight bits.
    for (int N = 1; N <= 8; ++N) {
        T.Add({.Section = R, .Name = T.Keep(Format("%s%d%s", {Prefix, N, Suffix})), .Kind = vkMaskedBoolByte,
               .Source = Source, .Mask = static_cast<std::uint8_t>(1u << (N - 1)), .MinimumVersion = Release});
    }
}

// Each Source names a vkBoolByte reading from BuildReadingsTable. A flag can therefore be marked
// with a later release than its byte, bit by bit.
TDescTable BuildFlagsTable() {
    TDescTable T;
    // Level 4 takes the lowest bit (mask 1) and comes only from release "I". Levels 0..3 take
    // masks 2, 4, 8 and 16 with no release.
    AddFlags(T, "RealPanelOutputs",
             {{"RealPanelLedLevel4", 1, "I"},
              {"RealPanelLedLevel0", 2, {}},
              {"RealPanelLedLevel1", 4, {}},
              {"RealPanelLedLevel2", 8, {}},
              {"RealPanelLedLevel3", 16, {}},
              {"RealPanelLedStateColor", 32, {}},
              {"RealPanelLedState", 64, {}},
              {"RealPanelBuzzer", 128, {}}});
    AddFlags(T, "RealBitsInfoToSoft",
             {{"RealGasMapWasAutoCleared", 1, {}},
              {"RealPetrolMapWasAutoCleared", 2, {}},
              {"RealModelWasAutoChanged", 4, {}},
              {"RealPsysCorrsWasAutoChanged", 8, {}},
              {"RealAutoVerifyChanged", 16, {}},
              {"RealErrorsStateChanged", 32, {}},
              {"RealConfigurationChanged", 64, {}},
              {"RealMapAdaptationChanged", 128, {}}});
    // The source byte itself arrives from release C.
    AddFlags(T, "RealBitsInfoToSoft2",
             {{"RealIsCheckVersion_Adapter", 1, "C"},
              {"RealIsSendValues_Adapter", 2, "C"},
              {"RealIsSendConfigs_Adapter", 4, "C"},
              {"RealAreECUadaptConditions", 8, "C"},
              {"RealIsOBDadaptBank1Active", 16, "C"},
              {"RealIsOBDadaptBank2Active", 32, "C"},
              {"RealOBDadaptWasChanged", 64, "C"},
              {"RealOBDadaptAllowExec", 128, "C"}});
    // Only masks 1, 4, 8 and 64 are named. Bits with masks 2, 16, 32 and 128 get no variable.
    AddFlags(T, "RealSystemStateHelper1",
             {{"RealDriveGasInjFromRpm", 1, "E"},
              {"RealSwitchOn", 4, "E"},
              {"RealHotEngStartOnGasCalled", 8, "E"},
              {"RealEmergencyStart", 64, "E"}});
    AddFlags(T, "RealSystemStateFlags1",
             {{"RealCarIsAccelerating", 1, {}},
              {"RealAddingPetrolOnGasActive", 2, {}},
              {"RealCutOffState", 4, {}},
              {"CutOffModeInProgress", 8, {}},
              {"IgnitionTypeCorrInProgress", 16, {}},
              {"IsInjectorsHeatingProcessInProgress", 32, {}},
              {"PreinjectionsDuringCutOffForLowRpmActive", 64, {}},
              {"GasInjectorsEfficiencyTestingInProgress", 128, {}}});
    AddFlags(T, "RealSystemStateFlags2",
             {{"LowRPMModeInProgress", 1, {}},
              {"HighRPMModeInProgress", 2, {}},
              {"HighLoadPetrolModeInProgress", 4, {}},
              {"LowPcolModeInProgress", 8, {}},
              {"LowTgasAndHighLoadPetrolModeInProgress", 16, {}},
              {"LowTredAndHighLoadPetrolModeInProgress", 32, {}},
              {"PetrolMergeModeInProgress", 64, {}},
              {"GasMergeModeInProgress", 128, {}}});
    // The lower four bits have no release, while the upper ones arrive with releases C, D, F and
    // G. The header's estimate condition reads this byte for its malfunction check, the mask-16
    // bit.
    AddFlags(T, "RealSystemStateFlags3",
             {{"RealDeviceIsLocked", 1, {}},
              {"RealHighEngineLoadModeInProgress", 2, {}},
              {"RealAutoRetTbMaxModeInProgress", 4, {}},
              {"RealPreinjectionProcessDuringCutOffStarted", 8, {}},
              {"RealMalfunction", 16, "C"},
              {"RealPulsesPerRoundModeActiv", 32, "D"},
              {"RealStartStopActive", 64, "F"},
              {"SleepWasAborted", 128, "G"}});
    // Only the five lowest bits are named, all marked "F".
    AddFlags(T, "RealSystemStateFlags4",
             {{"PetrolMapWasRotating", 1, "F"},
              {"GasMapWasRotating", 2, "F"},
              {"PetrolMapWasPcolLimit", 4, "F"},
              {"GasMapWasPcolLimit", 8, "F"},
              {"RealUserAutoSetupStarted", 16, "F"}});
    // All three numbered sets pass an empty suffix. Only the emulator mask has no release, while
    // the two accel masks follow their source bytes' "F" and "I".
    AddNumberedFlags(T, "RealEmulatorsOnOffMask", "RealEmulatorMask", "", {});
    AddNumberedFlags(T, "RealCylinderIsCarAccelTbRpm", "RealIsCarAccelTbRpmCyl", "", "F");
    AddNumberedFlags(T, "RealCylinderIsCarAccelTbInjs", "RealIsCarAccelTbInjsCyl", "", "I");
    return T;
}

// These variables have no Offset and are marked Local. According to the header,
// TReadingsExtra::Update fills them after each copy into the user-interface state. The two
// injection limits are marked "F", like RealRpmInt, which drives them.
TDescTable BuildLocalsTable() {
    TDescTable T;
    T.Add({.Section = R, .Name = "LocalTotalWorkTime", .Kind = vkInt, .Unit = "s", .DisplayFormat = "%d:%.2d:%.2d:%.2d",
           .Local = true});
    T.Add({.Section = R, .Name = "LocalDriveGasInjFromRPMonTb", .Kind = vkSingle, .Unit = "ms", .MinimumVersion = "F",
           .Local = true});
    T.Add({.Section = R, .Name = "LocalDriveGasInjFromRPMoffTb", .Kind = vkSingle, .Unit = "ms", .MinimumVersion = "F",
           .Local = true});
    return T;
}

// A new codec is returned by value on every call. Several codecs can therefore be built from the
// same static table for different variable lists.
TBlockCodec MakeCodec(const TVariableList& List, std::span<const TVariableDesc> Table) {
    TBlockCodec Codec;
    Codec.AddTable(List, Table);
    return Codec;
}

}  // namespace

std::string RealTimePetrolName(int Cylinder) { return Format("RealTimePetrol_%d", {Cylinder}); }
std::string RealTimeLPGName(int Cylinder) { return Format("RealTimeLPG_%d", {Cylinder}); }
std::string RealDebugCounters1Name(int Index) { return Format("RealDebugCounters1_%d", {Index}); }
std::string RealDebugCounters2Name(int Index) { return Format("RealDebugCounters2_%d", {Index}); }
std::string LastChangesPCcomputerCodeName(int Entry) { return Format("LastChangesPCcomputerCode_%d_", {Entry}); }
std::string LastChangesPCtimeAndDateName(int Entry) { return Format("LastChangesPCtimeAndDate_%d_", {Entry}); }

// The function-local static is built on the first call, and C++11 makes that construction
// thread-safe. The returned span points into it and stays valid until the program ends.
std::span<const TVariableDesc> TestTable() {
    static const TDescTable Table = BuildTestTable();
    return Table;
}
std::span<const TVariableDesc> InfoTable() {
    static const TDescTable Table = BuildInfoTable();
    return Table;
}
std::span<const TVariableDesc> SessionTable() {
    static const TDescTable Table = BuildSessionTable();
    return Table;
}
std::span<const TVariableDesc> ReadingsTable() {
    static const TDescTable Table = BuildReadingsTable();
    return Table;
}
std::span<const TVariableDesc> AtdTable() {
    static const TDescTable Table = BuildAtdTable();
    return Table;
}
std::span<const TVariableDesc> ChangesTable() {
    static const TDescTable Table = BuildChangesTable();
    return Table;
}
// The six device-side tables, in this fixed order. The call builds any of them not built yet.
std::vector<std::span<const TVariableDesc>> ReadingsDeviceTables() {
    return {TestTable(), InfoTable(), SessionTable(), ReadingsTable(), AtdTable(), ChangesTable()};
}

// The bit variables refer by Source to bytes of the readings table, so this table describes the
// user-interface state rather than a received block.
std::span<const TVariableDesc> ReadingsFlagsTable() {
    static const TDescTable Table = BuildFlagsTable();
    return Table;
}
std::span<const TVariableDesc> ReadingsLocalsTable() {
    static const TDescTable Table = BuildLocalsTable();
    return Table;
}
// Flags and locals: the variables the header places only in the user-interface state.
std::vector<std::span<const TVariableDesc>> ReadingsUITables() { return {ReadingsFlagsTable(), ReadingsLocalsTable()}; }

// Each factory builds a fresh codec over List for one section's table.
TBlockCodec MakeTestCodec(const TVariableList& List) { return MakeCodec(List, TestTable()); }
TBlockCodec MakeInfoCodec(const TVariableList& List) { return MakeCodec(List, InfoTable()); }
TBlockCodec MakeSessionCodec(const TVariableList& List) { return MakeCodec(List, SessionTable()); }
TBlockCodec MakeReadingsCodec(const TVariableList& List) { return MakeCodec(List, ReadingsTable()); }
TBlockCodec MakeAtdCodec(const TVariableList& List) { return MakeCodec(List, AtdTable()); }
TBlockCodec MakeChangesCodec(const TVariableList& List) { return MakeCodec(List, ChangesTable()); }

// If the block ends at or before TestBlockReleaseOffset, the release is "A". For example, empty
// Data gives "A".
std::string TestBlockRelease(std::span<const std::uint8_t> Data) {
    if (Data.size() <= static_cast<std::size_t>(TestBlockReleaseOffset)) return "A";
    // The byte becomes a one-character string for ReleaseLetter. An empty result is treated as
    // release "A", the same as a short block.
    const std::string Release = ReleaseLetter(std::string(1, static_cast<char>(Data[TestBlockReleaseOffset])));
    return Release.empty() ? "A" : Release;
}

// The test block declares its own release, so the release is read from the same bytes before
// decoding. The "B"-marked identity fields then follow the controller's own byte.
bool DecodeTestBlock(const TBlockCodec& Codec, std::span<const std::uint8_t> Data) {
    return Codec.Decode(Data, TestBlockRelease(Data));
}

}  // namespace kestro
