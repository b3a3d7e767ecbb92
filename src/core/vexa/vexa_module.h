#pragma once

// The device module of the Vexa input/output and lambda-emulator function. The function is carried
// by the Gas ECU and reached through its link with frames of its own: the module polls its
// readings and reads and writes its configuration block and its two rectangular tables.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/devices/carried_module.h"
#include "core/obd/obd_tables.h"
#include "core/vexa/vexa_state.h"

namespace kestro {

enum TDoActionVexa : std::uint8_t {
    doACT_Vexa_UNKNOWN,
    doACT_Vexa_SET_EMU_RELAY_PIN,
    doACT_Vexa_CLEAR_EMU_RELAY_PIN,
    doACT_Vexa_SET_12Vout_PIN,
    doACT_Vexa_CLEAR_12Vout_PIN,
    doACT_Vexa_SET_AIN4_PULLUP_PIN,
    doACT_Vexa_CLEAR_AIN4_PULLUP_PIN,
    doACT_Vexa_START_XGATE_PWM_DUTY,
    doACT_Vexa_STOP_XGATE_PWM_DUTY,
};

class TModuleVexa : public TCarriedModule {
public:
    TModuleVexa(TManager& Manager, TGlobalUIState& ParentUIState, TDataProtocol* AProtocol);
    ~TModuleVexa() override;

    // TBaseModule
    void AddRecorderVariables(TVariableRecList& RecList) override;
    void IsVariableRecordable(TVariable& Variable, bool& Available) override;
    std::string GetModuleName() const override { return "Vexa"; }
    TBaseDevState* InternalUIState() override { return FUIState.get(); }
    void PrepareFileSections(TSectionNames& Sections) override;
    void ReadInitParameters() override;
    void SetFactorySettings() override;
    void SetStandardSettings(const TSectionNames& Sections) override;
    void TimerThreadWorkStep() override;
    void WriteAllParameters(TDataTransferOptions DataOptions) override;
    // A queued edit: the configuration block, or a table, is written.
    bool WriteSections(const TSectionNames& Sections) override;

    // The Gas ECU's upper-case release letter, empty while it is not compatible; and whether the
    // program runs for the adapter alone (no recorder channels then).
    void SetGasEcuRelease(std::function<std::string()> Query) { FGasEcuRelease = std::move(Query); }
    void SetAdapterStandalone(std::function<bool()> Query) { FAdapterStandalone = std::move(Query); }
    // The Gas ECU is compatible and its release is MinRelease or later.
    bool CheckMinReleaseKestro(std::string_view MinRelease) const;
    // The rectangular tables exist (Gas ECU release F).
    bool RectTablesAvailable() const { return CheckMinReleaseKestro(VexaRectRelease); }

    // Commands; each returns false without sending while the module is not compatible (the
    // tables also below Gas ECU release F). A reply shorter than its minimum decodes nothing.
    bool DoAction(int Param);
    bool GetReadings();
    bool ReadConfig(const TSectionNames& Sections);
    // Copies Sections to the device side and sends the whole block; the reply is decoded as a
    // read. A failure puts back the device side and the user's marks of edited values.
    bool WriteConfig(const TSectionNames& Sections);
    bool ReadLamEmuRect(int Lambda);
    bool WriteLamEmuRect(int Lambda);
    bool ReadLam1EmuRect() { return ReadLamEmuRect(1); }
    bool WriteLam1EmuRect() { return WriteLamEmuRect(1); }
    bool ReadLam2EmuRect() { return ReadLamEmuRect(2); }
    bool WriteLam2EmuRect() { return WriteLamEmuRect(2); }

    TDevStateVexa& DevState() const { return *FDevState; }
    TUIStateVexa& UIState() const { return *FUIState; }

    // The sections the configuration block carries.
    static const TSectionNames& ConfigSections();

private:
    bool Decode(const TAnswerArray& Answer, int Minimum, const char* Operation, const TObdBlockCodec& Codec,
                const TSectionNames& Sections);
    bool WriteBlock(std::uint8_t Command, int Size, int Minimum, const char* Operation, const TObdBlockCodec& Codec,
                    const TSectionNames& Sections);

    std::unique_ptr<TDevStateVexa> FDevState;
    std::unique_ptr<TUIStateVexa> FUIState;
    TObdBlockCodec FReadingsCodec, FConfigCodec;
    std::array<TObdBlockCodec, 2> FRectCodec;
    std::function<std::string()> FGasEcuRelease;
    std::function<bool()> FAdapterStandalone;
    // Carried by action 7; nothing sets them.
    std::uint8_t FXgatePwm1Duty = 0, FXgatePwm2Duty = 0;
};

}  // namespace kestro
