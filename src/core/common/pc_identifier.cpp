/*
 * Derives a 32-bit machine identifier on Linux. MachineVolumeSerial tries the machine id file
 * first, then the UUID of the root file system, then a fixed fallback. GetVolumeSerialNumber
 * scrambles the chosen serial with a rotation and a mask. For the UUID, FindRootMount parses the
 * mount table for the last mount on "/", and RootFileSystemSerial matches each by-uuid link
 * against that mount's device numbers or source path. Both real sources are hashed with FNV-1a
 * after lower-casing. GetSystemVolumeSerialNumber caches the result for the process, and the
 * string form shows it as two 4-digit hex halves.
 */
#include "core/common/pc_identifier.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <fstream>
#include <vector>

#include "core/common/format.h"

namespace kestro {

namespace {

namespace fs = std::filesystem;

// Only ASCII letters change; every byte outside A-Z, including the bytes of multi-byte characters,
// passes through as it is.
std::string Lower(std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result) {
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    }
    return Result;
}

// The start of a small system file; "" when it cannot be read.
std::string ReadSmallFile(const fs::path& Path, std::size_t Limit) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return "";
    std::string Text(Limit, '\0');
    In.read(Text.data(), static_cast<std::streamsize>(Limit));
    // Shrinks to what was actually read, so a file shorter than Limit yields just its bytes and a
    // longer one yields its first Limit bytes.
    Text.resize(static_cast<std::size_t>(In.gcount()));
    return Text;
}

// Splits on single blanks only, and runs of blanks give no empty fields: "a  b" gives "a" and "b".
std::vector<std::string_view> SplitFields(std::string_view Line) {
    std::vector<std::string_view> Fields;
    std::size_t Pos = 0;
    while (Pos < Line.size()) {
        const std::size_t End = std::min(Line.find(' ', Pos), Line.size());
        if (End > Pos) Fields.push_back(Line.substr(Pos, End - Pos));
        Pos = End + 1;
    }
    return Fields;
}

// Mount information writes blanks, tabs and backslashes in paths as "\ooo".
std::string UnescapeMountPath(std::string_view Text) {
    std::string Result;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const auto IsOctal = [&](std::size_t At) { return Text[At] >= '0' && Text[At] <= '7'; };
        // A backslash not followed by three octal digits is copied as it is; "my\040disk" decodes
        // to "my disk" because octal 040 is 32, a blank.
        if (Text[I] == '\\' && I + 3 < Text.size() && IsOctal(I + 1) && IsOctal(I + 2) && IsOctal(I + 3)) {
            Result += static_cast<char>((Text[I + 1] - '0') * 64 + (Text[I + 2] - '0') * 8 + (Text[I + 3] - '0'));
            I += 3;
        } else {
            Result += Text[I];
        }
    }
    return Result;
}

// True only when the whole of Text is a decimal number that fits in unsigned; empty text, a sign
// or trailing characters fail.
bool ReadNumber(std::string_view Text, unsigned& Value) {
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size();
}

struct TRootMount {
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Source;
};

std::optional<TRootMount> FindRootMount(const fs::path& MountInfo) {
    // Large enough for any real table; a longer one is cut, never read past.
    const std::string Text = ReadSmallFile(MountInfo, 1 << 20);
    std::optional<TRootMount> Root;
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        const std::size_t End = std::min(Text.find('\n', Pos), Text.size());
        const auto Fields = SplitFields(std::string_view(Text).substr(Pos, End - Pos));
        Pos = End + 1;
        const auto Separator = std::find(Fields.begin(), Fields.end(), "-");
        // A mountinfo line holds the mount id, parent id, major:minor, root and mount point, then
        // optional fields and the "-" separator, then the file system type and source. Lines with
        // fewer than five fields before "-" or fewer than two after it are skipped.
        if (Fields.size() < 5 || Separator - Fields.begin() < 5 || Fields.end() - Separator < 3) continue;
        if (Fields[4] != "/") continue;
        TRootMount Mount;
        const std::string_view Device = Fields[2];
        const std::size_t Colon = Device.find(':');
        if (Colon == std::string_view::npos) continue;
        if (!ReadNumber(Device.substr(0, Colon), Mount.Major) || !ReadNumber(Device.substr(Colon + 1), Mount.Minor)) {
            continue;
        }
        // The source is the second field after "-". It is unescaped so that IsLinkToMount can
        // compare it as a path.
        Mount.Source = UnescapeMountPath(Separator[2]);
        Root = Mount;  // the last mount on "/" is the one in sight
    }
    return Root;
}

bool IsLinkToMount(const fs::path& Entry, const TRootMount& Mount) {
    struct stat St {};
    // stat follows the by-uuid symlink to the device node; a match needs a block device whose
    // major and minor numbers equal those of the mount.
    if (::stat(Entry.c_str(), &St) == 0 && S_ISBLK(St.st_mode) && major(St.st_rdev) == Mount.Major &&
        minor(St.st_rdev) == Mount.Minor)
        return true;
    // File systems such as btrfs report an anonymous device number; the source path still tells.
    if (Mount.Source.empty() || Mount.Source.front() != '/') return false;
    std::error_code E1, E2;
    const fs::path Target = fs::weakly_canonical(Entry, E1);
    const fs::path Source = fs::weakly_canonical(Mount.Source, E2);
    // Both paths are resolved through symlinks, so a link such as ../../sda1 compares equal to
    // /dev/sda1; any resolution error means no match.
    return !E1 && !E2 && Target == Source;
}

}  // namespace

std::uint32_t PcIdentifierFromSerial(std::uint32_t VolumeSerial) {
    // For example, a serial of 8 rotates to 1, which is then exclusive-ored with the mask.
    return std::rotr(VolumeSerial, 3) ^ PcIdentifierMask;
}

std::uint32_t Fnv1a32(std::string_view Text) {
    // These are the standard 32-bit FNV-1a offset basis and prime. Each byte is taken unsigned, so
    // bytes above 127 are not sign-extended.
    std::uint32_t Hash = 0x811C9DC5;
    for (const char C : Text) {
        Hash ^= static_cast<unsigned char>(C);
        Hash *= 0x01000193;
    }
    return Hash;
}

std::optional<std::uint32_t> MachineIdSerial(const fs::path& MachineIdFile) {
    std::string Id = ReadSmallFile(MachineIdFile, 64);
    while (!Id.empty() && (Id.back() == '\n' || Id.back() == '\r' || Id.back() == ' ')) Id.pop_back();
    const bool Hex = std::all_of(Id.begin(), Id.end(), [](char C) {
        return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
    });
    // Empty or "uninitialized" during first boot; all zeros in some images.
    if (Id.size() != 32 || !Hex || Id.find_first_not_of('0') == std::string::npos) return std::nullopt;
    // Lower-cased so that an id written in capitals gives the same serial as its lower-case form.
    return Fnv1a32(Lower(Id));
}

std::optional<std::uint32_t> RootFileSystemSerial(const fs::path& MountInfo, const fs::path& DiskByUuid) {
    const auto Root = FindRootMount(MountInfo);
    if (!Root) return std::nullopt;
    std::error_code Error;
    std::vector<fs::path> Entries;
    // A listing error, including a missing folder, ends the loop; the entries read up to then are
    // still tried.
    for (fs::directory_iterator It(DiskByUuid, Error), End; !Error && It != End; It.increment(Error)) {
        Entries.push_back(It->path());
    }
    std::sort(Entries.begin(), Entries.end());  // the same choice every run, should two match
    for (const auto& Entry : Entries) {
        // The UUID is the link's own file name, hashed in lower case.
        if (IsLinkToMount(Entry, *Root)) return Fnv1a32(Lower(Entry.filename().string()));
    }
    return std::nullopt;
}

std::uint32_t MachineVolumeSerial(const TMachineSerialSources& Sources) {
    if (const auto Serial = MachineIdSerial(Sources.MachineId)) return *Serial;
    if (const auto Serial = RootFileSystemSerial(Sources.MountInfo, Sources.DiskByUuid)) return *Serial;
    return FallbackVolumeSerial;
}

std::uint32_t GetVolumeSerialNumber(const TMachineSerialSources& Sources) {
    return PcIdentifierFromSerial(MachineVolumeSerial(Sources));
}

std::uint32_t GetSystemVolumeSerialNumber() {
    // Computed on the first call only, as a function-local static that is initialised once even
    // with concurrent callers. A later change of the sources is not seen in this process.
    static const std::uint32_t Identifier = GetVolumeSerialNumber(TMachineSerialSources{});
    return Identifier;
}

std::string PcIdentifierAsString(std::uint32_t Identifier) {
    // The upper 16 bits form the first group and the lower 16 bits the second, each as four hex
    // digits: 0x0001ABCD gives 0001 and ABCD.
    return Format("%.4X-%.4X", {Identifier >> 16, Identifier & 0xFFFF});
}

std::string GetSystemVolumeSerialNumberStr() { return PcIdentifierAsString(GetSystemVolumeSerialNumber()); }

}  // namespace kestro
