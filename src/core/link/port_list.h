#pragma once

#include <string>
#include <vector>

namespace kestro {

// Serial ports are known to the rest of the program by number (1..255), as they always were.
// On Linux each device path gets a stable number: ttyS<n> is n+1, ttyUSB<n> is 65+n, ttyACM<n>
// is 129+n; any other path (a pseudo-terminal, a by-id link) gets the next free number from 193
// on, for the life of the process unless the program's settings assign it first.
constexpr int ComPortMin = 1;
constexpr int ComPortMax = 255;

int PortNumberForPath(const std::string& Path);
// A port as a user names it: a number 1..255, or a device path (which gets its number).
// -1 when no number is left for a new path.
int PortNumberForName(const std::string& NumberOrPath);
// An empty text when the number has no path (an unassigned dynamic number or out of range).
std::string PortPathForNumber(int Number);
// Lets the program's settings restore a number given out in an earlier run; a number that
// another path has in this run is not taken from it.
void AssignPortNumber(int Number, const std::string& Path);

// Where the port list is read from; tests give a fake tree.
struct TPortListRoots {
    std::string SysClassTty = "/sys/class/tty";
    std::string SerialById = "/dev/serial/by-id";
    std::string Dev = "/dev";
};

// Present serial ports, sorted by number. CommNames (when given) gets one friendly name per
// path, possibly empty.
void ListCommPorts(std::vector<std::string>& CommPaths, std::vector<std::string>* CommNames,
                   const TPortListRoots& Roots = {});
bool CommPortNameExists(const std::string& PortName, const TPortListRoots& Roots = {});

}  // namespace kestro
