#pragma once

#include <QObject>

#include <functional>

class QAction;

namespace kestro {

class ITarvoMainForm;
class TController;
class TLogic;

// A feature's share of the controller: its commands, wired to the controller's named actions,
// with the logic and the main window the controller holds. GUI thread only.
class TControllerFeature : public QObject {
public:
    explicit TControllerFeature(TController& Controller);

protected:
    QAction* Action(const char* Name) const;
    ITarvoMainForm* Form() const;
    bool GasEcuCompatible() const;
    // Runs Handler when the named command is triggered.
    void Connect(const char* Name, std::function<void()> Handler);

    TController& FController;
    TLogic& FLogic;
};

}  // namespace kestro
