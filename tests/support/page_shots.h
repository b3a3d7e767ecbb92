#pragma once

// Pictures of a page for a look at it without a display: the content panel "PnlPage" rendered
// at the smallest window, the design size and a full screen, into the folder KESTRO_PAGE_SHOTS
// names. Nothing happens without it.

#include <QLayout>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <initializer_list>

namespace kestro::test {

inline void SavePageShots(QWidget& Page, const QString& File,
                          std::initializer_list<QSize> Sizes = {QSize(780, 400), QSize(800, 450), QSize(1600, 900)}) {
    const char* Dir = std::getenv("KESTRO_PAGE_SHOTS");
    if (!Dir) return;
    auto* Contents = Page.findChild<QWidget*>("PnlPage");
    if (!Contents) return;
    for (const QSize& Size : Sizes) {
        // The form's layouts hold the panel to the form's size.
        Page.resize(Size);
        Page.layout()->activate();
        if (auto* Base = Page.findChild<QWidget*>("PnlBasePage"); Base && Base->layout()) Base->layout()->activate();
        Contents->grab().save(QString("%1/%2x%3_%4").arg(Dir).arg(Size.width()).arg(Size.height()).arg(File));
    }
}

}  // namespace kestro::test
