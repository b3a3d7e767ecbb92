#pragma once

#include <initializer_list>

#include "core/gasecu/model_blocks.h"
#include "core/model/variable.h"

namespace kestro::test {

// Maps from which a model can be derived: petrol Tb = 1 + 8 P, gas Tb = 0.5 + 7 P over vacuum
// classes of 0.05 bar from 0.25 bar, written into each of Lists as a map read leaves them; UI
// gets the counts of points. The caller holds the atomic section.
inline void FillDerivableMaps(TVariableList& UI, std::initializer_list<const TVariableList*> Lists, int PetrolPoints,
                              int GasPoints) {
    auto Fill = [&](TMapFuel Fuel, int N, double Base, double Slope, int Stride) {
        for (int I = 0; I < N; ++I) {
            const int Class = I * Stride;
            const double P = 0.25 + 0.05 * Class;
            for (const TVariableList* List : Lists) {
                const auto V = MapPointVars(*List, Fuel, I);
                V.Tb->SetDoubleValue(Base + Slope * P);
                V.PcolClass->SetIntValue(Class);
                if (V.LocalPcol) V.LocalPcol->SetDoubleValue(P);
            }
        }
        UI.RequireVariable(Fuel == mfPetrol ? "LocalLastPetrolMapPointIdx" : "LocalLastGasMapPointIdx").SetIntValue(N);
    };
    Fill(mfPetrol, PetrolPoints, 1, 8, 1);
    Fill(mfGas, GasPoints, 0.5, 7, 2);
}

}  // namespace kestro::test
