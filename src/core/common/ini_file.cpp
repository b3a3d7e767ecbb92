/*
 * Reads, edits and writes INI text while keeping every untouched line byte for byte. Parse splits
 * the text into FHead and a list of TSection, where each TLine keeps its raw text beside its
 * trimmed key and value. Load feeds a file's bytes to Parse, and Text joins the lines again, using
 * Raw wherever a line was never written to. Lookups go through FindLine and SameName, which take
 * the first match across all same-named sections without regard to ASCII case. Save writes Text to
 * a temporary file beside the target and renames it over the target.
 */
#include "core/common/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace kestro {

namespace {

// Only space and tab count as blanks; any other whitespace stays part of a name or value.
bool IsBlank(char C) { return C == ' ' || C == '\t'; }

std::string_view Trim(std::string_view S) {
    while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
    while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
    return S;
}

// ASCII only, so bytes of any other encoding compare exactly as they are.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// The name asked for is trimmed like those of the file.
bool SameName(std::string_view A, std::string_view B) {
    // Only B is trimmed, because every caller passes a stored name as A, and Parse and WriteString
    // store names already trimmed.
    B = Trim(B);
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
    return true;
}

bool HasLineBreak(std::string_view S) { return S.find_first_of("\r\n") != std::string_view::npos; }

// A header is "[" ... "]" with anything after the last "]" ignored; without a "]" the line is
// nothing at all (never a key, so that a key can never turn into a header when written).
bool IsHeader(std::string_view Trimmed, std::string_view& Name) {
    if (Trimmed.empty() || Trimmed.front() != '[') return false;
    const std::size_t Close = Trimmed.rfind(']');
    if (Close == std::string_view::npos || Close == 0) return false;
    // "[ Main ] ; note" gives "Main", and "[a]b]" gives "a]b", because the last "]" closes the
    // name.
    Name = Trim(Trimmed.substr(1, Close - 1));
    return true;
}

std::optional<int> ParseInteger(std::string_view S) {
    // The size test sends a bare "0x" to the decimal branch, which refuses it at the "x".
    if (S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) {
        std::uint64_t Value = 0;
        for (const char C : S.substr(2)) {
            int Digit;
            if (C >= '0' && C <= '9')
                Digit = C - '0';
            else if (C >= 'a' && C <= 'f')
                Digit = C - 'a' + 10;
            else if (C >= 'A' && C <= 'F')
                Digit = C - 'A' + 10;
            else
                return std::nullopt;
            Value = Value << 4 | static_cast<unsigned>(Digit);
            // The test runs after each digit, so leading zeros pass but any value wider than 32
            // bits is refused before the shift can drop bits.
            if (Value > 0xFFFFFFFFu) return std::nullopt;
        }
        // The 32 bits are read as a signed int: "0xFFFFFFFF" gives -1 and "0x80000000" gives
        // INT_MIN.
        return static_cast<int>(static_cast<std::uint32_t>(Value));
    }
    bool Negative = false;
    if (!S.empty() && (S[0] == '+' || S[0] == '-')) {
        Negative = S[0] == '-';
        S.remove_prefix(1);
    }
    // A lone sign, or an empty value, is not a number.
    if (S.empty()) return std::nullopt;
    std::int64_t Value = 0;
    for (const char C : S) {
        if (C < '0' || C > '9') return std::nullopt;
        Value = Value * 10 + (C - '0');
        // Allowing INT_MAX + 1 lets "-2147483648" through, and any longer run of digits stops here
        // before the int64 can overflow.
        if (Value > std::int64_t{INT_MAX} + 1) return std::nullopt;
    }
    if (Negative) Value = -Value;
    // "2147483648" is refused here, while its negative has already become INT_MIN.
    if (Value > INT_MAX) return std::nullopt;
    return static_cast<int>(Value);
}

[[noreturn]] void Raise(std::string_view What, const std::string& Path, int Error) {
    throw EIniFileError(std::string(What) + " \"" + Path + "\": " + std::strerror(Error));
}

// The permissions a new file gets from open(..., 0666): read without changing the umask, which
// is the whole process's.
mode_t NewFileMode() {
    // 022 is used when /proc/self/status cannot be read or has no Umask line.
    mode_t Mask = 022;
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("Umask:", 0) == 0) {
            // The field is octal: "Umask:\t0027" gives 027, so a new file gets 0640.
            Mask = static_cast<mode_t>(std::strtoul(Line.c_str() + 6, nullptr, 8));
            break;
        }
    return 0666 & ~Mask;
}

// write may take only part of the data, so the loop continues with the rest. An interrupted call
// is retried, and any other failure leaves errno for the caller.
bool WriteAll(int Fd, std::string_view Data) {
    while (!Data.empty()) {
        const ssize_t Done = ::write(Fd, Data.data(), Data.size());
        if (Done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        Data.remove_prefix(static_cast<std::size_t>(Done));
    }
    return true;
}

}  // namespace

TIniFile TIniFile::Parse(std::string_view Text) {
    TIniFile Ini;
    while (!Text.empty()) {
        // A line ends at LF, and a CR left before the LF is dropped below, so CRLF and LF files
        // parse the same way. A last line without a line break still counts as a line.
        const std::size_t End = Text.find('\n');
        std::string_view Line = Text.substr(0, End);
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);

        const std::string_view Trimmed = Trim(Line);
        std::string_view Name;
        // Headers are tested before the head check, so the first header starts the section list.
        if (IsHeader(Trimmed, Name)) {
            Ini.FSections.push_back({std::string(Name), std::string(Line), {}});
            continue;
        }
        if (Ini.FSections.empty()) {
            Ini.FHead.emplace_back(Line);
            continue;
        }
        // A line starts as a non-value holding its whole text. It becomes a key only when its
        // trimmed text has "=", does not begin with ";" or "[", and has a non-empty name before
        // the "=", so " = x" stays a plain line.
        TLine Entry{.Value = std::string(Line), .Raw = std::string(Line)};
        const std::size_t Equals = Trimmed.find('=');
        if (Equals != std::string_view::npos && Trimmed.front() != ';' && Trimmed.front() != '[') {
            const std::string_view Key = Trim(Trimmed.substr(0, Equals));
            if (!Key.empty()) {
                Entry.Key = Key;
                Entry.Value = Trim(Trimmed.substr(Equals + 1));
            }
        }
        Ini.FSections.back().Lines.push_back(std::move(Entry));
    }
    return Ini;
}

TIniFile TIniFile::Load(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        // A missing file reads as an empty TIniFile.
        if (errno == ENOENT) return {};
        Raise("Cannot read", Path, errno);
    }
    std::string Text;
    struct stat Info;
    // A directory can be opened read-only, so it is refused here as EISDIR rather than failing
    // later at read.
    int Error = 0;
    if (::fstat(Fd, &Info) != 0)
        Error = errno;
    else if (S_ISDIR(Info.st_mode))
        Error = EISDIR;
    char Buffer[65536];
    // Reads until end of file, where read returns 0, or until an error. An interrupted read is
    // retried.
    while (Error == 0) {
        const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0) Error = errno;
        if (Got <= 0) break;
        Text.append(Buffer, static_cast<std::size_t>(Got));
    }
    ::close(Fd);
    // The descriptor is closed before Raise throws.
    if (Error != 0) Raise("Cannot read", Path, Error);
    return Parse(Text);
}

bool TIniFile::Exists(const std::string& Path) {
    struct stat Info;
    // stat follows links, so a link to a regular file exists and a dangling link does not.
    return ::stat(Path.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

std::string TIniFile::Text() const {
    std::string Out;
    for (const auto& Line : FHead) Out.append(Line).append("\r\n");
    for (const auto& Section : FSections) {
        // A section added by WriteString has no Raw and gets a header built from its name. A
        // header read from the file keeps its own text, including any comment after the "]".
        if (Section.Raw.empty())
            Out.append("[").append(Section.Name).append("]\r\n");
        else
            Out.append(Section.Raw).append("\r\n");
        for (const auto& Line : Section.Lines) {
            // Untouched lines and non-key lines come out as read. A key line that was written to
            // has an empty Raw and is rebuilt as "Key=Value", without the blanks it had before.
            if (!Line.Raw.empty() || Line.Key.empty())
                Out.append(Line.Raw);
            else
                Out.append(Line.Key).append("=").append(Line.Value);
            Out.append("\r\n");
        }
    }
    return Out;
}

void TIniFile::Save(const std::string& Path) const {
    std::string Target = Path;
    // realpath resolves links, so the rename replaces the link's target and not the link itself.
    // For a file that does not exist yet, realpath fails and Path is used as given.
    if (char* Real = ::realpath(Path.c_str(), nullptr)) {
        Target = Real;
        std::free(Real);
    }
    mode_t Mode;
    struct stat Info;
    if (::stat(Target.c_str(), &Info) == 0) {
        if (S_ISDIR(Info.st_mode)) Raise("Cannot write", Path, EISDIR);
        // Refused when no write bit is set for owner, group or others.
        if ((Info.st_mode & 0222) == 0) Raise("Cannot write", Path, EACCES);
        // The whole mode, special bits included, is carried over to the new file.
        Mode = Info.st_mode & 07777;
    } else {
        Mode = NewFileMode();
    }

    // The temporary file is in the target's folder, so the rename stays within one file system.
    // mkostemp replaces the X's with a unique suffix and creates the file readable only by its
    // owner; fchmod sets the final mode below.
    std::string Temporary = Target + ".tmp-XXXXXX";
    const int Fd = ::mkostemp(Temporary.data(), O_CLOEXEC);
    if (Fd < 0) Raise("Cannot write", Path, errno);
    int Error = 0;
    // The mode is set and the data is flushed before the rename, so the name never points at a
    // partly written file. The || stops at the first failing step and keeps that step's errno.
    if (!WriteAll(Fd, Text()) || ::fchmod(Fd, Mode) != 0 || ::fsync(Fd) != 0) Error = errno;
    // close can report a delayed write error. That error counts only if no earlier step failed.
    if (::close(Fd) != 0 && Error == 0) Error = errno;
    if (Error == 0 && ::rename(Temporary.c_str(), Target.c_str()) != 0) Error = errno;
    // On any failure the temporary file is removed and the old file is left as it was.
    if (Error != 0) {
        ::unlink(Temporary.c_str());
        Raise("Cannot write", Path, Error);
    }
    // The rename itself lasts only once the folder is on disk; a failure here loses nothing.
    const std::size_t Slash = Target.rfind('/');
    // "a.ini" gives ".", "/a.ini" gives "/", and "/etc/x/a.ini" gives "/etc/x".
    const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Target.substr(0, Slash);
    const int FolderFd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FolderFd >= 0) {
        ::fsync(FolderFd);
        ::close(FolderFd);
    }
}

// "Main" and "MAIN" are listed once, spelled as in their first header.
std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> Names;
    for (const auto& Section : FSections) {
        bool Seen = false;
        for (const auto& Name : Names) Seen = Seen || SameName(Name, Section.Name);
        if (!Seen) Names.push_back(Section.Name);
    }
    return Names;
}

bool TIniFile::SectionExists(std::string_view Section) const {
    for (const auto& S : FSections)
        if (SameName(S.Name, Section)) return true;
    return false;
}

std::vector<std::string> TIniFile::Keys(std::string_view Section) const {
    std::vector<std::string> Names;
    // Built on Entries, so keys from repeated headers of the same section are merged.
    for (const auto& [Key, Value] : Entries(Section)) {
        bool Seen = false;
        for (const auto& Name : Names) Seen = Seen || SameName(Name, Key);
        if (!Seen) Names.push_back(Key);
    }
    return Names;
}

std::vector<std::pair<std::string, std::string>> TIniFile::Entries(std::string_view Section) const {
    std::vector<std::pair<std::string, std::string>> Out;
    // Every section with the name is searched in file order, so a repeated header continues the
    // section.
    for (const auto& S : FSections)
        if (SameName(S.Name, Section))
            for (const auto& Line : S.Lines)
                if (!Line.Key.empty()) Out.emplace_back(Line.Key, Line.Value);
    return Out;
}

// Returns the first match in file order; this is the line that reads return and writes change.
const TIniFile::TLine* TIniFile::FindLine(std::string_view Section, std::string_view Key) const {
    for (const auto& S : FSections)
        if (SameName(S.Name, Section))
            for (const auto& Line : S.Lines)
                if (!Line.Key.empty() && SameName(Line.Key, Key)) return &Line;
    return nullptr;
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Key) const {
    return FindLine(Section, Key) != nullptr;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const {
    const TLine* Line = FindLine(Section, Key);
    return std::string(Line ? std::string_view(Line->Value) : Default);
}

int TIniFile::ReadInteger(std::string_view Section, std::string_view Key, int Default) const {
    const TLine* Line = FindLine(Section, Key);
    if (!Line) return Default;
    // A missing key or a value such as "1.5" gives Default.
    return ParseInteger(Line->Value).value_or(Default);
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
    const TLine* Line = FindLine(Section, Key);
    if (!Line) return Default;
    const std::optional<int> Value = ParseInteger(Line->Value);
    // "0x0" reads as false, "-1" as true, and "yes" as Default.
    return Value ? *Value != 0 : Default;
}

void TIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
    // The inputs are trimmed first, so the checks and the stored text match what a later Parse
    // would read back.
    Section = Trim(Section);
    Key = Trim(Key);
    Value = Trim(Value);
    // Each refused case would change the meaning of the line when read back: a line break splits
    // it, "=" moves the split, and ";" or "[" turns it into a non-value.
    if (HasLineBreak(Section) || HasLineBreak(Key) || HasLineBreak(Value) || Key.empty() ||
        Key.find('=') != std::string_view::npos || Key.front() == ';' || Key.front() == '[')
        throw EIniFileError("Cannot write [" + std::string(Section) + "] " + std::string(Key) +
                            " to an INI file: a line break, \"=\" or an empty name");
    if (const TLine* Found = FindLine(Section, Key)) {
        // FindLine is const, but the line belongs to FSections, which this non-const method may
        // change. Clearing Raw makes Text rebuild the line.
        auto* Line = const_cast<TLine*>(Found);
        Line->Value = Value;
        Line->Raw.clear();
        return;
    }
    TSection* Last = nullptr;
    // The last section with the name takes the new key, so the key ends up at the end of that
    // section's keys in file order.
    for (auto& S : FSections)
        if (SameName(S.Name, Section)) Last = &S;
    if (!Last) {
        FSections.push_back({std::string(Section), {}, {}});
        Last = &FSections.back();
    }
    // Before the blank lines that end the section, so that they keep separating it from the next.
    auto Place = Last->Lines.end();
    // With lines "a=1", "", "", a new "b=2" goes in at index 1. A comment stops the walk, and a
    // new line does not count as blank because its Key is set.
    while (Place != Last->Lines.begin() && std::prev(Place)->Key.empty() && Trim(std::prev(Place)->Raw).empty())
        --Place;
    Last->Lines.insert(Place, TLine{.Key = std::string(Key), .Value = std::string(Value)});
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Key, int Value) {
    // Written in decimal, which ReadInteger reads back.
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view Section) {
    // Removes every header with this name, together with its lines.
    std::erase_if(FSections, [&](const TSection& S) { return SameName(S.Name, Section); });
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Key) {
    for (auto& S : FSections)
        if (SameName(S.Name, Section))
            std::erase_if(S.Lines, [&](const TLine& Line) { return !Line.Key.empty() && SameName(Line.Key, Key); });
}

}  // namespace kestro
