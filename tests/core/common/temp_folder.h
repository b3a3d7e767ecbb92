/*
 * Gives each test its own new directory under the system temp folder and removes it with
 * everything in it when the object is destroyed. Write creates any missing parent folders, writes
 * the content as raw bytes and returns the full path, so tests can build small file trees and hand
 * the paths to the code under test.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestro::testing_support {

// A fresh folder for one test, removed with everything in it afterwards.
class TTempFolder {
public:
    TTempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable
        // buffer. The directory is created with a unique name.
        std::string Template = (std::filesystem::temp_directory_path() / "kestro-common-XXXXXX").string();
        if (::mkdtemp(Template.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        FPath = Template;
    }
    ~TTempFolder() {
        // The error_code overload of remove_all reports failure instead of throwing, so the
        // destructor never throws.
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    // Copying is deleted because two copies would both remove the same folder.
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

    // Name may contain slashes. The parents are created first, so Write("dev/sda1", ...) works in
    // an empty folder. An existing file is truncated and written over.
    std::filesystem::path Write(const std::string& Name, std::string_view Content) const {
        const auto File = FPath / Name;
        std::filesystem::create_directories(File.parent_path());
        std::ofstream(File, std::ios::binary) << Content;
        return File;
    }

private:
    std::filesystem::path FPath;
};

}  // namespace kestro::testing_support
