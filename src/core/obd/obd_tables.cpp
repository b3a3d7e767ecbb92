/*
 * Describes every variable of the six OBD sections as descriptors: section, name, kind, byte
 * offset within a reply block, an optional raw-value conversion, PID and release gate. It also
 * turns raw reply bytes into values. Each table is built on its first request and then cached. The
 * state classes create their variables from these tables, and TObdBlockCodec takes the same
 * descriptors, finds their variables by name and decodes or encodes the blocks. Gates split a
 * block into parts, and Decode takes each open gate's part whole or not at all.
 */
#include "core/obd/obd_tables.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "core/common/format.h"

namespace kestro {

namespace {

constexpr TSectionName Allows = snOBDAllows;
constexpr TSectionName Readings = snOBDReadings;
constexpr TSectionName Settings = snOBDSettings;
constexpr TSectionName Errors = snOBDErrors;
constexpr TSectionName Extd = snOBDExtdReadings;
constexpr TSectionName Debug = snOBDDebug;

// Group G covers PIDs 8G+1 to 8G+8, written in hex, so "09to10" holds 0x09 to 0x10:
// ObdPidGroup(0x10) = 15/8 = 1.
const char* const GroupNames[ObdPidGroups] = {"01to08", "09to10", "11to18", "19to20", "21to28", "29to30",
                                              "31to38", "39to40", "41to48", "49to50", "51to58", "59to60"};

// Big-endian: {0x1A, 0xF8} gives 0x1AF8 = 6904. An empty span gives 0, and beyond four bytes only
// the last four survive the shifts.
std::uint32_t Unsigned(std::span<const std::uint8_t> R) {
    std::uint32_t V = 0;
    for (std::uint8_t B : R) V = V << 8 | B;
    return V;
}

// A byte of a state machine or a counter.
TObdVarDesc Byte(TSectionName S, std::string_view Name, int Offset, TObdGate Gate = gateNone) {
    // Only section, name, offset and gate are set; the kind and everything else keep the
    // descriptor defaults.
    return {.Var = {.Section = S, .Name = Name, .Offset = Offset}, .Gate = Gate};
}

// A one-byte reading with a conversion and its PID.
TObdVarDesc Reading1(std::string_view Name, int Offset, TObdConversion C, int Pid, std::string_view Unit,
                     std::string_view Desc, std::string_view Hint, std::string_view Format = {}) {
    // A one-byte double whose value comes from conversion C; Format, when given, becomes the
    // display format.
    return {.Var = {.Section = Readings, .Name = Name, .Kind = vkDouble, .Length = 1, .Unit = Unit,
                    .DisplayFormat = Format, .Desc = Desc, .Hint = Hint, .Offset = Offset},
            .Conversion = C,
            .Pid = Pid};
}

TObdVarDesc Reading2(std::string_view Name, int Offset, TObdConversion C, int Pid, std::string_view Unit,
                     std::string_view Desc, std::string_view Hint) {
    TObdVarDesc D = Reading1(Name, Offset, C, Pid, Unit, Desc, Hint);
    // The same as Reading1 but two bytes wide, which Unsigned reads big-endian.
    D.Var.Length = 2;
    return D;
}

// Names built with Format or concatenation pass through Keep, so the descriptors keep text to
// refer to after the builder returns. Builders run only under Table's lock, which also serialises
// their use of Keep.
TDescTable Keep;  // the texts of the tables built below

std::vector<TObdVarDesc> BuildAllows() {
    // Default allows byte per group; groups 8 and up default to no bit set, so none of their PIDs
    // is allowed.
    static const std::int32_t Defaults[ObdPidGroups] = {0x27, 0xB0, 0x19, 0x80, 0x80, 0x00, 0x11, 0x00, 0, 0, 0, 0};
    std::vector<TObdVarDesc> T;
    for (int G = 0; G < ObdPidGroups; ++G) {
        // Groups 0 to 7 sit at offsets 0 to 7. Groups 8 to 11 need release D/B and sit at 19 to
        // 22; for example, group 9 is at 19 + 1 = 20.
        const bool Extended = G >= 8;
        // Allows are parameters with a default, but they are not persisted.
        T.push_back({.Var = {.Section = Allows, .Name = Keep.Keep(std::string("OBDAllows") + GroupNames[G]),
                             .Kind = vkBoolByte, .Param = true, .Default = Defaults[G], .Persistable = false,
                             .MinimumVersion = Extended ? "D/B" : "", .Offset = Extended ? 19 + G - 8 : G},
                     .Gate = Extended ? gateDB : gateNone});
    }
    return T;
}

std::vector<TObdVarDesc> BuildReadings() {
    std::vector<TObdVarDesc> T;
    // The four flag bytes open the block at offsets 0 to 3; TDevStateOBD::Flag reads them.
    for (int F = 1; F <= 4; ++F) {
        T.push_back({.Var = {.Section = Readings, .Name = Keep.Keep(Format("OBDFlags%d", {F})), .Kind = vkBoolByte,
                             .Offset = F - 1}});
    }
    const char* const States[] = {"OBDactionMain",
                                  "OBDactionDetect",
                                  "OBDactionConnecting",
                                  "OBDactionConnected",
                                  "OBDstateClearErrors",
                                  "OBDstateReadTroubleCodes",
                                  "OBDstateReadPendingTroubleCodes",
                                  "OBDstateReadFreezeFrame",
                                  "OBDactualProtocol",
                                  "OBDnumberOfControllers",
                                  "OBDerrorProtocolCode"};
    // The eleven state bytes follow at 4 to 14 in the order of States, so OBDactionMain is at 4
    // and OBDactualProtocol at 12.
    for (int I = 0; I < 11; ++I) T.push_back(Byte(Readings, States[I], 4 + I));
    for (int G = 0; G < ObdPidGroups; ++G) {
        const bool Extended = G >= 8;
        // Supported-PID groups 0 to 7 take offsets 15 to 22, and groups 8 to 11 take 62 to 65
        // behind gate D/B. They come before every PID'd reading, which TDevStateOBD::CreateTable
        // requires.
        T.push_back({.Var = {.Section = Readings, .Name = Keep.Keep(std::string("OBDPIDs") + GroupNames[G]),
                             .Kind = vkBoolByte, .MinimumVersion = Extended ? "D/B" : "",
                             .Offset = Extended ? 62 + G - 8 : 15 + G},
                     .Gate = Extended ? gateDB : gateNone});
    }
    T.push_back(Byte(Readings, "OBDnumberOfTroubleCodes", 23));

    auto Trim = [&](std::string_view Name, int Offset, int Pid, std::string_view Desc, std::string_view Hint,
                    std::string_view DblDesc, std::string_view DblHint) {
        // Fuel trims are one byte centred on 128: raw 144 gives (144 - 128) * 100 / 128 = 12.5 %,
        // and raw 128 gives 0.
        TObdVarDesc D = Reading1(Name, Offset, ocFuelTrim, Pid, "%", Desc, Hint, "%.1f");
        D.Var.DblDesc = DblDesc;
        D.Var.DblHint = DblHint;
        T.push_back(D);
    };
    constexpr std::string_view StftHint = "Short term fuel trim (STFT) - Bank 1 / Bank 2";
    constexpr std::string_view LtftHint = "Long term fuel trim (LTFT) - Bank 1 / Bank 2";
    // PIDs 0x06 to 0x09 fill offsets 24 to 27, one byte each.
    Trim("OBDStFtB1", 24, 0x06, " STFT B1", "Short term fuel trim (STFT) - Bank 1", " STFT", StftHint);
    Trim("OBDLtFtB1", 25, 0x07, " LTFT B1", "Long term fuel trim (LTFT) - Bank 1", " LTFT", LtftHint);
    Trim("OBDStFtB2", 26, 0x08, " STFT B2", "Short term fuel trim (STFT) - Bank 2", " STFT B1/B2", StftHint);
    Trim("OBDLtFtB2", 27, 0x09, " LTFT B2", "Long term fuel trim (LTFT) - Bank 2", " LTFT B1/B2", LtftHint);
    // RPM is a word at 28 and 29 with ocRpm. Raw {0x1A, 0xF8} = 6904, shifted right by two, gives
    // 1726 r/min, which is stored as an integer.
    T.push_back({.Var = {.Section = Readings, .Name = "OBDRPM", .Kind = vkWord, .Unit = "r/min", .Desc = " RPM",
                         .Hint = "Engine revolutions per minute", .Offset = 28},
                 .Conversion = ocRpm,
                 .Pid = 0x0C});
    T.push_back(Reading1("OBDSpeed", 30, ocUnity, 0x0D, "km/h", "Speed", "Vehicle speed"));
    T.push_back(Reading1("OBDLoad", 31, ocPercent, 0x04, "%", "Load", "Calculated engine load value"));
    T.push_back(Reading1("OBDCoolantTemp", 32, ocMinus40, 0x05, "C.deg", "Coolant Temperature",
                         "Engine coolant temperature"));
    T.push_back(Reading1("OBDMAP", 33, ocDiv100, 0x0B, "bar", " MAP", "Absolute intake manifold pressure (MAP)"));
    T.push_back(Reading1("OBDTimingAdvance", 34, ocTimingAdvance, 0x0E, "deg", "Timing Advance",
                         "Relative ignition timing advance for #1 cylinder"));
    T.push_back(Reading1("OBDIntakeAirTemp", 35, ocMinus40, 0x0F, "C.deg", "Intake Air Temperature (IAT)",
                         "Intake Air Temperature (IAT)"));
    // MAF is the only two-byte reading in this run, at 36 and 37, so the next field starts at 38.
    T.push_back(Reading2("OBDMAF", 36, ocDiv100, 0x10, "g/sec", "Mass Air Flow (MAF)", "Mass Air Flow (MAF)"));
    T.push_back(Reading1("OBDAbslThrottlePos", 38, ocPercent, 0x11, "%", "Throttle Position Sensor (TPS)",
                         "Throttle Position Sensor (TPS)"));
    // Both fuel status bytes share PID 0x03, so they show or hide together and use the status
    // texts through FuelStatus; neither a kind nor a conversion is given.
    T.push_back({.Var = {.Section = Readings, .Name = "OBDFuelSystemStatusB1", .Desc = "Fuel status B1",
                         .Hint = "Fuel System Status - Bank 1", .Offset = 39},
                 .Pid = 0x03});
    T.push_back({.Var = {.Section = Readings, .Name = "OBDFuelSystemStatusB2", .Desc = "Fuel status B2",
                         .Hint = "Fuel System Status - Bank 2", .Offset = 40},
                 .Pid = 0x03});

    auto Lambda = [&](std::string_view Name, int Offset, int Pid, std::string_view Desc, std::string_view Hint,
                      std::string_view DblDesc, std::string_view DblHint) {
        // Lambda voltages are ObdDouble, so they become TDoubleOBDVariable and get their PID bits
        // through Init; raw 180 gives 180 * 0.005 = 0.9 V.
        TObdVarDesc D = Reading1(Name, Offset, ocLambdaVolts, Pid, "V", Desc, Hint);
        D.ObdDouble = true;
        D.Var.DblDesc = DblDesc;
        D.Var.DblHint = DblHint;
        T.push_back(D);
    };
    constexpr std::string_view Lambda1Hint =
        "<p>Oxygen sensor voltage (Lambda1) - Bank 1 / Bank 2<br></p>GREEN - Closed loop<br>TEAL - Open loop<br>RED - "
        "Error";
    constexpr std::string_view Lambda2Hint =
        "<p>Oxygen sensor voltage (Lambda2) - Bank 1 / Bank 2<br></p>GREEN - Closed loop<br>TEAL - Open loop<br>RED - "
        "Error";
    Lambda("OBDLambda1B1", 41, 0x14, " Lambda1 B1", "Oxygen sensor voltage (Lambda1) - Bank 1", " Lam1", Lambda1Hint);
    Lambda("OBDLambda2B1", 42, 0x15, " Lambda2 B1", "Oxygen sensor voltage (Lambda2) - Bank 1", " Lam2", Lambda2Hint);
    Lambda("OBDLambda1B2", 43, 0x18, " Lambda1 B2", "Oxygen sensor voltage (Lambda1) - Bank 2", " Lambda1 B1/B2",
           Lambda1Hint);
    Lambda("OBDLambda2B2", 44, 0x19, " Lambda2 B2", "Oxygen sensor voltage (Lambda2) - Bank 2", " Lambda2 B1/B2",
           Lambda2Hint);

    auto Uego = [&](std::string_view Name, int Offset, TObdConversion C, int Pid, std::string_view Unit,
                    std::string_view Desc, std::string_view Hint, std::string_view DblDesc) {
        // Each wide-band sensor has a ratio reading and a current reading under one PID: 0x34 for
        // bank 1 and 0x38 for bank 2. Each reading is two bytes, from offset 45 to 52. Raw 32768
        // gives a ratio of about 0.99942 and a current of 32768/256 - 128 = 0 mA.
        TObdVarDesc D = Reading2(Name, Offset, C, Pid, Unit, Desc, Hint);
        D.ObdDouble = true;
        D.Var.DblDesc = DblDesc;
        T.push_back(D);
    };
    Uego("OBDLambdaUEGOCurrent1Ratio", 45, ocUegoRatio, 0x34, "lam", " UEGO (lambda) B1",
         "Wide band oxygen sensor (lambda) - Bank 1", " UEGO");
    Uego("OBDLambdaUEGOCurrent1", 47, ocUegoCurrent, 0x34, "mA", " UEGO (current) B1",
         "Wide band oxygen sensor (current) - Bank 1", " UEGO-I B1/B2");
    Uego("OBDLambdaUEGOCurrent5Ratio", 49, ocUegoRatio, 0x38, "lam", " UEGO (lambda) B2",
         "Wide band oxygen sensor (lambda) - Bank 2", " UEGO B1/B2");
    Uego("OBDLambdaUEGOCurrent5", 51, ocUegoCurrent, 0x38, "mA", " UEGO (current) B2",
         "Wide band oxygen sensor (current) - Bank 2", " UEGO-I B1/B2");
    // A word at 53 and 54 under PID 0x21, with no conversion.
    T.push_back({.Var = {.Section = Readings, .Name = "OBDDistanceTraveledWithMILon", .Kind = vkWord, .Unit = "km",
                         .Offset = 53},
                 .Pid = 0x21});
    T.push_back(Byte(Readings, "OBDversion", 55));
    // Has no PID, so the bits never hide it. ocDelayCounter gives U * 2 / 1000, so raw 1500 shows
    // as 3. The main action text quotes this value.
    T.push_back({.Var = {.Section = Readings, .Name = "OBDdelayConnectCounter", .Kind = vkDouble, .Length = 2,
                         .DisplayFormat = "%.0f", .Offset = 56},
                 .Conversion = ocDelayCounter});
    // The three error counters at 58 to 60 feed TDevStateOBD::ConnectionState.
    T.push_back(Byte(Readings, "OBDnrOfInitErrors", 58));
    T.push_back(Byte(Readings, "OBDnrOfSendControlFrameErrors", 59));
    T.push_back(Byte(Readings, "OBDnrOfRecvControlFrameErrors", 60));
    // Bits 0x01, 0x02 and 0x04 of this byte back the simulator and test-PID views on the
    // user-interface side.
    T.push_back({.Var = {.Section = Readings, .Name = "OBDhelper1", .Kind = vkBoolByte, .Offset = 61}});

    auto Extension = [&](TObdVarDesc D) {
        // Everything added through Extension needs release D/B, both as its minimum version and as
        // its gate in the block codec.
        D.Var.MinimumVersion = "D/B";
        D.Gate = gateDB;
        T.push_back(D);
    };
    // The gated readings start at 66, right after the extended supported-PID bytes at 62 to 65.
    // Fuel pressure is one byte, the two rail pressures are two bytes each at 67 and 69, and
    // barometric pressure is one byte at 71.
    Extension(Reading1("OBDFuelPressure", 66, ocFuelPressure, 0x0A, "bar", " Fuel Pressure", "Fuel Pressure"));
    Extension(Reading2("OBDFuelRailPressure", 67, ocFuelRail, 0x22, "bar", " Fuel Rail Pressure", "Fuel Rail Pressure"));
    Extension(Reading2("OBDFuelRailPressureDiesel", 69, ocFuelRailDiesel, 0x23, "bar", " Fuel Rail Pressure (diesel)",
                       "Fuel Rail Pressure (diesel)"));
    Extension(Reading1("OBDBarometricPressure", 71, ocDiv100, 0x33, "bar", " Barometric Pressure",
                       "Barometric Pressure"));
    return T;
}

std::vector<TObdVarDesc> BuildSettings() {
    std::vector<TObdVarDesc> T;
    // Settings are parameters with a default. A non-zero Bits restricts the field to those bits of
    // its byte.
    auto Param = [&](std::string_view Name, TVariableKind Kind, int Offset, std::int32_t Default,
                     std::string_view Unit = {}, std::uint8_t Bits = 0) {
        T.push_back({.Var = {.Section = Settings, .Name = Name, .Kind = Kind, .Unit = Unit, .Param = true,
                             .Default = Default, .Offset = Offset},
                     .Bits = Bits});
    };
    // Signed base offsets: one byte converted through cvS8 and shown without decimals.
    auto SignedBase = [&](std::string_view Name, int Offset) {
        T.push_back({.Var = {.Section = Settings, .Name = Name, .Kind = vkDouble, .Length = 1, .Unit = "%", .Param = true,
                             .DisplayFormat = "%.0f", .Conversion = cvS8, .Offset = Offset}});
    };
    Param("OBDProtocol_EE", vkByte, 8, 0);
    Param("OBDConfig_1_EE", vkBoolByte, 9, 0x08);
    // OBDConfig_2_EE and OBDAdaptType share byte 10, split by the masks 0xF8 and 0x07. Encode ORs
    // both in, so Config2 raw 0x80 with AdaptType 2 yields 0x82. An AdaptType above 7 makes Encode
    // throw, because it is a byte rather than a bit set.
    Param("OBDConfig_2_EE", vkBoolByte, 10, 0, {}, 0xF8);
    Param("OBDAdaptType", vkByte, 10, 2, {}, 0x07);
    SignedBase("OBDAdaptStFtBase_EE", 11);
    Param("OBDAdaptStFtRange_EE", vkByte, 12, 4, "%");
    SignedBase("OBDAdaptLtFtBaseB1_EE", 13);
    SignedBase("OBDAdaptLtFtBaseB2_EE", 14);
    Param("OBDAdaptLtFtRange_EE", vkByte, 15, 4, "%");
    Param("OBDAdaptMaxCorr_EE", vkByte, 16, 25, "%");
    // A word, so it spans offsets 17 and 18.
    Param("OBDAdaptMinRPM_EE", vkWord, 17, 1200, "r/min");
    T.push_back({.Var = {.Section = Settings, .Name = "OBDAutoClearErrorsType", .Param = true, .MinimumVersion = "D/B",
                         .Offset = 23},
                 .Gate = gateDB});
    // Five user-table words at 24, 26, 28, 30 and 32.
    for (int N = 1; N <= 5; ++N) {
        T.push_back({.Var = {.Section = Settings, .Name = Keep.Keep(Format("OBDACEUserTable%d", {N})), .Kind = vkWord,
                             .Param = true, .MinimumVersion = "I/D", .Offset = 24 + 2 * (N - 1)},
                     .Gate = gateDB});
    }
    return T;
}

// The freeze frame's fields: name suffix, conversion, kind and length, unit, offset.
std::vector<TObdVarDesc> BuildErrors() {
    std::vector<TObdVarDesc> T;
    // Seven recorded codes as words at 0 to 13, seven pending codes at 14 to 27, and the freeze
    // frame from 28 on.
    for (int N = 0; N < 7; ++N)
        T.push_back({.Var = {.Section = Errors, .Name = Keep.Keep(Format("OBDRecordedError_%d", {N})), .Kind = vkWord,
                             .Offset = 2 * N}});
    for (int N = 0; N < 7; ++N)
        T.push_back({.Var = {.Section = Errors, .Name = Keep.Keep(Format("OBDPendingError_%d", {N})), .Kind = vkWord,
                             .Offset = 14 + 2 * N}});
    auto Frame = [&](std::string_view Field, TVariableKind Kind, int Length, std::string_view Unit, int Offset,
                     TObdConversion C = ocNone, int Pid = -1, std::string_view Format = {}) {
        T.push_back({.Var = {.Section = Errors, .Name = Keep.Keep("OBDFreezeFrame_0_" + std::string(Field)),
                             .Kind = Kind, .Length = Length, .Unit = Unit, .DisplayFormat = Format, .Offset = Offset},
                     .Conversion = C,
                     .Pid = Pid});
    };
    // Frame passes Length 0 for word and byte fields; only the doubles give a length.
    Frame("ErrorCode", vkWord, 0, {}, 28);
    // These fuel status fields carry PID 0x03, so they become live values with status texts like
    // the readings, but InstallColors skips them by section.
    Frame("FuelSysStatB1", vkByte, 0, {}, 30, ocNone, 0x03);
    Frame("FuelSysStatB2", vkByte, 0, {}, 31, ocNone, 0x03);
    Frame("Load", vkDouble, 1, "%", 32, ocPercent);
    Frame("CoolantTemp", vkDouble, 1, "C.deg", 33, ocMinus40);
    Frame("StFtB1", vkDouble, 1, "%", 34, ocFuelTrim, -1, "%.1f");
    Frame("LtFtB1", vkDouble, 1, "%", 35, ocFuelTrim, -1, "%.1f");
    Frame("StFtB2", vkDouble, 1, "%", 36, ocFuelTrim, -1, "%.1f");
    Frame("LtFtB2", vkDouble, 1, "%", 37, ocFuelTrim, -1, "%.1f");
    Frame("MAP", vkDouble, 1, "bar", 38, ocDiv100);
    // RPM spans 39 and 40 and uses ocRpm like the live reading, so Speed starts at 41.
    Frame("RPM", vkWord, 0, "r/min", 39, ocRpm);
    Frame("Speed", vkDouble, 1, "km/h", 41, ocUnity);
    return T;
}

std::vector<TObdVarDesc> BuildExtdReadings() {
    std::vector<TObdVarDesc> T;
    auto Add = [&](std::string_view Name, TVariableKind Kind, int Length, int Offset, TObdConversion C, int Pid,
                   std::string_view Unit, bool ObdDouble = false) {
        // Every extended reading records version D/B, but no gate is passed here.
        T.push_back({.Var = {.Section = Extd, .Name = Name, .Kind = Kind, .Length = Length, .Unit = Unit,
                             .MinimumVersion = "D/B", .Offset = Offset},
                     .Conversion = C,
                     .Pid = Pid,
                     .ObdDouble = ObdDouble});
    };
    Add("OBDRunTimeSinceEngineStart", vkWord, 0, 0, ocNone, 0x1F, "sec");
    // The ratio fields are ObdDouble; the voltage word beside each shares its PID and has no
    // conversion.
    Add("OBDLambdaUEGOVoltage1Ratio", vkDouble, 2, 2, ocUegoRatio, 0x24, "lam", true);
    Add("OBDLambdaUEGOVoltage1", vkWord, 0, 4, ocNone, 0x24, "V");
    Add("OBDLambdaUEGOVoltage5Ratio", vkDouble, 2, 6, ocUegoRatio, 0x28, "lam", true);
    Add("OBDLambdaUEGOVoltage5", vkWord, 0, 8, ocNone, 0x28, "V");
    Add("OBDCommandedEGR", vkByte, 0, 10, ocNone, 0x2C, "%");
    Add("OBDErrorEGR", vkByte, 0, 11, ocNone, 0x2D, "%");
    Add("OBDCommandedEvaporativePurge", vkByte, 0, 12, ocNone, 0x2E, "%");
    Add("OBDFuelLevelInput", vkDouble, 1, 13, ocFuelLevel, 0x2F, "%");
    Add("OBDNumberOfWarmUpsSinceCodesCleared", vkByte, 0, 14, ocNone, 0x30, {});
    Add("OBDDistanceTraveledSinceCodesCleared", vkWord, 0, 15, ocNone, 0x31, "km");
    Add("OBDEvapSystemVaporPressure", vkWord, 0, 17, ocNone, 0x32, "Pa");
    const char* const Catalysts[] = {"OBDCatalystTemperatureB1S1", "OBDCatalystTemperatureB2S1",
                                     "OBDCatalystTemperatureB1S2", "OBDCatalystTemperatureB2S2"};
    // Catalyst temperatures are PIDs 0x3C to 0x3F, two bytes each at 19, 21, 23 and 25; raw 4500
    // gives 4500/10 - 40 = 410 C.deg.
    for (int I = 0; I < 4; ++I) Add(Catalysts[I], vkDouble, 2, 19 + 2 * I, ocCatalystTemp, 0x3C + I, "C.deg");
    Add("OBDControlModuleVoltage", vkDouble, 2, 27, ocDiv1000, 0x42, "V");
    Add("OBDAbsoluteLoadValue", vkDouble, 2, 29, ocPercent, 0x43, "%");
    Add("OBDCommandedEquivalenceRatio", vkWord, 0, 31, ocNone, 0x44, {});
    Add("OBDRelativeThrottlePosition", vkDouble, 1, 33, ocPercent, 0x45, "%");
    Add("OBDAmbientAirTemperature", vkDouble, 1, 34, ocMinus40, 0x46, "C.deg");
    const char* const Positions[] = {"OBDAbsoluteThrottlePositionB", "OBDAbsoluteThrottlePositionC",
                                     "OBDAcceleratorPedalPositionD", "OBDAcceleratorPedalPositionE",
                                     "OBDAcceleratorPedalPositionF", "OBDCommandedThrottleActuator"};
    // PIDs 0x47 to 0x4C, one byte each, at offsets 35 to 40.
    for (int I = 0; I < 6; ++I) Add(Positions[I], vkDouble, 1, 35 + I, ocPercent, 0x47 + I, "%");
    Add("OBDTimeRunMILon", vkWord, 0, 41, ocNone, 0x4D, "min");
    Add("OBDTimeSinceTroubleCodesCleared", vkWord, 0, 43, ocNone, 0x4E, "min");

    // The automatic error clearing's readings.
    auto Ace = [&](std::string_view Name, TVariableKind Kind, int Offset, TObdGate Gate) {
        // Auto-clear fields record version I/D; the Gate argument decides which codec part each
        // one belongs to.
        T.push_back({.Var = {.Section = Extd, .Name = Name, .Kind = Kind, .MinimumVersion = "I/D", .Offset = Offset},
                     .Gate = Gate});
    };
    Ace("OBDAutoClrErrsFlags", vkBoolByte, 45, gateNone);
    Ace("OBDAutoClearErrorsState", vkByte, 46, gateNone);
    Ace("OBDAutoClearErrorsCountERR", vkByte, 47, gateNone);
    Ace("OBDAutoClearErrorsCountOK", vkByte, 48, gateNone);
    // User-table counters at 49 to 53.
    for (int N = 1; N <= 5; ++N) Ace(Keep.Keep(Format("OBDACEcntUserTable%d", {N})), vkByte, 48 + N, gateNone);
    // Save-table counters 1 to 3 sit at 54 to 56; counters 4 to 7 jump to 66 to 69 behind gate ID.
    for (int N = 1; N <= 7; ++N)
        Ace(Keep.Keep(Format("OBDACEcntSaveTable%d", {N})), vkByte, N <= 3 ? 53 + N : 62 + N, N <= 3 ? gateNone : gateID);
    // Save tables 1 to 3 are words at 57, 59 and 61; tables 4 to 7 are at 70, 72, 74 and 76, also
    // behind gate ID, and end before the index at 78.
    for (int N = 1; N <= 7; ++N)
        Ace(Keep.Keep(Format("OBDACEsaveTable%d", {N})), vkWord, N <= 3 ? 57 + 2 * (N - 1) : 70 + 2 * (N - 4),
            N <= 3 ? gateNone : gateID);
    Ace("OBDACESaveTableIndex", vkByte, 78, gateID);
    // Three test-info bytes at 63 to 65 behind gate FC, between save table 3 (61 and 62) and the
    // gated counters from 66.
    for (int N = 1; N <= 3; ++N) {
        T.push_back({.Var = {.Section = Extd, .Name = Keep.Keep(Format("OBDonBoardTestInfo__[%d]", {N})),
                             .MinimumVersion = "F/C", .Offset = 62 + N},
                     .Gate = gateFC});
    }
    return T;
}

// The carrier's own OBD engine: its state, the controllers it talks to and its counters.
std::vector<TObdVarDesc> BuildDebug() {
    std::vector<TObdVarDesc> T;
    // Every debug field records version F/C; no gate or PID is passed.
    auto Add = [&](std::string_view Name, TVariableKind Kind, int Offset, std::string_view Format = {}) {
        T.push_back({.Var = {.Section = Debug, .Name = Name, .Kind = Kind, .DisplayFormat = Format,
                             .MinimumVersion = "F/C", .Offset = Offset}});
    };
    Add("OBDDebugEngineState", vkByte, 0);
    Add("OBDDebugProtocol", vkByte, 1);
    Add("OBDDebugNrOfControllers", vkByte, 2);
    // Addresses show as two hex digits and controller ids as eight.
    Add("OBDDebugTesterAddress", vkByte, 3, "%.2X");
    for (int N = 1; N <= 8; ++N) Add(Keep.Keep(Format("OBDDebugControllerAddress_%d", {N})), vkByte, 3 + N, "%.2X");
    // Eight four-byte ids at 12 to 43, then thirty counter words from 44 to 103.
    for (int N = 1; N <= 8; ++N)
        Add(Keep.Keep(Format("OBDDebugControllerId_%d", {N})), vkInt, 12 + 4 * (N - 1), "%.8X");
    for (int N = 1; N <= 30; ++N) Add(Keep.Keep(Format("OBDDebugCounter_%d", {N})), vkWord, 44 + 2 * (N - 1));
    return T;
}

const std::vector<TObdVarDesc>& Table(std::vector<TObdVarDesc> (*Build)()) {
    // Builds each table once per builder and caches it. std::map never moves its nodes, so the
    // returned reference stays valid as other tables are added. The builder runs while the lock is
    // held, so no two builders touch Keep at once.
    static std::map<std::vector<TObdVarDesc> (*)(), std::vector<TObdVarDesc>> Tables;
    static std::mutex Lock;
    std::lock_guard Guard(Lock);
    auto It = Tables.find(Build);
    if (It == Tables.end()) It = Tables.emplace(Build, Build()).first;
    return It->second;
}

}  // namespace

// gateNone, and any value outside the listed cases, falls through to the last pair.
TObdGateReleases ObdGateReleases(TObdGate Gate) {
    switch (Gate) {
        case gateDB: return {"D", "B"};
        case gateFC: return {"F", "C"};
        case gateID: return {"I", "D"};
        case gateNone: break;
    }
    return {"A", "A"};
}

// Each conversion works on the bytes read big-endian as one unsigned number.
double ObdRawToValue(TObdConversion C, std::span<const std::uint8_t> Raw) {
    const double U = Unsigned(Raw);
    switch (C) {
        case ocFuelTrim: return (U - 128) * 100 / 128;
        // An integer shift of the raw word: 6904 >> 2 = 1726.
        case ocRpm: return static_cast<double>(Unsigned(Raw) >> 2);
        case ocUnity: return U;
        // Scales 0 to 255 onto 0 to 100: raw 255 gives 100 and raw 128 about 50.2.
        case ocPercent: return U * 100 / 255;
        case ocMinus40: return U - 40;
        case ocDiv100: return U / 100;
        // Half a degree per step around 128: raw 128 gives 0 and raw 140 gives 6.
        case ocTimingAdvance: return U / 2 - 64;
        case ocLambdaVolts: return U * 0.005;
        case ocUegoRatio: return U * 0.0000305;
        case ocUegoCurrent: return U / 256 - 128;
        case ocFuelPressure: return U * 3 / 100;
        case ocFuelRail: return U * 0.079 / 100;
        case ocFuelRailDiesel: return U * 10 / 100;
        case ocDelayCounter: return U * 2 / 1000;
        case ocCatalystTemp: return U / 10 - 40;
        case ocDiv1000: return U / 1000;
        // Divides by 256, unlike ocPercent, so raw 255 gives about 99.6.
        case ocFuelLevel: return U * 100 / 256;
        case ocNone: break;
    }
    // ocNone, and any unlisted value, gives the raw number unchanged.
    return U;
}

void InstallObdConversion(TVariable& Variable, TObdConversion C) {
    if (C == ocNone) return;
    // Named, so that the user-interface side's copy of the hook is taken as the same one.
    const void* Key = reinterpret_cast<const void*>(&InstallObdConversion);
    Variable.SetOnRawToValue(TRawValueConversion(Key, C, [C](TVariable& V, std::span<std::uint8_t> Raw) {
        const double Value = ObdRawToValue(C, Raw);
        // RPM is stored as an integer, every other conversion as a double.
        if (C == ocRpm)
            V.SetIntValue(static_cast<std::int32_t>(Value));
        else
            V.SetDoubleValue(Value);
    }));
}

// A group outside the range gets an empty name.
const char* ObdPidGroupName(int Group) { return Group >= 0 && Group < ObdPidGroups ? GroupNames[Group] : ""; }
// PIDs are 1-based: PIDs 1 to 8 form group 0 and PID 9 starts group 1.
int ObdPidGroup(int Pid) { return (Pid - 1) / 8; }
// The first PID of a group takes the top bit: PID 1 gives 0x80, PID 8 gives 0x01 and PID 0x14
// gives 0x10.
std::uint8_t ObdPidMask(int Pid) { return static_cast<std::uint8_t>(0x80 >> ((Pid - 1) % 8)); }

// Each accessor returns a span over the cached table, which is built on the first call.
std::span<const TObdVarDesc> ObdAllowsTable() { return Table(&BuildAllows); }
std::span<const TObdVarDesc> ObdReadingsTable() { return Table(&BuildReadings); }
std::span<const TObdVarDesc> ObdSettingsTable() { return Table(&BuildSettings); }
std::span<const TObdVarDesc> ObdErrorsTable() { return Table(&BuildErrors); }
std::span<const TObdVarDesc> ObdExtdReadingsTable() { return Table(&BuildExtdReadings); }
std::span<const TObdVarDesc> ObdDebugTable() { return Table(&BuildDebug); }

// ---------------------------------------------------------------------------------------------
// Blocks

void TObdBlockCodec::AddTable(const TVariableList& List, std::span<const TObdVarDesc> Table) {
    // Descriptors with a negative offset belong to no block. Every other descriptor must name a
    // variable of List, or the call throws.
    for (const TObdVarDesc& D : Table) {
        if (D.Var.Offset < 0) continue;
        TVariable* V = List.VariableByName(D.Var.Name);
        if (!V) throw EVariableError(Format("Field %s is not in the list", {D.Var.Name}));
        Add(*V, D.Var.Offset, D.Gate, D.Bits);
    }
}

void TObdBlockCodec::Add(TVariable& Variable, int Offset, TObdGate Gate, std::uint8_t Bits) {
    // A bit-restricted field must be exactly one byte, since Decode and Encode touch only byte 0.
    if (Offset < 0 || (Bits && Variable.DataLength() != 1))
        throw EVariableError(Format("Field %s cannot sit at offset %d", {Variable.Name(), Offset}));
    FFields.push_back({&Variable, Offset, Variable.DataLength(), Gate, Bits});
}

bool TObdBlockCodec::Decode(std::span<const std::uint8_t> Data, const std::function<bool(TObdGate)>& Open) const {
    // A gate's part is taken whole or not at all: half a part would mix two replies.
    std::map<TObdGate, bool> Arrived;
    // First pass: for each open gate, records whether every field of its part fits in Data. Closed
    // gates never enter Arrived.
    for (const TField& F : FFields) {
        if (!Open(F.Gate)) continue;
        auto [It, New] = Arrived.emplace(F.Gate, true);
        if (static_cast<std::size_t>(F.Offset + F.Length) > Data.size()) It->second = false;
    }
    // The second pass writes only parts that arrived whole. Example: with gate D/B open and a
    // 66-byte readings reply, the extended PID bytes at 62 to 65 fit but fuel pressure at 66 does
    // not. No D/B field is then written, the ungated ones are, and the result is false.
    bool All = true;
    for (const TField& F : FFields) {
        auto It = Arrived.find(F.Gate);
        if (It == Arrived.end()) continue;
        All = All && It->second;
        if (!It->second) continue;
        TBytes Raw(Data.begin() + F.Offset, Data.begin() + F.Offset + F.Length);
        // A bit field's byte keeps only its own bits, so OBDAdaptType reads 0x82 as 2.
        if (F.Bits) Raw[0] &= F.Bits;
        // These writes notify, unlike the silent first write in RefreshDependentTexts.
        F.Variable->SetRawData(Raw, true);
    }
    return All;
}

TBytes TObdBlockCodec::Encode(int Size) const {
    // Zero-filled, and a negative size gives an empty block. Every field is written whatever its
    // gate, so each must fit within Size.
    TBytes Out(static_cast<std::size_t>(std::max(Size, 0)), 0);
    for (const TField& F : FFields) {
        if (F.Offset + F.Length > Size)
            throw EVariableError(Format("Field %s does not fit a block of %d bytes", {F.Variable->Name(), Size}));
        const TBytes& Raw = F.Variable->RawData();
        if (F.Bits) {
            // A bit set keeps only its own bits of the byte; a number must fit them.
            const bool BitSet = dynamic_cast<const TBoolVariable*>(F.Variable) != nullptr;
            // A plain number must fit its bits: AdaptType 9 has bit 0x08 outside 0x07, so it
            // throws, while a bit set simply loses the bits outside its mask.
            if (!BitSet && (Raw[0] & ~F.Bits) != 0)
                throw EVariableError(Format("Value (%d) out of range of %s", {int{Raw[0]}, F.Variable->Name()}));
            Out[static_cast<std::size_t>(F.Offset)] |= static_cast<std::uint8_t>(Raw[0] & F.Bits);
        } else {
            // Other fields copy their raw bytes to their offset.
            std::copy(Raw.begin(), Raw.end(), Out.begin() + F.Offset);
        }
    }
    return Out;
}

}  // namespace kestro
