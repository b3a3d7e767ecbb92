#pragma once

#include "core/model/conversions.h"
#include "core/model/section_names.h"
#include "core/model/variable.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include <optional>
#include <span>
#include <string_view>

namespace kestro {

enum TVariableKind : std::uint8_t {
    vkByte,
    vkWord,
    vkSmallInt,
    vkInt,
    vkDouble,          // Length bytes, converted by hooks the state installs
    vkSingle,
    vkBool,            // Length 1 (also when 0) or 2
    vkBoolByte,
    vkMaskedBoolByte,  // the bits Mask of the boolean variable Source of the same list
    vkString           // Length bytes
};

// One variable of a state. A module's device-side and user-interface states are both built
// from the same table, so their positions always match. Written with designated initializers:
//   {.Section = snAppBasic, .Name = "ConfigGasInjectors", .Kind = vkByte, .Param = true, .Default = 4}
// Texts are viewed, not copied: tables are meant to be static.
struct TVariableDesc {
    TSectionName Section = snUnknown;
    std::string_view Name;
    TVariableKind Kind = vkByte;
    int Length = 0;
    std::string_view Unit;
    // A parameter has a default and is saved to settings files (unless Persistable is false).
    bool Param = false;
    std::int32_t Default = 0;
    // When given, the parameter holds a floating default instead of Default.
    std::optional<double> DefaultDouble;
    std::string_view DefaultString;
    bool Persistable = true;
    std::string_view Source;
    std::uint8_t Mask = 0;
    // Empty keeps the class's own pattern.
    std::string_view DisplayFormat;
    // Empty keeps "A".
    std::string_view MinimumVersion;
    std::string_view Desc;
    std::string_view Hint;
    // Exists on the user-interface side only.
    bool Local = false;
    // Raw-to-value conversion pair, for doubles and integers shown scaled.
    TConversion Conversion = cvNone;
    // Where the variable sits in its wire block (-1: in none) and with how many bytes there
    // (0: its own length; 1 for a two-byte variable: a sign-extended byte).
    int Offset = -1;
    int WireLength = 0;
    // Texts of the combined two-value display.
    std::string_view DblDesc;
    std::string_view DblHint;
};

// A table built at run time (repeated names such as "ModelPoint_3_Tb"), keeping the texts its
// rows view.
class TDescTable {
public:
    // Keeps Text for the life of the table and returns a view of it.
    std::string_view Keep(std::string Text) { return FTexts.emplace_back(std::move(Text)); }
    void Add(const TVariableDesc& Row) { FRows.push_back(Row); }
    std::span<const TVariableDesc> Rows() const { return FRows; }
    operator std::span<const TVariableDesc>() const { return FRows; }

private:
    std::deque<std::string> FTexts;  // a deque never moves what it holds
    std::vector<TVariableDesc> FRows;
};

// Creates one variable per entry, in table order, owned by List. A masked entry needs its
// source earlier in List; a fault in an entry raises before that entry is added.
void CreateVariables(TVariableList& List, std::span<const TVariableDesc> Table);

// Creates the variable of one entry (see CreateVariables).
TVariable& CreateVariable(TVariableList& List, const TVariableDesc& Desc);

}  // namespace kestro
