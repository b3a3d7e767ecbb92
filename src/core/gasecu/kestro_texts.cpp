/*
 * Turns the Gas ECU's identity codes into display strings and checks them against what a program
 * build supports. Each code table maps its numeric code through CodeText, and each table starts
 * with the production text for code 0; an unknown code becomes "ERROR[n]". CompareVersions orders
 * dotted version texts component by component, comparing digit runs by value without converting
 * them. IncompatibleFirmwareSoftware uses it to test the firmware's minimum program version. The
 * serial, hardware and bank texts join fixed patterns with translated labels kept outside the
 * patterns.
 */
#include "core/gasecu/kestro_texts.h"

#include "core/common/exception.h"
#include "core/common/format.h"
#include "core/gasecu/readings_handlers.h"

#include <algorithm>
#include <initializer_list>

namespace kestro {

namespace {

struct TCodeText {
    const char* Long;
    const char* Short;
};

// Code 0 marks a controller that left production without its tester data.
constexpr TCodeText ProductionText{"PRODUCTION", "PROD"};

// Code indexes the list directly, so table order is code order: GetHardwareCylindersString(3)
// gives "8" and 4 gives "ERROR[4]".
std::string CodeText(int Code, bool Short, std::initializer_list<TCodeText> Texts) {
    if (Code >= 0 && static_cast<std::size_t>(Code) < Texts.size()) {
        const TCodeText& T = Texts.begin()[Code];
        return Short ? T.Short : T.Long;
    }
    return Format("ERROR[%d]", {Code});
}

// An empty translator leaves the text unchanged.
std::string Tr(const TTranslator& Translate, const std::string& Text) { return Translate ? Translate(Text) : Text; }

std::string_view Trim(std::string_view S) {
    const auto First = S.find_first_not_of(" \t");
    // An empty or all-blank view yields an empty view.
    if (First == std::string_view::npos) return {};
    return S.substr(First, S.find_last_not_of(" \t") - First + 1);
}

int Sign(int Value) { return (Value > 0) - (Value < 0); }

// Digit runs of any length, without converting them.
int CompareDigits(std::string_view A, std::string_view B) {
    // Leading zeros are dropped, so "007" equals "7". After that a longer run is larger, and runs
    // of equal length compare character by character, so "10" ranks above "9".
    A.remove_prefix(std::min(A.find_first_not_of('0'), A.size()));
    B.remove_prefix(std::min(B.find_first_not_of('0'), B.size()));
    if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
    return Sign(A.compare(B));
}

int CompareComponent(std::string_view A, std::string_view B) {
    if (A.empty()) A = "0";
    if (B.empty()) B = "0";
    const auto DigitsOf = [](std::string_view S) {
        return S.substr(0, std::min(S.find_first_not_of("0123456789"), S.size()));
    };
    const std::string_view DA = DigitsOf(A);
    const std::string_view DB = DigitsOf(B);
    // A component that does not start with a digit, such as "D" against "1", is compared as plain
    // text.
    if (DA.empty() || DB.empty()) return Sign(A.compare(B));
    if (const int C = CompareDigits(DA, DB)) return C;
    // Equal numbers fall back to the suffix text, so "2a" ranks below "2b" and "2" below "2a".
    return Sign(A.substr(DA.size()).compare(B.substr(DB.size())));
}

// Takes the next dotted component off Text; an exhausted text yields empty components.
std::string_view NextComponent(std::string_view& Text) {
    const auto Dot = Text.find('.');
    const std::string_view Part = Text.substr(0, Dot);
    // Without a dot, the whole rest is taken and Text becomes empty.
    Text = Dot == std::string_view::npos ? std::string_view() : Text.substr(Dot + 1);
    return Trim(Part);
}

std::string VersionTriple(std::string_view Lead, const std::array<int, 3>& V) {
    return std::string(Lead) + Format("%d.%dr%d", {V[0], V[1], V[2]});
}

}  // namespace

int CompareVersions(std::string_view A, std::string_view B) {
    A = Trim(A);
    B = Trim(B);
    // The shorter text supplies empty components, which are read as "0", so "4.0" equals "4" and
    // "4.10" ranks above "4.9".
    while (!A.empty() || !B.empty()) {
        const std::string_view CA = NextComponent(A);
        const std::string_view CB = NextComponent(B);
        if (const int C = CompareComponent(CA, CB)) return C;
    }
    return 0;
}

bool CheckProductNameValid(int BuildCode, int ControllerCode, std::string& SupportedPN) {
    switch (BuildCode) {
    case 6:
    case 9:
        // These builds also serve the base product.
        SupportedPN = Format("%d,1", {BuildCode});
        // Build 6 gives "6,1" and accepts controller codes 6 and 1.
        return ControllerCode == BuildCode || ControllerCode == 1;
    case 10:
    case 11:
        SupportedPN = "10,11";
        return ControllerCode == 10 || ControllerCode == 11;
    default:
        break;
    }
    // Codes outside 1..11 are marked with "{?}", as in "{?}12", and never match.
    if (BuildCode < 1 || BuildCode > 11) {
        SupportedPN = Format("{?}%d", {BuildCode});
        return false;
    }
    SupportedPN = Format("%d", {BuildCode});
    return ControllerCode == BuildCode;
}

bool CheckApplicationTypeValid(int ApplicationType, std::string& SupportedAT) {
    SupportedAT = "std, PLUS, PRO/OSA, PRO+/OSA+";
    // Only types 1 to 4 pass; 0, the production code, fails.
    return ApplicationType >= 1 && ApplicationType <= 4;
}

bool IncompatibleFirmwareSoftware(bool ModuleCompatible, const TKestroIdentity& Identity,
                                  std::string_view ProgramVersion, std::string& StrF, std::string& StrS) {
    const auto& M = Identity.MinSoftVer;
    StrF = Format("%s.%s.%s.%s", {Format("%d", {M[0]}), Format("%d", {M[1]}), Format("%d", {M[2]}),
                                  Format("%d", {M[3]})});
    StrS = std::string(ProgramVersion);
    // Releases before "D" do not send the minimum, so its zeros mean nothing.
    if (!ModuleCompatible || Identity.AppRelease < "D") return false;
    return CompareVersions(StrF, StrS) > 0;
}

std::string GetKitTypeString(int KitType, bool Short) {
    return CodeText(KitType, Short, {ProductionText, {"STANDARD", "STANDARD"}});
}

std::string GetApplicationTypeString(int ApplicationType, bool Short, int ProductCode) {
    // Product code 5 switches the short PRO texts to OSA.
    const bool Osa = ProductCode == 5;
    return CodeText(ApplicationType, Short,
                    {ProductionText,
                     {"std", ""},
                     {"PLUS", "PLUS"},
                     {"PRO/OSA", Osa ? "OSA" : "PRO"},
                     {"PRO+/OSA+", Osa ? "OSA+" : "PRO+"}});
}

std::string GetHardwareCylindersString(int HardwareCylinders, bool Short) {
    return CodeText(HardwareCylinders, Short, {ProductionText, {"4", "4"}, {"6", "6"}, {"8", "8"}});
}

std::string GetEmulatorTypeString(int EmulatorType, bool Short) {
    return CodeText(EmulatorType, Short,
                    {ProductionText, {"100R", "100R"}, {"94R", "94R"}, {"RL", "RL"}, {"86R", "86R"}});
}

std::string GetProductNameString(int ProductCode, bool Short) {
    return CodeText(ProductCode, Short,
                    {ProductionText,
                     {"Kestro Base", "Base"},
                     {"Kestro Plus", "Plus"},
                     {"Kestro Pro", "Pro"},
                     {"Kestro Max", "Max"},
                     {"Kestro Link", "Link"},
                     {"Kestro Base S", "Base S"},
                     {"Kestro Compact", "Compact"},
                     {"Kestro Duo", "Duo"},
                     {"Kestro Base T", "Base T"},
                     {"Kestro Fleet", "Fleet"},
                     {"Kestro Fleet II", "Fleet II"}});
}

std::string GetFullVersionString(const TKestroIdentity& I) {
    // Kit type 1 and emulator type 1 add nothing; other codes append their long text, with the kit
    // after a dash.
    const std::string Kit = I.KitType != 1 ? "-" + GetKitTypeString(I.KitType, false) : std::string();
    const std::string Emulator = I.EmulatorType != 1 ? GetEmulatorTypeString(I.EmulatorType, false) : std::string();
    return Format("%d%d%d %d%d%d%d %s %s [%d%s] %s",
                  {I.ApplicationType, I.HardwareCylinders, I.EmulatorType, I.HardwareOptions, I.HardwareVersion,
                   I.SoftwareOptions, I.DeviceType, I.AppVersionMainRelease,
                   DecodeSoftwareOptionsString(I.SoftwareOptions, true), I.ProductCode, Kit, Emulator});
}

std::string GetFullSN(std::int32_t SerialNumber, int ProductCode, int Month, int Year, bool UseSeparators) {
    std::string Serial = Format("%.5u", {SerialNumber});
    // Only the last five digits are kept: 1234567 becomes "34567", so with separators, product 3,
    // month 5 and year 21 give "34567-03-0521".
    if (Serial.size() > 5) Serial.erase(0, Serial.size() - 5);
    const std::string Sep = UseSeparators ? "-" : "";
    return Serial + Sep + Format("%.2u", {ProductCode}) + Sep + Format("%.2u%.2u", {Month, Year});
}

std::string GetFullInfo(TFullInfoType InfoType, const TKestroIdentity& I, const TTranslator& Translate) {
    // Translated labels stay out of the patterns: a "%" in a translation must not take an argument.
    const std::string SerialLabel = Tr(Translate, "Serial number:");
    const std::string HardwareLabel = Tr(Translate, "Hardware:");
    constexpr const char* Separator = "  |  ";
    // Any type other than application or bootloader shows "(unknown)" for both the serial number
    // and the hardware.
    if (InfoType != fitApplication && InfoType != fitBootloader) {
        const std::string Unknown = Tr(Translate, "(unknown)");
        return SerialLabel + " " + Unknown + Separator + HardwareLabel + " " + Unknown;
    }
    const std::string Serial =
        SerialLabel + Format(" %s%.2d%.2d%.2d", {Format("%.5d", {I.SerialNumber}), I.ProductCode,
                                                 I.ProductionMonth, I.ProductionYear});
    std::string Hardware =
        HardwareLabel + Format(" %s %s %s %.2d/%.2d/%.2d",
                               {Format("%d", {I.HardwareType}), GetEmulatorTypeString(I.EmulatorType, false),
                                GetHardwareCylindersString(I.HardwareCylinders, false), I.ProductionDay,
                                I.ProductionMonth, I.ProductionYear});
    // The bootloader text stops after the hardware part; only the application text adds the
    // versions and option codes.
    if (InfoType == fitBootloader) return Serial + Separator + Hardware;

    // Controllers before "C" and the XS128 variant report no OBD or Vexa part.
    if (I.TestRelease >= "C" && I.DeviceType != 2) {
        // Each version prints as major.minor, then "r" and the build, so {1,2,3} gives "1.2r3"
        // after the lead spaces.
        Hardware += VersionTriple("   ", I.ObdVersion) + VersionTriple(" ", I.VexaVersion);
    }
    return Serial + Separator + Hardware + Separator +
           Format("%d %d %d", {I.DeviceType, I.SoftwareOptions, I.HardwareOptions});
}

std::string GetBankInjectorsString(int BankNum, int CylindersCount,
                                   const std::array<bool, KestroMaxCylinders>& Bank2Flags,
                                   const TTranslator& Translate) {
    if (BankNum != 1 && BankNum != 2) throw Exception(Format("Invalid bank number: %d", {BankNum}));
    const bool Bank2 = BankNum == 2;
    // The count comes from a settings byte; the flags cover eight cylinders only.
    const int Count = std::clamp(CylindersCount, 0, static_cast<int>(Bank2Flags.size()));
    std::string List;
    for (int N = 1; N <= Count; ++N) {
        // A cylinder belongs to bank 2 when its flag is set, otherwise to bank 1: with four
        // cylinders and flags false, true, false, true, bank 1 lists "1, 3".
        if (Bank2Flags[N - 1] != Bank2) continue;
        if (!List.empty()) List += ", ";
        List += Format("%d", {N});
    }
    // One literal per call, so that the catalogue's extraction finds each.
    if (List.empty()) return Bank2 ? Tr(Translate, "BANK 2 (None)") : Tr(Translate, "BANK 1 (None)");
    return (Bank2 ? Tr(Translate, "BANK 2 (Inj:") : Tr(Translate, "BANK 1 (Inj:")) + " " + List + ")";
}

}  // namespace kestro
