#pragma once

#include <string>
#include <string_view>

namespace kestro {

enum class TProgramVersionFormatOption { pfoFull, pfoAbout, pfoProduction };

// "Lumra_Brelt", or "Vididor IVOv2" when the program runs for the OBD Adapter alone.
std::string DefaultProductName(bool AdapterStandalone);

// pfoFull: name + " - " + file version (window caption); pfoAbout: name + " " + product
// version; pfoProduction: the file version alone.
std::string FormatProgramVersion(TProgramVersionFormatOption Option, std::string_view ProductName,
                                 std::string_view ProductVersion, std::string_view FileVersion);

}  // namespace kestro
