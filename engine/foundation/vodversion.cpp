/*
 * Collects a module file's version texts once, at construction, and keeps them as plain strings.
 * The reader loads the resource, its translation entry becomes a string-table path, and the text
 * names are queried below that path. A missing resource or translation ends the work early, with
 * the file name set and the texts still empty.
 */
#include "engine/foundation/vodversion.h"

#include <cstdio>

#include "platform/os/process.h"
#include "platform/os/versionres.h"

TVODVersionInfo::TVODVersionInfo(const std::string& fileName)
    : TVODVersionInfo(fileName, SystemVersionResourceReader()) {}

TVODVersionInfo::TVODVersionInfo(const std::string& fileName, const TVersionResourceReader& reader)
    : fileName_(fileName) {
    std::unique_ptr<TVersionResource> resource = reader.Load(fileName);
    if (!resource)
        return;
    uint32_t translation;
    if (!resource->QueryTranslation(translation))
        return;
    const std::string key = StringTableKey(translation);
    struct Entry {
        const char* name;
        std::string* text;
    } entries[] = {
        {"\\FileDescription", &fileDescription_},   {"\\FileVersion", &fileVersion_},
        {"\\OriginalFileName", &originalFileName_}, {"\\CompanyName", &companyName_},
        {"\\ProductName", &productName_},           {"\\ProductVersion", &productVersion_},
        {"\\InternalName", &internalName_},         {"\\LegalCopyright", &legalCopyright_},
    };
    for (const Entry& entry : entries) {
        std::string text;
        // Without a zero, find returns npos and substr keeps the whole text.
        if (resource->QueryText(key + entry.name, text)) {
            // The resource's texts end in a zero that is not part of them.
            *entry.text = text.substr(0, text.find('\0'));
        }
    }
}

std::string TVODVersionInfo::StringTableKey(uint32_t translation) {
    char hex[9];
    // 0x04B00409 prints as "04B00409"; the last four digits go first, which gives
    // "\StringFileInfo\040904B0".
    std::snprintf(hex, sizeof hex, "%08X", translation);
    // The entry as eight digits is code page then language; the key wants
    // language then code page.
    return std::string("\\StringFileInfo\\") + std::string(hex + 4, 4) + std::string(hex, 4);
}

std::string GetOwnModuleFileName() {
    std::string name = OwnModuleFileName();
    // A longer name is cut to its first 260 characters, not refused.
    if (name.size() > 260)
        name.resize(260);
    return name;
}
