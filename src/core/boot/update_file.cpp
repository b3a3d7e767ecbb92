/*
 * Reads a firmware update file into memory and judges it. LoadUpdateFile fills
 * TUpdateFile::Content from disk, then ParseUpdateFile takes those bytes, checks the 31-byte info
 * section at their end, fills the device, bootloader, firmware text and build date from it, and
 * checks that the body before it splits into whole 36-byte records. TFirmwareVersion::Parse turns
 * firmware text back into numbers so that versions can be compared.
 */
#include "core/boot/update_file.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/common/format.h"
#include "core/common/translation.h"

namespace kestro {

std::optional<TFirmwareVersion> TFirmwareVersion::Parse(const std::string& Text) {
    TFirmwareVersion V;
    char Letter = 0;
    // Used gets the count of characters consumed through %n, which sscanf leaves out of its return
    // value. "4.1 r3" also matches the first pattern, with a blank as its letter, so the isalpha
    // test is what sends it on to the letterless pattern.
    int Used = 0;
    // The letter is optional in text a person typed ("4.0 r1").
    if (std::sscanf(Text.c_str(), "%d.%d%c r%d%n", &V.Major, &V.Minor, &Letter, &V.Release, &Used) == 4 &&
        std::isalpha(static_cast<unsigned char>(Letter))) {
        // Stored in upper case, so "4.1c r3" and "4.1C r3" compare equal.
        V.Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(Letter)));
    } else if (Used = 0, std::sscanf(Text.c_str(), "%d.%d r%d%n", &V.Major, &V.Minor, &V.Release, &Used) != 3) {
        return std::nullopt;
    }
    // Rejects trailing text such as "4.1C r3x". Letter 0 (no letter) orders before any letter, and
    // Letter is compared before Release, so "4.1 r9" < "4.1A r1".
    if (static_cast<std::size_t>(Used) != Text.size()) return std::nullopt;
    return V;
}

std::string TUpdateFile::GetName() const { return std::filesystem::path(FullPath).filename().string(); }

std::string TUpdateFile::GetPath() const { return std::filesystem::path(FullPath).parent_path().string(); }

std::size_t TUpdateFile::RecordCount() const {
    // Null Content, or Content shorter than the info section, gives 0. A 103-byte file has a
    // 72-byte body and gives 2; the integer division drops a torn tail.
    if (!Content || Content->size() < UpdateInfoSize) return 0;
    return (Content->size() - UpdateInfoSize) / UpdateRecordSize;
}

bool LoadUpdateFile(TUpdateFile& File) {
    std::ifstream In(File.FullPath, std::ios::binary);
    if (!In) return false;
    auto Content = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(In),
                                                               std::istreambuf_iterator<char>());
    if (In.bad()) return false;
    // Content is replaced only on success, so a failed load leaves any earlier bytes in place.
    File.Content = std::move(Content);
    return true;
}

std::string UpdateReleaseDate(const std::string& Date) {
    // Eleven characters are the least "Mmm dd yyyy" needs, so the substrings below stay in range.
    if (Date.size() < 11) return {};
    static constexpr std::array<const char*, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string Month = Date.substr(0, 3);
    for (std::size_t I = 0; I < Months.size(); ++I)
        if (Month == Months[I]) Month = Format("%.2d", {static_cast<int>(I + 1)});
    // Year from characters 7-10, day from 4-5: "Apr 13 2015" gives "2015-04-13".
    return Date.substr(7, 4) + "-" + Month + "-" + Date.substr(4, 2);
}

std::string ParseUpdateFile(const std::vector<std::uint8_t>& Content, TUpdateFile& File) {
    if (Content.size() < UpdateInfoSize) return Tr("Update file error: problem reading info section");
    // The info section is the last 31 bytes; the body is everything before it.
    const std::uint8_t* Info = Content.data() + Content.size() - UpdateInfoSize;
    // Byte 30 must equal the low byte of the whole file size: a 1103-byte file (0x44F) needs 0x4F
    // there.
    if (Info[30] != (Content.size() & 0xFF)) return Tr("Update file error: wrong file format or file corrupted");
    if (Info[0] != '#' || Info[1] != '#' || Info[2] != '#') return Tr("Update file error: incorrect info section header");
    unsigned Sum = 0;
    for (int I = 3; I <= 28; ++I) Sum += Info[I];
    // Byte 29 must be the low byte of the sum of bytes 3 to 28.
    if (Info[29] != (Sum & 0xFF)) return Tr("Update file error: incorrect info section CRC");

    File.Device = Info[3];
    File.Bootloader = Info[4];
    File.Info = Tr("Bootloader:") + Format(" %d", {static_cast<int>(File.Bootloader)});
    // Byte 5 holds major and minor in its high and low nibbles, byte 6 the letter and byte 7 the
    // release: 0x41, 'C' and 3 give "4.1C r3".
    File.Firmware = Format("%d.%d%s r%d", {Info[5] >> 4, Info[5] & 0x0F, std::string(1, static_cast<char>(Info[6])),
                                           static_cast<int>(Info[7])});
    // Characters 1-8 the time, 10-20 the date.
    const std::string Built(reinterpret_cast<const char*>(Info + 8), 21);
    // The 11-character date goes through UpdateReleaseDate and the time follows it, as in
    // "2015-04-13 12:34:56".
    File.ReleaseDate = UpdateReleaseDate(Built.substr(9, 11)) + " " + Built.substr(0, 8);

    // A body without records, or with a torn one, would leave an erased controller behind.
    const std::size_t Body = Content.size() - UpdateInfoSize;
    // The identity fields above are already filled when these errors return.
    if (Body == 0) return Tr("Update file error: the file holds no firmware");
    if (Body % UpdateRecordSize != 0) return Tr("Update file error: the firmware is not a whole number of records");
    return {};
}

}  // namespace kestro
