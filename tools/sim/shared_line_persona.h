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
  // next and clear act on the Gas ECU; obd on whichever carries the OBD function, the Gas
  // ECU when both do; adapter on the adapter; the rest on the Gas ECU.
  std::optional<std::string> control(std::string_view verb, std::string_view args) override;

  std::vector<const Protocol*> answering() const override;
  std::vector<const Protocol*> overheard() const override;

  std::optional<Clock::time_point> due() const override { return gasecu_->due(); }
  std::optional<Reply> take_due(Clock::time_point now) override { return gasecu_->take_due(now); }
  std::optional<unsigned> line_rate() const override { return gasecu_->line_rate(); }
  void set_line_rate(unsigned baud) override { gasecu_->set_line_rate(baud); }

 private:
  std::unique_ptr<GasEcuPersona> gasecu_;
  std::unique_ptr<AdapterPersona> adapter_;
};

}  // namespace sim
