#pragma once
// The standard texts of a module file's version resource: the file
// version and description that describe a plug-in module, and the other
// six texts of the resource's string table. Every text the resource lacks
// is empty, as are all eight when the file has no resource.

#include <cstdint>
#include <string>

class TVersionResourceReader;

class TVODVersionInfo {
public:
    // Reads through the system's reader (platform/os/versionres.h) unless
    // another is given.
    explicit TVODVersionInfo(const std::string& fileName);
    TVODVersionInfo(const std::string& fileName, const TVersionResourceReader& reader);

    const std::string& FileName() const { return fileName_; }
    const std::string& FileDescription() const { return fileDescription_; }
    const std::string& FileVersion() const { return fileVersion_; }
    const std::string& OriginalFileName() const { return originalFileName_; }
    const std::string& CompanyName() const { return companyName_; }
    const std::string& ProductName() const { return productName_; }
    const std::string& ProductVersion() const { return productVersion_; }
    const std::string& InternalName() const { return internalName_; }
    const std::string& LegalCopyright() const { return legalCopyright_; }

    // The string-table path of a translation entry (language in the low 16
    // bits, code page in the high 16): "\StringFileInfo\" + language +
    // code page, each as four upper-case hexadecimal digits.
    static std::string StringTableKey(uint32_t translation);

private:
    std::string fileName_;
    std::string fileDescription_;
    std::string fileVersion_;
    std::string originalFileName_;
    std::string companyName_;
    std::string productName_;
    std::string productVersion_;
    std::string internalName_;
    std::string legalCopyright_;
};

// The full file name of the running program.
std::string GetOwnModuleFileName();
