#pragma once

// The Gas ECU, the OBD Adapter behind it (or alone), the OBD function of either and the Gas ECU's
// Vexa function, under one
// device manager and configured as the window configures them, without a window: for the command
// line, the tests and the benchmarks.

#include <chrono>
#include <memory>
#include <string>

#include "core/adapter/adapter_module.h"
#include "core/adapter/module_setup.h"
#include "core/devices/device_host.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "core/obd/obd_module.h"
#include "core/vexa/vexa_module.h"

namespace kestro {

class TDeviceSet : public ILogicHost, public IObdCarriers {
public:
    // Port: a device path or a port number. AdapterOnly: an OBD Adapter alone on the line.
    TDeviceSet(const std::string& Port, bool AdapterOnly);
    ~TDeviceSet() override;
    TDeviceSet(const TDeviceSet&) = delete;
    TDeviceSet& operator=(const TDeviceSet&) = delete;

    // Runs the work loop until the device asked for answers (the Gas ECU, or the adapter alone,
    // first generation too) and its connection's setup has ended; false after Limit or for a
    // port that cannot be opened (PortProblem tells why).
    bool Connect(std::chrono::milliseconds Limit);
    std::string PortProblem() const;
    bool AdapterOnly() const { return FAdapterOnly; }

    // ILogicHost
    void InitPort(int PortNumber, bool AutoOpen) override { Manager.ChangePort(PortNumber, AutoOpen); }
    void SetStandardSettings(const TSectionNames&) override {}
    void ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) override;
    bool StandAloneAdapterMode() const override { return FAdapterOnly; }
    void ApplyStandAloneAdapterMode() override;
    void BootloaderFound() override {}
    void DeviceAnswered() override {}
    bool ProductionVariant() const override { return false; }
    void DeviceEventsRaised() override {}

    // IObdCarriers
    std::string GasEcuRelease() const override;
    std::string AdapterRelease() const override;
    bool AdapterStandalone() const override { return FAdapterOnly; }
    bool AdapterDoAction(std::uint8_t Action) override;
    void RecorderRefresh() override {}

    TManager Manager;
    TGlobalUIState UI;

private:
    std::string FPortName;
    bool FAdapterOnly;
    std::unique_ptr<TDataProtocol> FKestroProtocol, FAdapterProtocol, FObdCrc, FObdSum, FVexaCrc, FVexaSum, FTester;

public:
    std::unique_ptr<TModuleKestro> Kestro;
    std::unique_ptr<TModuleAdapter> Adapter;
    std::unique_ptr<TModuleOBD> Obd;
    std::unique_ptr<TModuleVexa> Vexa;
    std::unique_ptr<TModuleAdapterV1> AdapterV1;

private:
    std::unique_ptr<TModuleSetup> FSetup;
};

}  // namespace kestro
