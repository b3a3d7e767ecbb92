/*
 * Two services of the program's settings live here. TAppHints puts one filter on the whole
 * application the first time any hint setting changes. The filter sends each widget's tool tip
 * event to ShowHintFor, which applies the on/off switch, the handler and the display time.
 * TConfig::Init works out the folders and must run before LoadIniFile and SaveIniFile, since an
 * empty file path makes saving a no-op. Loading fills the fields and the port numbers from FIni.
 * Saving writes into a copy of FIni and keeps it only once the file is written. File errors show
 * at most one box per run.
 */
#include "app/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QStandardPaths>
#include <QToolTip>
#include <QWidget>

#include <string>

#include "app/dialogs.h"
#include "app/translator.h"
#include "core/common/translation.h"
#include "core/link/port_list.h"

namespace kestro {

namespace {

// Section for the program's own keys; each key is written on its own, so other sections kept in
// FIni survive a save.
constexpr std::string_view Settings = "Settings";
// Port numbers given to device paths that carry no number of their own (port_list.h): the only
// ones that must be remembered between runs.
constexpr std::string_view Ports = "Ports";
// Saving writes to the Ports section only the numbers from this one up to ComPortMax; loading
// takes any integer key it finds.
constexpr int DynamicPortFirst = 193;

// Adds a "/" unless Dir is empty or already ends in one: "a/b" becomes "a/b/", and "" stays "", so
// an empty folder never turns into "/".
QString WithSlash(const QString& Dir) { return Dir.isEmpty() || Dir.endsWith('/') ? Dir : Dir + '/'; }

// Converts to std::string as UTF-8, which the INI file and the port list take.
std::string Std(const QString& S) { return S.toStdString(); }

// Filter on the whole application that hands each widget's tool tip event to TAppHints; every
// other event passes through.
class THintFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // Returning false lets Qt deal with the event itself, as it also does when ShowHintFor
        // reports a widget with no tool tip of its own.
        if (Event->type() != QEvent::ToolTip || !Watched->isWidgetType()) return false;
        return TAppHints::Instance().ShowHintFor(static_cast<QWidget*>(Watched),
                                                 static_cast<QHelpEvent*>(Event)->globalPos());
    }
};

// Write permission taken from the owner's bit as well, so a file marked read-only stays so even
// for a user (root) whom the system would let write it.
bool IsReadOnly(const QFileInfo& Info) { return !Info.isWritable() || !(Info.permissions() & QFileDevice::WriteOwner); }

}  // namespace

// --- TAppHints ---

TAppHints& TAppHints::Instance() {
    // Function-local static, made on first use; the private constructor keeps it the only one.
    static TAppHints Hints;
    return Hints;
}

void TAppHints::Install() {
    // Installs only once, and only when an application object exists; while there is none, each
    // later setter tries again. The filter is a child of the application, so the QPointer is null
    // again after the application is destroyed.
    if (FFilter || !QCoreApplication::instance()) return;
    FFilter = new THintFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(FFilter);
}

void TAppHints::SetShowHint(bool Value) {
    FShowHint = Value;
    // Hides a tip already on screen, so switching hints off takes effect at once.
    if (!Value) QToolTip::hideText();
    Install();
}

void TAppHints::SetOnShowHint(THintHandler Value) {
    FOnShowHint = std::move(Value);
    Install();
}

void TAppHints::SetHintHidePause(int Value) {
    FHintHidePause = Value;
    Install();
}

bool TAppHints::ShowHintFor(QWidget* Widget, const QPoint& GlobalPos) {
    // Hints are off: the event counts as handled, so Qt shows nothing either.
    if (!FShowHint) {
        QToolTip::hideText();
        return true;
    }
    if (!Widget) return false;
    QString Text = Widget->toolTip();
    // Widgets without a tool tip of their own, such as item views with tips per item, are left to
    // Qt.
    if (Text.isEmpty()) return false;
    bool CanShow = true;
    // The handler may rewrite Text or clear CanShow; a text it empties is hidden as well.
    if (FOnShowHint) FOnShowHint(Text, CanShow, Widget);
    if (!CanShow || Text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(GlobalPos, Text, Widget, QRect(), FHintHidePause);
    return true;
}

// --- TConfig ---

TConfig::TConfig() { ResetDefaults(); }

// The same values as the field initialisers, except that the language comes from FInitialLanguage.
// The constructor runs this before any SetInitialLanguage, so FLanguage starts as "en".
void TConfig::ResetDefaults() {
    FComPortNumber = 1;
    FOfflineMode = false;
    FLanguage = FInitialLanguage;
    FAutoSave = true;
    FAutoSaveOverride = false;
    FCheckVersionUpdate = true;
    FMultiplierOnModel = true;
    FModelOnMultMap = false;
    FPosCenter = true;
    FPosTop = 0;
    FPosLeft = 0;
    FPosWidth = 0;
    FPosHeight = 0;
    FMaximized = false;
    FShowExtraHints = true;
}

TConfigFolders TConfig::SystemFolders() {
    TConfigFolders Folders;
    Folders.ProgramDir = QCoreApplication::applicationDirPath();
    Folders.ProgramFileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    Folders.LocalAppData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    Folders.Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return Folders;
}

void TConfig::Init(const QString& ProductName) { Init(ProductName, SystemFolders()); }

// Example: ProgramFileName "kestro-app", LocalAppData "/home/u/.local/share" and ProductName "P"
// give the settings file "/home/u/.local/share/P/kestro-app.ini". Resources, default data and
// default icons stay under ProgramDir.
void TConfig::Init(const QString& ProductName, const TConfigFolders& Folders) {
    FProductName = ProductName;
    const QString ProgramDir = WithSlash(Folders.ProgramDir);
    QString IniName = QFileInfo(Folders.ProgramFileName).completeBaseName();
    // A program file name with no base name still gets a settings file name.
    if (IniName.isEmpty()) IniName = "kestro";
    IniName += ".ini";

    FDataDir = ProgramDir + "Data/";
    FDefaultDataDir = FDataDir;
    FDefaultCarIconsPath = ProgramDir + "Icons/";
    FDefaultResourceDir = ProgramDir + "Resource/";

    // With no local application data folder, the settings file sits beside the program.
    QString UserDir = ProgramDir;
    if (!Folders.LocalAppData.isEmpty()) {
        UserDir = WithSlash(Folders.LocalAppData) + ProductName + "/";
        QDir().mkpath(UserDir);
    }
    // With no documents folder, data stays in ProgramDir + "Data/", which is the same as
    // FDefaultDataDir.
    if (!Folders.Documents.isEmpty()) FDataDir = WithSlash(Folders.Documents) + ProductName + " Data/";
    QDir().mkpath(FDataDir);

    FDefaultIniPath = UserDir;
    FIniFile = UserDir + IniName;
    FDatabaseDir = FDataDir + "Database/";
    FLocalCarIconsPath = FDataDir + "Icons/";
    QDir().mkpath(FDatabaseDir);
    QDir().mkpath(FLocalCarIconsPath);
}

// Only the first file error of a run shows a box; later ones are dropped. The path is shown with
// the system's separators.
void TConfig::ReportFileError(const QString& What, const QString& Reason) {
    if (FFileErrorReported) return;
    FFileErrorReported = true;
    QString Text = What + "\n\n" + QDir::toNativeSeparators(FIniFile);
    if (!Reason.isEmpty()) Text += "\n" + Reason;
    Dialogs().MessageBox(Text, TrQ("Error!"), mtError, mbOK, 0, -1, -1);
}

void TConfig::LoadIniFile() {
    // Reset first, so a failed read leaves an empty image and every key below falls back to its
    // default.
    FIni = TIniFile();
    FIniUnreadable = false;
    const QFileInfo Info(FIniFile);
    // A missing file is no error: FIniUnreadable stays false, so the first save may create it.
    if (!Info.exists()) {
        // Nothing to read yet: the first save creates it.
    } else if (!Info.isFile()) {
        // A folder or other non-file at the path is marked unreadable, so SaveIniFile never writes
        // there.
        FIniUnreadable = true;
        ReportFileError(TrQ("Cannot read INI file"), TrQ("It is not a file."));
    } else {
        try {
            FIni = TIniFile::Load(Std(FIniFile));
        } catch (const EIniFileError& E) {
            FIniUnreadable = true;
            ReportFileError(TrQ("Cannot read INI file"), QString::fromStdString(E.what()));
        }
    }

    const TIniFile& Ini = FIni;
    // IntToPort turns anything below 2 into 1: 0 or -5 become 1, and 3 stays 3.
    FComPortNumber = IntToPort(Ini.ReadInteger(Settings, "ComMultiPort", 1));
    FOfflineMode = Ini.ReadBool(Settings, "OfflineMode", false);
    const std::string Language = Ini.ReadString(Settings, "Language", Std(FInitialLanguage));
    // The code ends up in file names and patterns: only a language the program knows is taken.
    FLanguage = IsKnownLanguage(Language) ? QString::fromStdString(Language) : FInitialLanguage;
    FAutoSave = Ini.ReadBool(Settings, "AutoSave", true);
    FAutoSaveOverride = Ini.ReadBool(Settings, "AutoSaveOverride", false);
    FCheckVersionUpdate = Ini.ReadBool(Settings, "CheckVersionUpdate", true);
    FMultiplierOnModel = Ini.ReadBool(Settings, "MultiplierOnModel", true);
    FModelOnMultMap = Ini.ReadBool(Settings, "ModelOnMultMap", false);
    FPosCenter = Ini.ReadBool(Settings, "PosCenter", true);
    FPosTop = Ini.ReadInteger(Settings, "PosTop", 0);
    FPosLeft = Ini.ReadInteger(Settings, "PosLeft", 0);
    FPosWidth = Ini.ReadInteger(Settings, "PosWidth", 0);
    FPosHeight = Ini.ReadInteger(Settings, "PosHeight", 0);
    FMaximized = Ini.ReadBool(Settings, "Maximized", false);
    FShowExtraHints = Ini.ReadBool(Settings, "ShowExtraHints", true);

    // The key must parse as an integer and the path must not be empty: "12=/dev/x" assigns 12,
    // while a key "x" or an empty path is skipped.
    for (const auto& [Key, Path] : Ini.Entries(Ports)) {
        bool Ok = false;
        const int Number = QString::fromStdString(Key).toInt(&Ok);
        if (Ok && !Path.empty()) AssignPortNumber(Number, Path);
    }
}

bool TConfig::SaveIniFile() {
    // No path yet (Init not called), or a file that could not be read: nothing is written.
    if (FIniFile.isEmpty() || FIniUnreadable) return false;
    const QFileInfo Info(FIniFile);
    const bool Existed = Info.exists();
    // An existing read-only file is reported and left untouched.
    if (Existed && Info.isFile() && IsReadOnly(Info)) {
        ReportFileError(TrQ("INI file is read only"), {});
        return false;
    }

    // Works on a copy, so a failed save leaves FIni as it was last read or saved.
    TIniFile Ini = FIni;
    Ini.WriteInteger(Settings, "ComMultiPort", FComPortNumber);
    Ini.WriteBool(Settings, "OfflineMode", FOfflineMode);
    Ini.WriteString(Settings, "Language", Std(FLanguage));
    Ini.WriteBool(Settings, "AutoSave", FAutoSave);
    Ini.WriteBool(Settings, "AutoSaveOverride", FAutoSaveOverride);
    Ini.WriteBool(Settings, "CheckVersionUpdate", FCheckVersionUpdate);
    Ini.WriteBool(Settings, "MultiplierOnModel", FMultiplierOnModel);
    Ini.WriteBool(Settings, "ModelOnMultMap", FModelOnMultMap);
    Ini.WriteBool(Settings, "PosCenter", FPosCenter);
    Ini.WriteInteger(Settings, "PosTop", FPosTop);
    Ini.WriteInteger(Settings, "PosLeft", FPosLeft);
    Ini.WriteInteger(Settings, "PosWidth", FPosWidth);
    Ini.WriteInteger(Settings, "PosHeight", FPosHeight);
    Ini.WriteBool(Settings, "Maximized", FMaximized);
    Ini.WriteBool(Settings, "ShowExtraHints", FShowExtraHints);
    // The section is rebuilt on every save, so numbers no longer assigned disappear from the file.
    Ini.EraseSection(Ports);
    for (int Number = DynamicPortFirst; Number <= ComPortMax; ++Number) {
        const std::string Path = PortPathForNumber(Number);
        if (!Path.empty()) Ini.WriteString(Ports, std::to_string(Number), Path);
    }

    try {
        // For a new file the folder is made first; failing that turns into the same EIniFileError
        // path as a failed write.
        if (!Existed && !QDir().mkpath(Info.absolutePath()))
            throw EIniFileError("Cannot create the folder " + Std(Info.absolutePath()));
        Ini.Save(Std(FIniFile));
    } catch (const EIniFileError& E) {
        // The message says write or create depending on whether the file existed before this save.
        ReportFileError(Existed ? TrQ("Cannot write INI file") : TrQ("Cannot create INI file"),
                        QString::fromStdString(E.what()));
        return false;
    }
    FIni = std::move(Ini);
    return true;
}

// Example: resource folder "/opt/k/Resource/" and "x.txt" give "/opt/k/Resource/_x.txt".
QString TConfig::AppRelativeBaseFileName(const QString& FileName) const { return FDefaultResourceDir + "_" + FileName; }

void TConfig::ChangeHintStyle(int Style) {
    TAppHints& Hints = TAppHints::Instance();
    switch (Style) {
        case 0: Hints.SetShowHint(false); break;
        case 1:
            Hints.SetShowHint(true);
            // A second call must not forget the handler kept by the first.
            if (Hints.OnShowHint()) FAppOnShowHint = Hints.OnShowHint();
            Hints.SetOnShowHint({});
            break;
        case 2:
            Hints.SetShowHint(true);
            // If style 1 never ran, FAppOnShowHint is empty and hints show their text unchanged.
            Hints.SetOnShowHint(FAppOnShowHint);
            break;
        default: throw EConfigError("Unhandled case in ChangeHintStyle");
    }
}

// Function-local static, made on the first call.
TConfig& Config() {
    static TConfig Instance;
    return Instance;
}

}  // namespace kestro
