/*
 * Plain helpers for the OBD System Adaptation page: release checks, text for table cells and
 * fuel-trim bands, and the table cell the engine works in. They also map the items of two choice
 * lists and decide whether a settings write must empty the adaptation tables. Only the Min. RPM
 * list is kept, built once.
 */
#include "core/obd/obd_osa.h"

#include <cmath>

#include "core/common/translation.h"
#include "core/model/block_codec.h"

namespace kestro {

bool OsaAvailable(std::string_view Release) { return !Release.empty() && ReleaseKnows(Release, OsaRelease); }

bool OsaTablesAvailable(std::string_view Release) {
    return !Release.empty() && ReleaseKnows(Release, OsaTablesRelease);
}

std::string OsaCellText(bool TablesAvailable, const std::string& ValueText) {
    return TablesAvailable ? ValueText : std::string("0");
}

std::string OsaBandText(std::string_view Caption, int Base, int Range) {
    // Example: Base 0 and Range 10 give the translated caption, then "   -10   -:-   10".
    return Tr(Caption) + "   " + std::to_string(Base - Range) + "   -:-   " + std::to_string(Base + Range);
}

TOsaBands OsaBands(int StFtBase, int StFtRange, int LtFtBaseB1, int LtFtBaseB2, int LtFtRange) {
    return {OsaBandText(N_("STFT [%]:"), StFtBase, StFtRange), OsaBandText(N_("LTFT B1 [%]:"), LtFtBaseB1, LtFtRange),
            OsaBandText(N_("LTFT B2 [%]:"), LtFtBaseB2, LtFtRange)};
}

int OsaRpmColumn(double Rpm) {
    // Only the first column includes its bound; the others are exclusive, so 3000 falls in column
    // 2.
    if (Rpm <= 2000) return 0;
    if (Rpm < 3000) return 1;
    if (Rpm < 4000) return 2;
    if (Rpm < 5000) return 3;
    return 4;
}

int OsaTbRow(double AvgTb) {
    // Whole milliseconds, as the Gas ECU classes them.
    const double Tb = std::isfinite(AvgTb) ? std::trunc(AvgTb) : 0;
    if (Tb <= 2) return 0;
    if (Tb < 6) return 1;
    if (Tb < 10) return 2;
    if (Tb < 14) return 3;
    return 4;
}

int OsaAdaptTypeIndex(int Value) { return Value == 1 || Value == 2 ? Value - 1 : -1; }

int OsaAdaptTypeValue(int Index) { return Index == 0 || Index == 1 ? Index + 1 : 0; }

const std::vector<int>& OsaMinRpmValues() {
    static const std::vector<int> Values = [] {
        std::vector<int> V;
        // Sixteen values, 1000 to 2500.
        for (int Rpm = 1000; Rpm <= 2500; Rpm += 100) V.push_back(Rpm);
        return V;
    }();
    return Values;
}

int OsaMinRpmIndex(std::string_view ValueText) {
    const std::vector<int>& V = OsaMinRpmValues();
    for (std::size_t I = 0; I < V.size(); ++I)
        if (ValueText == std::to_string(V[I])) return static_cast<int>(I);
    return -1;
}

int OsaMinRpmValue(int Index) {
    const std::vector<int>& V = OsaMinRpmValues();
    return Index >= 0 && static_cast<std::size_t>(Index) < V.size() ? V[static_cast<std::size_t>(Index)] : 0;
}

bool OsaTablesMustBeCleared(const TOsaFlags& Before, int CarrierConfig1Before, bool Written, const TOsaFlags& After) {
    if (!Written) return false;
    // Example: carrier byte 0x00 with Before.Inverted true marks an edit; After.Inverted true
    // means the carrier took it, so the tables must be cleared.
    const bool InvertedChanged = Before.Inverted != ((CarrierConfig1Before & OsaInvertedBit) != 0);
    const bool ControlChanged = Before.ControlLtFt != ((CarrierConfig1Before & OsaControlLtFtBit) != 0);
    return (InvertedChanged && After.Inverted == Before.Inverted) ||
           (ControlChanged && After.ControlLtFt == Before.ControlLtFt);
}

}  // namespace kestro
