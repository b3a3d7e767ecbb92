#pragma once

// The order of a firmware update that keeps a controller from being bricked, whoever drives it
// (the window or the command line): the file is read once and what is streamed is what was
// judged; the bootloader's own word is checked before anything is erased; a file that does not
// fit leaves the flash untouched and the application running.

#include <memory>
#include <string>

#include "core/boot/bootloader_module.h"

namespace kestro {

class TFirmwareUpdater {
public:
    explicit TFirmwareUpdater(TModuleBootloader& Boot) : FBoot(Boot) {}

    struct TCheck {
        std::unique_ptr<TUpdateFile> File;  // with the bytes judged; null when unreadable
        std::string Error;                  // empty: the file may be used
        bool Valid() const { return File && Error.empty(); }
    };
    // Reads Path whole and judges it for the device served, before anything is sent. Listed: the
    // same file as it was judged when it was listed, whose bytes must still be the same.
    TCheck Check(const std::string& Path, const TUpdateFile* Listed = nullptr) const;
    // Empty when File is for the device served, else the warning "Incorrect update file" shows.
    static std::string DeviceMismatch(const TUpdateFile& File, TDeviceInfo& Served);

    // The device work of an update's start, on a thread that may wait (seconds): enters the
    // bootloader, checks File against what the bootloader itself reports, erases, marks the
    // flash and starts streaming. False with Error when it stopped; the flash is erased only
    // when EraseStarted() says so.
    bool Begin(const TUpdateFile& File, std::string& Error);
    bool EraseStarted() const { return FEraseStarted; }
    // The bootloader entered refused the file (its family or version differ): nothing erased.
    bool FileRefused() const { return FFileRefused; }
    // After a successful stream: leaves the bootloader and restarts the application.
    bool Finish(std::string& Error) { return FBoot.PrepareApplication(Error); }

private:
    TModuleBootloader& FBoot;
    bool FEraseStarted = false;
    bool FFileRefused = false;
};

}  // namespace kestro
