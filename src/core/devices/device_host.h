#pragma once

// What the device manager asks of the program around it, and what a page chooses it to poll:
// all a page or the application logic needs without the manager itself.

#include <functional>
#include <string>

#include "core/model/section_names.h"
#include "core/model/variable.h"

namespace kestro {

// Optional reads of the work loop; pages switch on what they show.
enum TTimerThreadOption {
    optRealVariables, optMapPetrol, optMapPetrol2000, optMapPetrol3000, optMapPetrol4000,
    optMapPetrol5000, optMapPetrol6000, optMapGas, optMapGas2000, optMapGas3000, optMapGas4000,
    optMapGas5000, optMapGas6000, optErrorsCodes, optGetChangesList, optOBDAdaptTableB1,
    optOBDAdaptTableB2, optMapAdaptCorrs, optAdapterState, optOBDRealVariables,
    optOBDExtdRealVariables, optOBDDebugState, optVexaRealVariables
};
using TThreadOptions = TSet<TTimerThreadOption, 32>;

// The application logic as the manager sees it. Called on the device thread too, except
// where noted.
class ILogicHost {
public:
    virtual ~ILogicHost() = default;
    // Changes the port and connects (the manager's ChangePort, plus what the logic shows).
    virtual void InitPort(int PortNumber, bool AutoOpen) = 0;
    virtual void SetStandardSettings(const TSectionNames& Sections) = 0;
    // GUI thread only.
    virtual void ReconfigureModules(const std::string& ModuleName, bool ShortSelectDevice) = 0;
    // GUI thread only: the readings panel's status label.
    virtual void UpdateStatus() = 0;
    virtual bool StandAloneAdapterMode() const = 0;
    virtual void ApplyStandAloneAdapterMode() = 0;
    virtual void SetBootloaderModeWarning() = 0;
    virtual void RearmWarrantyWarning() = 0;
    virtual bool ProductionVariant() const = 0;
};

// Message boxes and work handed to the GUI thread.
class IGuiServices {
public:
    virtual ~IGuiServices() = default;
    virtual bool IsMainThread() const = 0;
    virtual void InvokeLater(std::function<void()> Work) = 0;
    // QuestionYes (6), QuestionNo (7), QuestionCancel (2), or QuestionBusy (10) when another
    // box is open.
    virtual int QuestionYesNoCancel(const std::string& Text) = 0;
    virtual std::string Translate(const std::string& Text) = 0;
};
constexpr int QuestionYes = 6, QuestionNo = 7, QuestionCancel = 2, QuestionBusy = 10;

}  // namespace kestro
