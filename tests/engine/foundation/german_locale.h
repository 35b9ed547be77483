#pragma once
// Switches the C locale to a German one (decimal comma) for the lifetime of
// the object: an installed locale when there is one, otherwise one built
// with localedef into a temporary folder named by LOCPATH. Restores the
// previous locale and environment afterwards.

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

class TGermanCLocale {
public:
    TGermanCLocale() {
        saved_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name))
                return;
        }
        folder_ = std::filesystem::temp_directory_path() /
                  ("vod-found-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        std::string command = "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() +
                              "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        setenv("LOCPATH", folder_.c_str(), 1);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~TGermanCLocale() {
        std::setlocale(LC_ALL, saved_.c_str());
        if (!folder_.empty()) {
            unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    // Whether the C library now writes a decimal comma.
    bool Active() const { return std::string(std::localeconv()->decimal_point) == ","; }

private:
    std::string saved_;
    std::filesystem::path folder_;
};
