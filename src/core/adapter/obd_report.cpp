/*
 * Fills a report header with the local time, the Gas ECU's serial when that module is compatible,
 * the carrier the OBD module says it runs on with its full firmware version, and the caller's
 * program version.
 */
#include "core/adapter/obd_report.h"

#include <ctime>

#include "core/adapter/adapter_module.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_module.h"
#include "core/obd/obd_module.h"

namespace kestro {

TObdReportInfo ObdReportInfo(const TModuleOBD& Obd, TModuleKestro* Kestro, TModuleAdapter* Adapter,
                             const std::string& ProgramVersion) {
    TObdReportInfo Info;
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    char Date[32];
    std::strftime(Date, sizeof Date, "%Y-%m-%d %H:%M", &Local);
    Info.Date = Date;
    const bool GasEcu = Kestro && Kestro->ModuleCompatible();
    if (GasEcu) Info.GasEcuSerial = Kestro->GetFullSN(true);
    // The adapter is tried first. When it is absent or not compatible the Gas ECU is tried, and
    // when neither fits Carrier keeps its default.
    if (Obd.UsedOBDwithAdapter() && Adapter && Adapter->ModuleCompatible())
        Info.Carrier = Tr("OBD Adapter") + " " + Adapter->AppFirmwareVersion(foFull);
    else if (Obd.UsedOBDwithKestro() && GasEcu)
        Info.Carrier = Tr("Gas ECU") + " " + Kestro->GetAppFirmwareVersion(foFull);
    Info.ProgramVersion = ProgramVersion;
    return Info;
}

}  // namespace kestro
