/*
 * Holds the settings that differ by edition: the minimum Gas ECU and adapter versions, which
 * gas-level sensors, injectors and driver panels are offered with their defaults, the colour
 * style, and the supported languages. The constructor applies edition 1 and then the requested
 * edition over it; CustomizeParams later swaps only the lists and defaults. The lists feed combo
 * boxes and name lists through shared code-to-name lookups. SetColorStyle applies a style to the
 * whole application and records its colours, so PanelColor can resolve panels that follow the
 * style. OBD trouble-code texts load from a per-language file with an English fallback.
 */
#include "app/custom.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <iterator>
#include <span>

#include "core/common/crypt_stream.h"
#include "core/common/translation.h"
#include "core/gasecu/injectors.h"

namespace kestro {

namespace {

// Indexed by sensor code. N_ only marks the text for translation, so a lookup gives the
// untranslated text; FillCombo translates it. Entry 0 is the fallback for any code outside the
// table.
const char* const GasLevelSensorNames[] = {
    N_("Unknown"),
    N_("Reserve"),
    N_("Orvel Tesk1/Tesk2/Tesk3"),
    N_("AEB 1050 or compatible"),
    N_("0-90 or compatible"),
    N_("AEB 806 CNG"),
    N_("90-0 or compatible"),
    N_("20K"),
};

// Indexed by reducer temperature sensor code; Customize offers codes 2, 1 and 3 in that order,
// with 1 as the default.
const char* const ReducerTempSensorNames[] = {
    N_("Unknown"), N_("4.7k (included)"), N_("2.2k"), N_("10k"), N_("BRC"), N_("Unknown"),
};

// Indexed by driver panel code, with entry 0 as the fallback.
const char* const DriverPanelNames[] = {
    N_("Unknown"),
    N_("Mivo4: square, 4 diodes"),
    N_("Mivo5: round, 5 diodes"),
    N_("Mivo7: uP, 5 diodes"),
    N_("Mivo7rgb: uP, RGB diodes"),
    N_("Mivo7wrls: uP, RGB diodes, wireless"),
};

// Out-of-range codes, negative ones included, give the first entry: with eight gas-level names,
// code 8 or -1 yields entry 0.
template <std::size_t N>
QString TableName(const char* const (&Table)[N], int Code) {
    return QString::fromUtf8(Code >= 0 && Code < static_cast<int>(N) ? Table[Code] : Table[0]);
}

using TCodes = std::vector<std::uint8_t>;

// Injector codes offered per edition, in the order the combo shows them; FindGasInjectorType
// supplies each name.
const TCodes InjectorsA = {2,  26, 30, 29, 1, 19, 25, 12, 23, 14, 6,  28, 3,  24, 13,
                           27, 8,  9,  10, 5, 7,  4,  17, 18, 21, 22, 32, 33, 36};
const TCodes InjectorsB = {2, 3, 24, 13, 27, 26, 30, 29, 1, 19, 25, 12, 23, 14, 6, 28, 33};
const TCodes InjectorsC = {2, 6, 28, 26, 30, 29, 1, 19, 25, 12, 23, 14, 3, 24, 13, 27, 21, 22, 32};
const TCodes InjectorsD = {2, 26, 30, 29, 1, 19, 25, 12, 23, 14, 6, 28, 3, 24, 13, 27, 8, 4, 18, 21, 22, 34, 35};
// E is A without its last three codes (32, 33 and 36), so it ends at 22; F drops only the final
// 36.
const TCodes InjectorsE(InjectorsA.begin(), InjectorsA.end() - 3);
const TCodes InjectorsF(InjectorsA.begin(), InjectorsA.end() - 1);
const TCodes InjectorsG = {2, 13, 24, 3, 27, 30, 26, 32, 36};

// Gas-level sensor code lists; Sensors3 leaves out code 3.
const TCodes Sensors1To7 = {1, 2, 3, 4, 5, 6, 7};
const TCodes Sensors1To6 = {1, 2, 3, 4, 5, 6};
const TCodes Sensors3 = {1, 2, 4, 5, 6};

// One bit per language code: codes 0 and 2 give 0b101 = 5. Each code must be below 16 to fit the
// 16-bit mask.
constexpr std::uint16_t Langs(std::initializer_list<TLangCodes> Codes) {
    std::uint16_t Mask = 0;
    for (TLangCodes Code : Codes) Mask |= 1u << Code;
    return Mask;
}
constexpr std::uint16_t LangsWide = Langs({lgcEN, lgcPL, lgcDE, lgcRU, lgcLT, lgcIT, lgcCZ, lgcHU, lgcES, lgcTH});

// The sensor and injector lists point at the shared tables, and Customize copies them. The
// Standard fields are default codes. A Color of StylerColor makes every panel follow the colour
// style.
struct TEdition {
    const char* GasEcuMinVer;
    const char* AdapterMinVer;
    const TCodes* GasLevelSensors;
    std::uint8_t GasLevelSensorStandard;
    const TCodes* Injectors;
    std::uint8_t InjectorStandard;
    TCodes DriverPanels;
    TColorStyle Style;
    bool Themed;
    TColorRef Color;
    std::uint16_t Languages;
};

// clang-format off
// min. versions, gas-level sensors (standard), injectors (standard), driver panels; look at start-up
const TEdition EditionA = {"4.0a r1", "2.0a r1", &Sensors1To7, 2, &InjectorsA, 2, {1, 2},
                           csOffice2010Silver, true, 0xEAEAEA, LangsWide};
const TEdition EditionB = {"4.0B r1", "2.0B r1", &Sensors1To6, 2, &InjectorsB, 2, {1},
                           csOffice2010Silver, true, StylerColor, Langs({lgcEN, lgcRU, lgcIT, lgcES, lgcTH})};
const TEdition EditionC = {"4.0B r1", "2.0B r1", &Sensors3, 2, &InjectorsC, 6, {1},
                           csOffice2010Blue, true, StylerColor, Langs({lgcEN, lgcDE, lgcCZ, lgcGR})};
const TEdition EditionD = {"4.0f r1", "2.0B r1", &Sensors1To6, 2, &InjectorsA, 2, {1},
                           csOffice2010Silver, true, 0xEAEAEA, Langs({lgcEN, lgcPL})};
const TEdition EditionE = {"4.0E r3", "2.0B r1", &Sensors1To7, 4, &InjectorsD, 26, {1},
                           csOffice2010Silver, true, StylerColor, Langs({lgcEN, lgcIT, lgcGR})};
const TEdition EditionF = {"4.0B r1", "2.0B r1", &Sensors1To6, 2, &InjectorsE, 2, {1},
                           csWindows7, false, StylerColor, Langs({lgcEN})};
const TEdition EditionG = {"4.0B r1", "2.0B r1", &Sensors1To7, 2, &InjectorsF, 2, {1},
                           csWindows7, true, 0xF5E7DC, LangsWide};
const TEdition EditionH = {"4.0B r1", "2.0B r1", &Sensors1To7, 2, &InjectorsG, 2, {1},
                           csWindows7, true, 0xF5E7DC, Langs({lgcEN, lgcRU})};
// clang-format on

// By edition number 0..11.
const TEdition* const Editions[] = {&EditionA, &EditionA, &EditionB, &EditionC, &EditionD, &EditionE,
                                    &EditionF, &EditionH, &EditionG, &EditionF, &EditionH, &EditionH};

// Null for any number outside the table, and Customize then keeps whatever it set before. Numbers
// 0 and 1 both map to edition A.
const TEdition* FindEdition(int Edition) {
    return Edition >= 0 && Edition < static_cast<int>(std::size(Editions)) ? Editions[Edition] : nullptr;
}

// Stand-ins for the editions' looks: the Fusion style with a palette around one tint.
QPalette StylePalette(TColorStyle Style) {
    // The five roles each style sets; the rest of the palette is derived from these below.
    struct TTint {
        QColor Window, Button, Base, Text, Highlight;
    };
    TTint Tint;
    switch (Style) {
        case csOffice2010Blue:
            Tint = {QColor(0xCF, 0xDD, 0xEE), QColor(0xE3, 0xEC, 0xF7), Qt::white, Qt::black, QColor(0x3D, 0x7B, 0xC4)};
            break;
        case csOffice2010Silver:
            Tint = {QColor(0xE9, 0xEC, 0xEF), QColor(0xF3, 0xF5, 0xF7), Qt::white, Qt::black, QColor(0x5B, 0x83, 0xB0)};
            break;
        case csOffice2010Black:
            Tint = {QColor(0x4B, 0x4B, 0x4B), QColor(0x5E, 0x5E, 0x5E), QColor(0x3A, 0x3A, 0x3A),
                    QColor(0xF0, 0xF0, 0xF0), QColor(0xE0, 0x9A, 0x2E)};
            break;
        // Every style without a case of its own gets this light neutral tint.
        default:
            Tint = {QColor(0xF0, 0xF0, 0xF0), QColor(0xF7, 0xF7, 0xF7), Qt::white, Qt::black, QColor(0x33, 0x99, 0xFF)};
            break;
    }
    // For every style, AlternateBase reuses the button tint and highlighted text is white; roles
    // not set here keep QPalette's defaults.
    QPalette P;
    P.setColor(QPalette::Window, Tint.Window);
    P.setColor(QPalette::WindowText, Tint.Text);
    P.setColor(QPalette::Button, Tint.Button);
    P.setColor(QPalette::ButtonText, Tint.Text);
    P.setColor(QPalette::Base, Tint.Base);
    P.setColor(QPalette::AlternateBase, Tint.Button);
    P.setColor(QPalette::Text, Tint.Text);
    P.setColor(QPalette::Highlight, Tint.Highlight);
    P.setColor(QPalette::HighlightedText, Qt::white);
    return P;
}

}  // namespace

// Edition 1 is applied first, look included, so a number FindEdition rejects leaves edition 1's
// settings in place instead of empty lists.
TCustom::TCustom(int Edition) {
    Customize(1, true);
    if (Edition != 1) Customize(Edition, true);
}

// Swaps only the offered codes and defaults, keeping the look and languages set at construction.
void TCustom::CustomizeParams(int CustomProdVer) { Customize(CustomProdVer, false); }

void TCustom::Customize(int CustomProdVer, bool Look) {
    const TEdition* E = FindEdition(CustomProdVer);
    if (!E) return;
    FCustomGasEcuMinVerForProduct = E->GasEcuMinVer;
    FCustomAdapterMinVerForProduct = E->AdapterMinVer;
    FGasLevelSensorTypes = *E->GasLevelSensors;
    FGasLevelSensorTypeStandard = E->GasLevelSensorStandard;
    // The reducer temperature sensors and the driver panel default are the same for every edition.
    FReducerTempSensorTypes = {2, 1, 3};
    FReducerTempSensorTypeStandard = 1;
    FGasInjectorTypes = *E->Injectors;
    FGasInjectorTypeStandard = E->InjectorStandard;
    FDriverPanelTypes = E->DriverPanels;
    FDriverPanelTypeStandard = 1;
    // Everything after this point is the look: colours, flatness and languages.
    if (!Look) return;
    FCustomColorStyle = E->Style;
    FThemedSplashScreen = E->Themed;
    FCustomDialogColor = E->Color;
    // Every panel and the window take the edition's single colour; with StylerColor they all
    // follow the style, as PanelColor resolves.
    FCustomPanelFeaturesColor = E->Color;
    FCustomPanelReadingsColor = E->Color;
    FCustomPanelSwitchColor = E->Color;
    FCustomWindowColor = E->Color;
    FCustomPanelFeaturesFlat = false;
    FCustomPanelReadingsFlat = false;
    FCustomPanelSwitchFlat = false;
    FSupportedLanguages = E->Languages;
}

QString TCustom::GasLevelSensorName(int Code) { return TableName(GasLevelSensorNames, Code); }
QString TCustom::ReducerTempSensorName(int Code) { return TableName(ReducerTempSensorNames, Code); }
QString TCustom::DriverPanelName(int Code) { return TableName(DriverPanelNames, Code); }

// Unknown injector codes fall back to type 0, so FindGasInjectorType must know code 0 for the
// dereference below to hold.
QString TCustom::InjectorName(int Code) {
    const TGasInjectorType* Type = FindGasInjectorType(Code);
    if (!Type) Type = FindGasInjectorType(0);
    return QString::fromUtf8(Type->Name.data(), static_cast<qsizetype>(Type->Name.size()));
}

void TCustom::FillCombo(QComboBox* Combo, const TCodes& Codes, QString (*Name)(int)) const {
    if (!Combo) return;
    // An unchanged list is left alone, which keeps the selection and fires no signal. The items
    // must carry exactly Codes, in order, as int data.
    bool Same = Combo->count() == static_cast<int>(Codes.size());
    for (int I = 0; Same && I < Combo->count(); ++I) {
        bool Ok = false;
        Same = Combo->itemData(I).toInt(&Ok) == Codes[I] && Ok;
    }
    if (Same) return;
    {
        // A refill is no choice of the user's: the binding sets the selection afterwards.
        const QSignalBlocker Blocker(Combo);
        Combo->clear();
        for (std::uint8_t Code : Codes)
            Combo->addItem(QString::fromStdString(Tr(Name(Code).toStdString())), static_cast<int>(Code));
    }
    // This runs after the blocker has ended, so the hook works with signals live and can restore
    // the selection.
    if (FOnComboRefilled) FOnComboRefilled(Combo);
}

void TCustom::UpdateGasLevelSensorTypes(QComboBox* Combo) const {
    FillCombo(Combo, FGasLevelSensorTypes, &GasLevelSensorName);
}
void TCustom::UpdateReducerTempSensorTypes(QComboBox* Combo) const {
    FillCombo(Combo, FReducerTempSensorTypes, &ReducerTempSensorName);
}
void TCustom::UpdateInjectorTypes(QComboBox* Combo) const { FillCombo(Combo, FGasInjectorTypes, &InjectorName); }
void TCustom::UpdateDriverPanelTypes(QComboBox* Combo) const { FillCombo(Combo, FDriverPanelTypes, &DriverPanelName); }

namespace {
// Names come as the tables hold them, without Tr, unlike the combo fill.
QStringList Names(const TCodes& Codes, QString (*Name)(int)) {
    QStringList List;
    for (std::uint8_t Code : Codes) List << Name(Code);
    return List;
}
}  // namespace

QStringList TCustom::GetNamesForGasLevelSensorTypes() const { return Names(FGasLevelSensorTypes, &GasLevelSensorName); }
QStringList TCustom::GetNamesForReducerTempSensorTypes() const {
    return Names(FReducerTempSensorTypes, &ReducerTempSensorName);
}
QStringList TCustom::GetNamesForInjectorTypes() const { return Names(FGasInjectorTypes, &InjectorName); }
QStringList TCustom::GetNamesForDriverPanelTypes() const { return Names(FDriverPanelTypes, &DriverPanelName); }

// TColorRef keeps red in the lowest byte, then green, then blue: 0x0000FF gives pure red and
// 0xFF0000 pure blue; any top byte is ignored.
QColor TCustom::FromColorRef(TColorRef Color) {
    return QColor(static_cast<int>(Color & 0xFF), static_cast<int>(Color >> 8 & 0xFF),
                  static_cast<int>(Color >> 16 & 0xFF));
}

// The look is the application's, so MainForm follows every later change of style as well.
void TCustom::InitStylers(QWidget* /*MainForm*/) { SetColorStyle(FCustomColorStyle); }

void TCustom::SetColorStyle(TColorStyle Value) {
    FColorStyle = Value;
    // Without a QApplication, only the colours are recorded and nothing is applied.
    auto* App = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The platform's own look, taken before any edition's look replaces it.
    static const QString PlatformStyle = App ? QApplication::style()->name() : QString();
    QPalette Palette;
    // csDefault returns to the platform style and its standard palette; any other style uses
    // Fusion with StylePalette's colours.
    if (Value == csDefault) {
        if (App && !PlatformStyle.isEmpty()) QApplication::setStyle(PlatformStyle);
        Palette = App ? QApplication::style()->standardPalette() : QPalette();
    } else {
        if (App) QApplication::setStyle(QStyleFactory::create("Fusion"));
        Palette = StylePalette(Value);
    }
    // These are recorded before the custom window colour replaces Window, so PanelColor can still
    // fall back to the style's own colours.
    FStyleWindowColor = Palette.color(QPalette::Window);
    FStylePanelColor = Palette.color(QPalette::Button);
    if (FCustomWindowColor != StylerColor) Palette.setColor(QPalette::Window, FromColorRef(FCustomWindowColor));
    if (App) QApplication::setPalette(Palette);
}

// A panel whose colour is StylerColor, or that is flat, takes the style's button colour; the
// dialog is never flat. Before any SetColorStyle call, the colours come from FColorStyle instead
// of the recorded ones.
QColor TCustom::PanelColor(TCustomPanel Panel) const {
    const QColor StyleColor =
        FStylePanelColor.isValid() ? FStylePanelColor : StylePalette(FColorStyle).color(QPalette::Button);
    auto Pick = [&](TColorRef Color, bool Flat) {
        return Flat || Color == StylerColor ? StyleColor : FromColorRef(Color);
    };
    switch (Panel) {
        case cpDialog: return Pick(FCustomDialogColor, false);
        case cpFeatures: return Pick(FCustomPanelFeaturesColor, FCustomPanelFeaturesFlat);
        case cpReadings: return Pick(FCustomPanelReadingsColor, FCustomPanelReadingsFlat);
        case cpSwitch: return Pick(FCustomPanelSwitchColor, FCustomPanelSwitchFlat);
        // The window ignores flatness: only a custom colour other than StylerColor overrides the
        // style's window colour.
        case cpWindow:
            if (FCustomWindowColor != StylerColor) return FromColorRef(FCustomWindowColor);
            return FStyleWindowColor.isValid() ? FStyleWindowColor : StylePalette(FColorStyle).color(QPalette::Window);
    }
    // Reached only for a value outside the enum.
    return StyleColor;
}

// Example: Language "de" with ResourceDir "res" takes the first readable OBD-Codes-de*.lng in
// "res/" by name, such as OBD-Codes-de_DE.lng, while "de_DE" takes only its exact file. Unknown
// languages and missing files fall back to OBD-Codes-en_GB.lng, and the result is empty when that
// is missing too. An empty ResourceDir leaves names relative to the working directory.
QString TCustom::OBDErrorCodesFile(const QString& Language, const QString& ResourceDir) {
    const QString Dir = ResourceDir.isEmpty() || ResourceDir.endsWith('/') ? ResourceDir : ResourceDir + '/';
    QString Chosen;
    // Only a language the program knows reaches the file name and the pattern.
    if (IsKnownLanguage(Language.toStdString())) {
        Chosen = Dir + "OBD-Codes-" + Language + ".lng";
        if (!Language.contains('_')) {
            const QStringList Matches =
                QDir(Dir).entryList({"OBD-Codes-" + Language + "*.lng"}, QDir::Files | QDir::Readable, QDir::Name);
            if (!Matches.isEmpty()) Chosen = Dir + Matches.first();
        }
    }
    if (Chosen.isEmpty() || !QFileInfo(Chosen).isFile()) Chosen = Dir + "OBD-Codes-en_GB.lng";
    return QFileInfo(Chosen).isFile() ? Chosen : QString();
}

void TCustom::LoadOBDErrorCodes(const QString& Language, const QString& ResourceDir) {
    // Both are cleared first, so a missing file leaves no texts from the previous language behind.
    FOBDErrorCodes.clear();
    FCodeTexts = {};
    const QString Path = OBDErrorCodesFile(Language, ResourceDir);
    if (Path.isEmpty()) return;
    FCodeTexts.LoadFile(Path.toStdString());
    // FOBDErrorCodes mirrors FCodeTexts, one entry per loaded line.
    for (const std::string& Line : FCodeTexts.Lines()) FOBDErrorCodes << QString::fromStdString(Line);
}

QString TCustom::DecodeOBDTroubleCodes(std::uint8_t A, std::uint8_t B) {
    return QString::fromStdString(kestro::DecodeOBDTroubleCodes(A, B));
}

QString TCustom::ExplainOBDErrorCode(const QString& Code) const {
    return QString::fromStdString(FCodeTexts.Explain(Code.toStdString()));
}

// One shared instance, built on the first call; C++ runs that initialisation once, even with
// concurrent callers.
TCustom& Custom() {
    static TCustom Instance;
    return Instance;
}

}  // namespace kestro
