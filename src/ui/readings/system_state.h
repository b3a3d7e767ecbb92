#pragma once

// What the Gas ECU is doing, as the readings column and the Readings page both show it.

namespace kestro {

enum TSystemStateShown { ssOff, ssIgnition, ssMalfunction, ssPetrol, ssWait, ssGas, ssUnknown };

// Compatible: a Gas ECU answers. While the controller verifies its model it drives on gas but
// reports petrol: the panel's level LEDs (bits 1-4) give it away.
inline TSystemStateShown SystemStateShown(bool Compatible, bool Malfunction, int State, bool AutoVerifyEnabled,
                                          int IdlePointIsReady, int PanelOutputs) {
    if (!Compatible) return ssOff;
    if (Malfunction) return ssMalfunction;
    switch (State) {
        case 0: return ssOff;
        case 1: return ssIgnition;
        case 2: return ssMalfunction;
        case 3: return AutoVerifyEnabled && IdlePointIsReady > 0 && (PanelOutputs & 0x1E) != 0 ? ssGas : ssPetrol;
        case 4: return ssWait;
        case 5: return ssGas;
        default: return ssUnknown;
    }
}

}  // namespace kestro
