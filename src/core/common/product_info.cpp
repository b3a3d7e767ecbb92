/*
 * Chooses the default product name by whether the program runs for the adapter alone, and builds
 * the version text a caller asks for from the name and two version strings.
 */
#include "core/common/product_info.h"

namespace kestro {

std::string DefaultProductName(bool AdapterStandalone) {
    return AdapterStandalone ? "Vididor IVOv2" : "Lumra_Brelt";
}

std::string FormatProgramVersion(TProgramVersionFormatOption Option, std::string_view ProductName,
                                 std::string_view ProductVersion, std::string_view FileVersion) {
    switch (Option) {
    case TProgramVersionFormatOption::pfoFull:
        return std::string(ProductName) + " - " + std::string(FileVersion);
    case TProgramVersionFormatOption::pfoAbout:
        return std::string(ProductName) + " " + std::string(ProductVersion);
    case TProgramVersionFormatOption::pfoProduction:
        // pfoProduction, like any value outside the three enumerators, falls through to the file
        // version alone.
        break;
    }
    return std::string(FileVersion);
}

}  // namespace kestro
