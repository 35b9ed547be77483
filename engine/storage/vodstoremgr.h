#pragma once
// Stores: named folders that hold backup files, update files and any other
// files the engine copies in and out. TVODStoreFile describes one file found
// in a store, TVODStoreFilesList holds the result of listing one, and
// TVODStoreManager is the abstract manager of one open store.
//
// Stream form of one entry (little-endian; a string is a 4-byte length and
// its characters). Description is not part of it.
//   FIELD              FORM      KINDS
//   Kind               4         all: 0 plain, 1 backup, 2 update
//   Name               string    all
//   CreatedOn          8         0
//   Size               8         0
//   ModifiedOn         8         0
//   DatabaseName       string    1, 2
//   DatabasePath       string    1, 2
//   CreatedOn          8         1, 2
//   CreatedBy          string    1, 2
//   CompressionLevel   4         1, 2
//   Size               8         1, 2
//   ModifiedOn         8         1, 2
//   IncludesCatalog    1         1
//   CatalogVersion     8         1 (fixed point, four decimals)
//   table count        4         1, 2
//   each table name    string    1, 2
// A list is a 4-byte count followed by its entries. Reading checks every
// count against what the stream still holds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/vodhandles.h"

class TVODMemoryStream;

class TVODStoreFile {
public:
    static constexpr int32_t KindPlain = 0;
    static constexpr int32_t KindBackup = 1;
    static constexpr int32_t KindUpdate = 2;

    int32_t Kind = KindPlain;
    std::string Name;
    std::string Description;
    std::string DatabaseName;
    std::string DatabasePath;
    int64_t CreatedOn = 0;  // engine timestamp
    std::string CreatedBy;
    int32_t CompressionLevel = 0;
    int64_t Size = 0;
    int64_t ModifiedOn = 0;
    bool IncludesCatalog = false;
    int64_t CatalogVersion = 0;  // fixed point, four decimals
    std::vector<std::string> Tables;

    void SetTableCount(int32_t count) { Tables.resize(count > 0 ? count : 0); }
    int32_t TableCount() const { return static_cast<int32_t>(Tables.size()); }
    void Assign(const TVODStoreFile& other) { *this = other; }
    void SaveToStream(TVODMemoryStream& stream) const;
    // Raises 601 for an entry the stream cannot hold.
    void LoadFromStream(TVODMemoryStream& stream);
};

class TVODStoreFilesList {
public:
    virtual ~TVODStoreFilesList() = default;

    void Clear();
    // Appends; the list takes ownership.
    void Add(std::unique_ptr<TVODStoreFile> file);
    void Assign(const TVODStoreFilesList& other);
    void SaveToStream(TVODMemoryStream& stream) const;
    // Clears, then reads the count and each entry; raises 601 for a count or
    // an entry the stream cannot hold.
    void LoadFromStream(TVODMemoryStream& stream);

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TVODStoreFile& Items(int32_t index) const { return *items_.at(index); }
    // Grows to the needed count rounded up to a multiple of 64.
    int32_t GetCapacity() const { return capacity_; }

private:
    std::vector<std::unique_ptr<TVODStoreFile>> items_;
    int32_t capacity_ = 0;
};

// The abstract manager of one open store; the local store manager
// implements the file operations.
class TVODStoreManager : public TVODHandleObject {
public:
    TVODStoreManager();
    ~TVODStoreManager() override;

    virtual void Open() { IsOpen = true; }
    virtual void Close() { IsOpen = false; }
    // Fills Files.
    virtual void ListFiles(const std::string& mask) = 0;
    // Opens a store file for reading and answers its size.
    virtual int64_t BeginReadFile(const std::string& name) = 0;
    // Reads the next chunk of up to count bytes into stream; answers the bytes.
    virtual int32_t ReadFile(TVODMemoryStream& stream, int32_t count) = 0;
    virtual void CancelReadFile() = 0;
    virtual void EndReadFile() = 0;
    virtual void BeginWriteFile(const std::string& name) = 0;
    // Writes the next chunk of count bytes from stream; answers the bytes.
    virtual int32_t WriteFile(TVODMemoryStream& stream, int32_t count) = 0;
    // Abandons writing and removes the partial file.
    virtual void CancelWriteFile() = 0;
    virtual void EndWriteFile() = 0;
    virtual void CopyFile(const std::string& name, const std::string& newName) = 0;
    virtual void RenameFile(const std::string& name, const std::string& newName) = 0;
    virtual void DeleteFile(const std::string& name) = 0;

    bool IsOpen = false;
    std::unique_ptr<TVODStoreFilesList> Files;
};
