#pragma once

#include <QObject>

#include "core/devices/device_host.h"

namespace kestro {

class TManager;
class TVariable;

// What the window's pages may know of the link to the devices and ask of it, without the
// manager itself: the connection's state, what the work loop polls for them, and the device
// side's reports as signals on the GUI thread. Device work goes through the command service
// (TDeviceCommands), never through this.
class TDeviceLink : public QObject {
    Q_OBJECT
public:
    explicit TDeviceLink(TManager& Manager, QObject* Parent = nullptr) : QObject(Parent), FManager(Manager) {}

    // A device answers and is one the program knows.
    bool Connected() const;
    // The program works without a device (settings files and recordings only).
    bool OffLine() const;
    // A connection is being made.
    bool Connecting() const;
    // A bootloader answered instead of an application.
    bool BootloaderMode() const;
    // The work loop runs (on line, whether or not anything answers).
    bool Polling() const;
    // Connections that failed since the program went on line.
    unsigned FailedConnections() const;
    // Settings are being written to the device.
    bool WritingSettings() const;
    // The number of the port the program talks on.
    int PortNumber() const;
    // The port to talk on from the next connection.
    void SetPortNumber(int Number);

    // What the work loop reads besides the identity and session.
    TThreadOptions Polled() const;
    void Poll(TThreadOptions Options);
    // A page's reads: while it shows, the live readings and Own; leaving it stops Own.
    void PollForPage(bool PageActive, TThreadOptions Own = {});
    // Whether every module can record Variable.
    bool Recordable(TVariable& Variable) const;
    // Shows everything afresh, as after a new connection.
    void Reconnect();

    // Any thread: the device side raised events; they are taken on the GUI thread.
    void EventsRaised();
    // GUI thread: takes the raised events and signals them.
    void Deliver();

signals:
    // What the device side reported since the last delivery (TDeviceEvent's comments).
    void Events(kestro::TDeviceEvents Events);

private:
    TManager& FManager;
};

}  // namespace kestro
