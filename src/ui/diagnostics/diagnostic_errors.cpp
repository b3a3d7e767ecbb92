/*
 * Holds the table of controller errors and answers, by table index, each error's description,
 * flash code and offered actions. Every lookup goes through Info, so an index outside the table
 * throws instead of reading past it. The other helpers paint the small pictures the error list
 * shows, and run the error settings' Read, Write and Standard through the logic's command runner
 * and the module.
 */
#include "ui/diagnostics/diagnostic_errors.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <array>

#include "app/dialogs.h"
#include "app/logic.h"
#include "app/translator.h"
#include "core/common/exception.h"
#include "core/common/translation.h"
#include "core/gasecu/diagnostics.h"
#include "core/gasecu/kestro_module.h"

namespace kestro {

namespace {

// One table row: the catalogue identifier, the four-character blink pattern (empty when the error
// has none) and the English fallback text.
struct TErrorInfo {
    const char* Identifier;
    const char* Flash;
    const char* English;
};

// The identifiers are the catalogue's keys; the English texts stand in where it has none.
constexpr std::array<TErrorInfo, EepromErrorCount> Errors = {{
    {N_("ERR_PETROL_INJ_NO_SIGNAL_CYL1"), "RGgg", "No signal from the petrol injector of cylinder 1"},
    {N_("ERR_PETROL_INJ_NO_SIGNAL_CYL2"), "RGgg", "No signal from the petrol injector of cylinder 2"},
    {N_("ERR_PETROL_INJ_NO_SIGNAL_CYL3"), "RGgg", "No signal from the petrol injector of cylinder 3"},
    {N_("ERR_PETROL_INJ_NO_SIGNAL_CYL4"), "RGgg", "No signal from the petrol injector of cylinder 4"},
    {N_("ERR_PETROL_INJ_NO_SIGNAL_CYL5"), "RGgg", "No signal from the petrol injector of cylinder 5"},
    {N_("ERR_PETROL_INJ_NO_SIGNAL_CYL6"), "RGgg", "No signal from the petrol injector of cylinder 6"},
    {N_("ERR_PETROL_INJ_NO_SIGNAL_CYL7"), "RGgg", "No signal from the petrol injector of cylinder 7"},
    {N_("ERR_PETROL_INJ_NO_SIGNAL_CYL8"), "RGgg", "No signal from the petrol injector of cylinder 8"},
    {N_("ERR_GAS_INJ_MALFUNCTION_CYL1"), "RgGg", "Gas injector of cylinder 1 malfunction"},
    {N_("ERR_GAS_INJ_MALFUNCTION_CYL2"), "RgGg", "Gas injector of cylinder 2 malfunction"},
    {N_("ERR_GAS_INJ_MALFUNCTION_CYL3"), "RgGg", "Gas injector of cylinder 3 malfunction"},
    {N_("ERR_GAS_INJ_MALFUNCTION_CYL4"), "RgGg", "Gas injector of cylinder 4 malfunction"},
    {N_("ERR_GAS_INJ_MALFUNCTION_CYL5"), "RgGg", "Gas injector of cylinder 5 malfunction"},
    {N_("ERR_GAS_INJ_MALFUNCTION_CYL6"), "RgGg", "Gas injector of cylinder 6 malfunction"},
    {N_("ERR_GAS_INJ_MALFUNCTION_CYL7"), "RgGg", "Gas injector of cylinder 7 malfunction"},
    {N_("ERR_GAS_INJ_MALFUNCTION_CYL8"), "RgGg", "Gas injector of cylinder 8 malfunction"},
    {N_("ERR_T_RED_SENSOR_SHORT"), "rGGg", "Reducer temperature sensor short-circuited"},
    {N_("ERR_T_RED_SENSOR_OPEN"), "RGGg", "Reducer temperature sensor disconnected"},
    {N_("ERR_T_GAS_SENSOR_SHORT"), "rGgG", "Gas temperature sensor short-circuited"},
    {N_("ERR_T_GAS_SENSOR_OPEN"), "RGgG", "Gas temperature sensor disconnected"},
    {N_("ERR_VALVE_SHORT"), "rgGG", "Gas valves circuit short-circuited"},
    {N_("ERR_VALVE_OPEN"), "RgGG", "Gas valves circuit open"},
    {N_("ERR_LOW_GAS_PRESSURE"), "Rggg", "Gas pressure too low"},
    {N_("ERR_REDUCER_TOO_COLD"), "rggG", "Reducer temperature too low"},
    {N_("ERR_PETROL_INJ_MERGED"), "rGgg", "Petrol injector signals merged"},
    {N_("ERR_GAS_INJ_MERGED"), "rgGg", "Gas injector outputs merged"},
    {N_("ERR_GAS_TOO_HOT"), "", "Gas temperature too high"},
    {N_("ERR_CONTROL_PANEL_MALFUNCTION"), "", "Control panel malfunction"},
    {N_("ERR_SENSORS_UNIT_MALFUNCTION"), "", "Measurement unit (pressure sensors) malfunction"},
    {N_("ERR_HIGH_PCB_TEMPERATURE"), "", "Gas ECU temperature too high"},
    {N_("ERR_LOW_VOLTAGE"), "", "Supply voltage too low"},
    {N_("ERR_TOO_HIGH_PRESSURE"), "", "Gas pressure too high"},
    {N_("ERR_EEPROM_SECTOR_WRITE"), "", "Memory sector write error"},
    {N_("ERR_EEPROM_SECTOR_SKIP"), "", "Memory sector skipped"},
    {N_("ERR_EEPROM_SECTOR_WRITE_POV"), "", "Memory sector write error at power loss"},
    {N_("ERR_EEPROM_SECTOR_SKIP_POV"), "", "Memory sector skipped at power loss"},
}};

// Bounds-checked access to the table; each public lookup here goes through it, so an index outside
// 0..EepromErrorCount-1 raises Exception rather than reading past the array.
const TErrorInfo& Info(int Index) {
    if (Index < 0 || Index >= EepromErrorCount) throw Exception("Error index out of range");
    return Errors[static_cast<std::size_t>(Index)];
}

// Texts holds the wording of actions 0, 1 and 2, looked up in the catalogue when used; any other
// value, such as one loaded from a settings file, comes back as its plain number, e.g. action 5
// gives "5".
QString ActionText(int Action, const char* const (&Texts)[3]) {
    if (Action >= 0 && Action < 3) return TrQ(Texts[Action]);
    return QString::number(Action);
}

}  // namespace

// Tr hands back the identifier unchanged when the catalogue has no entry for it, and that equality
// is what selects the English text; a catalogue entry always wins.
QString ErrorDescription(int Index) {
    const TErrorInfo& I = Info(Index);
    const std::string Text = Tr(I.Identifier);
    return QString::fromStdString(Text == I.Identifier ? std::string(I.English) : Text);
}

// Throws on a bad index like the other lookups; the pointer refers to the static table, so it
// stays valid for the program's run.
const char* ErrorFlashCode(int Index) { return Info(Index).Flash; }

// Info is called only so that a bad index throws before any choices are given.
std::vector<int> ErrorActionChoices(int Index) {
    (void)Info(Index);
    // Index 22 is the table's low gas pressure entry, which offers only switching to petrol; 24
    // and 25, the merged petrol and gas injector signals, also offer petrol with auto-return.
    if (Index == 22) return {eaSwitchToPetrol};
    if (Index == 24 || Index == 25) return {eaDoNotSignal, eaSwitchToPetrol, eaSwitchToPetrolAutoReturn};
    return {eaDoNotSignal, eaSwitchToPetrol};
}

// The list's shorter wording; ErrorSettingsActionText below differs only in the third text.
QString ErrorListActionText(int Action) {
    static const char* const Texts[3] = {N_("Do not signal"), N_("Switch to petrol"), N_("Petrol with auto-return")};
    return ActionText(Action, Texts);
}

QString ErrorSettingsActionText(int Action) {
    static const char* const Texts[3] = {N_("Do not signal"), N_("Switch to petrol"),
                                         N_("Switch to petrol with auto-return")};
    return ActionText(Action, Texts);
}

QPixmap FlashCodePixmap(const char* Code, int Height) {
    const int D = Height - 4;
    const int Count = 4;
    QPixmap P(Count * (D + 3) + 1, Height);
    P.fill(Qt::transparent);
    QPainter G(&P);
    G.setRenderHint(QPainter::Antialiasing);
    // A null Code is treated as empty, so it draws the dashes too.
    const std::string S = Code ? Code : "";
    for (int I = 0; I < Count; ++I) {
        const QRectF R(1 + I * (D + 3), 2, D, D);
        // Any code shorter than four characters, not only an empty one, draws a dash in every
        // slot.
        if (S.size() < Count) {
            // "----": no LED blinks for this error.
            G.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
            G.drawLine(QPointF(R.left() + 2, R.center().y()), QPointF(R.right() - 2, R.center().y()));
            continue;
        }
        const char C = S[static_cast<std::size_t>(I)];
        // Upper case means lit, lower case dark; R or r gives red and any other character green,
        // so for "rGgg" the first LED is dark red, the second bright green and the last two dark
        // green.
        const bool Red = C == 'R' || C == 'r';
        const bool Lit = C == 'R' || C == 'G';
        const QColor Color = Red ? (Lit ? QColor(0xFF, 0x10, 0x10) : QColor(0x58, 0x20, 0x20))
                                 : (Lit ? QColor(0x10, 0xF0, 0x20) : QColor(0x20, 0x48, 0x24));
        // The gradient's centre sits up and to the left of the LED's centre, giving a highlight;
        // lit LEDs get a stronger one than dark LEDs.
        QRadialGradient Fill(R.center() - QPointF(D / 6.0, D / 6.0), D / 1.6);
        Fill.setColorAt(0, Lit ? Color.lighter(130) : Color.lighter(115));
        Fill.setColorAt(0.6, Color);
        Fill.setColorAt(1, Color.darker(130));
        G.setBrush(Fill);
        G.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        G.drawEllipse(R);
    }
    return P;
}

// Draws the current application style's own check box indicator, so the Present column matches the
// platform's check boxes; the 1-pixel inset keeps the frame inside the pixmap.
QPixmap CheckPixmap(bool Checked, int Height) {
    QPixmap P(Height, Height);
    P.fill(Qt::transparent);
    QPainter G(&P);
    QStyleOptionButton O;
    O.rect = QRect(1, 1, Height - 2, Height - 2);
    O.state = QStyle::State_Enabled | (Checked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &O, &G);
    return P;
}

QPixmap FreezeFramePixmap(int Height) {
    QPixmap P(Height, Height);
    P.fill(Qt::transparent);
    QPainter G(&P);
    G.setRenderHint(QPainter::Antialiasing);
    // A snowflake: three crossing strokes.
    G.setPen(QPen(QColor(0x20, 0x70, 0xD0), 2, Qt::SolidLine, Qt::RoundCap));
    const QPointF C(Height / 2.0, Height / 2.0);
    // Two pixels short of half the height, so the round caps stay inside the pixmap.
    const double R = Height / 2.0 - 2;
    for (int A : {90, 30, -30}) {
        QLineF L = QLineF::fromPolar(R, A).translated(C);
        // fromPolar gives the point at radius R and angle A around C; C * 2 - p2 is that point
        // mirrored through C, so each stroke crosses the whole circle, and the three angles 60
        // degrees apart give six arms.
        G.drawLine(QLineF(C * 2 - L.p2(), L.p2()));
    }
    return P;
}

// True only when the user is authorized and the gas injectors' efficiency test is not running;
// each refusal beeps here, so callers just return.
bool ErrorCommandAllowed(TLogic& Logic) {
    if (Logic.AuthorizedAction() && !Logic.ModuleKestro().WorkTypeGasInjsEfficiencyTestActive()) return true;
    Dialogs().Beep(0xFFFFFFFF);
    return false;
}

bool ErrorSettingsAction(TLogic& Logic, TSettingsButton Button, bool ReadFreezeFrames) {
    TModuleKestro& K = Logic.ModuleKestro();
    switch (Button) {
        // Both reads run in this order even when the first fails; the result is true only when the
        // errors were read and, if asked, the freeze frames too.
        case sbRead: return Logic.Commands().Run([&] {
            const bool Ok = K.ReadActualEepromErrors();
            return (!ReadFreezeFrames || K.GetFreezeFrames()) && Ok;
        });
        case sbWrite: try { return Logic.Commands().Run([&] { return K.WriteEepromErrors(); });
            } catch (const Exception&) {
                // An action that does not fit its four bits (from a settings file): nothing was
                // sent, and the values are as before.
                return false;
            }
        case sbStandard:
            // Only the actions: the counts and times are the controller's record.
            Logic.ModuleKestro().SetStandardSettings(TSectionNames{snAppErrors});
            // No device traffic for Standard, so it reports success at once.
            return true;
    }
    // Reached only for a button value the switch does not handle.
    return false;
}

}  // namespace kestro
