// Prints a .pot of the texts of the devices' variables (the Gas ECU's, the OBD Adapter's and the
// OBD function's: units, captions, hints), which no
// extraction keyword can mark: they are built from tables and translated through
// TVariable's translator when the language changes.

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/adapter/device_set.h"

namespace {

// A C string literal as xgettext writes it.
std::string Quote(const std::string& Text) {
    std::string Out = "\"";
    for (const char C : Text) {
        switch (C) {
            case '"': Out += "\\\""; break;
            case '\\': Out += "\\\\"; break;
            case '\n': Out += "\\n"; break;
            case '\r': Out += "\\r"; break;
            case '\t': Out += "\\t"; break;
            default: Out += C;
        }
    }
    return Out + "\"";
}

}  // namespace

int main() {
    using namespace kestro;
    // Never connected: only its variables are read.
    TDeviceSet Devices("/dev/null", false);
    TGlobalUIState& UI = Devices.UI;
    UI.PrepareTranslatableStrings();

    std::set<std::string> Texts;
    const std::vector<TVariableTranslation>& All = UI.VariablesTranslation();
    for (std::size_t I = 0; I < All.size(); ++I) {
        const TVariableTranslation& T = All[I];
        // A variable without a caption of its own shows its name: an identifier, not a text, so
        // it stays out of the catalogues (looking it up finds nothing and it shows unchanged).
        const std::string& Name = UI.Variables(static_cast<int>(I))->Name();
        for (const std::string* S :
             {&T.VarUnit, &T.VarDesc, &T.VarHint, &T.VarExtra, &T.DblUnit, &T.DblDesc, &T.DblHint, &T.DblExtra}) {
            if (!S->empty() && *S != Name) Texts.insert(*S);
        }
    }

    // The header msgcat and msgmerge expect; the entries follow in byte order.
    std::cout << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
              << "\"Content-Transfer-Encoding: 8bit\\n\"\n";
    for (const std::string& Text : Texts) {
        std::cout << "\n#: variables\n";
        std::cout << "msgid " << Quote(Text) << "\nmsgstr \"\"\n";
    }
    return std::cout ? 0 : 1;
}
