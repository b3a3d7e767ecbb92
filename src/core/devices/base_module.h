#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/link/protocol.h"
#include "core/model/section_names.h"
#include "core/model/variable.h"

namespace kestro {

class TManager;
class TBaseDevState;

// What WriteAllParameters writes.
enum TDataTransferOption { dtoSettings, dtoModel, dtoPetrolMaps, dtoAllOptions };
using TDataTransferOptions = TSet<TDataTransferOption, 8>;

// One recorder channel candidate.
struct TVariableRec {
    TVariable* Source = nullptr;
    double RangeMin = 0;
    double RangeMax = 0;
    TColor Color = 0;
    bool Recorded = false;
    bool Visible = false;
    bool Permanent = false;
    std::string Category;

    bool Equals(const TVariableRec& Other) const;
};

class TVariableRecList {
public:
    // Appends a record in the list's current category; returns its position.
    int Add(TVariable* Variable, double RangeMin, double RangeMax, TColor Color, bool Recorded, bool Visible,
            bool Permanent);
    int Add(const TVariableRec& Rec);
    // Takes Other's records when they differ (a null Other empties the list); Changed tells.
    void Assign(const TVariableRecList* Other);
    // Read-and-clear.
    bool Changed();
    void Clear();
    bool Contains(const std::string& VariableName) const;
    int Count() const { return static_cast<int>(FList.size()); }
    const TVariableRec& operator[](int Index) const { return FList.at(static_cast<std::size_t>(Index)); }
    const std::string& Category() const { return FCategory; }
    void SetCategory(const std::string& Value) { FCategory = Value; }

private:
    std::vector<TVariableRec> FList;
    bool FChanged = false;
    std::string FCategory;
};

// A device the program talks to: its two states, its protocol, whether it is present and
// answering sensibly. Modules form a tree: a child is active only while its parent is.
class TBaseModule {
public:
    // Enters the module into the manager's list; the protocol may be null.
    TBaseModule(TManager& Manager, TDataProtocol* AProtocol);
    virtual ~TBaseModule();
    TBaseModule(const TBaseModule&) = delete;
    TBaseModule& operator=(const TBaseModule&) = delete;

    std::string ModuleName() const { return GetModuleName(); }
    // Enabled, the parent compatible (for a root: the manager's DeviceCompatible) and the
    // module's own flag.
    virtual bool GetModuleCompatible() const;
    bool ModuleCompatible() const { return GetModuleCompatible(); }
    // The protocol's verdict after each exchange.
    virtual void SetModuleCompatible(bool Value);
    bool InternalModuleCompatible() const { return FModuleCompatible; }
    void SetInternalModuleCompatible(bool Value) { FModuleCompatible = Value; }
    TBaseModule* Parent() const { return FParent; }
    void SetParent(TBaseModule* Value) { FParent = Value; }
    TDataProtocol* Protocol() const { return FProtocol; }
    void SetProtocol(TDataProtocol* Value);
    bool PresentInSession() const { return FPresentInSession; }
    void SetPresentInSession(bool Value) { FPresentInSession = Value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    TManager& Manager() const { return FManager; }

    virtual void NotifyModulePresent();
    virtual bool ChangeCompatiblityAllowed() { return true; }
    // Whether to ignore an answer: an error frame or a failed exchange is skipped, and when
    // no device is connected stale input is discarded too.
    virtual bool SkipBecauseOfError(bool ReadResult, bool IsErrorFrame);

    virtual void AddRecorderVariables(TVariableRecList& RecList) = 0;
    virtual void IsVariableRecordable(TVariable& Variable, bool& Available) = 0;
    virtual std::string GetModuleName() const = 0;
    virtual TBaseDevState* InternalUIState() = 0;
    virtual void InitCommunication() = 0;
    virtual void PrepareFileSections(TSectionNames& Sections) = 0;
    virtual void ReadInitParameters() = 0;
    virtual void SetFactorySettings() {}
    virtual void SetStandardSettings(const TSectionNames& Sections) { (void)Sections; }
    virtual void TimerThreadWorkStep() = 0;
    virtual void WriteAllParameters(TDataTransferOptions DataOptions) = 0;
    // Writes the settings of Sections: a queued edit's write, on the device thread. False when a
    // part did not arrive.
    virtual bool WriteSections(const TSectionNames& Sections) {
        (void)Sections;
        return true;
    }

protected:
    TManager& FManager;
    // Set by the logic's reconfiguration on the device thread, read by the window too.
    std::atomic<TBaseModule*> FParent{nullptr};
    std::atomic<TDataProtocol*> FProtocol{nullptr};
    std::atomic<bool> FModuleCompatible{false};
    std::atomic<bool> FPresentInSession{false};
    std::atomic<bool> FEnabled{true};
};

// Settings an edit changed, written by the device thread when their time has come. Sections and
// their module, never the page that showed them: the page may be gone by then.
struct TPendingSettingsWrite {
    TBaseModule* Module = nullptr;
    TSectionNames Sections;
};

}  // namespace kestro
