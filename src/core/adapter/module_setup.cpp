/*
 * Decides, for the module that just answered, which modules are enabled, which parent each sits
 * behind and which frames it uses. It reads the answering device's test variables inside atomic
 * sections. ConfigureModules is the single entry point per answer. ApplyAdapterStandalone switches
 * the tree between the adapter alone and the adapter behind the Gas ECU, and sets the manager's
 * default module. UpgraderExtensionFor maps a bootloader main version to an update-file pattern,
 * both for the bootloader branch and the Gas ECU branch.
 */
#include "core/adapter/module_setup.h"

#include "core/adapter/adapter_module.h"
#include "core/boot/bootloader_module.h"
#include "core/common/exception.h"
#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"

namespace kestro {

namespace {

// A missing variable reads as 0. Version 0 then gives "*.up4", and type 0 enables no OBD, Vexa or
// adapter below.
int VariableInt(TVariableList& List, const char* Name) {
    TVariable* V = List.VariableByName(Name);
    TAtomicSectionGuard Guard;
    return V ? V->IntValue() : 0;
}

// The release letter of the Gas ECU's test block, upper-cased: devices report either case.
std::string GasEcuRelease(TVariableList& List) {
    // A missing variable gives an empty string, which compares below "C" and so takes the
    // old-release path.
    TVariable* V = List.VariableByName("TestAppReleaseVersion");
    TAtomicSectionGuard Guard;
    std::string Rel = V ? V->Formatted() : std::string();
    for (char& C : Rel)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return Rel;
}

// Parent and protocol are set before enabling, so the module is never enabled with stale ones.
void EnableBehind(TBaseModule& Module, TBaseModule& Parent, TDataProtocol* Protocol) {
    Module.SetParent(&Parent);
    Module.SetProtocol(Protocol);
    Module.SetEnabled(true);
}

}  // namespace

// Version 9 gives "*.ukestro" and 5 gives "*.us4". Every other version, 0 included, gives "*.up4".
std::string UpgraderExtensionFor(int Version) {
    switch (Version) {
        case 9: return "*.ukestro";
        case 5: return "*.us4";
        default: return "*.up4";
    }
}

void ConfigureModules(TModuleSetup& S, const std::string& ModuleName, bool ShortSelectDevice, bool AdapterStandalone) {
    TModuleKestro& Kestro = S.Kestro;
    TModuleAdapter& Adapter = S.Adapter;
    TModuleAdapterV1& AdapterV1 = S.AdapterV1;
    TModuleBootloader* Boot = S.Boot;
    // Boot and Vexa are optional, so these helpers do nothing when the setup has none.
    const auto ServeBoot = [Boot](TDeviceInfo& Info) {
        if (Boot) Boot->SetDeviceInfo(&Info);
    };
    const auto DisableVexa = [&S] {
        if (S.Vexa) S.Vexa->SetEnabled(false);
    };
    const auto AttachObd = [&S](TBaseModule& Carrier, TDataProtocol* Protocol, bool WithGasEcu) {
        EnableBehind(S.OBD, Carrier, Protocol);
        if (S.ObdAttached) S.ObdAttached(WithGasEcu);
    };
    // A bootloader reporting family AdapterBootFamily serves the adapter's device info. Any other
    // family serves the Gas ECU's, and the Gas ECU's update pattern follows that boot's main
    // version.
    if (Boot && ModuleName == Boot->ModuleName()) {
        if (Boot->TestCompatibleApplicationFamily() == AdapterBootFamily) {
            Boot->SetDeviceInfo(&Adapter.DeviceInfo());
        } else {
            Boot->SetDeviceInfo(&Kestro.DeviceInfo());
            Kestro.DeviceInfo().SetUpgraderFileExtension(UpgraderExtensionFor(Boot->TestBootMainVersion()));
        }
    } else if (ModuleName == Adapter.ModuleName()) {
        ServeBoot(Adapter.DeviceInfo());
        // A short select or an incompatible adapter only points the bootloader at its info. The
        // module tree is left as it was.
        if (ShortSelectDevice || !Adapter.ModuleCompatible()) return;
        AdapterV1.SetEnabled(false);
        S.OBD.SetEnabled(false);
        // OBD is disabled first, so it stays off unless bit 0 of the adapter's mask reattaches it
        // with the adapter's CRC frames.
        if (Adapter.SupportedModules() & 1) AttachObd(Adapter, S.ObdWithAdapter, false);
        if (AdapterStandalone) DisableVexa();
    } else if (ModuleName == AdapterV1.ModuleName()) {
        if (ShortSelectDevice || !AdapterV1.ModuleCompatible()) return;
        Adapter.SetEnabled(false);
        S.OBD.SetEnabled(false);
        if (AdapterStandalone) DisableVexa();
    } else if (ModuleName == Kestro.ModuleName() || ModuleName == "default") {
        ServeBoot(Kestro.DeviceInfo());
        if (ShortSelectDevice || !Kestro.ModuleCompatible()) return;
        // The test block: it is read before the module reports itself, the identity only after.
        TVariableList& UI = Kestro.UIState();
        Kestro.DeviceInfo().SetUpgraderFileExtension(UpgraderExtensionFor(VariableInt(UI, "TestAppCompatBootVersion")));
        S.OBD.SetEnabled(false);
        DisableVexa();
        Adapter.SetEnabled(false);
        AdapterV1.SetEnabled(false);
        // Text compare: "A", "B" and "" are below "C". Such releases get only the two adapters
        // back, behind their current parents, and no OBD or Vexa.
        if (GasEcuRelease(UI) < "C") {
            Adapter.SetEnabled(true);
            AdapterV1.SetEnabled(true);
            return;
        }
        const int Type = VariableInt(UI, "TestAppApplicationType");
        const int Mask = VariableInt(UI, "TestAppSupportedModules");
        // Example: type 2 with mask 3 enables Vexa (bit 1) and both adapters behind the Gas ECU,
        // but no OBD, because OBD needs type 3 or 4.
        if ((Type == 3 || Type == 4) && (Mask & 1)) AttachObd(Kestro, S.ObdWithGasEcu, true);
        if (S.Vexa && Type >= 2 && Type <= 4 && (Mask & 2)) EnableBehind(*S.Vexa, Kestro, S.VexaWithGasEcu);
        if (Type == 1 || Type == 2) {
            Adapter.SetParent(&Kestro);
            Adapter.SetEnabled(true);
            AdapterV1.SetParent(&Kestro);
            AdapterV1.SetEnabled(true);
        }
    } else {
        // Any other name is refused, so a mistyped module name surfaces here.
        throw Exception("Unknown module in ReconfigureModules: " + ModuleName);
    }
}

void ApplyAdapterStandalone(TModuleSetup& S, TManager& Manager, bool Value) {
    if (Value) {
        // Alone: the Gas ECU goes off and both adapters lose their parent. Back: parents are
        // restored before the Gas ECU is re-enabled, and the default module is cleared.
        S.Kestro.SetEnabled(false);
        S.Adapter.SetParent(nullptr);
        S.AdapterV1.SetParent(nullptr);
        Manager.SetDefaultModuleName(S.Adapter.ModuleName());
    } else {
        S.Adapter.SetParent(&S.Kestro);
        S.AdapterV1.SetParent(&S.Kestro);
        S.Kestro.SetEnabled(true);
        Manager.SetDefaultModuleName({});
    }
}

}  // namespace kestro
