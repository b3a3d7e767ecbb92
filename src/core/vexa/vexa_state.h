#pragma once

// The Vexa function's variables (its readings, its settings, the two lambdas' emulation curves
// and rectangular tables) on the device side and the user-interface side, the rules that tie the
// settings together, and the texts of its working modes and 12 V rules.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/dev_state.h"
#include "core/vexa/vexa_vars.h"

namespace kestro {

// An input's working mode (1 "Disabled" ...) and what it means to the emulation and the colours.
struct TVexaRange {
    double Min = 0, Max = 0;
};
// The range the emulation editor uses for a mode; 0 and modes above 5 give (0, 0).
TVexaRange VexaInputRange(int Mode);
// How many modes input 1..4 offers (5, 5, 6, 7).
int VexaInputModeCount(int Input);
// The mode's text for that input, translated; empty outside its list.
std::string VexaInputModeText(int Input, int Mode);

enum class TVexaMixture { None, Rich, Lean };
TVexaMixture VexaMixture(int Mode, double Volts);
inline constexpr TColor VexaRichColor = 0x0000FF;
inline constexpr TColor VexaLeanColor = 0x00FF00;
std::optional<TColor> VexaMixtureColor(TVexaMixture Mixture);

// The 12 V output's rules, 1 to 6.
inline constexpr int Vexa12vRuleCount = 6;
// The rule that switches off above a reducer temperature (Out12vParam1).
inline constexpr int Vexa12vRuleTred = 5;
std::string Vexa12vRuleText(int Rule);
// The Gas ECU release a rule needs; empty: any.
std::string_view Vexa12vRuleRelease(int Rule);
// Release: the connected Gas ECU's letter, empty without one; off-line editing allows all.
bool Vexa12vRuleAllowed(int Rule, std::string_view Release, bool OffLine);
// The warning for a refused rule: its text, then the version it needs.
std::string Vexa12vRuleRefusal(int Rule);
// The temperatures offered for the rule that switches off above one.
inline constexpr std::array<int, 9> Vexa12vTredChoices{30, 35, 40, 45, 50, 55, 60, 65, 70};

// The rectangular tables exist from this Gas ECU release.
inline constexpr std::string_view VexaRectRelease = "F";

struct TVexaPoint {
    double X = 0, Y = 0;
};
// The output the three-point curve gives for input X.
double VexaLinearOutput(std::span<const TVexaPoint, VexaCurvePoints> Points, double X);

// Block sizes (data bytes from reply byte 3) and reply minimums (whole frames).
inline constexpr int VexaReadingsBlockSize = 22;
inline constexpr int VexaConfigBlockSize = 38;
inline constexpr int VexaRectBlockSize = 66;
inline constexpr int VexaMinReadingsReply = 26;
inline constexpr int VexaMinConfigReply = 42;
inline constexpr int VexaMinRectReply = 70;

class TDevStateVexa : public TBaseDevState {
public:
    explicit TDevStateVexa(TGlobalDevState& Parent);

    // The variable of that name; raises when there is none.
    TVariable& Var(std::string_view Name) const;
    // Lambda 1 or 2's curve as it stands.
    std::array<TVexaPoint, VexaCurvePoints> Curve(int Lambda) const;

    // The settings and the two curves travel in one block; each table in its own.
    struct TField {
        TVariable* Variable;
        int Offset;
    };
    std::span<const TField> ReadingsFields() const { return FReadingsFields; }
    std::span<const TField> ConfigFields() const { return FConfigFields; }
    std::span<const TField> RectFields(int Lambda) const { return FRectFields[Lambda == 2 ? 1 : 0]; }

protected:
    // The readings whose text follows the working modes are made again, and their controls told.
    void RefreshReadingTexts();

private:
    void InstallTextForms();

    std::vector<TField> FReadingsFields, FConfigFields;
    std::array<std::vector<TField>, 2> FRectFields;
};

class TUIStateVexa : public TModuleUIState<TDevStateVexa> {
public:
    explicit TUIStateVexa(TGlobalUIState& Parent);

    // Lambda N's curve passes its input through unchanged over the input's range.
    void ResetCurve(int Lambda);
    bool RangeChanging(int Lambda) const { return FRangeChanging[Lambda == 2 ? 1 : 0]; }

private:
    void InstallReactions();
    void InputTypeChanged(int Input);
    void PointChanged(int Lambda, int Point, bool X);

    std::array<std::atomic<bool>, 2> FRangeChanging{};
};

}  // namespace kestro
