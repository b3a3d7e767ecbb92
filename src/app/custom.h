#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/obd/obd_trouble_codes.h"

class QComboBox;
class QWidget;

namespace kestro {

enum TColorStyle { csDefault = 0, csWindows7 = 1, csOffice2010Blue = 2, csOffice2010Silver = 3, csOffice2010Black = 4 };

// Bits of the supported-languages mask.
enum TLangCodes {
    lgcEN = 0,
    lgcPL = 1,
    lgcDE = 2,
    lgcRU = 3,
    lgcLT = 4,
    lgcIT = 5,
    lgcCZ = 6,
    lgcGR = 7,
    lgcHU = 8,
    lgcES = 9,
    lgcTH = 10,
};

// A colour as 0xBBGGRR.
using TColorRef = std::uint32_t;
// A custom colour that keeps the style's own.
inline constexpr TColorRef StylerColor = 0x1FFFFFFF;

// The parts of the window whose colour an edition may set.
enum TCustomPanel { cpDialog, cpFeatures, cpReadings, cpSwitch, cpWindow };

// What differs between editions of the product: the sensor, panel and injector types that may
// be chosen, the lowest device versions, the look and the languages; and the texts of the OBD
// trouble codes.
class TCustom {
public:
    // The program starts as edition 1; Edition also chooses the look, which later editions
    // reported by a device do not change.
    explicit TCustom(int Edition = 1);

    // Edition 12 and above change nothing.
    void CustomizeParams(int CustomProdVer);

    // Fill Combo with the list's names (translated), each item's data its code, unless it already
    // holds exactly that list. After a refill the combo-refilled hook runs.
    void UpdateGasLevelSensorTypes(QComboBox* Combo) const;
    void UpdateReducerTempSensorTypes(QComboBox* Combo) const;
    void UpdateInjectorTypes(QComboBox* Combo) const;
    void UpdateDriverPanelTypes(QComboBox* Combo) const;
    using TComboEvent = std::function<void(QComboBox* Combo)>;
    void SetOnComboRefilled(TComboEvent Value) { FOnComboRefilled = std::move(Value); }

    // The untranslated names in list order.
    QStringList GetNamesForGasLevelSensorTypes() const;
    QStringList GetNamesForReducerTempSensorTypes() const;
    QStringList GetNamesForInjectorTypes() const;
    QStringList GetNamesForDriverPanelTypes() const;
    // The highest index of each list.
    int GetGasLevelSensorsCount() const { return static_cast<int>(FGasLevelSensorTypes.size()) - 1; }
    int GetReducerTempSensorCount() const { return static_cast<int>(FReducerTempSensorTypes.size()) - 1; }
    int GetInjectorsCount() const { return static_cast<int>(FGasInjectorTypes.size()) - 1; }
    int GetDriverPanelCount() const { return static_cast<int>(FDriverPanelTypes.size()) - 1; }

    // Untranslated names of the codes; "Unknown" (code 0) for a code outside the table.
    static QString GasLevelSensorName(int Code);
    static QString ReducerTempSensorName(int Code);
    static QString DriverPanelName(int Code);
    static QString InjectorName(int Code);

    // Applies the edition's look to the application and to MainForm.
    void InitStylers(QWidget* MainForm);
    void SetColorStyle(TColorStyle Value);
    // The colour a part of the window takes: the edition's own or the style's.
    QColor PanelColor(TCustomPanel Panel) const;
    static QColor FromColorRef(TColorRef Color);

    // Reads the trouble-code texts for Language from ResourceDir: "OBD-Codes-<language>.lng"
    // (for a language without region, a regional file of it first), else "OBD-Codes-en_GB.lng",
    // else none. Lines that do not begin with a code and a separator are left out.
    void LoadOBDErrorCodes(const QString& Language, const QString& ResourceDir);
    // The file LoadOBDErrorCodes reads; empty when there is none.
    static QString OBDErrorCodesFile(const QString& Language, const QString& ResourceDir);
    // "P0123" from the two bytes of a trouble code.
    static QString DecodeOBDTroubleCodes(std::uint8_t A, std::uint8_t B);
    // "P0123 (text)" for a generic code with a text; any other code as it came.
    QString ExplainOBDErrorCode(const QString& Code) const;
    const QStringList& OBDErrorCodes() const { return FOBDErrorCodes; }
    const TObdCodeTexts& OBDCodeTexts() const { return FCodeTexts; }

    TColorStyle CustomColorStyle() const { return FCustomColorStyle; }
    TColorStyle ColorStyle() const { return FColorStyle; }
    TColorRef CustomDialogColor() const { return FCustomDialogColor; }
    bool CustomPanelFeaturesFlat() const { return FCustomPanelFeaturesFlat; }
    TColorRef CustomPanelFeaturesColor() const { return FCustomPanelFeaturesColor; }
    bool CustomPanelReadingsFlat() const { return FCustomPanelReadingsFlat; }
    TColorRef CustomPanelReadingsColor() const { return FCustomPanelReadingsColor; }
    bool CustomPanelSwitchFlat() const { return FCustomPanelSwitchFlat; }
    TColorRef CustomPanelSwitchColor() const { return FCustomPanelSwitchColor; }
    TColorRef CustomWindowColor() const { return FCustomWindowColor; }
    const QString& CustomGasEcuMinVerForProduct() const { return FCustomGasEcuMinVerForProduct; }
    const QString& CustomAdapterMinVerForProduct() const { return FCustomAdapterMinVerForProduct; }
    bool ThemedSplashScreen() const { return FThemedSplashScreen; }
    std::uint16_t SupportedLanguages() const { return FSupportedLanguages; }
    bool LanguageSupported(TLangCodes Language) const { return FSupportedLanguages >> Language & 1; }

    const std::vector<std::uint8_t>& GasLevelSensorTypes() const { return FGasLevelSensorTypes; }
    std::uint8_t GasLevelSensorTypeStandard() const { return FGasLevelSensorTypeStandard; }
    const std::vector<std::uint8_t>& ReducerTempSensorTypes() const { return FReducerTempSensorTypes; }
    std::uint8_t ReducerTempSensorTypeStandard() const { return FReducerTempSensorTypeStandard; }
    const std::vector<std::uint8_t>& DriverPanelTypes() const { return FDriverPanelTypes; }
    std::uint8_t DriverPanelTypeStandard() const { return FDriverPanelTypeStandard; }
    const std::vector<std::uint8_t>& GasInjectorTypes() const { return FGasInjectorTypes; }
    std::uint8_t GasInjectorTypeStandard() const { return FGasInjectorTypeStandard; }

private:
    void Customize(int CustomProdVer, bool Look);
    void FillCombo(QComboBox* Combo, const std::vector<std::uint8_t>& Codes, QString (*Name)(int)) const;

    TColorStyle FCustomColorStyle = csOffice2010Silver;
    TColorStyle FColorStyle = csDefault;
    TColorRef FCustomDialogColor = StylerColor;
    bool FCustomPanelFeaturesFlat = false;
    TColorRef FCustomPanelFeaturesColor = StylerColor;
    bool FCustomPanelReadingsFlat = false;
    TColorRef FCustomPanelReadingsColor = StylerColor;
    bool FCustomPanelSwitchFlat = false;
    TColorRef FCustomPanelSwitchColor = StylerColor;
    TColorRef FCustomWindowColor = StylerColor;
    QString FCustomGasEcuMinVerForProduct;
    QString FCustomAdapterMinVerForProduct;
    bool FThemedSplashScreen = true;
    std::uint16_t FSupportedLanguages = 1 << lgcEN;
    std::vector<std::uint8_t> FGasLevelSensorTypes;
    std::uint8_t FGasLevelSensorTypeStandard = 0;
    std::vector<std::uint8_t> FReducerTempSensorTypes;
    std::uint8_t FReducerTempSensorTypeStandard = 0;
    std::vector<std::uint8_t> FDriverPanelTypes;
    std::uint8_t FDriverPanelTypeStandard = 0;
    std::vector<std::uint8_t> FGasInjectorTypes;
    std::uint8_t FGasInjectorTypeStandard = 0;
    QStringList FOBDErrorCodes;
    TObdCodeTexts FCodeTexts;

    TComboEvent FOnComboRefilled;
    // The style's own colours, for the parts the edition leaves alone.
    QColor FStyleWindowColor;
    QColor FStylePanelColor;
};

// The custom parameters of the program.
TCustom& Custom();

}  // namespace kestro
