/*
 * Builds a windowless set of device modules on one manager and one port. It creates one protocol
 * per frame kind, then the Gas ECU, both adapter generations, the OBD and Vexa modules, wires them
 * into a parent tree, and keeps a TModuleSetup that ConfigureModules reads whenever a device
 * answers. The object registers itself as the manager's logic host, so the work loop calls back
 * into ReconfigureModules. Connect enables that loop and polls until the expected device is
 * compatible. The destructor waits for the loop before unregistering, because the loop reaches
 * modules this object owns.
 */
#include "core/adapter/device_set.h"

#include <thread>

#include "core/link/port_list.h"

namespace kestro {

TDeviceSet::TDeviceSet(const std::string& Port, bool AdapterOnly) : FPortName(Port), FAdapterOnly(AdapterOnly) {
    Manager.SetUIState(&UI);
    TComMultiPort* P = &Manager.ComPort();
    // Every protocol shares the manager's one multi-port. Modules get raw pointers to them, and
    // the header declares the protocol members before the module members, so the modules are
    // destroyed first.
    FKestroProtocol = CreateProtocol(piGasEcu, P, &Manager);
    FAdapterProtocol = CreateProtocol(piAdapter, P, &Manager);
    FObdCrc = CreateProtocol(piObdCrc, P, &Manager);
    FObdSum = CreateProtocol(piObdSum, P, &Manager);
    FVexaCrc = CreateProtocol(piVexaCrc, P, &Manager);
    FVexaSum = CreateProtocol(piVexaSum, P, &Manager);
    FTester = CreateProtocol(piTester, P, &Manager);
    // In the window's order: the Gas ECU answers first and decides who is asked next.
    Kestro = std::make_unique<TModuleKestro>(Manager, UI, FKestroProtocol.get());
    Adapter = std::make_unique<TModuleAdapter>(Manager, UI, FAdapterProtocol.get());
    // OBD and Vexa start on the CRC frames. ConfigureModules switches them to the sum frames when
    // it attaches them behind the Gas ECU.
    Obd = std::make_unique<TModuleOBD>(Manager, UI, FObdCrc.get());
    Vexa = std::make_unique<TModuleVexa>(Manager, UI, FVexaCrc.get());
    Vexa->SetGasEcuRelease([this] { return GasEcuRelease(); });
    Vexa->SetAdapterStandalone([this] { return FAdapterOnly; });
    AdapterV1 = std::make_unique<TModuleAdapterV1>(Manager, UI, FTester.get());
    AdapterV1->SetAdapter(Adapter.get());
    Adapter->SetParent(Kestro.get());
    AdapterV1->SetParent(Kestro.get());
    Obd->SetParent(Adapter.get());
    Obd->SetCarriers(this);
    Vexa->SetParent(Adapter.get());
    // Boot stays null, so ConfigureModules' bootloader branch never matches here.
    // ObdAttached(true) becomes SetUsedWith(true, false), and false becomes the reverse.
    FSetup = std::make_unique<TModuleSetup>(TModuleSetup{
        .Kestro = *Kestro,
        .Adapter = *Adapter,
        .AdapterV1 = *AdapterV1,
        .OBD = *Obd,
        .Vexa = Vexa.get(),
        .ObdWithGasEcu = FObdSum.get(),
        .ObdWithAdapter = FObdCrc.get(),
        .VexaWithGasEcu = FVexaSum.get(),
        .ObdAttached = [this](bool WithGasEcu) { Obd->SetUsedWith(WithGasEcu, !WithGasEcu); }});
    Manager.MergeVariables();
    // From here the work loop may call ReconfigureModules, so FSetup must already exist.
    Manager.SetLogic(this);
    // Standalone is applied before the port is set: the Gas ECU is disabled and the adapter
    // becomes the default module.
    if (FAdapterOnly) ApplyAdapterStandalone(*FSetup, Manager, true);
    Manager.ComPort().SetComDevice(PortNumberForName(Port));
}

TDeviceSet::~TDeviceSet() {
    // The work loop calls into the modules and back here: it ends first.
    Manager.TimerThread().WaitFor();
    Manager.SetLogic(nullptr);
}

// Polls every 20 ms, so a Limit of 1000 ms allows about 50 checks. It succeeds only once the
// device has answered and its init has finished. Alone on the line, either adapter generation
// counts. A failed port open ends the wait at once.
bool TDeviceSet::Connect(std::chrono::milliseconds Limit) {
    using namespace std::chrono_literals;
    Manager.TimerThread().SetEnabled(true);
    const auto End = std::chrono::steady_clock::now() + Limit;
    for (;;) {
        const bool Answered =
            FAdapterOnly ? Adapter->ModuleCompatible() || AdapterV1->ModuleCompatible() : Kestro->ModuleCompatible();
        if (Answered && !Manager.InitCommunicationInProgress()) return true;
        if (Manager.ComPort().LastOpenError() != 0 || std::chrono::steady_clock::now() >= End) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::string TDeviceSet::PortProblem() const {
    // A zero open error means no problem, given as an empty string. Otherwise the text names the
    // manager's device path, or the Port given when that path is empty.
    const int Code = Manager.ComPort().LastOpenError();
    if (Code == 0) return {};
    const std::string Path = Manager.ComPort().DevicePath();
    return PortOpenProblem(Path.empty() ? FPortName : Path, Code);
}

void TDeviceSet::ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) {
    // ConfigureModules requires the manager's lock or a stopped work loop.
    TManagerLockGuard Lock(Manager.ManagerLock());
    ConfigureModules(*FSetup, ModuleName, ShortSelectDevice, FAdapterOnly);
}

void TDeviceSet::ApplyStandAloneAdapterMode() { ApplyAdapterStandalone(*FSetup, Manager, FAdapterOnly); }

// Empty while the Gas ECU is not compatible. Vexa reads this through the callback set in the
// constructor.
std::string TDeviceSet::GasEcuRelease() const { return Kestro->ModuleCompatible() ? Kestro->Release() : std::string(); }

std::string TDeviceSet::AdapterRelease() const {
    return Adapter->ModuleCompatible() ? Adapter->Release() : std::string();
}

bool TDeviceSet::AdapterDoAction(std::uint8_t Action) {
    // The byte is passed on as a TDoActionAdapter. Nothing is sent while the adapter is not
    // compatible.
    return Adapter->ModuleCompatible() && Adapter->DoAction(static_cast<TDoActionAdapter>(Action));
}

}  // namespace kestro
