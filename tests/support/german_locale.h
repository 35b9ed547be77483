#pragma once
// A test fixture shared by the suites that check number text against the C
// locale.

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

// Switches the C locale to a German one for one test: an installed locale
// when there is one (setlocale), otherwise one generated with localedef
// into a temporary folder that LOCPATH names. Restores everything
// afterwards.
class GermanLocale {
public:
    GermanLocale() {
        saved_ = setlocale(LC_ALL, nullptr);
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_AT.UTF-8", "de_CH.UTF-8"})
            if (setlocale(LC_ALL, name) != nullptr)
                return;
        folder_ =
            std::filesystem::temp_directory_path() / ("vod-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string command = "localedef -i de_DE -f UTF-8 '" +
                                    (folder_ / "de_DE.UTF-8").string() + "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        const char* old = getenv("LOCPATH");
        if (old != nullptr)
            oldLocPath_ = old;
        hadLocPath_ = old != nullptr;
        setenv("LOCPATH", folder_.c_str(), 1);
        setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~GermanLocale() {
        setlocale(LC_ALL, saved_.c_str());
        if (!folder_.empty()) {
            if (hadLocPath_)
                setenv("LOCPATH", oldLocPath_.c_str(), 1);
            else
                unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    bool Active() const {
        const lconv* conv = localeconv();
        return conv != nullptr && conv->decimal_point != nullptr &&
               std::string(conv->decimal_point) == ",";
    }

private:
    std::string saved_;
    std::filesystem::path folder_;
    std::string oldLocPath_;
    bool hadLocPath_ = false;
};

