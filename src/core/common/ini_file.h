#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/exception.h"

namespace kestro {

class EIniFileError : public Exception {
public:
    using Exception::Exception;
};

// An INI file as the Windows profile routines read and write it: sections and keys keep their
// file order; names compare without regard to case (ASCII letters); blanks around names and
// values are trimmed, around the names asked for too; lines end in CRLF or LF; nothing is
// escaped. Lines before the first section, comments (";") and lines without "=" are kept when
// the file is written again but are never values. A key that occurs twice in a section reads
// as its first occurrence; writing changes that one. A section header that occurs twice
// continues the section. Lines nobody wrote to are written back byte for byte (only their line
// ends become CRLF). Bytes are kept as they are: no encoding is assumed.
class TIniFile {
public:
    TIniFile() = default;

    // Never raises: whatever the text holds is read as far as it makes sense.
    static TIniFile Parse(std::string_view Text);
    // Raises EIniFileError naming the path when the file exists but cannot be read. A missing
    // file is an empty one (Exists tells them apart).
    static TIniFile Load(const std::string& Path);
    static bool Exists(const std::string& Path);

    // The whole file as text, lines ending in CRLF.
    std::string Text() const;
    // Writes the file in one piece: a temporary file in the same folder, flushed, then renamed
    // over the old one, so a failure leaves the old file as it was. Raises EIniFileError with
    // the path and the system's reason. A file without any write permission bit is refused
    // (EACCES) whoever runs the program, root included: the user made it read-only on purpose,
    // and the rename would otherwise replace it silently. The new file keeps the old one's
    // permissions; a symbolic link is followed and its target replaced.
    void Save(const std::string& Path) const;

    std::vector<std::string> Sections() const;
    bool SectionExists(std::string_view Section) const;
    // The keys of a section in file order, each once.
    std::vector<std::string> Keys(std::string_view Section) const;
    // The key=value pairs of a section in file order (duplicates included, as the file has them).
    std::vector<std::pair<std::string, std::string>> Entries(std::string_view Section) const;
    bool ValueExists(std::string_view Section, std::string_view Key) const;

    std::string ReadString(std::string_view Section, std::string_view Key, std::string_view Default) const;
    // Decimal, or hexadecimal after "0x"/"0X"; a value that is not an integer reads as Default.
    int ReadInteger(std::string_view Section, std::string_view Key, int Default) const;
    // Any integer other than 0 is true; a value that is not an integer reads as Default.
    bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;

    // Adds the section or key at the end of its list when it is new; keeps its place otherwise.
    // Blanks around names and the value are dropped, as a read of the file would drop them.
    // What the file could not hold raises EIniFileError and changes nothing: a line break in
    // any of the three, an empty key, a key with "=" or beginning with ";" or "[".
    void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
    void WriteInteger(std::string_view Section, std::string_view Key, int Value);
    void WriteBool(std::string_view Section, std::string_view Key, bool Value);  // "1" / "0"

    void EraseSection(std::string_view Section);
    // Every occurrence of the key, so that a duplicate does not show up in its place.
    void DeleteKey(std::string_view Section, std::string_view Key);

private:
    struct TLine {
        std::string Key;    // empty: not a value (comment, blank, a line without "=")
        std::string Value;  // the value, or the whole line when Key is empty
        std::string Raw;    // the line as read; empty once written to (or new)
    };
    struct TSection {
        std::string Name;
        std::string Raw;  // the header line as read; empty for a new section
        std::vector<TLine> Lines;
    };
    const TLine* FindLine(std::string_view Section, std::string_view Key) const;
    std::vector<std::string> FHead;  // lines before the first section, as they were
    std::vector<TSection> FSections;
};

}  // namespace kestro
