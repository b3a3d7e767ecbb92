#pragma once

#include "core/model/variable.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro::test {

// Records the change events of the variables it watches, in order.
struct TChangeLog {
    std::vector<std::pair<std::string, TVariableReasonChange>> Changes;

    void Watch(TVariable& Variable) {
        Variable.SetOnChange(
            [this](TVariable& V, TVariableReasonChange Reason) { Changes.emplace_back(V.Name(), Reason); });
    }
    std::vector<TVariableReasonChange> Reasons() const {
        std::vector<TVariableReasonChange> Result;
        for (const auto& Change : Changes) Result.push_back(Change.second);
        return Result;
    }
};

// A two-byte bit set, as a device state would derive one.
class TBoolWordVariable : public TBoolVariable {
public:
    explicit TBoolWordVariable(int DataLength = 2) : TBoolVariable("Bits", "", DataLength) { UpdateFormatted(); }
};

// Takes ownership of a variable made without an owner list.
template <class T>
std::unique_ptr<T> Own(T* Variable) {
    return std::unique_ptr<T>(Variable);
}

}  // namespace kestro::test
