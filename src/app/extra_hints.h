#pragma once

#include <QPointer>
#include <QString>

#include <span>
#include <string_view>

#include "core/gasecu/kestro_vars.h"

class QObject;

namespace kestro {

class TVariableList;

// One long description: the variable it belongs to and its text, "title|paragraph|..." (a
// message of the hints domain), or an empty text that clears the variable's.
struct TExtraHint {
    TVarName Name;
    std::string_view Text;
};

// The long descriptions of device variables, shown as rich tool tips.
class TExtraHints {
public:
    static constexpr int MaxHintWidth = 320;     // px
    static constexpr int HintMargin = 6;         // px
    static constexpr int HintHidePause = 10000;  // ms

    static std::span<const TExtraHint> Hints();

    // Sets VarExtra of the listed variables that List holds; the others are skipped.
    void PrepareHints(TVariableList& List) const;

    // The rich-hint object of Owner (the application when null): found by the name "MainHTMLHint"
    // or made with it. It gives rich tool tips their width, margins and colours and makes every
    // hint stay 10 s.
    QObject* CreateHTMLHint(QObject* Owner = nullptr);
    bool Initialized() const { return !FMainHTMLHint.isNull(); }

    // "title|paragraph" as HTML: "&", "<" and ">" escaped, the title bold, one paragraph each.
    static QString FormatHTMLHint(QString S);
    // Rich text as a tool tip shows it: within MaxHintWidth, with HintMargin around.
    static QString RichToolTip(const QString& Html);

private:
    QPointer<QObject> FMainHTMLHint;
};

// The long descriptions of the program.
TExtraHints& ExtraHints();

}  // namespace kestro
