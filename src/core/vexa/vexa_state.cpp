/*
 * Builds every Vexa variable from one table and supplies the rules that interpret them. The
 * device-side constructor creates each variable with its byte conversion and sorts it into the
 * readings, configuration or one of two table field lists that the module's codecs encode and
 * decode. It also installs text and colour hooks that make each reading follow its input's mode.
 * The UI side adds local variables and after-change reactions that keep curve points in order and
 * reset a curve when its input mode changes. Free functions give input ranges, mode texts, mixture
 * colours, 12 V rule texts and release checks, and the piecewise-linear curve output.
 */
#include "core/vexa/vexa_state.h"

#include <cmath>

#include "core/common/format.h"
#include "core/common/scope_exit.h"
#include "core/common/translation.h"
#include "core/devices/settings_file.h"
#include "core/model/block_codec.h"
#include "core/model/variable_desc.h"

namespace kestro {

namespace {

// Names the text forms and colours: each side installs its own, and the merge's copy of the device
// side's forms onto the mirrors takes them for the same and leaves the mirrors' own in place.
const char TextFormKey = 0;
// Only the addresses of these keys matter: they tag the conversion and reaction hooks, just as
// TextFormKey tags the text forms.
const char ConversionKey = 0;
const char ReactionKey = 0;

constexpr const char* NoValueText = "-----";

// Signed millivolts, high byte first.
double Millivolts(std::span<const std::uint8_t> Raw) {
    // The two bytes form one signed word; e.g. 0xFF, 0x38 gives -200 mV, returned as -0.2.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Raw[0] << 8 | Raw[1])) / 1000.0;
}

void PutMillivolts(std::span<std::uint8_t> Raw, double Millis, const TVariable& V) {
    // The negated test also rejects NaN; the message quotes the value in volts.
    if (!(Millis >= -32768 && Millis <= 32767))
        throw EVariableError(Format("Value (%g) out of range of %s", {Millis / 1000, V.Name()}));
    // Through int16 to uint16 keeps the two's-complement pattern, so negative millivolts are
    // stored as written.
    const auto Word = static_cast<std::uint16_t>(static_cast<std::int16_t>(Millis));
    Raw[0] = static_cast<std::uint8_t>(Word >> 8);
    Raw[1] = static_cast<std::uint8_t>(Word);
}

// One byte holding Value × Scale.
void PutScaledByte(std::span<std::uint8_t> Raw, double Scaled, const TVariable& V) {
    const double R = RoundHalfEven(Scaled);
    // A result outside one byte throws; e.g. 6 V with scale 50 gives 300 and is refused.
    if (!(R >= 0 && R <= 255)) throw EVariableError(Format("Value (%g) out of range of %s", {V.DoubleValue(), V.Name()}));
    Raw[0] = static_cast<std::uint8_t>(R);
}

// Values start at 1 because 0 in TVexaRow means no conversion.
enum TVexaConversion : std::uintptr_t {
    vcvReading = 1,  // truncated millivolts
    vcvPoint,        // rounded millivolts; the exact value is kept, the page shows one decimal
    vcvVolts50,      // byte / 50
    vcvBar100,       // byte / 100
    vcvRpm100,       // byte × 100
};

// Each kind gets its own pair of hook ids, C*2 and C*2+1; e.g. vcvVolts50 is 3, so its ids are 6
// and 7.
void InstallVexaConversion(TVariable& V, TVexaConversion C) {
    using THookFn = std::function<void(TVariable&, std::span<std::uint8_t>)>;
    THookFn ToValue, ToRaw;
    switch (C) {
        case vcvReading:
        case vcvPoint:
            ToValue = [](TVariable& Var, std::span<std::uint8_t> Raw) { Var.SetDoubleValue(Millivolts(Raw)); };
            ToRaw = [C](TVariable& Var, std::span<std::uint8_t> Raw) {
                const double Millis = Var.DoubleValue() * 1000;
                // Readings truncate toward zero (-0.7 mV gives 0); curve points round instead.
                PutMillivolts(Raw, C == vcvReading ? std::trunc(Millis) : RoundHalfEven(Millis), Var);
            };
            break;
        case vcvVolts50:
        case vcvBar100:
        case vcvRpm100: {
            // The byte holds the value times Scale; rpm uses 0.01, so the byte holds hundreds.
            // E.g. byte 40 with vcvVolts50 reads as 40 / 50 = 0.8 V.
            const double Scale = C == vcvVolts50 ? 50 : C == vcvBar100 ? 100 : 0.01;
            ToValue = [Scale](TVariable& Var, std::span<std::uint8_t> Raw) { Var.SetDoubleValue(Raw[0] / Scale); };
            ToRaw = [Scale](TVariable& Var, std::span<std::uint8_t> Raw) {
                PutScaledByte(Raw, Var.DoubleValue() * Scale, Var);
            };
            break;
        }
    }
    V.SetOnRawToValue(TRawValueConversion(&ConversionKey, C * 2, ToValue));
    V.SetOnValueToRaw(TRawValueConversion(&ConversionKey, C * 2 + 1, ToRaw));
}

// A zero Conversion leaves the variable on its default raw handling.
struct TVexaRow {
    TVariableDesc Var;
    TVexaConversion Conversion = static_cast<TVexaConversion>(0);
};

// Both sides are built from this one table, so their positions match.
const std::vector<TVexaRow>& VexaTable() {
    // Filled on first call and kept for the program's life, so each construction sees the same
    // rows in the same order.
    static const std::vector<TVexaRow> Rows = [] {
        std::vector<TVexaRow> R;
        // Settings: the configuration block's bytes 0-7 and 34-37.
        R.push_back({{.Section = snVexaSettings, .Name = "VexaConfigs1", .Kind = vkBool, .Param = true, .Offset = 0}});
        R.push_back({{.Section = snVexaSettings, .Name = "VexaConfigs2", .Kind = vkBool, .Param = true, .Offset = 1}});
        // Input I's mode byte sits at 1 + I, right after the two configuration bytes.
        for (int I = 1; I <= VexaInputs; ++I)
            R.push_back({{.Section = snVexaSettings, .Name = kv::AnalogInputType(I).Name, .Kind = vkByte, .Param = true,
                          .Default = 1, .Offset = 1 + I}});
        R.push_back({{.Section = snVexaSettings, .Name = "Out12vType", .Kind = vkByte, .Param = true, .Default = 1, .Offset = 6}});
        R.push_back({{.Section = snVexaSettings, .Name = "PanelLambdaInput", .Kind = vkByte, .Param = true, .Default = 1,
                      .Offset = 7}});
        for (int I = 1; I <= 4; ++I)
            R.push_back({{.Section = snVexaSettings, .Name = kv::Out12vParam(I).Name, .Kind = vkByte,
                          .Unit = I == 1 ? "C.deg" : "", .Param = true, .Default = I == 1 ? 50 : 0, .Offset = 33 + I}});
        // Readings.
        for (int I = 1; I <= VexaInputs; ++I)
            R.push_back({{.Section = snVexaReadings, .Name = kv::AnalogInputATD(I).Name, .Kind = vkByte, .Unit = "ATD",
                          .Offset = I - 1}});
        static const char* const InputDesc[] = {" Input 1", " Input 2", " Input 3", " Input 4"};
        static const char* const InputHint[] = {"Analog input 1", "Analog input 2", "Analog input 3", "Analog input 4"};
        static const char* const InputDbl[] = {" 1/2", " 1/2", " 3/4", " 3/4"};
        static const char* const InputDblHint[] = {
            "<p>Analog input 1 / Analog input 2<br></p>GREEN - Lambda is LEAN<br>RED - Lambda is RICH",
            "Analog input 1 / Analog input 2",
            "<p>Analog input 3 / Analog input 4<br></p>GREEN - Lambda is LEAN<br>RED - Lambda is RICH",
            "Analog input 3 / Analog input 4"};
        // Input I's two bytes start at 2 + 2 * I; e.g. input 1 occupies bytes 4 and 5.
        for (int I = 1; I <= VexaInputs; ++I)
            R.push_back({{.Section = snVexaReadings, .Name = kv::RealAnalogInput(I).Name, .Kind = vkDouble, .Length = 2,
                          .Unit = "V", .DisplayFormat = "%.2f", .Desc = InputDesc[I - 1], .Hint = InputHint[I - 1],
                          .Offset = 2 + 2 * I, .DblDesc = InputDbl[I - 1], .DblHint = InputDblHint[I - 1]},
                         vcvReading});
        R.push_back({{.Section = snVexaReadings, .Name = kv::RealAnalogOutput(1).Name, .Kind = vkDouble, .Length = 2,
                      .Unit = "V", .DisplayFormat = "%.2f", .Desc = " Output 1", .Hint = "Analog output 1", .Offset = 12,
                      .DblDesc = " 1/2", .DblHint = "Analog input 1 / Analog output 1"},
                     vcvReading});
        R.push_back({{.Section = snVexaReadings, .Name = kv::RealAnalogOutput(2).Name, .Kind = vkDouble, .Length = 2,
                      .Unit = "V", .DisplayFormat = "%.2f", .Desc = " Output 2", .Hint = "Analog output 2", .Offset = 14},
                     vcvReading});
        // The five pin bytes follow each other from byte 16 upward.
        int Offset = 16;
        for (const char* Pin : {"Out12vPin", "AnalogInput4PullUpPin", "VexaRelayPin", "OutLambda1Pin", "OutLambda2Pin"})
            R.push_back({{.Section = snVexaReadings, .Name = Pin, .Kind = vkByte, .Offset = Offset++}});
        R.push_back({{.Section = snVexaReadings, .Name = "Vexahelper1", .Kind = vkBool, .Offset = 21}});
        // The two lambdas: the emulation type and the curve in the configuration block, the
        // rectangular table in a block of its own.
        for (int L = 1; L <= 2; ++L) {
            const TVexaLambdaNames& N = VexaLambda(L);
            R.push_back({{.Section = N.EmulationSection, .Name = N.EmulationType.Name, .Kind = vkByte, .Param = true,
                          .Default = 0, .Offset = 7 + L}});
            // Each point holds four bytes, X then Y; e.g. lambda 2's point 1 Y starts at 22 + 4 +
            // 2 = 28.
            for (int P = 0; P < VexaCurvePoints; ++P)
                for (bool X : {true, false})
                    R.push_back({{.Section = N.EmulationSection, .Name = (X ? N.PointX : N.PointY)(P).Name,
                                  .Kind = vkDouble, .Length = 2, .Unit = "V", .Param = true, .DefaultDouble = 0.0,
                                  .DisplayFormat = "%.1f", .Offset = (L == 1 ? 10 : 22) + 4 * P + (X ? 0 : 2)},
                                 vcvPoint});
        }
        for (int L = 1; L <= 2; ++L) {
            const TVexaLambdaNames& N = VexaLambda(L);
            const TSectionName S = N.RectSection;
            R.push_back({{.Section = S, .Name = N.RectMin.Name, .Kind = vkDouble, .Length = 1, .Unit = "V", .Param = true,
                          .DefaultDouble = 0.1, .DisplayFormat = "%.1f", .MinimumVersion = "F/C", .Offset = 0},
                         vcvVolts50});
            R.push_back({{.Section = S, .Name = N.RectMax.Name, .Kind = vkDouble, .Length = 1, .Unit = "V", .Param = true,
                          .DefaultDouble = 0.8, .DisplayFormat = "%.1f", .MinimumVersion = "F/C", .Offset = 1},
                         vcvVolts50});
            static constexpr double MapDefaults[] = {0.3, 0.5, 0.8, 1.0};
            for (int I = 0; I < VexaRectRows; ++I)
                R.push_back({{.Section = S, .Name = N.MapRange(I).Name, .Kind = vkDouble, .Length = 1, .Unit = "bar",
                              .Param = true, .DefaultDouble = MapDefaults[I], .DisplayFormat = "%.1f",
                              .MinimumVersion = "F/C", .Offset = 2 + I},
                             vcvBar100});
            // Default rpm steps go 500, 1000, 1500 and so on by column.
            for (int I = 0; I < VexaRectColumns; ++I)
                R.push_back({{.Section = S, .Name = N.RpmRange(I).Name, .Kind = vkDouble, .Length = 1, .Param = true,
                              .DefaultDouble = 500.0 * (I + 1), .DisplayFormat = "%.0f", .MinimumVersion = "F/C",
                              .Offset = 6 + I},
                             vcvRpm100});
            // Thresholds are laid row by row after the rpm ranges, so the byte is 18 + columns ×
            // row + column.
            for (int Row = 0; Row < VexaRectRows; ++Row)
                for (int Col = 0; Col < VexaRectColumns; ++Col)
                    R.push_back({{.Section = S, .Name = N.Thresholds[static_cast<std::size_t>(Row)](Col).Name,
                                  .Kind = vkDouble, .Length = 1, .Unit = "V", .Param = true, .DefaultDouble = 0.5,
                                  .DisplayFormat = "%.1f", .MinimumVersion = "F/C",
                                  .Offset = 18 + VexaRectColumns * Row + Col},
                                 vcvVolts50});
        }
        return R;
    }();
    return Rows;
}

template <class T>
T* Cast(TVariable& V) {
    // A variable of the wrong class throws naming it and its class instead of yielding null.
    auto* Typed = dynamic_cast<T*>(&V);
    if (!Typed) throw EVariableError(Format("Variable %s has an unexpected class %s", {V.Name(), V.ClassName()}));
    return Typed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Modes, rules and the curve

TVexaRange VexaInputRange(int Mode) {
    // Modes without a voltage range give the empty range 0-0, which collapses a reset curve to
    // zero.
    switch (Mode) {
        case 2: return {0, 1.0};
        case 3:
        case 4: return {0, 5.0};
        case 5: return {0.8, 1.6};
        default: return {0, 0};
    }
}

// Input 4 has seven modes, input 3 six, and every other input five.
int VexaInputModeCount(int Input) { return Input == 4 ? 7 : Input == 3 ? 6 : 5; }

std::string VexaInputModeText(int Input, int Mode) {
    // Modes past the input's count return an empty text, so mode 7 only reaches input 4.
    if (Mode < 1 || Mode > VexaInputModeCount(Input)) return {};
    static const char* const Texts[] = {N_("Disabled"), N_("Lambda 0 - 1 V"), N_("Lambda 0 - 5 V"), N_("Lambda 5 - 0 V"),
                                        N_("Lambda 0.8 - 1.6 V")};
    if (Mode <= 5) return Tr(Texts[Mode - 1]);
    if (Mode == 6) return Input == 3 ? Tr("PPO (Valvetronic)") : Tr("Tgas");
    return Tr("Tred");
}

// Each mode splits at its range's midpoint; mode 4 is inverted, so 2.0 V counts as rich there
// while it is lean in mode 3.
TVexaMixture VexaMixture(int Mode, double V) {
    switch (Mode) {
        case 2: return V > 0.5 ? TVexaMixture::Rich : TVexaMixture::Lean;
        case 3: return V > 2.5 ? TVexaMixture::Rich : TVexaMixture::Lean;
        case 4: return V < 2.5 ? TVexaMixture::Rich : TVexaMixture::Lean;
        case 5: return V > 1.2 ? TVexaMixture::Rich : TVexaMixture::Lean;
        default: return TVexaMixture::None;
    }
}

std::optional<TColor> VexaMixtureColor(TVexaMixture Mixture) {
    if (Mixture == TVexaMixture::Rich) return VexaRichColor;
    if (Mixture == TVexaMixture::Lean) return VexaLeanColor;
    return std::nullopt;
}

std::string Vexa12vRuleText(int Rule) {
    static const char* const Texts[] = {N_("Disabled"),
                                        N_("Simultaneously with gas valve"),
                                        N_("Enable before first injector"),
                                        N_("Enable after last injector"),
                                        N_("With gas valve, disable after Tred>"),
                                        N_("Cut off fuel pump on gas")};
    if (Rule < 1 || Rule > Vexa12vRuleCount) return {};
    return Tr(Texts[Rule - 1]);
}

std::string_view Vexa12vRuleRelease(int Rule) {
    // Only rules 5 and 6 need a minimum Gas ECU release; the rest have none.
    if (Rule == 5) return "H";
    if (Rule == 6) return "I";
    return {};
}

bool Vexa12vRuleAllowed(int Rule, std::string_view Release, bool OffLine) {
    const std::string_view Needs = Vexa12vRuleRelease(Rule);
    // Offline every rule is allowed; online, a rule needing a release is refused while the release
    // is unknown.
    if (Needs.empty() || OffLine) return true;
    return !Release.empty() && ReleaseKnows(Release, Needs);
}

std::string Vexa12vRuleRefusal(int Rule) {
    return Vexa12vRuleText(Rule) + "\r\n\r\n" + Tr("This option is available from version:") + " 4.0" +
           std::string(Vexa12vRuleRelease(Rule));
}

// Takes the first point whose X is at least the input, so the points must be in non-decreasing X
// order. E.g. with (0,0), (0.5,1) and (1,2), X = 0.25 falls between the first two: the slope is 2,
// giving 0.5.
double VexaLinearOutput(std::span<const TVexaPoint, VexaCurvePoints> P, double X) {
    for (std::size_t I = 0; I < P.size(); ++I) {
        if (P[I].X < X) continue;
        if (I == 0) return P[0].Y;
        const TVexaPoint& A = P[I - 1];
        const TVexaPoint& B = P[I];
        // Two points on one threshold: the step's upper side.
        if (B.X == A.X) return B.Y;
        const double Slope = (B.Y - A.Y) / (B.X - A.X);
        return Slope * X + (A.Y - Slope * A.X);
    }
    // Inputs beyond the last point hold its Y.
    return P.back().Y;
}

// ---------------------------------------------------------------------------------------------
// TDevStateVexa

TDevStateVexa::TDevStateVexa(TGlobalDevState& Parent) : TBaseDevState(Parent) {
    // Table order decides both the creation order and each field list's order.
    for (const TVexaRow& Row : VexaTable()) {
        TVariable& V = CreateVariable(*this, Row.Var);
        if (Row.Conversion) {
            InstallVexaConversion(V, Row.Conversion);
            // The defaults were set before the conversion existed: lay them into the raw bytes.
            if (Row.Var.Param) {
                // Every row with both Param and a conversion gives a DefaultDouble.
                const double D = *Row.Var.DefaultDouble;
                V.SetRawData(TBytes(static_cast<std::size_t>(V.DataLength()), 0), false);
                // Setting a value that differs from D first makes the final call a change from
                // another value rather than a repeat of the one held.
                V.SetDoubleValue(D == 0 ? 1 : 0);
                V.SetDoubleValue(D);
            }
        }
        // Bool variables here are stored as bits within a byte.
        if (auto* B = dynamic_cast<TBoolVariable*>(&V)) B->SetBitSet(true);
        const TField F{&V, Row.Var.Offset};
        switch (Row.Var.Section) {
            case snVexaReadings: FReadingsFields.push_back(F); break;
            case snVexaSettings:
            case snVexaLam1Emulation:
            // The emulation sections join the configuration block, which holds the emulation types
            // and curves.
            case snVexaLam2Emulation: FConfigFields.push_back(F); break;
            case snVexaLam1EmuRect: FRectFields[0].push_back(F); break;
            case snVexaLam2EmuRect: FRectFields[1].push_back(F); break;
            default: break;
        }
    }
    // Runs last because the hooks look up variables by name, so every variable must already exist.
    InstallTextForms();
}

TVariable& TDevStateVexa::Var(std::string_view Name) const { return RequireVariable(std::string(Name)); }

// One guard covers the whole read, so X and Y come from the same update.
std::array<TVexaPoint, VexaCurvePoints> TDevStateVexa::Curve(int Lambda) const {
    const TVexaLambdaNames& N = VexaLambda(Lambda);
    std::array<TVexaPoint, VexaCurvePoints> P;
    TAtomicSectionGuard Guard;
    for (int I = 0; I < VexaCurvePoints; ++I)
        P[static_cast<std::size_t>(I)] = {Var(N.PointX(I)).DoubleValue(), Var(N.PointY(I)).DoubleValue()};
    return P;
}

void TDevStateVexa::InstallTextForms() {
    // Inputs 1-4 follow their own mode; outputs 1 and 2 follow inputs 1 and 2.
    for (int I = 1; I <= VexaInputs + VexaOutputs; ++I) {
        // Outputs 1 and 2 borrow the modes of inputs 1 and 2.
        const int Input = I <= VexaInputs ? I : I - VexaInputs;
        TVariable& Value = Var(I <= VexaInputs ? kv::RealAnalogInput(I) : kv::RealAnalogOutput(Input));
        TVariable* Mode = &Var(kv::AnalogInputType(Input));
        Value.SetOnValueToString(THook<void(TVariable&, std::string&)>(
            &TextFormKey, static_cast<std::uintptr_t>(I), [Mode](TVariable&, std::string& Text) {
                // A mode of 1 or less shows dashes in place of the number.
                if (Mode->IntValue() <= 1) Text = NoValueText;
            }));
        // Outputs get the text form only; the mixture colour applies to inputs alone.
        if (I > VexaInputs) continue;
        Value.SetOnValueToColor(THook<void(TVariable&, TColor&)>(
            &TextFormKey, static_cast<std::uintptr_t>(100 + I), [Mode](TVariable& V, TColor& Color) {
                if (auto C = VexaMixtureColor(VexaMixture(Mode->IntValue(), V.DoubleValue()))) Color = *C;
            }));
    }
}

// Re-setting each reading's own bytes lets the text and colour hooks run again after a mode
// change.
void TDevStateVexa::RefreshReadingTexts() {
    TAtomicSectionGuard Guard;
    for (int I = 1; I <= VexaInputs + VexaOutputs; ++I) {
        TVariable& V = Var(I <= VexaInputs ? kv::RealAnalogInput(I) : kv::RealAnalogOutput(I - VexaInputs));
        // Told as a copy: the controls refresh and nothing counts as edited.
        const TBytes Raw = V.RawData();
        V.SetRawData(Raw, true, vcCopyRefresh);
    }
}

// ---------------------------------------------------------------------------------------------
// TUIStateVexa

TUIStateVexa::TUIStateVexa(TGlobalUIState& Parent) : TModuleUIState<TDevStateVexa>(Parent) {
    CreateVariable(*this, {.Section = snLocal, .Name = "LocalPanelLambdaInputActive", .Kind = vkBoolByte,
                           .Desc = "LAM*", .Hint = "Lambda on driver's panel", .Local = true});
    for (int L = 1; L <= 2; ++L) {
        const TVexaLambdaNames& N = VexaLambda(L);
        CreateVariable(*this, {.Section = snLocal, .Name = N.SelCol.Name, .Kind = vkInt, .Local = true});
        CreateVariable(*this, {.Section = snLocal, .Name = N.SelRow.Name, .Kind = vkInt, .Local = true});
        CreateVariable(*this, {.Section = snLocal, .Name = N.SelThreshold.Name, .Kind = vkSingle, .Unit = "V", .Local = true});
    }
    InstallReactions();
}

void TUIStateVexa::InstallReactions() {
    // Ids count up from 1, so each reaction has its own id under ReactionKey.
    std::uintptr_t Id = 1;
    // Edit: what follows an edit; Always: what follows any change, a copy from the device too.
    const auto On = [&](TVariable& V, std::function<void(TVariable&)> Edit, std::function<void()> Always = {}) {
        V.SetOnAfterChange(TVariableEvent(&ReactionKey, Id++, [Edit = std::move(Edit), Always = std::move(Always)](TVariable& Changed) {
            // A copy from the device, or a settings file, brings values that already hold together.
            const bool Copy = Changed.ChangeReason() == vcCopyData || Changed.ChangeReason() == vcCopyRefresh;
            // Edit reactions are skipped for device copies and settings files; Always still runs.
            if (!Copy && !ApplyingSettingsFile()) Edit(Changed);
            if (Always) Always();
        }));
    };
    On(Var(kv::PanelLambdaInput), [this](TVariable& V) {
        // Any panel lambda input above 1 marks the panel lambda as active.
        Var(kv::LocalPanelLambdaInputActive).SetIntValue(V.IntValue() > 1 ? 1 : 0);
    });
    // The readings' texts and colours follow the modes however they change.
    for (int I = 1; I <= VexaInputs; ++I)
        On(Var(kv::AnalogInputType(I)), [this, I](TVariable&) { InputTypeChanged(I); }, [this] { RefreshReadingTexts(); });
    for (int L = 1; L <= 2; ++L) {
        const TVexaLambdaNames& N = VexaLambda(L);
        for (int P = 0; P < VexaCurvePoints; ++P) {
            On(Var(N.PointX(P)), [this, L, P](TVariable&) { PointChanged(L, P, true); });
            On(Var(N.PointY(P)), [this, L, P](TVariable&) { PointChanged(L, P, false); });
        }
    }
}

void TUIStateVexa::InputTypeChanged(int Input) {
    // Only inputs 1 and 2 drive a lambda curve; other inputs have no reaction beyond refreshing
    // texts.
    if (Input <= 2) {
        ResetCurve(Input);
        TAtomicSectionGuard Guard;
        // Mode 1 turns that lambda's emulation type off.
        if (Var(kv::AnalogInputType(Input)).IntValue() == 1) Var(VexaLambda(Input).EmulationType).SetIntValue(0);
    }
}

void TUIStateVexa::ResetCurve(int Lambda) {
    const TVexaLambdaNames& N = VexaLambda(Lambda);
    // While the flag is set, PointChanged ignores these sets, so points are not clamped against
    // neighbours that have not been reset yet.
    const auto Changing = ScopedValue(FRangeChanging[Lambda == 2 ? 1 : 0], true);
    TAtomicSectionGuard Guard;
    const TVexaRange R = VexaInputRange(Var(N.InputType).IntValue());
    const double Mid = R.Min + (R.Max - R.Min) / 2;
    // A reset curve is the identity over the range; e.g. mode 2 gives points 0, 0.5 and 1.0 for
    // both X and Y.
    const double Values[] = {R.Min, Mid, R.Max};
    for (int P = 0; P < VexaCurvePoints; ++P) {
        Var(N.PointX(P)).SetDoubleValue(Values[P]);
        Var(N.PointY(P)).SetDoubleValue(Values[P]);
    }
}

void TUIStateVexa::PointChanged(int Lambda, int Point, bool X) {
    if (RangeChanging(Lambda)) return;
    const TVexaLambdaNames& N = VexaLambda(Lambda);
    const TVarStem& Stem = X ? N.PointX : N.PointY;
    TAtomicSectionGuard Guard;
    TVariable& V = Var(Stem(Point));
    double Value = V.DoubleValue();
    // Clamps between the neighbours; e.g. X points 0.2, 0.5 and 0.9 with the middle edited to 1.0
    // become 0.9.
    if (Point > 0) Value = std::max(Value, Var(Stem(Point - 1)).DoubleValue());
    if (Point < VexaCurvePoints - 1) Value = std::min(Value, Var(Stem(Point + 1)).DoubleValue());
    // Setting only on a real change stops the reaction this set fires from clamping again without
    // end.
    if (Value != V.DoubleValue()) V.SetDoubleValue(Value);
}

}  // namespace kestro
