#pragma once

// What the error list and the action-settings dialog share: each error's description, flash code
// and offered actions, the pictures of the list, and the error settings' read, write and
// standard.

#include <QPixmap>
#include <QString>

#include <string>
#include <vector>

#include "app/base_page.h"

namespace kestro {

class TLogic;

// The description of error Index (0..35): its identifier through the catalogue, or its English
// text when the catalogue has none (English has no catalogue of its own).
QString ErrorDescription(int Index);
// The controller's blink pattern, "R" red lit, "r" red dark, "G" green lit, "g" green dark; empty
// when the error has none.
const char* ErrorFlashCode(int Index);
// The actions the settings offer for error Index.
std::vector<int> ErrorActionChoices(int Index);

// An action as the list and as the settings word it; a value beyond them shows as its number.
QString ErrorListActionText(int Action);
QString ErrorSettingsActionText(int Action);

// Four LEDs of a flash code; "----" (no LEDs) for an empty one.
QPixmap FlashCodePixmap(const char* Code, int Height);
// A check box picture, ticked or not.
QPixmap CheckPixmap(bool Checked, int Height);
// The mark of an error with a freeze frame.
QPixmap FreezeFramePixmap(int Height);

// Read (errors and freeze frames), Write (the settings of all errors) and Standard (the actions
// the standard settings give, the others kept) of the error settings. Runs on the device thread
// too (a queued write): no widgets.
bool ErrorSettingsAction(TLogic& Logic, TSettingsButton Button, bool ReadFreezeFrames);

// Whether error settings may be changed now; beeps when not (the injector test runs).
bool ErrorCommandAllowed(TLogic& Logic);

}  // namespace kestro
