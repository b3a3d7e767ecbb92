// A Gas ECU and an OBD Adapter on one line: each frame goes to the device whose protocol
// began it, and each device keeps its own state, as behind a real Gas ECU.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_persona.h"
#include "gasecu_persona.h"
#include "persona.h"

namespace sim {

class SharedLinePersona final : public Persona {
 public:
  SharedLinePersona(std::unique_ptr<GasEcuPersona> gasecu, std::unique_ptr<AdapterPersona> adapter)
      : gasecu_(std::move(gasecu)), adapter_(std::move(adapter)) {}

  Reply answer(const Request& request) override;
  // next, clear and boot act on the Gas ECU; obd on whichever carries the OBD function, the
  // Gas ECU when both do; adapter on the adapter (its bootloader: adapter boot ...).
  std::optional<std::string> control(std::string_view verb, std::string_view args) override;

  // Both bootloaders speak the same frames: the Gas ECU's answers when both run.
  std::vector<const Protocol*> answering() const override;
  std::vector<const Protocol*> overheard() const override;

  std::optional<Clock::time_point> due() const override;
  std::optional<Reply> take_due(Clock::time_point now) override;
  // The rate of the bootloader that changed it; one line, one rate.
  std::optional<unsigned> line_rate() const override;
  void set_line_rate(unsigned baud) override;

 private:
  std::unique_ptr<GasEcuPersona> gasecu_;
  std::unique_ptr<AdapterPersona> adapter_;
};

}  // namespace sim
