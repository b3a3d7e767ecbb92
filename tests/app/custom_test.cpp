/*
 * Tests TCustom, which turns an edition number into sensor, injector and driver-panel lists,
 * minimum device versions, a colour style, colours and a language set, and which fills combo boxes
 * from those lists. The constructor's edition sets both the lists and the look, while
 * CustomizeParams changes only the lists and versions. The second half covers OBD trouble codes:
 * decoding two bytes into a code, loading a scrambled per-language text file, choosing which file
 * to load, and explaining a code with its text. A fixture writes scrambled files into a temporary
 * folder, and a final test checks the English file the build ships.
 */
#include "app/custom.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/common/crypt_stream.h"
#include "core/gasecu/injectors.h"
#include "support/case_name.h"

namespace kestro {
namespace {

// Each language code sets its own bit, so a mask compares equal only when exactly the same
// languages are in it.
constexpr std::uint16_t Mask(std::initializer_list<TLangCodes> Codes) {
    std::uint16_t M = 0;
    for (TLangCodes C : Codes) M |= 1u << C;
    return M;
}
// The ten-language set is what a default-constructed TCustom keeps, whatever edition
// CustomizeParams later applies.
constexpr std::uint16_t Wide = Mask({lgcEN, lgcPL, lgcDE, lgcRU, lgcLT, lgcIT, lgcCZ, lgcHU, lgcES, lgcTH});

// The three list sizes are item counts; the Get*Count methods return one less, the last index,
// which is why the test subtracts one.
struct TEditionCase {
    const char* Name;
    int Edition;
    const char* GasEcuMinVer;
    const char* AdapterMinVer;
    int GasLevelSensors;
    int GasLevelSensorStandard;
    int Injectors;
    int InjectorStandard;
    int DriverPanels;
    TColorStyle Style;
    bool Themed;
    TColorRef Color;
    std::uint16_t Languages;
};
// gtest prints only the case name for a failing row instead of dumping the struct.
void PrintTo(const TEditionCase& Case, std::ostream* Os) { *Os << Case.Name; }

class CustomEditionTest : public ::testing::TestWithParam<TEditionCase> {};

TEST_P(CustomEditionTest, EditionSetsListsVersionsAndLook) {
    const TEditionCase& E = GetParam();
    const TCustom Custom(E.Edition);
    EXPECT_EQ(Custom.CustomGasEcuMinVerForProduct(), E.GasEcuMinVer);
    EXPECT_EQ(Custom.CustomAdapterMinVerForProduct(), E.AdapterMinVer);
    EXPECT_EQ(Custom.GetGasLevelSensorsCount(), E.GasLevelSensors - 1);
    EXPECT_EQ(Custom.GasLevelSensorTypeStandard(), E.GasLevelSensorStandard);
    EXPECT_EQ(Custom.GetInjectorsCount(), E.Injectors - 1);
    EXPECT_EQ(Custom.GasInjectorTypeStandard(), E.InjectorStandard);
    EXPECT_EQ(Custom.GetDriverPanelCount(), E.DriverPanels - 1);
    // The reducer sensor list and its standard code are the same for every edition.
    EXPECT_EQ(Custom.ReducerTempSensorTypes(), (std::vector<std::uint8_t>{2, 1, 3}));
    EXPECT_EQ(Custom.ReducerTempSensorTypeStandard(), 1);
    EXPECT_EQ(Custom.CustomColorStyle(), E.Style);
    EXPECT_EQ(Custom.ThemedSplashScreen(), E.Themed);
    EXPECT_EQ(Custom.CustomWindowColor(), E.Color);
    EXPECT_EQ(Custom.CustomPanelFeaturesColor(), E.Color);
    EXPECT_EQ(Custom.CustomDialogColor(), E.Color);
    EXPECT_EQ(Custom.SupportedLanguages(), E.Languages);

    // A device reporting the edition changes the lists, never the look the program started with.
    TCustom Started;
    // CustomizeParams, as used when a device reports its edition, replaces the lists and minimum
    // versions but leaves the languages and colour style at their defaults.
    Started.CustomizeParams(E.Edition);
    EXPECT_EQ(Started.GasLevelSensorTypes(), Custom.GasLevelSensorTypes());
    EXPECT_EQ(Started.GasInjectorTypes(), Custom.GasInjectorTypes());
    EXPECT_EQ(Started.DriverPanelTypes(), Custom.DriverPanelTypes());
    EXPECT_EQ(Started.CustomGasEcuMinVerForProduct(), E.GasEcuMinVer);
    EXPECT_EQ(Started.SupportedLanguages(), Wide);
    EXPECT_EQ(Started.CustomColorStyle(), csOffice2010Silver);
}

// Editions whose row holds StylerColor take their panel colour from the style rather than from the
// edition; see the panel colour test.
constexpr TColorRef Styler = StylerColor;
INSTANTIATE_TEST_SUITE_P(
    Editions, CustomEditionTest,
    ::testing::Values(
        TEditionCase{"E0", 0, "4.0a r1", "2.0a r1", 7, 2, 29, 2, 2, csOffice2010Silver, true, 0xEAEAEA, Wide},
        TEditionCase{"E1", 1, "4.0a r1", "2.0a r1", 7, 2, 29, 2, 2, csOffice2010Silver, true, 0xEAEAEA, Wide},
        TEditionCase{"E2", 2, "4.0B r1", "2.0B r1", 6, 2, 17, 2, 1, csOffice2010Silver, true, Styler,
                     Mask({lgcEN, lgcRU, lgcIT, lgcES, lgcTH})},
        TEditionCase{"E3", 3, "4.0B r1", "2.0B r1", 5, 2, 19, 6, 1, csOffice2010Blue, true, Styler,
                     Mask({lgcEN, lgcDE, lgcCZ, lgcGR})},
        TEditionCase{"E4", 4, "4.0f r1", "2.0B r1", 6, 2, 29, 2, 1, csOffice2010Silver, true, 0xEAEAEA,
                     Mask({lgcEN, lgcPL})},
        TEditionCase{"E5", 5, "4.0E r3", "2.0B r1", 7, 4, 23, 26, 1, csOffice2010Silver, true, Styler,
                     Mask({lgcEN, lgcIT, lgcGR})},
        TEditionCase{"E6", 6, "4.0B r1", "2.0B r1", 6, 2, 26, 2, 1, csWindows7, false, Styler, Mask({lgcEN})},
        TEditionCase{"E7", 7, "4.0B r1", "2.0B r1", 7, 2, 9, 2, 1, csWindows7, true, 0xF5E7DC, Mask({lgcEN, lgcRU})},
        TEditionCase{"E8", 8, "4.0B r1", "2.0B r1", 7, 2, 28, 2, 1, csWindows7, true, 0xF5E7DC, Wide},
        TEditionCase{"E9", 9, "4.0B r1", "2.0B r1", 6, 2, 26, 2, 1, csWindows7, false, Styler, Mask({lgcEN})},
        TEditionCase{"E10", 10, "4.0B r1", "2.0B r1", 7, 2, 9, 2, 1, csWindows7, true, 0xF5E7DC, Mask({lgcEN, lgcRU})},
        TEditionCase{"E11", 11, "4.0B r1", "2.0B r1", 7, 2, 9, 2, 1, csWindows7, true, 0xF5E7DC, Mask({lgcEN, lgcRU})}),
    test::CaseName);

TEST(Custom, ListsInDisplayOrder) {
    const TCustom E1(1), E3(3), E6(6), E8(8);
    EXPECT_EQ(E3.GasLevelSensorTypes(), (std::vector<std::uint8_t>{1, 2, 4, 5, 6}));
    const auto& A = E1.GasInjectorTypes();
    EXPECT_EQ(A.front(), 2);
    EXPECT_EQ(A.back(), 36);
    // Edition 6 lists edition 1's injector codes without the last three, edition 8 without the
    // last one, so order is shared.
    EXPECT_EQ(E6.GasInjectorTypes(), std::vector<std::uint8_t>(A.begin(), A.end() - 3));
    EXPECT_EQ(E8.GasInjectorTypes(), std::vector<std::uint8_t>(A.begin(), A.end() - 1));
    EXPECT_EQ(TCustom(7).GasInjectorTypes(), (std::vector<std::uint8_t>{2, 13, 24, 3, 27, 30, 26, 32, 36}));
    EXPECT_EQ(E1.DriverPanelTypes(), (std::vector<std::uint8_t>{1, 2}));
    // Every code listed by editions 0 to 11 must exist in the injector table.
    for (int Edition = 0; Edition < 12; ++Edition) {
        const TCustom Custom(Edition);
        for (std::uint8_t Code : Custom.GasInjectorTypes())
            EXPECT_NE(FindGasInjectorType(Code), nullptr) << "edition " << Edition << " code " << int(Code);
    }
}

TEST(Custom, EditionTwelveAndAboveChangeNothing) {
    TCustom Custom;
    Custom.CustomizeParams(5);
    // After edition 5, numbers outside 0 to 11, including -1 and 255, change nothing: 22 is
    // edition 5's 23 injectors less one.
    for (int Edition : {12, 13, 255, -1}) {
        Custom.CustomizeParams(Edition);
        EXPECT_EQ(Custom.CustomGasEcuMinVerForProduct(), "4.0E r3") << Edition;
        EXPECT_EQ(Custom.GetInjectorsCount(), 22) << Edition;
        EXPECT_EQ(Custom.GasLevelSensorTypeStandard(), 4) << Edition;
    }
}

TEST(Custom, NamesInListOrderUntranslated) {
    const TCustom Custom;
    // Names come back in list order and untranslated.
    EXPECT_EQ(Custom.GetNamesForReducerTempSensorTypes(), QStringList({"2.2k", "4.7k (included)", "10k"}));
    EXPECT_EQ(Custom.GetNamesForGasLevelSensorTypes(),
              QStringList({"Reserve", "Orvel Tesk1/Tesk2/Tesk3", "AEB 1050 or compatible", "0-90 or compatible",
                           "AEB 806 CNG", "90-0 or compatible", "20K"}));
    EXPECT_EQ(Custom.GetNamesForDriverPanelTypes(), QStringList({"Mivo4: square, 4 diodes", "Mivo5: round, 5 diodes"}));
    const QStringList Injectors = Custom.GetNamesForInjectorTypes();
    ASSERT_EQ(Injectors.size(), 29);
    // The list runs from code 2 to code 36, and each name is the GasInjectorTypes() entry at its
    // code's index.
    EXPECT_EQ(Injectors[0].toStdString(), GasInjectorTypes()[2].Name);
    EXPECT_EQ(Injectors[28].toStdString(), GasInjectorTypes()[36].Name);
    EXPECT_EQ(TCustom::DriverPanelName(5), "Mivo7wrls: uP, RGB diodes, wireless");
    // Codes not in a table give "Unknown".
    EXPECT_EQ(TCustom::GasLevelSensorName(99), "Unknown");
    EXPECT_EQ(TCustom::InjectorName(200), "Unknown");
}

TEST(Custom, ComboIsRefilledOnlyWhenItsListDiffers) {
    TCustom Custom;
    QComboBox Combo;
    int Refills = 0, Changes = 0;
    // The hook fires once for each actual refill and receives the combo that was refilled.
    Custom.SetOnComboRefilled([&](QComboBox* C) {
        EXPECT_EQ(C, &Combo);
        ++Refills;
    });
    QObject::connect(&Combo, &QComboBox::currentIndexChanged, [&] { ++Changes; });

    // Each item's text is a name and its data the code, so the seventh item holds code 7.
    Custom.UpdateGasLevelSensorTypes(&Combo);
    ASSERT_EQ(Combo.count(), 7);
    EXPECT_EQ(Combo.itemText(0), "Reserve");
    EXPECT_EQ(Combo.itemData(6).toInt(), 7);
    EXPECT_EQ(Refills, 1);
    EXPECT_EQ(Changes, 0) << "a refill is not a choice of the user's";

    Combo.setCurrentIndex(3);
    // The combo already holds this list, so nothing is refilled and the user's choice at index 3
    // stays.
    Custom.UpdateGasLevelSensorTypes(&Combo);
    EXPECT_EQ(Refills, 1);
    EXPECT_EQ(Combo.currentIndex(), 3);

    // Same count, one code different.
    Combo.setItemData(4, 99);
    // The comparison covers item data as well as count: one changed code forces a refill that puts
    // code 5 back.
    Custom.UpdateGasLevelSensorTypes(&Combo);
    EXPECT_EQ(Refills, 2);
    EXPECT_EQ(Combo.itemData(4).toInt(), 5);

    // Edition 3 narrows the sensor list to the five codes 1, 2, 4, 5 and 6.
    Custom.CustomizeParams(3);
    Custom.UpdateGasLevelSensorTypes(&Combo);
    EXPECT_EQ(Refills, 3);
    EXPECT_EQ(Combo.count(), 5);

    // Each of the next three lists differs from what the combo holds, so each call refills, taking
    // Refills from 3 to 6.
    Custom.UpdateReducerTempSensorTypes(&Combo);
    EXPECT_EQ(Combo.itemData(0).toInt(), 2);
    Custom.UpdateDriverPanelTypes(&Combo);
    EXPECT_EQ(Combo.count(), 1);
    Custom.UpdateInjectorTypes(&Combo);
    EXPECT_EQ(Combo.count(), 19);
    EXPECT_EQ(Refills, 6);
    // A null combo must be accepted.
    Custom.UpdateInjectorTypes(nullptr);
}

TEST(Custom, PanelColorsTakeTheEditionsOrTheStylesColor) {
    const TCustom Coloured(1), Plain(2);
    // TColorRef keeps red in the low byte, so 0xEAEAEA gives the same grey and edition 8's
    // 0xF5E7DC gives red 0xDC, green 0xE7, blue 0xF5.
    EXPECT_EQ(Coloured.PanelColor(cpReadings), QColor(0xEA, 0xEA, 0xEA));
    EXPECT_EQ(TCustom(8).PanelColor(cpWindow), QColor(0xDC, 0xE7, 0xF5)) << "0xBBGGRR";
    // Edition 2 uses StylerColor, so its panels get a valid colour from the style instead of
    // 0xEAEAEA.
    EXPECT_NE(Plain.PanelColor(cpReadings), QColor(0xEA, 0xEA, 0xEA));
    EXPECT_TRUE(Plain.PanelColor(cpDialog).isValid());
}

TEST(Custom, ColorStyleChangesTheLookAndDefaultRestoresThePlatformOne) {
    // The platform style is recorded first so its later return can be checked.
    const QString Platform = QApplication::style()->name();
    TCustom Custom(8);
    // Any non-default style switches the application to Fusion and paints windows with the
    // edition's colour.
    Custom.SetColorStyle(csOffice2010Blue);
    EXPECT_EQ(Custom.ColorStyle(), csOffice2010Blue);
    EXPECT_EQ(QApplication::style()->name(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xDC, 0xE7, 0xF5)) << "the edition's colour";
    // csDefault brings the platform style back, yet an edition with its own colour keeps it in the
    // palette.
    Custom.SetColorStyle(csDefault);
    EXPECT_EQ(QApplication::style()->name(), Platform);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xDC, 0xE7, 0xF5));
    // For an edition that takes the style's colour, csDefault leaves the style's standard palette
    // in place.
    TCustom(2).SetColorStyle(csDefault);
    EXPECT_EQ(QApplication::palette(), QApplication::style()->standardPalette());
}

struct TDecodeCase {
    const char* Name;
    std::uint8_t A, B;
    const char* Code;
};
void PrintTo(const TDecodeCase& Case, std::ostream* Os) { *Os << Case.Name; }

class OBDDecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(OBDDecodeTest, TwoBytesGiveTheFiveCharacterCode) {
    // The bytes follow the OBD-II layout: the top two bits of A pick P, C, B or U, the next two
    // the first digit, and the remaining nibbles the other three characters; 0x9A = 10 01 1010
    // gives B, 1 and A, then 0xBC gives "BC".
    EXPECT_EQ(TCustom::DecodeOBDTroubleCodes(GetParam().A, GetParam().B), GetParam().Code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OBDDecodeTest,
    ::testing::Values(TDecodeCase{"P0123", 0x01, 0x23, "P0123"}, TDecodeCase{"U0100", 0xC1, 0x00, "U0100"},
                      TDecodeCase{"C0123", 0x41, 0x23, "C0123"}, TDecodeCase{"B1ABC", 0x9A, 0xBC, "B1ABC"},
                      TDecodeCase{"P0000", 0x00, 0x00, "P0000"}, TDecodeCase{"U3FFF", 0xFF, 0xFF, "U3FFF"}),
    test::CaseName);

// A resource folder with scrambled code files.
class OBDCodesTest : public ::testing::Test {
protected:
    // Every test fails at once if the temporary folder could not be made.
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }
    QString Dir() const { return Temp.path() + "/"; }
    // The text is scrambled in place with CryptStream before it is written, so the file has the
    // form LoadOBDErrorCodes reads, named OBD-Codes-<language>.lng.
    void Write(const QString& Language, QByteArray Text) {
        CryptStream(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(Text.data()),
                                            static_cast<std::size_t>(Text.size())));
        QFile F(Dir() + "OBD-Codes-" + Language + ".lng");
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Text);
    }
    QTemporaryDir Temp;
    TCustom Custom;
};

TEST_F(OBDCodesTest, ExplainsGenericCodesFromTheFile) {
    Write("en_GB",
          "P0123 Throttle/Pedal Position Sensor/Switch A Circuit High Input\r\n"
          "P1234 Maker's own text\r\n"
          "p0300 Random/Multiple Cylinder Misfire Detected\r\n"
          "U0100 Lost Communication With ECM/PCM \"A\"\n"
          "P0123 Second entry of the same code\n");
    // Asking for "en" finds the en_GB file, and all five lines are kept: CRLF and LF endings, the
    // lowercase code, the manufacturer code and the repeated one.
    Custom.LoadOBDErrorCodes("en", Dir());
    ASSERT_EQ(Custom.OBDErrorCodes().size(), 5);

    struct TCase {
        const char* Code;
        const char* Result;
    };
    // Lookup ignores letter case but echoes the caller's spelling, a repeated code gets its first
    // text, and codes that are not five characters, or are empty, come back unchanged.
    for (const TCase& Case : {
             TCase{"P0123", "P0123 (Throttle/Pedal Position Sensor/Switch A Circuit High Input)"},
             TCase{"p0123", "p0123 (Throttle/Pedal Position Sensor/Switch A Circuit High Input)"},
             TCase{"P0300", "P0300 (Random/Multiple Cylinder Misfire Detected)"},
             TCase{"U0100", "U0100 (Lost Communication With ECM/PCM \"A\")"},
             TCase{"P1234", "P1234"},  // manufacturer codes are never explained
             TCase{"P0999", "P0999"},
             TCase{"P012", "P012"},
             TCase{"P01234", "P01234"},
             TCase{"", ""},
         })
        EXPECT_EQ(Custom.ExplainOBDErrorCode(Case.Code).toStdString(), Case.Result) << Case.Code;
}

TEST_F(OBDCodesTest, ShortAndMalformedLinesAreLeftOut) {
    // Only the last two lines qualify: P01 is too short, P0100 has no text, P0100Mass has no
    // separator, X is not P, C, B or U, G is not hex, and 4 is outside the 0 to 3 that two bits
    // can give; a tab separates as well as a space, and the trailing NUL does not reject its line.
    Write("en_GB", QByteArray("P01\nP0100\n\nP0100Mass\nX0100 Not a code\nP0G00 Not hex\nP4100 Not a digit\n"
                              "P0101 Kept\nP0102\tKept too") +
                       QByteArray(1, '\0') + "\n");
    Custom.LoadOBDErrorCodes("en_GB", Dir());
    EXPECT_EQ(Custom.OBDErrorCodes().size(), 2);
    // P0100 appeared only without text, so it stays bare.
    EXPECT_EQ(Custom.ExplainOBDErrorCode("P0100"), "P0100");
    EXPECT_EQ(Custom.ExplainOBDErrorCode("P0101"), "P0101 (Kept)");
}

TEST_F(OBDCodesTest, FileChoiceAndFallback) {
    struct TCase {
        const char* Name;
        std::vector<const char*> Files;
        const char* Language;
        const char* Chosen;  // nullptr: none
    };
    // A plain language takes its own file before a regional one, an exact regional request takes
    // that file, and anything not found falls back to en_GB; "p" is no prefix match, and
    // "../en_GB" still yields the file inside the folder.
    const TCase Cases[] = {
        {"RegionalFileForPlainLanguage", {"pl_PL", "en_GB"}, "pl", "pl_PL"},
        {"PlainFileBeforeRegional", {"pl", "pl_PL"}, "pl", "pl"},
        {"ExactRegional", {"pl", "pl_PL"}, "pl_PL", "pl_PL"},
        {"MissingFallsBackToEnglish", {"en_GB"}, "de", "en_GB"},
        {"MissingRegionalFallsBack", {"pl", "en_GB"}, "pl_PL", "en_GB"},
        {"UnknownLanguageNeverInThePattern", {"pl_PL", "en_GB"}, "p", "en_GB"},
        {"PathInLanguage", {"en_GB"}, "../en_GB", "en_GB"},
        {"NothingAtAll", {}, "pl", nullptr},
        {"OnlyOtherLanguages", {"de"}, "pl", nullptr},
    };
    for (const TCase& Case : Cases) {
        QTemporaryDir Folder;
        // Empty files are enough, since the choice depends only on which files exist.
        for (const char* Language : Case.Files) {
            QFile F(Folder.path() + "/OBD-Codes-" + Language + ".lng");
            ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        }
        const QString Chosen = TCustom::OBDErrorCodesFile(Case.Language, Folder.path());
        // A chosen file is returned as a full path, and no file gives an empty string.
        const QString Expected = Case.Chosen ? Folder.path() + "/OBD-Codes-" + Case.Chosen + ".lng" : QString();
        EXPECT_EQ(Chosen.toStdString(), Expected.toStdString()) << Case.Name;
    }
}

TEST_F(OBDCodesTest, WithoutAnyFileTheListEmptiesAndCodesStayBare) {
    Write("pl_PL", "P0300 Wypadanie zapłonów\n");
    Custom.LoadOBDErrorCodes("pl", Dir());
    // UTF-8 text survives scrambling and loading.
    EXPECT_EQ(Custom.ExplainOBDErrorCode("P0300"), QString::fromUtf8("P0300 (Wypadanie zapłonów)"));

    QFile::remove(Dir() + "OBD-Codes-pl_PL.lng");
    // With no file left, loading empties the earlier list rather than keeping it.
    Custom.LoadOBDErrorCodes("pl", Dir());
    EXPECT_TRUE(Custom.OBDErrorCodes().isEmpty());
    EXPECT_EQ(Custom.ExplainOBDErrorCode("P0300"), "P0300");
}

// The shipped English texts as the build scrambles them beside the program: every line a code
// and its text, each code once.
TEST(OBDCodesData, EnglishTextsAreWellFormed) {
    QFile Source(QStringLiteral(KESTRO_TEST_DATA) + "/../../data/obd-codes/en_GB.txt");
    ASSERT_TRUE(Source.open(QIODevice::ReadOnly)) << Source.fileName().toStdString();
    // Each newline in the source ends one entry, so the count is the number of codes expected.
    const int Lines = static_cast<int>(Source.readAll().count('\n'));
    const QString Built = QStringLiteral(KESTRO_LOCALE_DIR) + "/../Resource";
    ASSERT_TRUE(QFile::exists(Built + "/OBD-Codes-en_GB.lng"));

    TCustom Custom;
    Custom.LoadOBDErrorCodes("en", Built);
    // Any source line the loader rejects shows up as a shortfall here.
    EXPECT_EQ(Custom.OBDErrorCodes().size(), Lines) << "some lines are not \"CODE text\"";
    QSet<QString> Codes;
    for (const QString& Line : Custom.OBDErrorCodes()) {
        // The first five characters are the code and the text starts at the seventh, after the
        // separator.
        EXPECT_FALSE(Codes.contains(Line.left(5))) << Line.toStdString();
        EXPECT_FALSE(Line.mid(6).trimmed().isEmpty()) << Line.toStdString();
        Codes.insert(Line.left(5));
    }
    EXPECT_EQ(Custom.ExplainOBDErrorCode("P0300"), "P0300 (Random/Multiple Cylinder Misfire Detected)");
    // 0x01 and 0x71 decode to P0171, so decoding and the shipped texts work together.
    EXPECT_EQ(Custom.ExplainOBDErrorCode(TCustom::DecodeOBDTroubleCodes(0x01, 0x71)),
              "P0171 (System Too Lean (Bank 1))");
}

}  // namespace
}  // namespace kestro
