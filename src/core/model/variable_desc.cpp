/*
 * Turns rows of TVariableDesc into variables added to a list. CreateVariable builds the name and
 * picks the class and factory from Kind. It then applies the row's optional texts, flags and
 * conversion; CreateVariables runs it over a whole table in order. CreateNumeric chooses between
 * the plain and the parameter factories, and MaskSource finds the bit set that a masked flag
 * views.
 */
#include "core/model/variable_desc.h"

#include "core/common/format.h"

#include <string>

namespace kestro {

namespace {

// The one- or two-byte bit set: TBoolVariable has no factory of its own.
class TBitSetVariable final : public TBoolVariable {
public:
    static TBitSetVariable* Create(TVariableList* AOwner, std::string_view Name, std::string_view VarUnit,
                                   int DataLength) {
        // Plain factory: the variable is not a parameter and gets no default.
        return NewPlain<TBitSetVariable>(AOwner, Name, VarUnit, DataLength);
    }
    static TBitSetVariable* CreateParam(TVariableList* AOwner, std::string_view Name, std::int32_t DefaultValue,
                                        std::string_view VarUnit, int DataLength) {
        return NewParam<TBitSetVariable>(AOwner, DefaultValue, Name, VarUnit, DataLength);
    }
    static TBitSetVariable* CreateParam(TVariableList* AOwner, std::string_view Name, double DefaultValue,
                                        std::string_view VarUnit, int DataLength) {
        return NewParam<TBitSetVariable>(AOwner, DefaultValue, Name, VarUnit, DataLength);
    }

private:
    friend class TVariable;
    // Private; the friend TVariable lets the shared New template construct it.
    TBitSetVariable(std::string_view Name, std::string_view VarUnit, int DataLength)
        : TBoolVariable(Name, VarUnit, DataLength) {}
};

// Creates a class that has Create and both numeric CreateParam forms.
template <class T, class... Length>
TVariable* CreateNumeric(TVariableList& List, const std::string& Name, const TVariableDesc& Desc, Length... Len) {
    // For {.Param = true, .Default = 4} the third return runs, calling the int32 CreateParam with
    // 4. Len is passed only for kinds whose factories take a length.
    if (!Desc.Param) return T::Create(&List, Name, Desc.Unit, Len...);
    if (Desc.DefaultDouble) return T::CreateParam(&List, Name, *Desc.DefaultDouble, Desc.Unit, Len...);
    return T::CreateParam(&List, Name, Desc.Default, Desc.Unit, Len...);
}

TBoolVariable& MaskSource(const TVariableList& List, const TVariableDesc& Desc) {
    // dynamic_cast yields null both when no variable has that name and when the one found is not a
    // TBoolVariable, so both cases raise the same error.
    auto* Source = dynamic_cast<TBoolVariable*>(List.VariableByName(Desc.Source));
    if (!Source) {
        throw Exception(Format("Masked variable \"%s\" needs the boolean variable \"%s\" before it",
                               {Desc.Name, Desc.Source}));
    }
    return *Source;
}

}  // namespace

TVariable& CreateVariable(TVariableList& List, const TVariableDesc& Desc) {
    // snUnknown means the row has no section, so the bare name is used.
    const std::string Name =
        Desc.Section == snUnknown ? std::string(Desc.Name) : QualifiedName(Desc.Section, std::string(Desc.Name));
    TVariable* Variable = nullptr;
    switch (Desc.Kind) {
    case vkByte:
        Variable = CreateNumeric<TByteVariable>(List, Name, Desc);
        break;
    case vkWord:
        Variable = CreateNumeric<TWordVariable>(List, Name, Desc);
        break;
    case vkSmallInt:
        Variable = CreateNumeric<TSmallIntVariable>(List, Name, Desc);
        break;
    case vkInt:
        Variable = CreateNumeric<TIntVariable>(List, Name, Desc);
        break;
    case vkDouble:
        Variable = CreateNumeric<TDoubleVariable>(List, Name, Desc, Desc.Length);
        break;
    case vkSingle:
        Variable = CreateNumeric<TSingleVariable>(List, Name, Desc);
        break;
    case vkBool:
        // A Length of 0 means one byte, as the table's kind comment allows; Length 2 gives a
        // two-byte bit set.
        Variable = CreateNumeric<TBitSetVariable>(List, Name, Desc, Desc.Length == 0 ? 1 : Desc.Length);
        break;
    case vkBoolByte:
        Variable = CreateNumeric<TBoolByteVariable>(List, Name, Desc);
        break;
    case vkMaskedBoolByte:
        // A parameter row is refused before anything is created or added.
        if (Desc.Param) throw Exception(Format("Masked variable \"%s\" cannot be a parameter", {Desc.Name}));
        Variable = TBoolByteVariable::CreateMasked(&List, Name, Desc.Unit, MaskSource(List, Desc), Desc.Mask);
        break;
    case vkString:
        Variable = Desc.Param ? TStringVariable::CreateParam(&List, Name, Desc.DefaultString, Desc.Unit, Desc.Length)
                              : TStringVariable::Create(&List, Name, Desc.Unit, Desc.Length);
        break;
    default:
        throw Exception(Format("Variable \"%s\" has unknown kind (%d)", {Desc.Name, int{Desc.Kind}}));
    }
    // Persistable is changed only for parameter rows that opt out; other variables keep what their
    // factory set.
    if (Desc.Param && !Desc.Persistable) Variable->SetPersistable(false);
    // Empty row texts leave the factory's values in place: the class pattern, "A" and blank
    // descriptions.
    if (!Desc.DisplayFormat.empty()) Variable->SetDisplayFormat(Desc.DisplayFormat);
    if (!Desc.MinimumVersion.empty()) Variable->SetMinimumVersion(Desc.MinimumVersion);
    if (!Desc.Desc.empty()) Variable->SetVarDesc(Desc.Desc);
    if (!Desc.Hint.empty()) Variable->SetVarHint(Desc.Hint);
    if (!Desc.DblDesc.empty()) Variable->SetDblDesc(Desc.DblDesc);
    if (!Desc.DblHint.empty()) Variable->SetDblHint(Desc.DblHint);
    if (Desc.Local) Variable->SetLocalVariable(true);
    // Runs last, after the variable is already in List.
    InstallConversion(*Variable, Desc.Conversion);
    return *Variable;
}

void CreateVariables(TVariableList& List, std::span<const TVariableDesc> Table) {
    // Order matters: a masked row finds its source only among rows created before it.
    for (const TVariableDesc& Desc : Table) CreateVariable(List, Desc);
}

}  // namespace kestro
