/*
 * Tests the file helpers: resource paths in the program's Resource folder, where a
 * language-neutral name gains a leading underscore; picture loading by language prefix; turning
 * "description|pattern" pairs into dialog filters and picking one by pattern; and FindAll listing
 * matching files by name in a chosen order.
 */
#include "app/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(ResourcesTest, Paths) {
    const QString Dir = QCoreApplication::applicationDirPath() + "/Resource/";
    EXPECT_EQ(AppRelativeResourcesDir(), Dir);
    // Neutral names get "_" in front, so "pl_logo.png" resolves to "_pl_logo.png".
    EXPECT_EQ(AppRelativeResourcePath("pl_logo.png"), Dir + "_pl_logo.png");
}

// Pictures put in the program's resource folder for one test, and taken out again.
class ImagesTest : public ::testing::Test {
protected:
    // Put saves straight into this folder, so it must exist first.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(AppRelativeResourcesDir())); }
    void TearDown() override {
        for (const QString& Path : Made) QFile::remove(Path);
        QDir().rmdir(AppRelativeResourcesDir());  // only when nothing else is in it
    }
    void Put(const QString& FileName, QColor Color) {
        // A single-colour 3x2 picture lets the test tell which file was loaded from any one pixel.
        QImage Image(3, 2, QImage::Format_RGB32);
        Image.fill(Color);
        const QString Path = AppRelativeResourcePath(FileName);
        ASSERT_TRUE(Image.save(Path, "PNG"));
        Made << Path;
    }
    QStringList Made;
};

TEST_F(ImagesTest, LoadsByLanguage) {
    // One colour each for the "de_", neutral "_" and "en_" files, so each loader's choice shows in
    // pixel (0, 0).
    Put("de_imgprobe.png", Qt::red);
    Put("_imgprobe.png", Qt::green);
    Put("en_imgprobe.png", Qt::blue);

    QPixmap Picture;
    EXPECT_TRUE(LoadLangImage(Picture, "de", "imgprobe", ".png"));
    EXPECT_EQ(Picture.toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(LoadNeutralImage(Picture, "imgprobe", ".png"));
    EXPECT_EQ(Picture.toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_TRUE(LoadImage(Picture, "imgprobe", ".png"));  // the starting language, English
    EXPECT_EQ(Picture.toImage().pixelColor(0, 0), QColor(Qt::blue));
}

// Neither a missing language file nor a file that is not a picture loads, and the 4x4 pixmap
// passed in keeps its size.
TEST_F(ImagesTest, MissingOrUnreadableLeavesThePicture) {
    QFile Broken(AppRelativeResourcePath("_broken_imgprobe.png"));
    ASSERT_TRUE(Broken.open(QIODevice::WriteOnly));
    Broken.write("not a picture");
    Broken.close();
    Made << Broken.fileName();

    QPixmap Picture(4, 4);
    EXPECT_FALSE(LoadLangImage(Picture, "xx", "imgprobe", ".png"));
    EXPECT_FALSE(LoadNeutralImage(Picture, "broken_imgprobe", ".png"));
    EXPECT_EQ(Picture.size(), QSize(4, 4));
}

// Alternating description and pattern pieces; a description that already shows its pattern is kept
// as is, while "Settings" becomes "Settings (*.ini)".
const QString RecorderFilter = "Recorder files (*.rec)|*.rec|Recorder files (*.reca)|*.reca";

TEST(FileFilterTest, NameFiltersAndTheirIndex) {
    const QStringList Filters = FileDialogFilters(RecorderFilter);
    EXPECT_EQ(Filters, (QStringList{"Recorder files (*.rec)", "Recorder files (*.reca)"}));
    EXPECT_EQ(FileDialogFilters("Settings|*.ini|All|*.*"), (QStringList{"Settings (*.ini)", "All (*.*)"}));

    // FileFilterIndex is 1-based and 0 means no match: "*.reca" is the second filter, the bare
    // "rec" finds the first, and "*.re" matches none.
    EXPECT_EQ(FileFilterIndex(Filters, "*.reca"), 2);
    EXPECT_EQ(FileFilterIndex(Filters, "rec"), 1);
    EXPECT_EQ(FileFilterIndex(Filters, "*.re"), 0);
    EXPECT_EQ(FileFilterIndex(Filters, ""), 0);
}

// SelectDefaultFileFilter also sets the default suffix from the pattern, even when no filter
// matches, as "*.txt" gives index 0 and suffix "txt".
TEST(FileFilterTest, SelectsTheFilterAndTheSuffix) {
    QFileDialog Dialog;
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setNameFilters(FileDialogFilters(RecorderFilter));
    EXPECT_EQ(SelectDefaultFileFilter(&Dialog, "*.reca"), 2);
    EXPECT_EQ(Dialog.selectedNameFilter(), "Recorder files (*.reca)");
    EXPECT_EQ(Dialog.defaultSuffix(), "reca");
    EXPECT_EQ(SelectDefaultFileFilter(&Dialog, "*.txt"), 0);
    EXPECT_EQ(Dialog.defaultSuffix(), "txt");
}

TEST(FindAllTest, SortOrders) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // FindAll matches "c.UPD" against "*.upd", skips d.txt and the folder e.upd, returns bare
    // names and sorts them without regard to letter case.
    for (const char* Name : {"b.upd", "A.upd", "c.UPD", "d.txt"}) {
        QFile File(Dir.filePath(Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(Dir.path()).mkdir("e.upd"));

    const QString Pattern = Dir.filePath("*.upd");
    EXPECT_EQ(FindAll(Pattern, soAscending), (QStringList{"A.upd", "b.upd", "c.UPD"}));
    EXPECT_EQ(FindAll(Pattern, soDescending), (QStringList{"c.UPD", "b.upd", "A.upd"}));
    QStringList Unsorted = FindAll(Pattern, soUnsorted);
    Unsorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(Unsorted, (QStringList{"A.upd", "b.upd", "c.UPD"}));
    EXPECT_TRUE(FindAll(Dir.filePath("missing/*.upd"), soAscending).isEmpty());
}

}  // namespace
}  // namespace kestro
