#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace kestro::cli {

// The Gas ECU commands of the command line: info, get, watch, set. Each returns the exit code.
int CmdInfo(const std::string& Port, bool Debug, const std::vector<std::string>& Args);
int CmdGet(const std::string& Port, bool Debug, const std::vector<std::string>& Args);
int CmdWatch(const std::string& Port, bool Debug, const std::vector<std::string>& Args, const volatile std::sig_atomic_t& Stop);
int CmdSet(const std::string& Port, bool Debug, const std::vector<std::string>& Args);

}  // namespace kestro::cli
