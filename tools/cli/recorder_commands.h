#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace kestro::cli {

// record: live values of the Gas ECU into a recorder file, until --seconds have passed or Stop
// is set. convert: a recorder file to CSV, without a device. Each returns the exit code: 0 done,
// 1 failed (no device, no sample, unreadable or unwritable file), 2 bad arguments.
int CmdRecord(const std::string& Port, bool Debug, const std::vector<std::string>& Args,
              const volatile std::sig_atomic_t& Stop);
int CmdConvert(const std::vector<std::string>& Args);

}  // namespace kestro::cli
