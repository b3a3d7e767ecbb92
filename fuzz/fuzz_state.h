#pragma once

// Variable lists too costly to build per input are built once; a snapshot puts back what an
// input changed, so that every input starts from the same state and a found case replays alone.

#include <string>
#include <vector>

#include "core/model/variable.h"

namespace kestro::fuzz {

class TListSnapshot {
public:
    explicit TListSnapshot(const TVariableList& List) {
        for (int I = 0; I < List.VariableCount(); ++I) {
            TVariable* V = List.Variables(I);
            FEntries.push_back({V, V->RawData(), V->DisplayFormat(), V->Dirty()});
        }
    }

    // Raw bytes, display formats and edit marks as taken, without notifying anyone.
    void Restore() const {
        TAtomicSectionGuard Guard;
        for (const TEntry& E : FEntries) {
            if (E.Variable->RawData() != E.Raw) E.Variable->SetRawData(E.Raw, false);
            if (E.Variable->DisplayFormat() != E.Format) E.Variable->SetDisplayFormat(E.Format);
            E.Variable->SetDirty(E.Dirty);
        }
    }

private:
    struct TEntry {
        TVariable* Variable;
        TBytes Raw;
        std::string Format;
        bool Dirty;
    };
    std::vector<TEntry> FEntries;
};

}  // namespace kestro::fuzz
