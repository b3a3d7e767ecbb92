/*
 * Keeps one process-wide text log: Initialize opens, once, a file named after the local time in
 * the set directory for appending; Log writes a line with the time, the thread id and the text,
 * then flushes; Reset closes the file so that a later Initialize opens a new one. One mutex
 * serializes every member.
 */
#include "core/link/file_logger.h"

#include <chrono>
#include <ctime>
#include <unistd.h>
#include <sys/syscall.h>

namespace kestro {

namespace {

// strftime returns 0 when the text does not fit in 64 bytes, which leaves it empty. The
// milliseconds are appended with three digits, such as ".042".
std::string TimeText(const char* Pattern, bool Millis) {
    using namespace std::chrono;
    auto Now = system_clock::now();
    std::time_t T = system_clock::to_time_t(Now);
    std::tm Tm{};
    localtime_r(&T, &Tm);
    char Buf[64];
    std::size_t N = std::strftime(Buf, sizeof Buf, Pattern, &Tm);
    std::string Out(Buf, N);
    if (Millis) {
        auto Ms = duration_cast<milliseconds>(Now.time_since_epoch()).count() % 1000;
        char M[8];
        std::snprintf(M, sizeof M, ".%03d", static_cast<int>(Ms));
        Out += M;
    }
    return Out;
}

}  // namespace

TFileLogger& TFileLogger::Instance() {
    static TFileLogger Logger;
    return Logger;
}

TFileLogger::~TFileLogger() { Reset(); }

bool TFileLogger::Initialize() {
    std::lock_guard Guard(FLock);
    if (FFile) return true;
    std::string Name = "log" + TimeText("_%Y-%m-%d_%H.%M.%S", false) + ".txt";
    // SetDirectory affects only files opened after it.
    std::string Path = FDirectory.empty() ? Name : FDirectory + "/" + Name;
    FFile = std::fopen(Path.c_str(), "ab");
    if (!FFile) return false;
    FFileName = Path;
    return true;
}

void TFileLogger::Log(const std::string& Text) {
    std::lock_guard Guard(FLock);
    if (!FFile) return;
    std::fprintf(FFile, "%s (%d): %s\r\n", TimeText("%Y-%m-%d %H:%M:%S", true).c_str(),
                 static_cast<int>(::syscall(SYS_gettid)), Text.c_str());
    std::fflush(FFile);
}

std::string TFileLogger::FileName() const {
    std::lock_guard Guard(FLock);
    return FFileName;
}

void TFileLogger::SetDirectory(const std::string& Dir) {
    std::lock_guard Guard(FLock);
    FDirectory = Dir;
}

void TFileLogger::Reset() {
    std::lock_guard Guard(FLock);
    if (FFile) std::fclose(FFile);
    FFile = nullptr;
    FFileName.clear();
}

}  // namespace kestro
