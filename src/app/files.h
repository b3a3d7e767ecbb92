#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

class QFileDialog;
class QPixmap;

namespace kestro {

enum TSortOrder { soUnsorted, soAscending, soDescending };

// The program's folder + "Resource/".
QString AppRelativeResourcesDir();
// That folder + "_" + FileName.
QString AppRelativeResourcePath(const QString& FileName);

// Loads Picture from the resource file LanguageCode + "_" + FileNamePart + FileExt. False, with
// Picture unchanged and no message, when the file is missing or cannot be read.
bool LoadLangImage(QPixmap& Picture, const QString& LanguageCode, const QString& FileNamePart, const QString& FileExt);
// The same in the current language (its short code).
bool LoadImage(QPixmap& Picture, const QString& FileNamePart, const QString& FileExt);
// The same for no language.
bool LoadNeutralImage(QPixmap& Picture, const QString& FileNamePart, const QString& FileExt);

// Qt's name filters ("Recorder files (*.rec)") for the program's filter texts, pairs of a
// description and a pattern separated by "|". A description that already ends with its pattern
// in brackets is kept as it is.
QStringList FileDialogFilters(const QString& Filter);
// The 1-based position of the name filter whose pattern equals FileExtension, "*." ignored on both
// sides; 0 when there is none.
int FileFilterIndex(const QStringList& NameFilters, const QString& FileExtension);
// Selects that filter in Dialog and makes FileExtension without "*." its default suffix (when not
// empty). Returns the position, 0 when no filter matched.
int SelectDefaultFileFilter(QFileDialog* Dialog, const QString& FileExtension);

// The names, without folders, of the entries that match Pattern (a folder and a file-name pattern
// with * and ?), case ignored, in the order asked for (the file system's with soUnsorted).
QStringList FindAll(const QString& Pattern, TSortOrder SortOrder, QDir::Filters Filter = QDir::Files);

// The settings files' filter for the file dialogs ("Settings files (*.ddf);;All files (*.*)"),
// translated, and their suffix without the dot.
QString SettingsFileFilter();
QString SettingsFileSuffix();

}  // namespace kestro
