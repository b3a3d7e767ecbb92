/*
 * Keeps a registry of Qt components and translates the user-visible texts of each one's widgets
 * and actions. For every object and property it remembers the original text and the text last
 * shown, so that a later language change translates from the originals, never from an earlier
 * translation. Translate registers a component and translates it at once. SetLanguage switches the
 * catalogues, including Qt's own, retranslates every live registered component and emits
 * LanguageChanged. Entries are removed when their object is destroyed. Free functions at the end
 * choose the starting language and the locale folder.
 */
#include "app/translator.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/common/format.h"
#include "core/common/translation.h"
#include "core/model/variable.h"

namespace kestro {

namespace {

// What a QAction shows as its tool tip when none was set: its text without the mnemonic marker
// and a trailing ellipsis. Such a tool tip follows the text and needs no translation of its own.
QString DerivedToolTip(const QString& Text) {
    // For example, "&Open..." becomes "Open", and "Salt && &Pepper" becomes "Salt & Pepper". "..."
    // is removed anywhere in the text, not only at the end.
    QString Result = Text;
    Result.remove(QStringLiteral("..."));
    QString Out;
    for (qsizetype I = 0; I < Result.size(); ++I) {
        if (Result[I] == u'&') {
            // A doubled "&" yields one "&"; the second one is then skipped by the check below. A
            // single "&" is dropped and the next character is kept. A trailing lone "&" vanishes.
            if (I + 1 < Result.size() && Result[I + 1] == u'&') Out += u'&';
            ++I;
            if (I < Result.size() && Result[I] != u'&') Out += Result[I];
            continue;
        }
        Out += Result[I];
    }
    return Out.trimmed();
}

// Objects with a true "noTranslate" property keep their texts. SetText still records their
// original.
bool Skipped(const QObject* Object) { return Object->property("noTranslate").toBool(); }

// The menu's own action carries its title: the menu translates it.
bool IsMenuAction(const QAction* Action) {
    const auto* Menu = qobject_cast<const QMenu*>(Action->parent());
    return Menu && Menu->menuAction() == Action;
}

// Qt's catalogues use the ISO codes where the program has its own.
QString QtLanguage(const std::string& Code) {
    const std::string Short = LanguageShort(Code);
    if (Short == "cz") return QStringLiteral("cs");
    if (Short == "gr") return QStringLiteral("el");
    return QString::fromStdString(Short);
}

}  // namespace

TComponentTranslator& TComponentTranslator::Instance() {
    // A single translator for the whole program, created on first use.
    static TComponentTranslator Translator;
    return Translator;
}

void TComponentTranslator::Translate(QObject* Component) {
    // A component already registered is not translated again here; only SetLanguage retranslates
    // it.
    if (!Component || Registered(Component)) return;
    FComponents.emplace_back(Component);
    // A widget announces its end while its QPointers still point at it.
    connect(Component, &QObject::destroyed, this, [this, Component] { UnTranslate(Component); });
    // The index is the component's place in the registry and appears only in the error message.
    TranslateComponent(static_cast<int>(FComponents.size()) - 1, Component);
}

void TComponentTranslator::UnTranslate(QObject* Component) {
    // The originals stay: registered again, the component translates from them, not from the
    // translation it shows.
    std::erase_if(FComponents, [Component](const QPointer<QObject>& P) { return P.isNull() || P == Component; });
}

bool TComponentTranslator::Registered(const QObject* Component) const {
    return Component && std::any_of(FComponents.begin(), FComponents.end(),
                                    [Component](const QPointer<QObject>& P) { return P == Component; });
}

void TComponentTranslator::SetText(QObject* Object, const char* Property, const QString& Original) {
    if (!Object) return;
    // Recording the original lets a later TranslateProperty find Shown equal to the current text,
    // so the original is kept.
    TText& Text = OriginalsOf(Object).Properties[QByteArray(Property)];
    Text.Original = Original;
    Text.Shown = Skipped(Object) ? Original : TrQ(Original);
    Object->setProperty(Property, Text.Shown);
}

QString TComponentTranslator::Original(const QObject* Object, const char* Property) const {
    const QString Current = Object->property(Property).toString();
    const auto Found = FOriginals.find(Object);
    if (Found == FOriginals.end()) return Current;
    const auto Text = Found->second.Properties.find(QByteArray(Property));
    // The stored original is returned only while the property still shows what the translator set.
    // Any other text was set since, so it is returned as it is.
    if (Text == Found->second.Properties.end() || Text->second.Shown != Current) return Current;
    return Text->second.Original;
}

bool TComponentTranslator::SetLanguage(const std::string& Code) {
    // An unknown code fails. The current code succeeds without work. A catalogue that fails to
    // switch returns before Qt's catalogue or any component is touched.
    if (!IsKnownLanguage(Code)) return false;
    if (Code == Language()) return true;
    if (!TTranslations::Instance().SetLanguage(Code)) return false;
    LoadQtTranslations(Code);
    // By index: a component's Retranslate may register another one.
    for (std::size_t I = 0; I < FComponents.size(); ++I) {
        // The copied QPointer is null for a component destroyed meanwhile, so that component is
        // skipped.
        const QPointer<QObject> Component = FComponents[I];
        if (Component) TranslateComponent(static_cast<int>(I), Component);
    }
    emit LanguageChanged();
    return true;
}

std::string TComponentTranslator::Language() const { return TTranslations::Instance().Language(); }

void TComponentTranslator::TranslateComponent(int Index, QObject* Component) {
    // The class name is read before translating, so the error message can be built from it.
    const char* ClassName = Component->metaObject()->className();
    try {
        // Guarded: a Retranslate may delete children that are still to come.
        std::vector<QPointer<QObject>> Objects{Component};
        // findChildren searches the whole tree. Only widgets and actions are kept; other objects
        // have no texts handled here.
        for (QObject* Child : Component->findChildren<QObject*>()) {
            if (Child->isWidgetType() || qobject_cast<QAction*>(Child)) Objects.emplace_back(Child);
        }
        for (const QPointer<QObject>& Object : Objects) {
            if (Object) TranslateObject(Object);
        }
    } catch (const std::exception&) {
        // Any standard exception becomes one ETranslateError that names the component's index and
        // class.
        throw ETranslateError(Format(Tr("Unable to translate component [%d] - %s"), {Index, ClassName}));
    }
}

void TComponentTranslator::TranslateObject(QObject* Object) {
    if (Skipped(Object)) return;
    if (auto* Action = qobject_cast<QAction*>(Object)) {
        if (IsMenuAction(Action)) return;
        TranslateProperty(Object, "text");
        // An unset tool tip is derived by Qt from the text, so it follows the translated text by
        // itself. Only a tool tip that differs from the derived one is translated.
        if (Action->toolTip() != DerivedToolTip(Action->text())) TranslateProperty(Object, "toolTip");
        TranslateProperty(Object, "statusTip");
        TranslateProperty(Object, "whatsThis");
    } else if (auto* Widget = qobject_cast<QWidget*>(Object)) {
        TranslateProperty(Object, "windowTitle");
        // A tool button shows its action's texts: the action translates them.
        const auto* Tool = qobject_cast<QToolButton*>(Widget);
        if (!Tool || !Tool->defaultAction()) {
            TranslateProperty(Object, "toolTip");
            TranslateProperty(Object, "statusTip");
            TranslateProperty(Object, "whatsThis");
            // Only buttons and labels have their "text" property translated.
            if (qobject_cast<QAbstractButton*>(Widget) || qobject_cast<QLabel*>(Widget)) {
                TranslateProperty(Object, "text");
            }
        }
        if (qobject_cast<QGroupBox*>(Widget) || qobject_cast<QMenu*>(Widget)) TranslateProperty(Object, "title");
        if (qobject_cast<QLineEdit*>(Widget) || qobject_cast<QTextEdit*>(Widget) ||
            qobject_cast<QPlainTextEdit*>(Widget)) {
            TranslateProperty(Object, "placeholderText");
        }
        // Font combo boxes are left alone, because their items are font names.
        if (auto* Combo = qobject_cast<QComboBox*>(Widget); Combo && !qobject_cast<QFontComboBox*>(Combo)) {
            TranslateItems(
                Object, Combo->count(), [Combo](int I) { return Combo->itemText(I); },
                [Combo](int I, const QString& Text) { Combo->setItemText(I, Text); });
        } else if (auto* List = qobject_cast<QListWidget*>(Widget)) {
            TranslateItems(
                Object, List->count(), [List](int I) { return List->item(I)->text(); },
                [List](int I, const QString& Text) { List->item(I)->setText(Text); });
        } else if (auto* Tabs = qobject_cast<QTabBar*>(Widget)) {
            // A tab widget's texts live in its tab bar.
            TranslateItems(
                Object, Tabs->count(), [Tabs](int I) { return Tabs->tabText(I); },
                [Tabs](int I, const QString& Text) { Tabs->setTabText(I, Text); });
        }
    }
    // An object's own Retranslate runs after its standard properties are set.
    if (auto* Own = dynamic_cast<ITranslatable*>(Object)) Own->Retranslate();
}

TComponentTranslator::TOriginals& TComponentTranslator::OriginalsOf(QObject* Object) {
    // The destroyed connection is made only when the entry is first added, so each object has one.
    const auto [Entry, Added] = FOriginals.try_emplace(Object);
    if (Added) {
        // Dropped before the address can be reused by another object.
        connect(Object, &QObject::destroyed, this, [this, Object] { FOriginals.erase(Object); });
    }
    return Entry->second;
}

void TComponentTranslator::TranslateProperty(QObject* Object, const char* Property) {
    const QString Current = Object->property(Property).toString();
    TText* Text = nullptr;
    if (const auto Found = FOriginals.find(Object); Found != FOriginals.end()) {
        // fromRawData avoids copying the name just for a lookup.
        const auto Known = Found->second.Properties.find(QByteArray::fromRawData(Property, qstrlen(Property)));
        if (Known != Found->second.Properties.end()) Text = &Known->second;
    }
    if (!Text) {
        // An empty text that was never recorded is skipped and leaves no entry.
        if (Current.isEmpty()) return;
        Text = &OriginalsOf(Object).Properties[QByteArray(Property)];
        Text->Original = Current;
    } else if (Current != Text->Shown) {
        // Set by the program since the last translation.
        Text->Original = Current;
    }
    Text->Shown = TrQ(Text->Original);
    // The property is written only when the translation differs from what is shown.
    if (Text->Shown != Current) Object->setProperty(Property, Text->Shown);
}

void TComponentTranslator::TranslateItems(QObject* Object, int Count, const std::function<QString(int)>& Get,
                                          const std::function<void(int, const QString&)>& Set) {
    const auto Found = FOriginals.find(Object);
    // With no items and nothing stored, no entry is created.
    if (Count == 0 && (Found == FOriginals.end() || Found->second.Items.empty())) return;
    std::vector<TText>& Items = OriginalsOf(Object).Items;
    // Items inserted or removed by the program shift the others: a text still shown as this
    // translator left it is found by its translation, wherever it has moved.
    QHash<QString, QString> OriginalOfShown;
    for (const TText& Item : Items) {
        // When two items show the same text, the first one's original wins.
        if (!OriginalOfShown.contains(Item.Shown)) OriginalOfShown.insert(Item.Shown, Item.Original);
    }
    std::vector<TText> Old = std::move(Items);
    Items.assign(Count, {});
    // For example, stored originals [A, B] shown as [a, b], and the program inserts N at the
    // front. Index 0 finds no match, so N is its original. Index 1 finds a through the map, giving
    // A. Index 2 has no old item and finds b, giving B.
    for (int I = 0; I < Count; ++I) {
        const QString Current = Get(I);
        TText& Item = Items[I];
        if (static_cast<std::size_t>(I) < Old.size() && Old[I].Shown == Current) {
            Item.Original = Old[I].Original;
        } else if (const auto Known = OriginalOfShown.constFind(Current); Known != OriginalOfShown.cend()) {
            Item.Original = *Known;
        } else {
            Item.Original = Current;
        }
        Item.Shown = TrQ(Item.Original);
        if (Item.Shown != Current) Set(I, Item.Shown);
    }
}

void TComponentTranslator::LoadQtTranslations(const std::string& Code) {
    // The previous Qt translator is removed first, so at most one is installed at a time.
    if (FQtTranslator) {
        QCoreApplication::removeTranslator(FQtTranslator.get());
        FQtTranslator.reset();
    }
    const QString Language = QtLanguage(Code);
    // With no application instance or English, no Qt catalogue is installed.
    if (!QCoreApplication::instance() || Language == u"en") return;
    // The exact file only: QTranslator::load would fall back to shorter names.
    const QString Path = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_") + Language +
                         QStringLiteral(".qm");
    if (!QFile::exists(Path)) return;
    auto Translator = std::make_unique<QTranslator>();
    // The translator is kept only if it both loads and installs. Otherwise it is destroyed here.
    if (Translator->load(Path) && QCoreApplication::installTranslator(Translator.get())) {
        FQtTranslator = std::move(Translator);
    }
}

std::string InitialLanguageFor(const QString& SystemLocale, const std::string& DefaultLanguage) {
    static constexpr std::array<std::string_view, 9> Offered{"en", "pl", "de", "ru", "lt", "it", "cz", "gr", "hu"};
    // For example, a "cs" locale gives "cz". A code that is not offered returns DefaultLanguage.
    std::string Short = LanguageShort(SystemLocale.toStdString());
    // The program's own codes for Czech and Greek.
    if (Short == "cs") Short = "cz";
    if (Short == "el") Short = "gr";
    if (std::find(Offered.begin(), Offered.end(), Short) == Offered.end()) return DefaultLanguage;
    return Short;
}

std::string DefaultLocaleDir() {
    // Without an application instance, a relative folder is used.
    if (!QCoreApplication::instance()) return "locale/";
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/locale/")).toStdString();
}

std::string InitGnuGetText(const std::string& DefaultLanguage, const std::string& LocaleDir,
                           const QString& SystemLocale) {
    TTranslations& Translations = TTranslations::Instance();
    Translations.SetLocaleDir(LocaleDir);
    // The catalogues of the language in use now come from that folder too.
    Translations.SetLanguage(Translations.Language());
    // Empty variable texts stay empty instead of going through Tr.
    TVariable::SetTranslator([](const std::string& Text) { return Text.empty() ? Text : Tr(Text); });
    const std::string Initial = InitialLanguageFor(SystemLocale, DefaultLanguage);
    // The language set here is DefaultLanguage when it is given. The locale-derived choice is only
    // returned to the caller.
    if (!DefaultLanguage.empty()) TComponentTranslator::Instance().SetLanguage(DefaultLanguage);
    return Initial;
}

}  // namespace kestro
