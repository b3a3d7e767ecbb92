#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace kestro {

// The serial debug log: one file per program run, created on first use in the working
// directory, one line per entry with time stamp and thread identifier.
class TFileLogger {
public:
    static TFileLogger& Instance();

    // Creates the file on first call; later calls do nothing. False when it cannot be created.
    bool Initialize();
    void Log(const std::string& Text);
    std::string FileName() const;

    // Tests point the log at a folder of their own.
    void SetDirectory(const std::string& Dir);
    void Reset();

private:
    TFileLogger() = default;
    ~TFileLogger();

    mutable std::mutex FLock;
    std::FILE* FFile = nullptr;
    std::string FDirectory;
    std::string FFileName;
};

}  // namespace kestro
