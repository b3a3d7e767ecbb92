/*
 * Holds the program's table of page records, built once on first call as a function-local static
 * and returned by reference. Pointers taken into it, as FindPageRecord returns, stay valid for the
 * rest of the run. The eighteen pages with a tab have ViewIndex 0 to 17 in list order. The nine
 * pages without one have a null Component and captions and ViewIndex -1. FindPageRecord searches
 * the list in order by page name.
 */
#include "app/page_registry.h"

#include "core/common/translation.h"

namespace kestro {

const std::vector<TPageRecord>& PageRecords() {
    using enum TPageButtons;
    // Every record has a non-null PageName, which the comparison in FindPageRecord relies on when
    // it builds a string_view from it.
    static const std::vector<TPageRecord> Records{
        {"TabReadings", "PageReadings", N_("Readings"), nullptr, 0, {"ActPageLiveReadings"}, {}, None},
        {"TabAutoSetup", "PageAutoSetup", N_("Auto-Setup"), nullptr, 1, {"ActConfigAutoSetup"},
         {"ActCalibrationAbortAutoVerify"}, Standard},
        {"TabConfigBasic", "PageConfigBasic", N_("Configuration"), N_("Basic"), 2, {"ActConfigBasic"}, {}, Standard},
        {"TabConfigStrategies", "PageConfigStrategies", N_("Configuration"), N_("Advanced"), 3,
         {"ActConfigStrategies"}, {}, Standard},
        {"TabModel", "PageModel", N_("Calibration"), N_("Model"), 4, {"ActCalibrationModel"},
         {"ActCalibrationSetModel", "ActCalibrationClearMapPetrol", "ActCalibrationClearMapGas"}, Calibration},
        {"TabMap", "PageMap", N_("Calibration"), N_("Map"), 5, {"ActCalibrationMap"},
         {"ActCalibrationClearMapPetrol", "ActCalibrationClearMapGas"}, Calibration},
        {"TabCorrections", "PageCorrections", N_("Calibration"), N_("Corrections"), 6, {"ActCalibrationCorrections"},
         {}, Calibration},
        {"TabRecorder", "PageRecorder", N_("Diagnostics"), N_("Recorder"), 7, {"ActRecorder"},
         {"ActRecordStart", "ActRecordStop", "ActRecordSave", "ActRecordLoad", "ActRecordClear", "ActRecordReset"},
         Recorder},
        {"TabDiagnosticCodes", "PageDiagnosticCodes", N_("Diagnostics"), N_("Diagnostic errors"), 8,
         {"ActDiagnosticCodes", "ActDiagnosticCodesWarning"},
         {"ActDiagnosticReadErrors", "ActDiagnosticClearErrors", "ActDiagnosticErrorSettings"}, Diagnostics},
        {"TabDiagnosticOtherTests", "PageDiagnosticOtherTests", N_("Diagnostics"), N_("Installation tests"), 9,
         {"ActDiagnosticOtherTests"}, {}, Diagnostics},
        {"TabDiagnosticInjsTest", "PageDiagnosticInjsTest", N_("Diagnostics"), N_("Injectors test"), 10,
         {"ActDiagnosticInjectorsTest"}, {}, Diagnostics},
        {"TabWorkshop", "PageWorkshop", N_("Diagnostics"), N_("Workshop info"), 11, {"ActDiagnosticWorkshop"}, {},
         Diagnostics},
        {"TabInOut", "PageInOut", N_("In/Out"), N_("In/Out Control"), 12, {"ActInOutControl"}, {}, Standard},
        {"TabInOutEmulation1", "PageInOutEmulation1", N_("In/Out"), N_("Lambda1 Emulation"), 13,
         {"ActInOutEmulation1"}, {}, Standard},
        {"TabInOutEmulation2", "PageInOutEmulation2", N_("In/Out"), N_("Lambda2 Emulation"), 14,
         {"ActInOutEmulation2"}, {}, Standard},
        {"TabOBDLiveData", "PageOBDLiveData", N_("OBD"), N_("Live data"), 15, {"ActOBDLiveData"},
         {"ActOBDConnect", "ActOBDDisconnect", "ActOBDDetect", "ActOBDProtocol", "ActOBDAutoConnect",
          "ActOBDReadErrors", "ActOBDClearErrors"},
         OBD},
        {"TabOBDTroubleCodes", "PageOBDTroubleCodes", N_("OBD"), N_("Trouble codes"), 16,
         {"ActOBDTroubleCodes", "ActOBDTroubleCodesWarning"},
         {"ActOBDConnect", "ActOBDDisconnect", "ActOBDDetect", "ActOBDProtocol", "ActOBDAutoConnect",
          "ActOBDReadErrors", "ActOBDClearErrors"},
         OBD},
        {"TabOBDAdaptation", "PageOBDAdaptation", N_("OBD"), N_("Adaptation"), 17, {"ActOBDAdaptation"},
         {"ActOBDAdaptEnable", "ActOBDAdaptReset"}, OBD},
        // Pages still to come, without a tab.
        {nullptr, "PageDeviceUpdate", nullptr, nullptr, -1, {"ActUpdateDevice"}, {}, None},
        {nullptr, "PageConfigExtended", nullptr, nullptr, -1, {"ActConfigExtended"}, {}, None},
        {nullptr, "PageConfigSwitch", nullptr, nullptr, -1, {"ActPagePanelSwitch"}, {}, None},
        {nullptr, "PageConfigSwitching", nullptr, nullptr, -1, {"ActPageFuelSwitching"}, {}, None},
        {nullptr, "PageMultMap", nullptr, nullptr, -1, {"ActPageMultMap"}, {}, None},
        {nullptr, "PageLinearCorrs", nullptr, nullptr, -1, {"ActPageLinearCorrs"}, {}, None},
        {nullptr, "PageCorrsMap", nullptr, nullptr, -1, {"ActPageCorrsMap"}, {}, None},
        {nullptr, "PageAdaptation", nullptr, nullptr, -1, {"ActPageAdaptation"}, {}, None},
        {nullptr, "PageOBDAutoClearErrors", nullptr, nullptr, -1, {"ActOBDAutoClearErrors"}, {}, None},
    };
    // Built only once, so later calls return the same vector and never rebuild it.
    return Records;
}

const TPageRecord* FindPageRecord(std::string_view PageName) {
    // The search is linear and stops at the first match; with a repeated name, the later record
    // would never be found.
    for (const TPageRecord& R : PageRecords())
        if (PageName == R.PageName) return &R;
    // An unknown name, or one that differs only in case, gives null.
    return nullptr;
}

}  // namespace kestro
