/*
 * Supplies long descriptions for device variables and shows them as rich tool tips. PrepareHints
 * copies each table entry's raw text into the matching variable's VarExtra, and FormatHTMLHint
 * later turns such "title|paragraph" text into escaped HTML. CreateHTMLHint styles the
 * application's tool tips and installs a show-hint handler that passes rich text through
 * RichToolTip to cap its width; until it runs, tool tips keep the default palette and no width
 * cap. A single TExtraHints is reached through ExtraHints(), and Initialized reports whether the
 * hint object it recorded still exists.
 */
#include "app/extra_hints.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPalette>
#include <QTextDocument>
#include <QToolTip>

#include "app/config.h"
#include "core/common/translation.h"
#include "core/gasecu/kestro_vars.h"
#include "core/vexa/vexa_vars.h"
#include "core/model/variable.h"
#include "core/obd/obd_vars.h"

namespace kestro {

namespace {

// Looked up by variable name, so an entry whose variable a list does not hold is skipped. An entry
// with empty text overwrites the variable's description with nothing. Several entries share one
// text, such as each of the eight injector corrections, and the minimal-RPM switch and its value.
// The piece before the first "|" becomes the bold title.
const TExtraHint HintTable[] = {
    // Gas ECU
    {kv::ConfigFuelType, NH_("Fuel type|Determine the type of alternative fuel (LPG or CNG).")},
    {kv::ConfigCylindersCount, NH_("Number of cylinders|Enter amount of cylinders.")},
    {kv::ConfigGasInjectors,
     NH_("Gas injectors|Choose the type of gas injectors mounted in the car. The choice sets the opening time and "
         "the control parameters of the injectors.")},
    {kv::ConfigInjectionSystem,
     NH_("Injection system|Choose the type of the petrol injection system: sequential, semi-sequential, full group "
         "or other.")},
    {kv::ConfigIgnitionSystem,
     NH_("Ignition system|Choose how the RPM signal is obtained: one coil per cylinder, DIS (one coil for two "
         "cylinders) or the rev counter signal.")},
    {kv::ConfigRpmSource, NH_("RPM signal|Choose where the RPM signal wire is connected.")},
    {kv::ConfigWorkingPressure,
     NH_("Working pressure|Nominal gas pressure set on the reducer, measured against the intake manifold pressure. "
         "Gas injection times are calculated for this pressure.")},
    {kv::ConfigSwitchingTemp,
     NH_("Switch-over temperature|Reducer temperature that has to be reached before the controller switches from "
         "petrol to gas.")},
    {kv::ConfigSwitchingRpm,
     NH_("Switch-over RPM|Engine speed that has to be exceeded before the controller switches from petrol to gas.")},
    {kv::ConfigSwitchingDelay,
     NH_("Switch-over delay|Time that has to pass after the engine start before the controller switches to gas.")},
    {kv::ConfigValveOpenTime,
     NH_("Valve opening delay|Time between opening the gas valves and the start of gas injection, needed to fill "
         "the gas installation with gas.")},
    {kv::ConfigCylinderSwitchTime,
     NH_("Cylinder switch-over time|Time between switching successive cylinders from petrol to gas.")},
    {kv::ConfigFuelOverlapCycles,
     NH_("Fuel overlap|Number of engine cycles during which petrol and gas are injected together while switching "
         "over. The value 255 switches the overlap off.")},
    {kv::ConfigMinimalPressure,
     NH_("Minimal pressure|Lowest gas pressure allowed on gas. When the pressure stays below it for longer than "
         "the minimal pressure delay, the controller switches to petrol.")},
    {kv::ConfigMinimalPressureDelay,
     NH_("Minimal pressure delay|How long the gas pressure may stay below the minimal pressure before the "
         "controller switches to petrol.")},
    {kv::ConfigGasLevelSensor, NH_("Gas level sensor|Choose the type of the gas level sensor mounted on the tank.")},
    {kv::ConfigReducerTempSensor,
     NH_("Reducer temperature sensor|Choose the type of the temperature sensor mounted on the reducer.")},
    {kv::ConfigNozzleSize, NH_("Nozzle size|Diameter of the gas injector nozzles.")},
    {kv::ConfigEnginePower,
     NH_("Engine power|Enter the power of the engine in kW. It is used to select the size of the gas injector "
         "nozzles.")},
    {kv::ConfigEngineCubicCapacity, NH_("Engine capacity|Enter the cubic capacity of the engine in ccm.")},
    {kv::DriverPanelType, NH_("Driver panel|Choose the type of the driver panel (switch) mounted in the car.")},
    {kv::PanelBuzzerVolume, NH_("Buzzer volume|Volume of the buzzer in the driver panel.")},
    {kv::OptionEngineTurbo,
     NH_("Turbo engine|Switch this option on for a turbocharged engine. The pressure corrections and the "
         "verification then cover pressures above the atmospheric pressure.")},
    {kv::ConfigInjectorCorrection(1),
     NH_("Injector correction|Correction of the gas dose of this cylinder's injector.")},
    {kv::ConfigInjectorCorrection(2),
     NH_("Injector correction|Correction of the gas dose of this cylinder's injector.")},
    {kv::ConfigInjectorCorrection(3),
     NH_("Injector correction|Correction of the gas dose of this cylinder's injector.")},
    {kv::ConfigInjectorCorrection(4),
     NH_("Injector correction|Correction of the gas dose of this cylinder's injector.")},
    {kv::ConfigInjectorCorrection(5),
     NH_("Injector correction|Correction of the gas dose of this cylinder's injector.")},
    {kv::ConfigInjectorCorrection(6),
     NH_("Injector correction|Correction of the gas dose of this cylinder's injector.")},
    {kv::ConfigInjectorCorrection(7),
     NH_("Injector correction|Correction of the gas dose of this cylinder's injector.")},
    {kv::ConfigInjectorCorrection(8),
     NH_("Injector correction|Correction of the gas dose of this cylinder's injector.")},

    // OBD
    {kv::OBDConfig_1_EE_isAdaptationEnabled,
     NH_("OSA (OBD System Adaptation)|Switching this option on causes activation of the OBD-based adaptation, that "
         "modifies corrections on the basis of information gathered from the on-board diagnostic interface of the "
         "petrol controller. Corrections of the mixture can be calculated on the basis of short term fuel trim STFT "
         "and long term fuel trim LTFT. STFT is in charge of temporary adjusting the mixture, and LTFT is changed "
         "rather slowly and depends mainly on long standing conditions as environmental conditions.")},
    {kv::OBDConfig_1_EE_isAutoConnect, NH_("Automatically connect to OBD after engine start")},
    {kv::OBDConfig_1_EE_isCorrectionsInverted,
     NH_("Inverted OBD corrections|Turning this option causes, that the sign of the LTFT and STFT corrections are "
         "interpreted in an opposite way than normally. Normally, positive value of the FT is treated as a "
         "necessity of increasing dose of petrol. In case of inverse corrections, positive value of the FT means "
         "that the decrease of petrol dose is needed, so, the gas controller has to make a negative correction. "
         "Inverse corrections can be found rarely in some cars of the VAG group as VW Golf 4 1.6l 2002yr.")},
    {kv::OBDConfig_1_EE_isAdaptControlLtFt,
     NH_("Control LTFT|The option modifies the algorithm of the adaptation to consider also the value of the long "
         "term fuel trim.")},
    {kv::OBDConfig_1_EE_isAdaptUseMinRPM,
     NH_("Minimal RPM|Option that specifies the minimal RPM value at which the adaptation is active. This "
         "functionality can be used to turn the adaptation off at idle.")},
    {kv::OBDAdaptMinRPM_EE,
     NH_("Minimal RPM|Option that specifies the minimal RPM value at which the adaptation is active. This "
         "functionality can be used to turn the adaptation off at idle.")},
    {kv::OBDConfig_1_EE_isNotUseDivCorrs,
     NH_("Advanced correction on idle|Adapter uses other mechanisms for correction on idle.")},
    {kv::OBDAdaptStFtBase_EE, ""},
    {kv::OBDAdaptStFtRange_EE,
     NH_("STFT range|STFT range defines the range in which adaptation by STFT makes no more changes, as it has "
         "accomplished its aim.")},
    {kv::OBDAdaptLtFtBaseB1_EE,
     NH_("LTFT B1 base|LTFT base is the value that the adaptation aims to when changing gas corrections. In case of "
         "the "
         "two-bank cars, it is necessary to correctly choose cylinders that are in the second bank. (tab "
         "Calibration - Corrections, F11).")},
    {kv::OBDAdaptLtFtBaseB2_EE,
     NH_("LTFT B2 base|LTFT base is the value that the adaptation aims to when changing gas corrections. In case of "
         "the "
         "two-bank cars, it is necessary to correctly choose cylinders that are in the second bank. (tab "
         "Calibration - Corrections, F11).")},
    {kv::OBDAdaptLtFtRange_EE,
     NH_("LTFT range|LTFT range defines the range in which adaptation by LTFT makes no more changes, as it has "
         "accomplished its aim.")},
    {kv::OBDAdaptMaxCorr_EE,
     NH_("Maximal correction|It is the maximal value of the correction that can be set as a result of the "
         "adaptation.")},
    {kv::OBDAdaptType,
     NH_("Adaptation type|Enables possibility of choosing adaptation type: either adaptation on the basis of RPM "
         "and petrol time or on the basis of RPM only.")},
    {kv::OBDWaitIfError, ""},

    // Input/output device
    {kv::AnalogInputType(1), NH_("Analog input 1|Choose analog input working mode.")},
    {kv::AnalogInputType(2), NH_("Analog input 2|Choose analog input working mode.")},
    {kv::AnalogInputType(3), NH_("Analog input 3|Choose analog input working mode.")},
    {kv::AnalogInputType(4), NH_("Analog input 4|Choose analog input working mode.")},
    {kv::Out12vType, NH_("12V output|Choose 12V output working mode")},
    {kv::Out12vPin, NH_("12V output current state")},
};

}  // namespace

// The span covers the whole table in its written order.
std::span<const TExtraHint> TExtraHints::Hints() { return HintTable; }

void TExtraHints::PrepareHints(TVariableList& List) const {
    // Entries are applied in table order, so if two named the same variable, the later text would
    // win. The raw text is stored; HTML is made only by FormatHTMLHint.
    for (const TExtraHint& Hint : HintTable)
        if (TVariable* Variable = List.VariableByName(Hint.Name)) Variable->SetVarExtra(Hint.Text);
}

// S is taken by value, so the escaping works on a copy.
QString TExtraHints::FormatHTMLHint(QString S) {
    // "&" first, or the entities made for "<" and ">" would be escaped again.
    S.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    // Text with no separator comes back escaped but not wrapped in paragraphs.
    if (!S.contains('|')) return S;
    const QStringList Pieces = S.split('|');
    QString Html = "<p><b>" + Pieces.first() + "</b><br></p><p>";
    // "A|B|C" gives <p><b>A</b><br></p><p>B</p><p>C</p>. Each middle piece closes and reopens a
    // paragraph, and the last closes the final one. "A|" gives an empty last paragraph.
    for (qsizetype I = 1; I + 1 < Pieces.size(); ++I) Html += Pieces[I] + "</p><p>";
    Html += Pieces.last() + "</p>";
    return Html;
}

QString TExtraHints::RichToolTip(const QString& Html) {
    // A tool tip label sizes rich text to its own liking; a table is what holds it to a width.
    QTextDocument Doc;
    // The tool-tip font makes the ideal width measured here match the text the tip will draw.
    Doc.setDefaultFont(QToolTip::font());
    Doc.setHtml(Html);
    // Only text wider than 320 px gets a width attribute. An ideal width of 500 yields
    // width="320"; one of 200 yields none, so the tip keeps its natural width.
    const QString Width = Doc.idealWidth() > MaxHintWidth ? QString(" width=\"%1\"").arg(MaxHintWidth) : QString();
    // No cell spacing and a padding of HintMargin put 6 px around the text inside the tip.
    return QString("<table%1 cellspacing=\"0\" cellpadding=\"%2\"><tr><td>%3</td></tr></table>")
        .arg(Width)
        .arg(HintMargin)
        .arg(Html);
}

QObject* TExtraHints::CreateHTMLHint(QObject* Owner) {
    // With no owner, the application object becomes the parent. If even that is absent, the search
    // is skipped and the object is made with no parent.
    if (!Owner) Owner = QCoreApplication::instance();
    // Only direct children are searched. A repeat call for the same owner reuses the existing
    // object instead of adding another.
    QObject* Hint = Owner ? Owner->findChild<QObject*>("MainHTMLHint", Qt::FindDirectChildrenOnly) : nullptr;
    if (!Hint) {
        Hint = new QObject(Owner);
        Hint->setObjectName("MainHTMLHint");
    }
    // Held through a QPointer, so Initialized turns false once the object is destroyed along with
    // its owner.
    FMainHTMLHint = Hint;

    // White fading to a light blue, dark text, a grey frame.
    QLinearGradient Gradient(0, 0, 0, 1);
    // In ObjectBoundingMode, 0 to 1 spans the tip's own height, so the fade runs from top to
    // bottom whatever size the tip is.
    Gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    Gradient.setColorAt(0, Qt::white);
    Gradient.setColorAt(1, QColor(0xE4, 0xEC, 0xF7));
    // Starts from the current tool-tip palette, so the roles not set here keep their values. The
    // result applies to all tool tips in the application.
    QPalette Palette = QToolTip::palette();
    Palette.setBrush(QPalette::ToolTipBase, Gradient);
    Palette.setColor(QPalette::ToolTipText, Qt::black);
    Palette.setColor(QPalette::Shadow, QColor(0xA0, 0xA0, 0xA4));
    QToolTip::setPalette(Palette);

    TAppHints& AppHints = TAppHints::Instance();
    // Only text that Qt guesses to be rich is rewritten, so plain hints pass through unchanged.
    // The other two parameters are ignored.
    AppHints.SetOnShowHint([](QString& Text, bool&, QWidget*) {
        if (Qt::mightBeRichText(Text)) Text = RichToolTip(Text);
    });
    AppHints.SetHintHidePause(HintHidePause);
    return Hint;
}

TExtraHints& ExtraHints() {
    // One instance for the program, made on the first call.
    static TExtraHints Instance;
    return Instance;
}

}  // namespace kestro
