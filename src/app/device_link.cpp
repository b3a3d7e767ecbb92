/*
 * Passes each query and setting of TDeviceLink straight to the device manager, so pages can see
 * the connection's state without holding the manager. Reports from the device side arrive through
 * EventsRaised, which may be called on any thread. It hands Deliver to InvokeLater on this object.
 * Deliver then takes the manager's collected events and signals them.
 */
#include "app/device_link.h"

#include "app/controls.h"
#include "core/devices/manager.h"

namespace kestro {

bool TDeviceLink::Connected() const { return FManager.DeviceCompatible(); }
bool TDeviceLink::OffLine() const { return FManager.OffLineMode(); }
bool TDeviceLink::Connecting() const { return FManager.InitCommunicationInProgress(); }
bool TDeviceLink::BootloaderMode() const { return FManager.BootloaderMode(); }
bool TDeviceLink::Polling() const { return FManager.TimerThread().Enabled(); }
unsigned TDeviceLink::FailedConnections() const { return FManager.InitCommunicationErrorCount(); }
bool TDeviceLink::WritingSettings() const { return FManager.WritingSettingsToDevice(); }
int TDeviceLink::PortNumber() const { return FManager.DevicePortNumber(); }
void TDeviceLink::SetPortNumber(int Number) { FManager.ComPort().SetComDevice(Number); }
TThreadOptions TDeviceLink::Polled() const { return FManager.ThreadOptions(); }
void TDeviceLink::Poll(TThreadOptions Options) { FManager.SetThreadOptions(Options); }
void TDeviceLink::PollForPage(bool PageActive, TThreadOptions Own) { FManager.SetPageThreadOptions(PageActive, Own); }
bool TDeviceLink::Recordable(TVariable& Variable) const { return FManager.IsVariableRecordable(Variable); }
// Raises the same event a new connection raises, so whatever listens for it shows everything
// afresh.
void TDeviceLink::Reconnect() { FManager.RaiseEvent(TDeviceEvent::Connected); }

void TDeviceLink::EventsRaised() { InvokeLater(this, [this] { Deliver(); }); }

void TDeviceLink::Deliver() {
    const TDeviceEvents E = FManager.TakeEvents();
    // An empty set emits nothing, so a Deliver that finds no new events stays silent.
    if (!(E == TDeviceEvents{})) emit Events(E);
}

}  // namespace kestro
