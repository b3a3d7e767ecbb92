#pragma once

// Which device modules take part, behind which parent and through which frames: decided anew
// whenever a device answers. The window's logic and the command line share it.

#include <functional>
#include <string>

namespace kestro {

class TBaseModule;
class TDataProtocol;
class TManager;
class TModuleAdapter;
class TModuleAdapterV1;
class TModuleBootloader;
class TModuleKestro;

// The product family a bootloader reports when it serves the OBD adapter.
inline constexpr int AdapterBootFamily = 98;

struct TModuleSetup {
    TModuleKestro& Kestro;
    TModuleAdapter& Adapter;
    TModuleAdapterV1& AdapterV1;
    TBaseModule& OBD;
    // Where the program has them (the command line may not).
    TModuleBootloader* Boot = nullptr;
    TBaseModule* Vexa = nullptr;
    // The frames of the OBD function carried by the Gas ECU (8-bit sum) or by the adapter (CRC-16),
    // and of the Vexa function carried by the Gas ECU.
    TDataProtocol* ObdWithGasEcu = nullptr;
    TDataProtocol* ObdWithAdapter = nullptr;
    TDataProtocol* VexaWithGasEcu = nullptr;
    // Told where the OBD function runs whenever it is attached: true behind the Gas ECU.
    std::function<void(bool WithGasEcu)> ObdAttached;
};

// The update files of a Gas ECU whose bootloader has main version Version.
std::string UpgraderExtensionFor(int Version);

// ModuleName: the module that answered ("default" counts as the Gas ECU). Raises Exception for
// an unknown name. Call with the manager's lock held (or the work loop stopped).
void ConfigureModules(TModuleSetup& S, const std::string& ModuleName, bool ShortSelectDevice, bool AdapterStandalone);

// The adapter alone on the line, without the Gas ECU; or back behind it.
void ApplyAdapterStandalone(TModuleSetup& S, TManager& Manager, bool Value);

}  // namespace kestro
