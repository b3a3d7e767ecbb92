#pragma once

// A Gas ECU module with its device manager against the simulator's Gas ECU over a
// pseudo-terminal; the work loop stays off unless a test starts it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/devices/manager.h"
#include "core/gasecu/kestro_module.h"
#include "support/sim_process.h"

namespace kestro::test {

class TKestroSession {
public:
    explicit TKestroSession(const std::string& Release, std::vector<std::string> Extra = {})
        : LogPath((std::filesystem::temp_directory_path() /
                   ("kestro-sim-" + std::to_string(::getpid()) + "-" + std::to_string(Counter++) + ".log"))
                      .string()) {
        std::vector<std::string> Args = {"--persona", "gasecu", "--release", Release, "--log", LogPath};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        Sim = std::make_unique<TSimProcess>(Args);
        M.SetUIState(&UI);
        Module = std::make_unique<TModuleKestro>(M, UI, Protocol.get());
        M.MergeVariables();
        M.ComPort().SetDevicePath(Sim->Path());
    }
    ~TKestroSession() {
        M.TimerThread().WaitFor();
        std::filesystem::remove(LogPath);
    }
    void Connect() { M.ChangePort(M.DevicePortNumber(), true); }
    std::vector<std::string> Log() const { return ReadSimLog(LogPath); }
    // The bytes of one of the simulator's blocks ("gasecu dump NAME"), as hex words.
    std::string Dump(const std::string& Name) {
        const std::string Line = Sim->Control("gasecu dump " + Name);
        return Line.size() > Name.size() ? Line.substr(Name.size() + 1) : std::string();
    }

    static inline int Counter = 0;
    std::string LogPath;
    std::unique_ptr<TSimProcess> Sim;
    TManager M;
    TGlobalUIState UI;
    std::unique_ptr<TDataProtocol> Protocol = CreateProtocol(piGasEcu, &M.ComPort(), &M);
    std::unique_ptr<TModuleKestro> Module;
};

}  // namespace kestro::test
