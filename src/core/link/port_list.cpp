/*
 * Maps serial device paths to the numbers 1..255 that the program uses, and lists the ports that
 * are present. Paths under the three fixed prefixes get their numbers by arithmetic on their
 * suffix. Any other path gets a number from 193 on, held in a process-wide map under DynamicLock
 * that AssignPortNumber can fill from settings. ListCommPorts numbers each sysfs tty through these
 * same functions and sorts the result by number.
 */
#include "core/link/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>

namespace kestro {

namespace fs = std::filesystem;

namespace {

struct TPrefixRange {
    const char* Prefix;
    int First;
    int Count;
};
// Each prefix owns a block of 64 numbers: "/dev/ttyUSB3" gives 65 + 3 = 68. A suffix of 64 or more
// falls outside its block and is treated as a dynamic path.
constexpr TPrefixRange Ranges[] = {{"/dev/ttyS", 1, 64}, {"/dev/ttyUSB", 65, 64}, {"/dev/ttyACM", 129, 64}};
constexpr int DynamicFirst = 193;

std::mutex DynamicLock;
// Maps dynamic numbers to paths, with each path at most once, which PortNumberForPath and
// AssignPortNumber both keep. It is read and changed only under DynamicLock.
std::map<int, std::string>& DynamicPorts() {
    static std::map<int, std::string> Ports;
    return Ports;
}

// -1 unless Path is Prefix followed by a plain decimal number.
int SuffixNumber(const std::string& Path, const std::string& Prefix) {
    // At least one digit must follow the prefix. Stopping once N passes 1000 keeps the sum from
    // overflowing; with an empty prefix, "12" gives 12.
    if (Path.size() <= Prefix.size() || Path.compare(0, Prefix.size(), Prefix) != 0) return -1;
    int N = 0;
    for (std::size_t I = Prefix.size(); I < Path.size(); ++I) {
        if (Path[I] < '0' || Path[I] > '9' || N > 1000) return -1;
        N = N * 10 + (Path[I] - '0');
    }
    return N;
}

int FixedNumber(const std::string& Path) {
    for (const auto& R : Ranges) {
        int N = SuffixNumber(Path, R.Prefix);
        if (N >= 0 && N < R.Count) return R.First + N;
    }
    return -1;
}

std::string ReadFirstLine(const fs::path& P) {
    std::ifstream In(P);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

}  // namespace

int PortNumberForPath(const std::string& Path) {
    int N = FixedNumber(Path);
    if (N > 0) return N;
    std::lock_guard Guard(DynamicLock);
    auto& Ports = DynamicPorts();
    for (const auto& [Number, P] : Ports)
        if (P == Path) return Number;
    // Takes the lowest free number from 193 on, or gives -1 once all 63 dynamic numbers are taken.
    for (int Candidate = DynamicFirst; Candidate <= ComPortMax; ++Candidate) {
        if (!Ports.count(Candidate)) {
            Ports[Candidate] = Path;
            return Candidate;
        }
    }
    return -1;
}

int PortNumberForName(const std::string& NumberOrPath) {
    // Text that is not a number in 1..255, such as "0" or "300", is handled as a path and so gets
    // a dynamic number.
    const int N = SuffixNumber(NumberOrPath, "");
    if (N >= ComPortMin && N <= ComPortMax) return N;
    return PortNumberForPath(NumberOrPath);
}

std::string PortPathForNumber(int Number) {
    // Reverses the fixed ranges, so 68 gives "/dev/ttyUSB3"; any other number is looked up in the
    // dynamic map.
    for (const auto& R : Ranges)
        if (Number >= R.First && Number < R.First + R.Count)
            return std::string(R.Prefix) + std::to_string(Number - R.First);
    std::lock_guard Guard(DynamicLock);
    auto It = DynamicPorts().find(Number);
    return It == DynamicPorts().end() ? std::string() : It->second;
}

void AssignPortNumber(int Number, const std::string& Path) {
    if (Number < DynamicFirst || Number > ComPortMax || FixedNumber(Path) > 0) return;
    std::lock_guard Guard(DynamicLock);
    auto& Ports = DynamicPorts();
    // A number already given to another path stays with it: two ports never share one.
    if (auto Taken = Ports.find(Number); Taken != Ports.end() && Taken->second != Path) return;
    // Drops any other number this path had, so the path keeps only the number given here.
    for (auto It = Ports.begin(); It != Ports.end();)
        It = It->second == Path ? Ports.erase(It) : std::next(It);
    Ports[Number] = Path;
}

void ListCommPorts(std::vector<std::string>& CommPaths, std::vector<std::string>* CommNames,
                   const TPortListRoots& Roots) {
    CommPaths.clear();
    if (CommNames) CommNames->clear();

    // Friendly names come from the by-id links, which name the adapter and its serial number.
    std::map<std::string, std::string> NameByDevice;
    std::error_code Ec;
    // Each by-id link points at its tty, so the target's file name (such as ttyUSB0) keys the
    // link's own name. An unreadable directory or link only leaves names empty.
    for (fs::directory_iterator It(Roots.SerialById, Ec), End; !Ec && It != End; It.increment(Ec)) {
        std::error_code LinkEc;
        fs::path Target = fs::read_symlink(It->path(), LinkEc);
        if (LinkEc) continue;
        NameByDevice[Target.filename().string()] = It->path().filename().string();
    }

    struct TFound {
        int Number;
        std::string Path, Name;
    };
    std::vector<TFound> Found;
    for (fs::directory_iterator It(Roots.SysClassTty, Ec), End; !Ec && It != End; It.increment(Ec)) {
        std::string Tty = It->path().filename().string();
        // Only ttys backed by hardware have a device link; virtual consoles and ptys do not.
        std::error_code DevEc;
        if (!fs::exists(It->path() / "device", DevEc)) continue;
        // Legacy UART slots are always listed by the kernel; type 0 means nothing is fitted.
        if (Tty.rfind("ttyS", 0) == 0 && ReadFirstLine(It->path() / "type") == "0") continue;
        std::string Path = Roots.Dev + "/" + Tty;
        // The fixed number comes from the /dev name even when Roots.Dev points elsewhere; other
        // ttys get a dynamic number for their path under Roots.Dev.
        int Number = FixedNumber("/dev/" + Tty);
        if (Number < 0) Number = PortNumberForPath(Path);
        if (Number < 0) continue;
        std::string Name;
        if (auto N = NameByDevice.find(Tty); N != NameByDevice.end()) Name = N->second;
        Found.push_back({Number, Path, Name});
    }
    std::sort(Found.begin(), Found.end(), [](const TFound& A, const TFound& B) { return A.Number < B.Number; });
    for (auto& F : Found) {
        CommPaths.push_back(F.Path);
        if (CommNames) CommNames->push_back(F.Name);
    }
}

bool CommPortNameExists(const std::string& PortName, const TPortListRoots& Roots) {
    std::vector<std::string> Paths;
    // The match is on the full path, so a bare port number is never found.
    ListCommPorts(Paths, nullptr, Roots);
    return std::find(Paths.begin(), Paths.end(), PortName) != Paths.end();
}

}  // namespace kestro
