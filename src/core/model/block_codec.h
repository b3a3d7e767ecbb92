#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "core/model/variable.h"
#include "core/model/variable_desc.h"

namespace kestro {

// True when a firmware release (a letter such as "C") knows what needs MinimumVersion. The
// first letter of MinimumVersion counts ("D/B" needs D of this controller); releases compare
// as upper-cased text.
bool ReleaseKnows(std::string_view Release, std::string_view MinimumVersion);
// A controller's release as the codecs take it: one letter, upper-cased; empty for anything
// else (a missing byte, 0, a digit), which no block may be laid out by.
std::string ReleaseLetter(std::string_view Text);

// Lays the bytes of one wire block onto variables and back. Each field sits at a fixed offset;
// a field is part of the block from the release its variable names in MinimumVersion.
class TBlockCodec {
public:
    struct TField {
        TVariable* Variable;
        int Offset;
        int WireLength;  // a one-byte field of a two-byte variable is a sign-extended byte
    };

    // WireLength 0: the variable's own length.
    void Add(TVariable& Variable, int Offset, int WireLength = 0);
    // Every entry of Table with an offset, found by name in List.
    void AddTable(const TVariableList& List, std::span<const TVariableDesc> Table);

    // Sets the fields the release knows from Data, notifying changes. Fields are decoded in
    // groups of the same MinimumVersion, and a group only when all its bytes arrived. Returns
    // whether every group the release knows arrived; false, decoding nothing, for a release that
    // is no letter.
    bool Decode(std::span<const std::uint8_t> Data, std::string_view Release) const;
    // Size bytes: the fields the release knows, zero elsewhere. Raises EVariableError when a
    // value does not fit its wire width or the block, and for a release that is no letter: a
    // block without its fields would wipe the controller's settings.
    TBytes Encode(std::string_view Release, int Size) const;
    // Bytes up to the end of the last field the release knows.
    int Length(std::string_view Release) const;
    const std::vector<TField>& Fields() const { return FFields; }

private:
    std::vector<TField> FFields;
};

}  // namespace kestro
