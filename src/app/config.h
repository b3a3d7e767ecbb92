#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "core/common/exception.h"
#include "core/common/ini_file.h"

class QPoint;
class QWidget;

namespace kestro {

class EConfigError : public Exception {
public:
    using Exception::Exception;
};

// The look of the main window that the program falls back on when no Gas ECU tells it.
enum TWindowViewType { wvDeviceStandard = 0, wvDevicePlus = 1, wvDevicePro_G = 2, wvDevicePro_XDG = 3 };

// Decides how one hint (tool tip) shows: may change its text or refuse it.
using THintHandler = std::function<void(QString& HintText, bool& CanShow, QWidget* Widget)>;

// The application's hints: whether they show at all, the handler that prepares each one and how
// long one stays. Tool tips of widgets go through here once anything has been set; item views
// and other widgets without a tool tip of their own keep Qt's handling. GUI thread only.
class TAppHints {
public:
    static TAppHints& Instance();

    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value);
    const THintHandler& OnShowHint() const { return FOnShowHint; }
    void SetOnShowHint(THintHandler Value);
    int HintHidePause() const { return FHintHidePause; }  // ms
    void SetHintHidePause(int Value);

    // Shows Widget's tool tip at GlobalPos the way the settings above say. False when the widget
    // has no tool tip of its own (then Qt shows whatever it would).
    bool ShowHintFor(QWidget* Widget, const QPoint& GlobalPos);

private:
    TAppHints() = default;
    void Install();

    bool FShowHint = true;
    THintHandler FOnShowHint;
    int FHintHidePause = 10000;
    QPointer<QObject> FFilter;
};

// Where the configuration and the program's files live. Init() takes them from the system; tests
// give their own.
struct TConfigFolders {
    QString ProgramDir;       // the program's folder
    QString ProgramFileName;  // the program file's name; the settings file is named after it
    QString LocalAppData;     // the user's local application data; empty: the program folder
    QString Documents;        // the user's documents; empty: the program folder
};

// The program's own settings (an INI file per user, section "Settings") and its folders.
// Folders end with "/".
class TConfig {
public:
    TConfig();

    // Settings file: LocalAppData/ProductName/<program name>.ini (on Linux
    // ~/.local/share/<product>/kestro.ini); data: Documents/ProductName Data/ with its "Database"
    // and "Icons" folders; resources, default data and default icons beside the program.
    void Init(const QString& ProductName);
    void Init(const QString& ProductName, const TConfigFolders& Folders);
    // The system's folders for this program.
    static TConfigFolders SystemFolders();

    // Reads the settings; what is missing or unreadable keeps its default. A file that exists but
    // cannot be read is reported once and is then never written over.
    void LoadIniFile();
    // Writes every setting in one piece; on failure the old file stays as it was and the reason is
    // reported once per run. False when nothing was written.
    bool SaveIniFile();

    static int IntToPort(int Num) { return Num < 2 ? 1 : Num; }
    // The resource folder + "_" + FileName.
    QString AppRelativeBaseFileName(const QString& FileName) const;
    // 0: hints off; 1: hints on, without the application's hint handler (kept); 2: hints on with
    // the kept handler back. Anything else raises EConfigError.
    void ChangeHintStyle(int Style);

    // The language used when the file names none or one the program does not know.
    const QString& InitialLanguage() const { return FInitialLanguage; }
    void SetInitialLanguage(const QString& Value) { FInitialLanguage = Value; }

    const QString& ProductName() const { return FProductName; }
    const QString& DefaultIniPath() const { return FDefaultIniPath; }
    const QString& IniFile() const { return FIniFile; }
    const QString& DataDir() const { return FDataDir; }
    void SetDataDir(const QString& Value) { FDataDir = Value; }
    const QString& DatabaseDir() const { return FDatabaseDir; }
    const QString& DefaultCarIconsPath() const { return FDefaultCarIconsPath; }
    const QString& LocalCarIconsPath() const { return FLocalCarIconsPath; }
    const QString& DefaultDataDir() const { return FDefaultDataDir; }
    const QString& DefaultResourceDir() const { return FDefaultResourceDir; }

    int ComPortNumber() const { return FComPortNumber; }
    void SetComPortNumber(int Value) { FComPortNumber = Value; }
    bool OfflineMode() const { return FOfflineMode; }
    void SetOfflineMode(bool Value) { FOfflineMode = Value; }
    const QString& Language() const { return FLanguage; }
    void SetLanguage(const QString& Value) { FLanguage = Value; }
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool Value) { FAutoSave = Value; }
    bool AutoSaveOverride() const { return FAutoSaveOverride; }
    void SetAutoSaveOverride(bool Value) { FAutoSaveOverride = Value; }
    bool CheckVersionUpdate() const { return FCheckVersionUpdate; }
    void SetCheckVersionUpdate(bool Value) { FCheckVersionUpdate = Value; }
    bool MultiplierOnModel() const { return FMultiplierOnModel; }
    void SetMultiplierOnModel(bool Value) { FMultiplierOnModel = Value; }
    bool ModelOnMultMap() const { return FModelOnMultMap; }
    void SetModelOnMultMap(bool Value) { FModelOnMultMap = Value; }
    bool PosCenter() const { return FPosCenter; }
    void SetPosCenter(bool Value) { FPosCenter = Value; }
    int PosTop() const { return FPosTop; }
    void SetPosTop(int Value) { FPosTop = Value; }
    int PosLeft() const { return FPosLeft; }
    void SetPosLeft(int Value) { FPosLeft = Value; }
    // The window's size when it was last closed; 0 for the program's default.
    int PosWidth() const { return FPosWidth; }
    void SetPosWidth(int Value) { FPosWidth = Value; }
    int PosHeight() const { return FPosHeight; }
    void SetPosHeight(int Value) { FPosHeight = Value; }
    bool Maximized() const { return FMaximized; }
    void SetMaximized(bool Value) { FMaximized = Value; }
    TWindowViewType WindowView() const { return FWindowView; }
    void SetWindowView(TWindowViewType Value) { FWindowView = Value; }
    bool ShowExtraHints() const { return FShowExtraHints; }
    void SetShowExtraHints(bool Value) { FShowExtraHints = Value; }

private:
    void ResetDefaults();
    void ReportFileError(const QString& What, const QString& Reason);

    THintHandler FAppOnShowHint;
    QString FProductName;
    QString FDefaultIniPath;
    QString FIniFile;
    QString FDataDir;
    QString FDatabaseDir;
    QString FDefaultCarIconsPath;
    QString FLocalCarIconsPath;
    QString FDefaultDataDir;
    QString FDefaultResourceDir;
    int FComPortNumber = 1;
    bool FOfflineMode = false;
    QString FLanguage;
    bool FAutoSave = true;
    bool FAutoSaveOverride = false;
    bool FCheckVersionUpdate = true;
    bool FMultiplierOnModel = true;
    bool FModelOnMultMap = false;
    bool FPosCenter = true;
    int FPosTop = 0;
    int FPosWidth = 0;
    int FPosHeight = 0;
    int FPosLeft = 0;
    bool FMaximized = false;
    TWindowViewType FWindowView = wvDeviceStandard;
    bool FShowExtraHints = true;

    QString FInitialLanguage = "en";
    // The file as read, so keys of other versions and comments survive a save.
    TIniFile FIni;
    // The file exists but could not be read: writing it would replace what the user had.
    bool FIniUnreadable = false;
    bool FFileErrorReported = false;
};

// The program's configuration.
TConfig& Config();

}  // namespace kestro
