#pragma once

#include "app/controller.h"
#include "app/controller_feature.h"

namespace kestro {

class TModuleOBD;

// "Auto clear errors": the carrier clears chosen trouble codes of the petrol controller by
// itself. The command opens its dialog (the window does, on the signal) while the OBD function
// answers, and always off-line, where its settings are edited for a settings file.
class TOBDAutoClearCommands : public TControllerFeature, public ICyclicTarget {
    Q_OBJECT
public:
    explicit TOBDAutoClearCommands(TController& Controller);
    ~TOBDAutoClearCommands() override;

    // The OBD function answers, or the program is off-line.
    bool Available() const;
    // Opens the dialog, or beeps when it is not available.
    void ShowDialog();

    // The command's enabling follows Available on the main timer.
    void CyclicUpdate() override;

signals:
    void DialogRequested();

private:
    TModuleOBD& OBD() const;
};

}  // namespace kestro
