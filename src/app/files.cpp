/*
 * Finds and loads resource images, turns the program's "description|pattern" filter texts into Qt
 * name filters, preselects one of them by extension in a file dialog, and lists the files that
 * match a wildcard pattern. Image loading builds a path in the Resource folder and replaces the
 * caller's pixmap only after a successful load. The filter helpers share PatternOf and
 * WithoutStarDot, so building and matching agree on what a pattern is.
 */
#include "app/files.h"

#include "core/common/translation.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>

#include <algorithm>

namespace kestro {

QString AppRelativeResourcesDir() { return QCoreApplication::applicationDirPath() + "/Resource/"; }

// A FileName of "de_logo.png" gives <program folder>/Resource/_de_logo.png.
QString AppRelativeResourcePath(const QString& FileName) { return AppRelativeResourcesDir() + "_" + FileName; }

bool LoadLangImage(QPixmap& Picture, const QString& LanguageCode, const QString& FileNamePart, const QString& FileExt) {
    const QString Path = AppRelativeResourcePath(LanguageCode + "_" + FileNamePart + FileExt);
    if (!QFileInfo(Path).isFile()) return false;
    QPixmap Loaded;
    // Loading into a temporary keeps Picture untouched when the file exists but cannot be decoded.
    if (!Loaded.load(Path)) return false;
    Picture = Loaded;
    return true;
}

bool LoadImage(QPixmap& Picture, const QString& FileNamePart, const QString& FileExt) {
    const QString Language = QString::fromStdString(LanguageShort(TTranslations::Instance().Language()));
    return LoadLangImage(Picture, Language, FileNamePart, FileExt);
}

bool LoadNeutralImage(QPixmap& Picture, const QString& FileNamePart, const QString& FileExt) {
    // An empty language code still leaves both underscores, so the name becomes "__" +
    // FileNamePart + FileExt.
    return LoadLangImage(Picture, QString(), FileNamePart, FileExt);
}

namespace {

QString WithoutStarDot(QString Pattern) {
    if (Pattern.startsWith("*.")) Pattern.remove(0, 2);
    return Pattern;
}

// The pattern of a name filter: what its last brackets hold, or the whole text without them.
QString PatternOf(const QString& NameFilter) {
    const qsizetype Open = NameFilter.lastIndexOf('(');
    if (Open < 0 || !NameFilter.endsWith(')')) return NameFilter.trimmed();
    // Open + 1 skips the "(" and the length drops both brackets. "Images (*.png)" gives "*.png",
    // while "Images" with no brackets comes back as "Images".
    return NameFilter.mid(Open + 1, NameFilter.size() - Open - 2).trimmed();
}

}  // namespace

QStringList FileDialogFilters(const QString& Filter) {
    const QStringList Parts = Filter.split('|');
    QStringList NameFilters;
    // Reads the parts two at a time, and a trailing description without a pattern is dropped.
    // "Recorder files|*.rec" gives "Recorder files (*.rec)", while "Recorder files (*.rec)|*.rec"
    // is kept as it is.
    for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
        const QString Description = Parts[I].trimmed();
        const QString Pattern = Parts[I + 1].trimmed();
        if (PatternOf(Description) == Pattern)
            NameFilters << Description;
        else
            NameFilters << QString("%1 (%2)").arg(Description, Pattern);
    }
    return NameFilters;
}

int FileFilterIndex(const QStringList& NameFilters, const QString& FileExtension) {
    const QString Wanted = WithoutStarDot(FileExtension);
    for (qsizetype I = 0; I < NameFilters.size(); ++I)
        if (WithoutStarDot(PatternOf(NameFilters[I])) == Wanted) return static_cast<int>(I + 1);
    return 0;
}

int SelectDefaultFileFilter(QFileDialog* Dialog, const QString& FileExtension) {
    if (!Dialog) return 0;
    const QStringList NameFilters = Dialog->nameFilters();
    const int Index = FileFilterIndex(NameFilters, FileExtension);
    if (Index > 0) Dialog->selectNameFilter(NameFilters[Index - 1]);
    // The suffix is set even when no filter matched.
    if (!FileExtension.isEmpty()) Dialog->setDefaultSuffix(WithoutStarDot(FileExtension));
    return Index;
}

QStringList FindAll(const QString& Pattern, TSortOrder SortOrder, QDir::Filters Filter) {
    const QFileInfo Info(Pattern);
    const QDir Folder = Info.dir();
    // Read unsorted, with the dot entries always left out; the order is applied below with case
    // ignored.
    QStringList Names = Folder.entryList({Info.fileName()}, Filter | QDir::NoDotAndDotDot, QDir::Unsorted);
    auto Less = [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; };
    switch (SortOrder) {
        // A stable sort keeps names that differ only in case in the file system's order.
        case soAscending: std::stable_sort(Names.begin(), Names.end(), Less); break;
        case soDescending:
            std::stable_sort(Names.begin(), Names.end(),
                             [&](const QString& A, const QString& B) { return Less(B, A); });
            break;
        case soUnsorted: break;
    }
    return Names;
}

}  // namespace kestro

namespace kestro {

QString SettingsFileFilter() {
    // Uses Qt's ";;" separator, not the "|" pairs that FileDialogFilters expects.
    return QString::fromStdString(Tr("Settings files")) + " (*.ddf);;" + QString::fromStdString(Tr("All files")) +
           " (*.*)";
}

QString SettingsFileSuffix() { return QStringLiteral("ddf"); }

}  // namespace kestro
