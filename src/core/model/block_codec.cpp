/*
 * Maps a block's bytes onto TVariable raw data and back, through a list of fields that each hold a
 * variable, an offset and a wire width. Add and AddTable build the list. Decode, Encode and Length
 * then walk it and use ReleaseKnows to keep only the fields the given release has. Decode and
 * Encode also refuse any release that ReleaseLetter rejects.
 */
#include "core/model/block_codec.h"

#include "core/common/conversions.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/common/format.h"

namespace kestro {

bool ReleaseKnows(std::string_view Release, std::string_view MinimumVersion) {
    // Only the text before the first '/' counts. For example, release "c" against "D/B" compares
    // "C" >= "D" and is false; against "B" it is true.
    std::string_view Needed = MinimumVersion.substr(0, MinimumVersion.find('/'));
    return UpperCase(Release) >= Needed;
}

std::string ReleaseLetter(std::string_view Text) {
    if (Text.size() != 1 || !std::isalpha(static_cast<unsigned char>(Text[0]))) return {};
    return UpperCase(Text);
}

void TBlockCodec::Add(TVariable& Variable, int Offset, int WireLength) {
    const int Wire = WireLength ? WireLength : Variable.DataLength();
    // Two widths pass: the variable's full width, or one byte of a two-byte variable. A four-byte
    // variable with WireLength 2 throws.
    if (Offset < 0 || Wire > Variable.DataLength() || (Wire != Variable.DataLength() && Variable.DataLength() != 2))
        throw EVariableError(Format("Field %s cannot sit at offset %d with %d bytes", {Variable.Name(), Offset, Wire}));
    FFields.push_back({&Variable, Offset, Wire});
}

void TBlockCodec::AddTable(const TVariableList& List, std::span<const TVariableDesc> Table) {
    for (const auto& D : Table) {
        // A negative offset marks an entry that is not part of the block.
        if (D.Offset < 0) continue;
        TVariable* V = List.VariableByName(D.Name);
        // Fields added before a missing name stay in the codec.
        if (!V) throw EVariableError(Format("Field %s is not in the list", {D.Name}));
        Add(*V, D.Offset, D.WireLength);
    }
}

bool TBlockCodec::Decode(std::span<const std::uint8_t> Data, std::string_view Release) const {
    if (ReleaseLetter(Release).empty()) return false;
    // Which groups arrived whole.
    std::map<std::string, bool> Complete;
    for (const auto& F : FFields) {
        if (!ReleaseKnows(Release, F.Variable->MinimumVersion())) continue;
        // The map key is the whole MinimumVersion text. Emplace keeps the first entry, so one
        // overrunning field turns its group false for good.
        auto [It, New] = Complete.emplace(F.Variable->MinimumVersion(), true);
        if (static_cast<std::size_t>(F.Offset + F.WireLength) > Data.size()) It->second = false;
    }
    bool All = true;
    for (const auto& [Group, Whole] : Complete) All = All && Whole;
    for (const auto& F : FFields) {
        auto It = Complete.find(F.Variable->MinimumVersion());
        // Groups the release does not know never entered the map, so they are skipped just like
        // incomplete ones.
        if (It == Complete.end() || !It->second) continue;
        TBytes Raw(Data.begin() + F.Offset, Data.begin() + F.Offset + F.WireLength);
        // Sign extension: wire byte 0xFE becomes 0xFF 0xFE, which is -2, while 0x7F becomes 0x00
        // 0x7F.
        if (F.WireLength < F.Variable->DataLength()) Raw.insert(Raw.begin(), (Raw[0] & 0x80) ? 0xFF : 0x00);
        F.Variable->SetRawData(Raw, true);
    }
    return All;
}

TBytes TBlockCodec::Encode(std::string_view Release, int Size) const {
    if (ReleaseLetter(Release).empty())
        throw EVariableError(Format("No block is encoded for an unknown firmware release (\"%s\")", {std::string(Release)}));
    // A negative Size gives an empty block, and any field the release knows then fails the fit
    // check.
    TBytes Out(static_cast<std::size_t>(std::max(Size, 0)), 0);
    for (const auto& F : FFields) {
        if (!ReleaseKnows(Release, F.Variable->MinimumVersion())) continue;
        if (F.Offset + F.WireLength > Size)
            throw EVariableError(Format("Field %s does not fit a block of %d bytes", {F.Variable->Name(), Size}));
        const TBytes& Raw = F.Variable->RawData();
        if (F.WireLength < F.Variable->DataLength()) {
            // A signed byte held in two: it must fit one byte, never wrap.
            const auto Value = static_cast<std::int16_t>((Raw[0] << 8) | Raw[1]);
            // For example, -2 is held as 0xFF 0xFE and writes 0xFE, while 200 is held as 0x00 0xC8
            // and is refused.
            if (Value < -128 || Value > 127)
                throw EVariableError(Format("Value (%d) out of range of %s", {int{Value}, F.Variable->Name()}));
            Out[static_cast<std::size_t>(F.Offset)] = Raw[1];
        } else {
            std::copy(Raw.begin(), Raw.end(), Out.begin() + F.Offset);
        }
    }
    return Out;
}

int TBlockCodec::Length(std::string_view Release) const {
    int End = 0;
    for (const auto& F : FFields)
        if (ReleaseKnows(Release, F.Variable->MinimumVersion())) End = std::max(End, F.Offset + F.WireLength);
    return End;
}

}  // namespace kestro
