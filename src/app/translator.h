#pragma once

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTranslator>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/common/exception.h"
#include "widgets/translate.h"  // TrQ, which the windows use with the translator

namespace kestro {

class ETranslateError : public Exception {
public:
    using Exception::Exception;
};

// A window part whose texts are built in code: its Retranslate runs after its properties have
// been translated, on registration and after every change of language. What it raises fails the
// component it belongs to.
class ITranslatable {
public:
    virtual ~ITranslatable() = default;
    virtual void Retranslate() = 0;
};

// Translation of the program's windows. A registered component has its translatable texts
// (window title, text, title, tool tip, status tip, placeholder, whats-this, combo and list
// items, tab texts, the texts of its actions) translated, and it and all its children remember
// the original text of each property, so every switch of language translates from the
// originals, never from an earlier translation. Children made after registration are taken in
// at the next switch. A text that the program sets itself after registration (through SetText,
// or directly: it then differs from the translation shown) becomes the new original. An object
// with the dynamic property "noTranslate" set to true keeps its texts (its children do not).
// GUI thread only.
//
// Named apart from the core's TTranslator (the variables' translation function), since app code
// includes both.
class TComponentTranslator : public QObject {
    Q_OBJECT
public:
    static TComponentTranslator& Instance();

    // Registers Component (once) and translates it into the current language.
    void Translate(QObject* Component);
    // Forgets it (also done on its own when it is destroyed).
    void UnTranslate(QObject* Component);
    bool Registered(const QObject* Component) const;

    // Sets a property's original (untranslated) text and shows its translation: for texts that
    // code sets on a registered component after it was registered.
    void SetText(QObject* Object, const char* Property, const QString& Original);
    // The original of a property, or the property itself when it was never translated.
    QString Original(const QObject* Object, const char* Property) const;

    // Switches the language (TTranslations) when Code differs from the current one, then
    // retranslates every registered component in the order of registration and emits
    // LanguageChanged. An unknown code changes nothing and returns false. A component that
    // cannot be translated raises ETranslateError "Unable to translate component [%d] - %s"
    // (its index and class name); the ones after it keep their texts and no signal is emitted.
    bool SetLanguage(const std::string& Code);
    std::string Language() const;

signals:
    void LanguageChanged();

private:
    struct TText {
        QString Original, Shown;
    };
    // Side table rather than dynamic properties on the widgets: a dynamic property would show in
    // the property lists that binding and the event engine read by name, and setting one sends
    // an event to the widget. The entry goes when its object is destroyed.
    struct TOriginals {
        std::map<QByteArray, TText> Properties;
        std::vector<TText> Items;  // combo box and list items, tab texts
    };

    TComponentTranslator() = default;
    void TranslateComponent(int Index, QObject* Component);
    void TranslateObject(QObject* Object);
    TOriginals& OriginalsOf(QObject* Object);
    void TranslateProperty(QObject* Object, const char* Property);
    void TranslateItems(QObject* Object, int Count, const std::function<QString(int)>& Get,
                        const std::function<void(int, const QString&)>& Set);
    void LoadQtTranslations(const std::string& Code);

    std::vector<QPointer<QObject>> FComponents;
    std::unordered_map<const QObject*, TOriginals> FOriginals;
    std::unique_ptr<QTranslator> FQtTranslator;
};

// The language the program starts in for the system's locale name ("cs_CZ", "de_AT"): the
// program's code of that language when it has one, else DefaultLanguage.
std::string InitialLanguageFor(const QString& SystemLocale, const std::string& DefaultLanguage);

// The catalogues' folder beside the program: its folder + "locale/".
std::string DefaultLocaleDir();

// Sets up translation at start-up: the catalogues' folder, the variables' translation through
// the catalogues, then the language DefaultLanguage when it is not empty. Returns the initial
// language taken from the system (InitialLanguageFor).
std::string InitGnuGetText(const std::string& DefaultLanguage, const std::string& LocaleDir = DefaultLocaleDir(),
                           const QString& SystemLocale = QLocale::system().name());

}  // namespace kestro
