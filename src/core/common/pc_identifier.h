#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// The PC identifier goes with every readings request; the Gas ECU keeps it in its change
// history, so it must stay the same on one machine across runs and program versions. It is
// built from a 32-bit "volume serial" of the machine. Linux has no volume serial number, so the
// serial is a 32-bit FNV-1a hash of the first stable value found:
//   1. the machine id (32 hex digits, not all zero), lower case;
//   2. the UUID of the file system mounted on "/", as named in the by-uuid folder;
//   3. none found: the serial FallbackVolumeSerial.
// Hashed, not taken as it stands, so that no part of the machine id leaves the PC.
struct TMachineSerialSources {
    std::filesystem::path MachineId = "/etc/machine-id";
    std::filesystem::path MountInfo = "/proc/self/mountinfo";
    std::filesystem::path DiskByUuid = "/dev/disk/by-uuid";
};

inline constexpr std::uint32_t FallbackVolumeSerial = 0;
// The program's own mask; identifiers differ from those of any other program by it.
inline constexpr std::uint32_t PcIdentifierMask = 0x6B2D94E3;

// Rotated right by 3 bits, then exclusive-or with PcIdentifierMask.
std::uint32_t PcIdentifierFromSerial(std::uint32_t VolumeSerial);

std::uint32_t Fnv1a32(std::string_view Text);
std::optional<std::uint32_t> MachineIdSerial(const std::filesystem::path& MachineIdFile);
std::optional<std::uint32_t> RootFileSystemSerial(const std::filesystem::path& MountInfo,
                                                  const std::filesystem::path& DiskByUuid);
// The serial by the order above; never fails.
std::uint32_t MachineVolumeSerial(const TMachineSerialSources& Sources);

// The identifier of the machine the sources describe.
std::uint32_t GetVolumeSerialNumber(const TMachineSerialSources& Sources);
// This machine's identifier, read once per process: the device thread asks for it every poll.
std::uint32_t GetSystemVolumeSerialNumber();
// "%.4X-%.4X" of the upper and lower 16 bits.
std::string PcIdentifierAsString(std::uint32_t Identifier);
std::string GetSystemVolumeSerialNumberStr();

}  // namespace kestro
