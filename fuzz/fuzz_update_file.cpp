// Firmware update files as a technician may pick any file. The input is the file.
//
// Whatever the file holds, judging it may not fault. A file judged sound has at least one whole
// record and nothing else before its info section, and its version text parses back to the
// bytes it came from, so an update never streams a torn record.

#include <vector>

#include "core/boot/update_file.h"
#include "fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::vector<std::uint8_t> Content(Data, Data + Size);
    TUpdateFile File("fuzz.up4");
    const std::string Error = ParseUpdateFile(Content, File);
    if (!Error.empty()) return 0;
    FUZZ_CHECK(Size > UpdateInfoSize && (Size - UpdateInfoSize) % UpdateRecordSize == 0, "a sound file is whole records");
    FUZZ_CHECK(File.Device <= 0xFF && File.Bootloader <= 0xFF, "the identity is two bytes");
    const std::uint8_t* Info = Data + Size - UpdateInfoSize;
    if (Info[6] >= 'A' && Info[6] <= 'Z') {
        const auto Version = TFirmwareVersion::Parse(File.Firmware);
        FUZZ_CHECK(Version && Version->Major == Info[5] >> 4 && Version->Minor == (Info[5] & 0x0F) &&
                       Version->Letter == static_cast<char>(Info[6]) && Version->Release == Info[7],
                   "the version text is the bytes'");
    }
    return 0;
}
