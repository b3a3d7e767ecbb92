/*
 * Checks the Gas ECU text helpers: version comparison, compatibility checks for product,
 * application type and firmware, texts for single numeric codes, composite version, serial and
 * info strings, and bank injector lists. Each test runs a table of cases through one function and
 * names the failing case in its message. The composite tests start from one sample identity and
 * change only the fields a case needs. Translator callbacks show which label texts pass through
 * translation and that they are used verbatim.
 */
#include "core/gasecu/kestro_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/common/exception.h"

namespace kestro {
namespace {

// ---------------------------------------------------------------------------------------------
// Version comparison

struct TVersionCase {
    const char* A;
    const char* B;
    int Expected;  // sign of CompareVersions(A, B)
};

// The cases show the rules. Components compare as numbers, so 1.10 is above 1.9. Missing or empty
// components count as zero, leading zeros and surrounding spaces are ignored, and a letter suffix
// ranks above no suffix. Letters decide only after the numbers, so 1.2a is below 1.10. Components
// too large for an int still compare correctly.
TEST(KestroTextsCompareVersions, OrdersComponentsAsNumbers) {
    const std::vector<TVersionCase> Cases = {
        {"1.10", "1.9", 1},
        {"2", "10", -1},
        {"1.2.0.0", "1.2", 0},
        {"1.2", "1.2.0.1", -1},
        {"", "0.0.0.0", 0},
        {"01.2", "1.2", 0},
        {" 2.0 ", "2", 0},
        {"1.2b", "1.2a", 1},
        {"1.2a", "1.2", 1},
        {"1.2a", "1.10", -1},
        {"1.beta", "1.alpha", 1},
        {"1..3", "1.0.3", 0},
        {"99999999999999999999.1", "99999999999999999998.9", 1},
        {"3.0.0.1", "3.0.0.1", 0},
    };
    // Only the sign of the result is checked, so any magnitude passes.
    const auto Sign = [](int V) { return (V > 0) - (V < 0); };
    for (const auto& C : Cases) {
        EXPECT_EQ(Sign(CompareVersions(C.A, C.B)), C.Expected) << '"' << C.A << "\" vs \"" << C.B << '"';
        // Swapping the arguments must flip the sign, and equal pairs must stay at zero.
        EXPECT_EQ(Sign(CompareVersions(C.B, C.A)), -C.Expected) << '"' << C.B << "\" vs \"" << C.A << '"';
    }
}

// ---------------------------------------------------------------------------------------------
// Compatibility checks

struct TProductCase {
    int Build;
    int Controller;
    bool Valid;
    const char* Supported;
};

// Builds 1, 2, 5 and 7 accept only their own controller code. Builds 6 and 9 also accept
// controller 1, and builds 10 and 11 accept each other. Unknown builds fail and report "{?}"
// followed by the build number.
TEST(KestroTextsCompatibility, ProductNameAcceptsTheBuildsCodes) {
    const std::vector<TProductCase> Cases = {
        {1, 1, true, "1"},        {1, 2, false, "1"},       {2, 2, true, "2"},      {5, 5, true, "5"},
        {5, 1, false, "5"},       {7, 7, true, "7"},        {8, 1, false, "8"},     {6, 6, true, "6,1"},
        {6, 1, true, "6,1"},      {6, 9, false, "6,1"},     {9, 9, true, "9,1"},    {9, 1, true, "9,1"},
        {9, 6, false, "9,1"},     {10, 10, true, "10,11"},  {10, 11, true, "10,11"}, {11, 10, true, "10,11"},
        {11, 1, false, "10,11"},  {0, 0, false, "{?}0"},    {12, 12, false, "{?}12"}, {-1, 1, false, "{?}-1"},
    };
    for (const auto& C : Cases) {
        // The preset text proves Supported is overwritten on every call, including failing ones.
        std::string Supported = "stale";
        EXPECT_EQ(CheckProductNameValid(C.Build, C.Controller, Supported), C.Valid)
            << "build " << C.Build << ", controller " << C.Controller;
        EXPECT_EQ(Supported, C.Supported) << "build " << C.Build;
    }
}

TEST(KestroTextsCompatibility, ProductNameDefaultsToBuildOne) {
    std::string Supported;
    // The form without a build checks the code against the list of build 1.
    EXPECT_FALSE(CheckProductNameValid(2, Supported));
    EXPECT_EQ(Supported, "1");
    EXPECT_TRUE(CheckProductNameValid(1, Supported));
}

TEST(KestroTextsCompatibility, ApplicationTypeOneToFour) {
    // Values outside 1..4 are rejected, and the supported list is the same text whatever the
    // input.
    for (int Type : {-1, 0, 1, 2, 3, 4, 5, 255}) {
        std::string Supported;
        EXPECT_EQ(CheckApplicationTypeValid(Type, Supported), Type >= 1 && Type <= 4) << Type;
        EXPECT_EQ(Supported, "std, PLUS, PRO/OSA, PRO+/OSA+");
    }
}

struct TFirmwareCase {
    bool Compatible;
    const char* Release;
    std::array<int, 4> MinSoftVer;
    const char* Program;
    bool Incompatible;
};

TEST(KestroTextsCompatibility, FirmwareAsksForNewerProgram) {
    const std::vector<TFirmwareCase> Cases = {
        {true, "D", {1, 10, 0, 0}, "1.9.0.0", true},
        {true, "D", {1, 9, 0, 0}, "1.10.0.0", false},
        {true, "D", {1, 2, 0, 0}, "1.2", false},
        {true, "D", {1, 2, 3, 5}, "1.2.3.4", true},
        {true, "E", {2, 0, 0, 0}, "1.99.99.99", true},
        {true, "D", {0, 0, 0, 0}, "", false},
        {true, "C", {9, 9, 9, 9}, "1.0.0.0", false},
        {true, "", {9, 9, 9, 9}, "1.0.0.0", false},
        {false, "F", {9, 9, 9, 9}, "1.0.0.0", false},
    };
    for (const auto& C : Cases) {
        TKestroIdentity Identity;
        Identity.AppRelease = C.Release;
        Identity.MinSoftVer = C.MinSoftVer;
        std::string StrF, StrS;
        EXPECT_EQ(IncompatibleFirmwareSoftware(C.Compatible, Identity, C.Program, StrF, StrS), C.Incompatible)
            << "release " << C.Release << ", program " << C.Program;
        const auto& M = C.MinSoftVer;
        // StrF always receives the four minimum numbers joined by dots, and StrS the program
        // version, whether or not incompatibility is reported.
        EXPECT_EQ(StrF, std::to_string(M[0]) + "." + std::to_string(M[1]) + "." + std::to_string(M[2]) + "." +
                            std::to_string(M[3]));
        EXPECT_EQ(StrS, C.Program);
    }
}

// ---------------------------------------------------------------------------------------------
// Code texts

struct TCodeCase {
    const char* Function;
    int Code;
    bool Short;
    const char* Expected;
};

// Lets one table cover every code-text function; an unknown tag records a test failure and yields
// an empty string.
std::string CodeString(const std::string& Function, int Code, bool Short) {
    if (Function == "kit") return GetKitTypeString(Code, Short);
    if (Function == "app") return GetApplicationTypeString(Code, Short, 1);
    // Passing 5 instead of 1 changes only the short forms of types 3 and 4, from PRO and PRO+ to
    // OSA and OSA+.
    if (Function == "app5") return GetApplicationTypeString(Code, Short, 5);
    if (Function == "cyl") return GetHardwareCylindersString(Code, Short);
    if (Function == "emu") return GetEmulatorTypeString(Code, Short);
    if (Function == "product") return GetProductNameString(Code, Short);
    ADD_FAILURE() << Function;
    return {};
}

TEST(KestroTextsCodes, LongAndShortForms) {
    // Code 0 is PRODUCTION in long form and PROD in short form, except for cylinders. Unknown
    // codes, negative ones included, become ERROR[n] with the number as given. Application type 1
    // has an empty short form.
    const std::vector<TCodeCase> Cases = {
        {"kit", 0, false, "PRODUCTION"}, {"kit", 0, true, "PROD"},        {"kit", 1, false, "STANDARD"},
        {"kit", 1, true, "STANDARD"},    {"kit", 2, false, "ERROR[2]"},   {"kit", -1, true, "ERROR[-1]"},

        {"app", 0, false, "PRODUCTION"}, {"app", 0, true, "PROD"},        {"app", 1, false, "std"},
        {"app", 1, true, ""},            {"app", 2, false, "PLUS"},       {"app", 2, true, "PLUS"},
        {"app", 3, false, "PRO/OSA"},    {"app", 3, true, "PRO"},         {"app", 4, false, "PRO+/OSA+"},
        {"app", 4, true, "PRO+"},        {"app", 5, false, "ERROR[5]"},   {"app5", 3, true, "OSA"},
        {"app5", 4, true, "OSA+"},       {"app5", 3, false, "PRO/OSA"},   {"app5", 1, true, ""},

        {"cyl", 0, true, "PROD"},        {"cyl", 1, false, "4"},          {"cyl", 2, false, "6"},
        {"cyl", 3, true, "8"},           {"cyl", 4, false, "ERROR[4]"},

        {"emu", 0, false, "PRODUCTION"}, {"emu", 1, false, "100R"},       {"emu", 2, false, "94R"},
        {"emu", 3, true, "RL"},          {"emu", 4, false, "86R"},        {"emu", 5, false, "ERROR[5]"},

        {"product", 0, false, "PRODUCTION"}, {"product", 0, true, "PROD"}, {"product", 12, false, "ERROR[12]"},
        {"product", 255, true, "ERROR[255]"}, {"product", -3, false, "ERROR[-3]"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(CodeString(C.Function, C.Code, C.Short), C.Expected)
            << C.Function << " " << C.Code << (C.Short ? " short" : " long");
    }
}

TEST(KestroTextsCodes, ElevenDistinctProductNames) {
    std::set<std::string> Long, Short;
    // Codes 1 to 11 must each give a non-error long and short name, and the sets must reach 11
    // entries, so no two codes share a name.
    for (int Code = 1; Code <= 11; ++Code) {
        const std::string L = GetProductNameString(Code, false);
        const std::string S = GetProductNameString(Code, true);
        EXPECT_TRUE(!L.empty() && L.find("ERROR") == std::string::npos) << Code;
        EXPECT_TRUE(!S.empty() && S.find("ERROR") == std::string::npos) << Code;
        Long.insert(L);
        Short.insert(S);
    }
    EXPECT_EQ(Long.size(), 11u);
    EXPECT_EQ(Short.size(), 11u);
}

// ---------------------------------------------------------------------------------------------
// Composite texts

TKestroIdentity SampleIdentity() {
    // Baseline identity; each composite test copies it and then overrides the fields under test.
    TKestroIdentity I;
    I.ProductCode = 1;
    I.KitType = 1;
    I.ApplicationType = 3;
    I.HardwareCylinders = 1;
    I.EmulatorType = 2;
    I.SerialNumber = 42;
    I.ProductionYear = 15;
    I.ProductionMonth = 3;
    I.ProductionDay = 7;
    I.HardwareType = 1;
    I.DeviceType = 1;
    I.SoftwareOptions = 1;
    I.HardwareOptions = 0;
    I.HardwareVersion = 1;
    I.AppRelease = "F";
    I.AppVersionMainRelease = "12F";
    I.TestRelease = "C";
    I.ObdVersion = {1, 2, 3};
    I.VexaVersion = {2, 0, 5};
    return I;
}

TEST(KestroTextsFullVersion, FillsEveryField) {
    struct TCase {
        int KitType;
        int EmulatorType;
        const char* Expected;
    };
    // Kit type 1 leaves the bracket plain, while other kits append their text after a dash. With
    // emulator 1 the string ends in a bare space, and with 2 it ends in 94R. The last digit of the
    // leading group follows the emulator code, so 9 gives 319.
    const std::vector<TCase> Cases = {
        {1, 1, "311 0111 12F Kestrov1 [1] "},
        {0, 1, "311 0111 12F Kestrov1 [1-PRODUCTION] "},
        {1, 2, "312 0111 12F Kestrov1 [1] 94R"},
        {7, 9, "319 0111 12F Kestrov1 [1-ERROR[7]] ERROR[9]"},
    };
    for (const auto& C : Cases) {
        TKestroIdentity I = SampleIdentity();
        I.KitType = C.KitType;
        I.EmulatorType = C.EmulatorType;
        EXPECT_EQ(GetFullVersionString(I), C.Expected) << "kit " << C.KitType << ", emulator " << C.EmulatorType;
    }
}

TEST(KestroTextsFullSN, LastFiveDigitsOfTheSerial) {
    struct TCase {
        std::int32_t Serial;
        int Product, Month, Year;
        bool Separators;
        const char* Expected;
    };
    // Only the last five serial digits are kept, zero-padded: 1234567 gives 34567 and 100000 gives
    // 00000. Product, month and year follow as two digits each. Separators put dashes after the
    // serial and after the product.
    const std::vector<TCase> Cases = {
        {1234567, 1, 3, 15, true, "34567-01-0315"},
        {1234567, 1, 3, 15, false, "34567010315"},
        {42, 1, 3, 15, true, "00042-01-0315"},
        {12345, 11, 12, 99, false, "12345111299"},
        {100000, 5, 1, 0, true, "00000-05-0100"},
        {0, 0, 0, 0, true, "00000-00-0000"},
        {-1, 1, 1, 1, true, "67295-01-0101"},  // read as the unsigned 4294967295
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(GetFullSN(C.Serial, C.Product, C.Month, C.Year, C.Separators), C.Expected) << C.Serial;
    }
}

TEST(KestroTextsFullInfo, ApplicationBootloaderAndUnknown) {
    struct TCase {
        TFullInfoType Type;
        const char* TestRelease;
        int DeviceType;
        const char* Expected;
    };
    // The application form shows the two versions (1.2r3 2.0r5) only for test releases C and F,
    // and not for device type 2. Its last group starts with the device type. The bootloader form
    // stops after the hardware date. fitUnknown and any out-of-range type print "(unknown)" in
    // both places.
    const std::vector<TCase> Cases = {
        {fitApplication, "C", 1, "Serial number: 00042010315  |  Hardware: 1 94R 4 07/03/15   1.2r3 2.0r5  |  1 1 0"},
        {fitApplication, "F", 3, "Serial number: 00042010315  |  Hardware: 1 94R 4 07/03/15   1.2r3 2.0r5  |  3 1 0"},
        {fitApplication, "B", 1, "Serial number: 00042010315  |  Hardware: 1 94R 4 07/03/15  |  1 1 0"},
        {fitApplication, "", 1, "Serial number: 00042010315  |  Hardware: 1 94R 4 07/03/15  |  1 1 0"},
        {fitApplication, "C", 2, "Serial number: 00042010315  |  Hardware: 1 94R 4 07/03/15  |  2 1 0"},
        // The production year belongs to the date here as well.
        {fitBootloader, "C", 1, "Serial number: 00042010315  |  Hardware: 1 94R 4 07/03/15"},
        {fitUnknown, "C", 1, "Serial number: (unknown)  |  Hardware: (unknown)"},
        {static_cast<TFullInfoType>(9), "C", 1, "Serial number: (unknown)  |  Hardware: (unknown)"},
    };
    for (const auto& C : Cases) {
        TKestroIdentity I = SampleIdentity();
        I.TestRelease = C.TestRelease;
        I.DeviceType = C.DeviceType;
        EXPECT_EQ(GetFullInfo(C.Type, I), C.Expected)
            << "type " << int(C.Type) << ", release " << C.TestRelease << ", device " << C.DeviceType;
    }
}

TEST(KestroTextsFullInfo, LabelsAreTranslatedAndNeverFormatted) {
    // The translations contain %d and %s, which must come out unchanged, so the labels are never
    // used as format strings.
    const TTranslator Translate = [](const std::string& Text) {
        if (Text == "Serial number:") return std::string("SN %d:");
        if (Text == "Hardware:") return std::string("HW %s:");
        if (Text == "(unknown)") return std::string("(?)");
        return Text;
    };
    const TKestroIdentity I = SampleIdentity();
    EXPECT_EQ(GetFullInfo(fitApplication, I, Translate),
              "SN %d: 00042010315  |  HW %s: 1 94R 4 07/03/15   1.2r3 2.0r5  |  1 1 0");
    EXPECT_EQ(GetFullInfo(fitBootloader, I, Translate), "SN %d: 00042010315  |  HW %s: 1 94R 4 07/03/15");
    EXPECT_EQ(GetFullInfo(fitUnknown, I, Translate), "SN %d: (?)  |  HW %s: (?)");
}

// ---------------------------------------------------------------------------------------------
// Bank assignment

TEST(KestroTextsBankInjectors, ListsTheCylindersOfEachBank) {
    // Cylinders 3, 4 and 6 on bank 2.
    const std::array<bool, 8> Flags = {false, false, true, true, false, true, false, false};
    struct TCase {
        int Bank;
        int Count;
        const char* Expected;
    };
    // The count limits how many cylinders are listed, with values above 8 treated as 8 and zero or
    // negative giving None. Flags that are true go to bank 2, and false ones to bank 1.
    const std::vector<TCase> Cases = {
        {1, 4, "BANK 1 (Inj: 1, 2)"},
        {2, 4, "BANK 2 (Inj: 3, 4)"},
        {2, 2, "BANK 2 (None)"},
        {1, 1, "BANK 1 (Inj: 1)"},
        {1, 8, "BANK 1 (Inj: 1, 2, 5, 7, 8)"},
        {2, 8, "BANK 2 (Inj: 3, 4, 6)"},
        {2, 12, "BANK 2 (Inj: 3, 4, 6)"},
        {1, 255, "BANK 1 (Inj: 1, 2, 5, 7, 8)"},
        {1, 0, "BANK 1 (None)"},
        {2, -3, "BANK 2 (None)"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(GetBankInjectorsString(C.Bank, C.Count, Flags), C.Expected) << "bank " << C.Bank << ", " << C.Count;
    }
    const std::array<bool, 8> AllBank2 = {true, true, true, true, true, true, true, true};
    EXPECT_EQ(GetBankInjectorsString(1, 6, AllBank2), "BANK 1 (None)");
    EXPECT_EQ(GetBankInjectorsString(2, 6, AllBank2), "BANK 2 (Inj: 1, 2, 3, 4, 5, 6)");
}

TEST(KestroTextsBankInjectors, TranslatesItsTexts) {
    // The brackets show that "BANK n (Inj:" is translated as one piece with the numbers and the
    // closing parenthesis outside it, while the None text is translated whole.
    const TTranslator Translate = [](const std::string& Text) { return "<" + Text + ">"; };
    const std::array<bool, 8> Flags = {false, true, false, false, false, false, false, false};
    EXPECT_EQ(GetBankInjectorsString(1, 2, Flags, Translate), "<BANK 1 (Inj:> 1)");
    EXPECT_EQ(GetBankInjectorsString(2, 1, Flags, Translate), "<BANK 2 (None)>");
}

TEST(KestroTextsBankInjectors, RejectsOtherBanks) {
    const std::array<bool, 8> Flags{};
    // Only banks 1 and 2 are accepted; any other bank throws.
    for (int Bank : {0, 3, -1}) EXPECT_THROW(GetBankInjectorsString(Bank, 4, Flags), Exception) << Bank;
}

}  // namespace
}  // namespace kestro
