#pragma once

#include <string>
#include <vector>

namespace kestro::cli {

// The Gas ECU commands of the command line: info, get, watch, set. Each returns the exit code.
int CmdInfo(const std::string& Port, bool Debug, const std::vector<std::string>& Args);
int CmdGet(const std::string& Port, bool Debug, const std::vector<std::string>& Args);
int CmdWatch(const std::string& Port, bool Debug, const std::vector<std::string>& Args, const volatile bool& Stop);
int CmdSet(const std::string& Port, bool Debug, const std::vector<std::string>& Args);

}  // namespace kestro::cli
