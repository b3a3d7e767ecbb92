/*
 * Puts a Gas ECU persona and an adapter persona on one line, combining their protocols, controls,
 * due replies and line rates. Wherever both could act, the Gas ECU is asked first.
 */
#include "shared_line_persona.h"

#include <algorithm>

namespace sim {

namespace {

bool has(const std::vector<const Protocol*>& list, const Protocol* p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

}  // namespace

Reply SharedLinePersona::answer(const Request& request) {
  // A protocol both answer, such as the two bootloaders', goes to the Gas ECU; any frame the Gas
  // ECU does not answer now goes to the adapter.
  if (has(gasecu_->answering(), request.protocol)) return gasecu_->answer(request);
  return adapter_->answer(request);
}

std::optional<std::string> SharedLinePersona::control(std::string_view verb, std::string_view args) {
  // "obd" reaches the adapter only when the Gas ECU lacks the OBD function.
  if (verb == "adapter" || (verb == "obd" && !gasecu_->carries_obd())) return adapter_->control(verb, args);
  return gasecu_->control(verb, args);
}

std::vector<const Protocol*> SharedLinePersona::answering() const {
  std::vector<const Protocol*> all = gasecu_->answering();
  for (const Protocol* p : adapter_->answering()) {
    if (!has(all, p)) all.push_back(p);
  }
  return all;
}

std::vector<const Protocol*> SharedLinePersona::overheard() const {
  const std::vector<const Protocol*> answered = answering();
  std::vector<const Protocol*> heard = gasecu_->overheard();
  for (const Protocol* p : adapter_->overheard()) heard.push_back(p);
  std::vector<const Protocol*> all;
  for (const Protocol* p : heard) {
    // A protocol either device answers is left out, so it is not logged as silent just because the
    // other device only overhears it.
    if (!has(answered, p) && !has(all, p)) all.push_back(p);
  }
  return all;
}

std::optional<Persona::Clock::time_point> SharedLinePersona::due() const {
  const auto a = gasecu_->due();
  const auto b = adapter_->due();
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

std::optional<Reply> SharedLinePersona::take_due(Clock::time_point now) {
  // At most one due reply per call, the Gas ECU's first.
  if (auto r = gasecu_->take_due(now)) return r;
  return adapter_->take_due(now);
}

std::optional<unsigned> SharedLinePersona::line_rate() const {
  // The adapter's rate counts only while its bootloader runs and the Gas ECU's does not.
  return adapter_->in_bootloader() && !gasecu_->in_bootloader() ? adapter_->line_rate() : gasecu_->line_rate();
}

void SharedLinePersona::set_line_rate(unsigned baud) {
  gasecu_->set_line_rate(baud);
  adapter_->set_line_rate(baud);
}

}  // namespace sim
