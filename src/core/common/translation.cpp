/*
 * Reads GNU gettext .mo catalogues and serves translations by domain. TCatalogue::Parse walks the
 * header and the original and translation tables through TMoReader, which bounds-checks every
 * string. It keeps each non-empty msgid with its first text; Load reads a file and hands the bytes
 * to Parse. TTranslations is one process-wide instance holding the locale folder, the language
 * code and one shared catalogue per domain, all guarded by a single shared mutex. SetLanguage
 * checks the code against the language table, loads the catalogues unlocked and swaps them in.
 * Translate and the Tr helpers fall back to the msgid itself.
 */
#include "core/common/translation.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

namespace kestro {

namespace {

constexpr std::uint32_t MoMagic = 0x950412de;
// The header has seven 32-bit words; Parse reads only the first five, and this minimum size keeps
// them inside the bytes.
constexpr std::size_t MoHeaderSize = 28;

// The bytes of a catalogue; every read is checked against its end.
class TMoReader {
public:
    TMoReader(std::string_view Bytes, bool BigEndian) : FBytes(Bytes), FBigEndian(BigEndian) {}

    // Does no bounds check of its own, so callers check first. In little-endian order the bytes 01
    // 02 03 04 give 0x04030201.
    std::uint32_t Word(std::size_t Offset) const {
        std::uint32_t W = 0;
        for (std::size_t I = 0; I < 4; ++I) {
            const auto B = static_cast<std::uint8_t>(FBytes[Offset + (FBigEndian ? I : 3 - I)]);
            W = W << 8 | B;
        }
        return W;
    }

    // String Index of the table at TableOffset, or nullopt with the reason when it is outside.
    std::optional<std::string_view> String(std::uint32_t TableOffset, std::uint32_t Index, const char* Table,
                                           std::string& Reason) const {
        // Uses 64-bit arithmetic so that a large TableOffset or Index cannot wrap around past the
        // size check.
        const std::uint64_t Entry = std::uint64_t{TableOffset} + std::uint64_t{Index} * 8;
        if (Entry + 8 > FBytes.size()) {
            Reason = std::string(Table) + " table entry " + std::to_string(Index) + " lies past the end";
            return std::nullopt;
        }
        const std::uint32_t Length = Word(static_cast<std::size_t>(Entry));
        const std::uint32_t Offset = Word(static_cast<std::size_t>(Entry) + 4);
        // The NUL that ends each string must be there too.
        if (std::uint64_t{Offset} + Length >= FBytes.size()) {
            Reason = std::string(Table) + " " + std::to_string(Index) + " (offset " + std::to_string(Offset) +
                     ", length " + std::to_string(Length) + ") lies past the end";
            return std::nullopt;
        }
        return FBytes.substr(Offset, Length);
    }

private:
    std::string_view FBytes;
    bool FBigEndian;
};

std::string_view BeforeNul(std::string_view S) { return S.substr(0, S.find('\0')); }

// Error is optional; the reason is written only when the caller passed somewhere to put it.
std::optional<TCatalogue> Fail(std::string* Error, std::string Reason) {
    if (Error) *Error = std::move(Reason);
    return std::nullopt;
}

const std::vector<TLanguage> Languages = {
    {"en", "English"},
    {"pl", "Polski"},
    {"de", "Deutsch"},
    {"ru", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},
    {"lt", "Lietuvi\xC5\xB3"},
    {"it", "Italiano"},
    {"cz",
     "\xC4\x8C"
     "e\xC5\xA1tina"},
    {"gr", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},
    {"hu", "Magyar"},
    {"es", "Espa\xC3\xB1ol"},
    {"th", "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"},
};

// The catalogue of Domain for Code: the regional folder first, then the language's own.
std::shared_ptr<const TCatalogue> LoadDomain(const std::string& Dir, std::string_view Code, std::string_view Domain) {
    const std::string Tail = "/LC_MESSAGES/" + std::string(Domain) + ".mo";
    std::optional<TCatalogue> Catalogue = TCatalogue::Load(Dir + "/" + std::string(Code) + Tail);
    if (!Catalogue && Code.size() > 2) Catalogue = TCatalogue::Load(Dir + "/" + LanguageShort(Code) + Tail);
    // A missing or unreadable file gives an empty catalogue, so the domain is still present and
    // its lookups return the msgid.
    return std::make_shared<const TCatalogue>(Catalogue ? std::move(*Catalogue) : TCatalogue{});
}

}  // namespace

std::optional<TCatalogue> TCatalogue::Parse(std::string_view Bytes, std::string* Error) {
    if (Bytes.size() < MoHeaderSize) return Fail(Error, "too short for a catalogue header");
    bool BigEndian = false;
    // The magic number is tried in little-endian order first, then big-endian; whichever order
    // matches is used for every later word.
    if (TMoReader(Bytes, false).Word(0) != MoMagic) {
        BigEndian = true;
        if (TMoReader(Bytes, true).Word(0) != MoMagic) return Fail(Error, "not a catalogue (wrong magic number)");
    }
    const TMoReader Reader(Bytes, BigEndian);
    const std::uint32_t Revision = Reader.Word(4);
    // Only the major revision, in the upper 16 bits, is checked; 0 and 1 are accepted.
    if (Revision >> 16 > 1) return Fail(Error, "unknown catalogue revision " + std::to_string(Revision >> 16));
    const std::uint32_t Count = Reader.Word(8);
    const std::uint32_t Originals = Reader.Word(12);
    const std::uint32_t Translations = Reader.Word(16);

    TCatalogue Catalogue;
    std::string Reason;
    // Count comes from the file. A count too large for the tables fails at the first entry outside
    // the bytes instead of reading on.
    for (std::uint32_t I = 0; I < Count; ++I) {
        const auto Original = Reader.String(Originals, I, "original", Reason);
        if (!Original) return Fail(Error, Reason);
        const auto Translation = Reader.String(Translations, I, "translation", Reason);
        if (!Translation) return Fail(Error, Reason);
        // Plural forms: the singular is the key, the first form its text. A context stays part of
        // the key ("context\x04text"), as the lookup of a text with context asks for it.
        const std::string_view Key = BeforeNul(*Original);
        const std::string_view Text = BeforeNul(*Translation);
        // The header entry has an empty msgid, and an empty translation means untranslated, so
        // both are left out. emplace keeps the first text when a key repeats.
        if (Key.empty() || Text.empty()) continue;
        Catalogue.FMessages.emplace(std::string(Key), std::string(Text));
    }
    return Catalogue;
}

std::optional<TCatalogue> TCatalogue::Load(const std::string& Path, std::string* Error) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
        // errno is saved at once, before building the message can change it.
        const int Code = errno;
        if (Error) *Error = "cannot open " + Path + ": " + std::strerror(Code);
        return std::nullopt;
    }
    const std::string Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    if (In.bad()) {
        if (Error) *Error = "cannot read " + Path;
        return std::nullopt;
    }
    std::string Reason;
    auto Catalogue = Parse(Bytes, &Reason);
    // The path is put in front so that the reason names the file.
    if (!Catalogue && Error) *Error = Path + ": " + Reason;
    return Catalogue;
}

const std::string* TCatalogue::Find(std::string_view MsgId) const {
    // std::less<> lets a string_view find a std::string key without building a temporary string.
    const auto It = FMessages.find(MsgId);
    return It == FMessages.end() ? nullptr : &It->second;
}

const std::vector<TLanguage>& KnownLanguages() { return Languages; }

bool IsKnownLanguage(std::string_view Code) {
    if (Code.size() != 2 && Code.size() != 5) return false;
    if (Code.size() == 5 && (Code[2] != '_' || Code[3] < 'A' || Code[3] > 'Z' || Code[4] < 'A' || Code[4] > 'Z'))
        return false;
    // The comparison is case-sensitive and the table codes are lower case, so "PL" is rejected.
    for (const auto& Language : Languages)
        if (Code.substr(0, 2) == Language.Code) return true;
    return false;
}

std::string LanguageShort(std::string_view Code) {
    std::string Short(Code.substr(0, 2));
    for (char& C : Short)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Short;
}

TTranslations& TTranslations::Instance() {
    static TTranslations Translations;
    return Translations;
}

void TTranslations::SetLocaleDir(std::string Dir) {
    std::unique_lock Lock(FLock);
    FLocaleDir = std::move(Dir);
}

std::string TTranslations::LocaleDir() const {
    std::shared_lock Lock(FLock);
    return FLocaleDir;
}

bool TTranslations::SetLanguage(std::string_view Code) {
    // Only a code from the table ever reaches a path.
    if (!IsKnownLanguage(Code)) return false;
    // The files are read without the lock, so lookups go on meanwhile.
    const std::string Dir = LocaleDir();
    std::map<std::string, std::shared_ptr<const TCatalogue>, std::less<>> Domains;
    // English codes, with or without a region, leave Domains empty, so every lookup returns the
    // msgid.
    if (LanguageShort(Code) != "en")
        for (const std::string_view Domain : {AppDomain, HintsDomain})
            Domains.emplace(std::string(Domain), LoadDomain(Dir, Code, Domain));
    std::unique_lock Lock(FLock);
    FLanguage = Code;
    // Domains is declared before Lock, so the lock is released first and the old catalogues
    // swapped into Domains are freed outside it.
    FDomains.swap(Domains);
    return true;
}

std::string TTranslations::Language() const {
    std::shared_lock Lock(FLock);
    return FLanguage;
}

std::string TTranslations::Translate(std::string_view Domain, std::string_view MsgId) const {
    std::shared_lock Lock(FLock);
    const auto It = FDomains.find(Domain);
    if (It != FDomains.end())
        if (const std::string* Text = It->second->Find(MsgId)) return *Text;
    return std::string(MsgId);
}

std::string Tr(std::string_view MsgId) { return TTranslations::Instance().Translate(AppDomain, MsgId); }

std::string TrHint(std::string_view MsgId) { return TTranslations::Instance().Translate(HintsDomain, MsgId); }

}  // namespace kestro
