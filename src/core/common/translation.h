#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// The translation domains: the program's messages and the long descriptions of options.
inline constexpr std::string_view AppDomain = "Kestroapp";
inline constexpr std::string_view HintsDomain = "Kestrohints";

// One GNU gettext ".mo" catalogue (either byte order; plural forms and contexts are kept as
// their msgid only). Parse never raises and never reads outside the bytes it is given.
class TCatalogue {
public:
    static std::optional<TCatalogue> Parse(std::string_view Bytes, std::string* Error = nullptr);
    static std::optional<TCatalogue> Load(const std::string& Path, std::string* Error = nullptr);

    // The translation of MsgId, or nullptr when the catalogue has none (or an empty one).
    const std::string* Find(std::string_view MsgId) const;
    std::size_t Size() const { return FMessages.size(); }

private:
    std::map<std::string, std::string, std::less<>> FMessages;
};

// The program's languages. Codes are the program's own two-letter codes ("cz" Czech, "gr"
// Greek), optionally with a region ("pl_PL"); only these ever reach a path or file pattern.
struct TLanguage {
    const char* Code;
    const char* Name;  // in the language itself
};
const std::vector<TLanguage>& KnownLanguages();
// Whether Code is a known language, alone or with a region of two capital letters.
bool IsKnownLanguage(std::string_view Code);
// "pt_BR" -> "pt": the first two characters in lower case.
std::string LanguageShort(std::string_view Code);

// The current language and its catalogues, one per domain, read from
// LocaleDir/LANGUAGE/LC_MESSAGES/DOMAIN.mo (the region-free folder when the regional one is
// missing). English is the source language: it needs no catalogue. Lookups may come from any
// thread; switching takes a write lock and swaps whole catalogues.
class TTranslations {
public:
    static TTranslations& Instance();

    void SetLocaleDir(std::string Dir);
    std::string LocaleDir() const;

    // Switches to Code and loads its catalogues. An unknown code changes nothing and returns
    // false; a known language without a catalogue file shows the source texts.
    bool SetLanguage(std::string_view Code);
    std::string Language() const;

    // The translation of MsgId in Domain in the current language, or MsgId itself.
    std::string Translate(std::string_view Domain, std::string_view MsgId) const;

private:
    mutable std::shared_mutex FLock;
    std::string FLocaleDir;
    std::string FLanguage = "en";
    std::map<std::string, std::shared_ptr<const TCatalogue>, std::less<>> FDomains;
};

// The translation of a message of the program (domain Kestroapp) and of a long description
// (Kestrohints). Marked texts are extracted by xgettext (keywords Tr, TrHint, N_).
std::string Tr(std::string_view MsgId);
std::string TrHint(std::string_view MsgId);

}  // namespace kestro

// Marks a text for extraction where it is only stored (tables); it is translated when shown.
#define N_(Text) Text
// The same for a long description (domain Kestrohints).
#define NH_(Text) Text
