#pragma once

// What assistive technology hears beyond what Qt tells it by itself: outcomes announced the
// moment they appear, and which tab of a tab bar is the selected one.

class QLabel;

namespace kestro {

// Announces what Label now shows, without moving the focus: for an outcome the user waits for
// and should hear at once. Label speaks its own text (no accessible name of its own). Where no
// platform bridge listens (off screen), an installed QAccessible update handler still hears it.
void AnnounceLabel(QLabel* Label);

// Makes every tab bar report its current tab as selected, as tools reading the window expect;
// Qt 6.4 only marks it focused, so the page shown cannot be told from outside. Idempotent.
void InstallAccessibleTabBars();

}  // namespace kestro
