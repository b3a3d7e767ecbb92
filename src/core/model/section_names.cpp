/*
 * Maps each TSectionName to its text through one fixed table, maps text back to a section, and
 * builds qualified variable names of the form Section:Name. Position N of the table holds the text
 * of enum value N, so SectionText indexes the table directly while SectionFromText searches it.
 */
#include "core/model/section_names.h"

#include <array>

namespace kestro {

namespace {

const std::array<std::string, snCount>& Texts() {
    // Entry order must follow the TSectionName order, since lookups index by enum value; if fewer
    // than snCount texts are listed, the remaining entries are empty strings.
    static const std::array<std::string, snCount> T = {
        "", "Local", "DevInfo", "SoftMarkers", "BootTest", "BootInfo", "BootSpecial", "AppTest",
        "AppInfo", "AppSession", "AppReadings", "AppBasic", "AppStrategies", "AppPanel", "AppNozzle",
        "AppBank", "AppConfExtd", "AppCalibrModel", "AppCalibrMap", "AppCalibrCorrsMap", "AppModel",
        "AppMapPetrol", "AppMapGas", "AppCorrPsys", "AppCorrTgas", "AppCorrTred", "AppCorrRpm",
        "AppCorrPcol", "AppMapCorrsRanges", "AppMapCorrsValuesB1", "AppMapCorrsValuesB2",
        "AppDiagnErrors", "AppDiagnInjsTest", "AppDiagnTests", "AppErrors", "AppFreezeFrame",
        "AppMapPetrol2000", "AppMapPetrol3000", "AppMapPetrol4000", "AppMapPetrol5000",
        "AppMapPetrol6000", "AppMapGas2000", "AppMapGas3000", "AppMapGas4000", "AppMapGas5000",
        "AppMapGas6000", "AppATDvalues", "AppAdaptCorrsB1", "AppChanges", "AppGasInjTest",
        "AppOBDAdaptTableB1", "AppOBDAdaptTableB2", "AdapterTest", "AdapterInfo", "OBDReadings",
        "OBDErrors", "OBDAllows", "OBDSettings", "OBDDebug", "OBDExtdReadings", "VexaReadings",
        "VexaSettings", "VexaLam1Emulation", "VexaLam2Emulation", "VexaLam1EmuRect",
        "VexaLam2EmuRect", "IntState", "TestMode",
    };
    return T;
}

}  // namespace

const std::string& SectionText(TSectionName Name) {
    static const std::string Empty;
    // Out-of-range values return a reference to a static empty string, so the result stays valid
    // after the call returns.
    return Name >= 0 && Name < snCount ? Texts()[Name] : Empty;
}

TSectionName SectionFromText(const std::string& Text) {
    // Empty text would match the empty entry at index 0, so it goes straight to snUnknown; the
    // search starts at 1 for the same reason and returns the first match.
    if (Text.empty()) return snUnknown;
    for (int I = 1; I < snCount; ++I)
        if (Texts()[I] == Text) return static_cast<TSectionName>(I);
    // Text that matches no entry also gives snUnknown.
    return snUnknown;
}

// The colon is always added: a section whose text is AppInfo and the name Foo give AppInfo:Foo,
// and an out-of-range section gives :Foo.
std::string QualifiedName(TSectionName Section, const std::string& Name) { return SectionText(Section) + ":" + Name; }

}  // namespace kestro
