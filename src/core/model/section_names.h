#pragma once

#include <bitset>
#include <string>

namespace kestro {

// Sections group the variables of all states: a copy between the two sides, a device command,
// a polling option and a settings file each work on whole sections.
enum TSectionName {
    snUnknown, snLocal, snDevInfo, snSoftMarkers, snBootTest, snBootInfo, snBootSpecial, snAppTest,
    snAppInfo, snAppSession, snAppReadings, snAppBasic, snAppStrategies, snAppPanel, snAppNozzle,
    snAppBank, snAppConfExtd, snAppCalibrModel, snAppCalibrMap, snAppCalibrCorrsMap, snAppModel,
    snAppMapPetrol, snAppMapGas, snAppCorrPsys, snAppCorrTgas, snAppCorrTred, snAppCorrRpm,
    snAppCorrPcol, snAppMapCorrsRanges, snAppMapCorrsValuesB1, snAppMapCorrsValuesB2,
    snAppDiagnErrors, snAppDiagnInjsTest, snAppDiagnTests, snAppErrors, snAppFreezeFrame,
    snAppMapPetrol2000, snAppMapPetrol3000, snAppMapPetrol4000, snAppMapPetrol5000,
    snAppMapPetrol6000, snAppMapGas2000, snAppMapGas3000, snAppMapGas4000, snAppMapGas5000,
    snAppMapGas6000, snAppATDvalues, snAppAdaptCorrsB1, snAppChanges, snAppGasInjTest,
    snAppOBDAdaptTableB1, snAppOBDAdaptTableB2, snAdapterTest, snAdapterInfo, snOBDReadings,
    snOBDErrors, snOBDAllows, snOBDSettings, snOBDDebug, snOBDExtdReadings, snVexaReadings,
    snVexaSettings, snVexaLam1Emulation, snVexaLam2Emulation, snVexaLam1EmuRect,
    snVexaLam2EmuRect, snIntState, snTestMode,
    snCount
};

// A set of sections, bit n for value n.
class TSectionNames {
public:
    TSectionNames() = default;
    TSectionNames(std::initializer_list<TSectionName> Names) {
        for (auto N : Names) Include(N);
    }
    bool Has(TSectionName N) const { return FBits.test(N); }
    void Include(TSectionName N) { FBits.set(N); }
    void Exclude(TSectionName N) { FBits.reset(N); }
    bool Empty() const { return FBits.none(); }
    TSectionNames& operator|=(const TSectionNames& O) {
        FBits |= O.FBits;
        return *this;
    }
    friend TSectionNames operator|(TSectionNames A, const TSectionNames& B) { return A |= B; }
    friend TSectionNames operator&(TSectionNames A, const TSectionNames& B) {
        A.FBits &= B.FBits;
        return A;
    }
    bool operator==(const TSectionNames&) const = default;

private:
    std::bitset<snCount> FBits;
};

// The section text: the value's name without "sn"; empty for snUnknown.
const std::string& SectionText(TSectionName Name);
// The value whose text is Text (exact match); snUnknown when none.
TSectionName SectionFromText(const std::string& Text);
// Section text + ":" + Name.
std::string QualifiedName(TSectionName Section, const std::string& Name);

}  // namespace kestro
