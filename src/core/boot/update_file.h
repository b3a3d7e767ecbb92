#pragma once

// A firmware update file: a body of fixed records the bootloader takes unchanged, then a short
// info section that names the device, the bootloader and the firmware it carries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

constexpr std::size_t UpdateInfoSize = 31;
constexpr std::size_t UpdateRecordSize = 36;
// The product families a file can be for.
constexpr std::uint32_t FamilyAdapter = 98;
constexpr std::uint32_t FamilyGasEcu = 99;

// A firmware version such as "4.1C r3", ordered by its numbers (the letter without case).
struct TFirmwareVersion {
    int Major = 0;
    int Minor = 0;
    char Letter = 0;  // upper case
    int Release = 0;

    // "%d.%d%s r%d"; nothing for text of another form.
    static std::optional<TFirmwareVersion> Parse(const std::string& Text);
    auto operator<=>(const TFirmwareVersion&) const = default;
};

class TUpdateFile {
public:
    explicit TUpdateFile(std::string AFullPath) : FullPath(std::move(AFullPath)) {}

    std::string FullPath;
    std::uint32_t Device = 0;
    std::uint32_t Bootloader = 0;
    std::string ReleaseDate = "-";
    std::string Firmware = "0.0";
    std::string Info;
    bool Exists = false;
    bool Valid = false;
    // The bytes that were judged: what an update streams, so that it never sends bytes it has
    // not checked. Null until the file was read.
    std::shared_ptr<const std::vector<std::uint8_t>> Content;

    std::string GetName() const;
    std::string GetPath() const;
    // Records in the body.
    std::size_t RecordCount() const;
};

// Reads File.FullPath whole into File.Content; false when it cannot be opened or read.
bool LoadUpdateFile(TUpdateFile& File);

// Judges Content as an update file and fills File's identity from it (Exists, Valid and Content
// are left to the caller). Returns the error text, or empty when the format is sound: the size
// byte, the header, the checksum, and a body of one or more whole records.
std::string ParseUpdateFile(const std::vector<std::uint8_t>& Content, TUpdateFile& File);

// "Apr 13 2015" as "2015-04-13"; an unknown month stays as its three letters; shorter text: empty.
std::string UpdateReleaseDate(const std::string& Date);

}  // namespace kestro
