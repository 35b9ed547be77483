#pragma once
// How a configuration or catalog manager reaches its file. The file is only
// ever read through the open handle and replaced whole: the new image goes
// to a new file in the same folder, is synced, the previous complete file
// is kept under the backup name (a hard link renamed into place), the new
// file is renamed over the main name and the folder is synced. So the main
// name never leads to a partial file, whenever the writer stops.
//
// Two forms: over the operating system's file calls (platform/os), and over
// a memory-based file manager, whose files cannot be half written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVODFileManager;

class TVODConfigFileAccess {
public:
    virtual ~TVODConfigFileAccess() = default;

    virtual bool Exists(const std::string& name) = 0;
    // Opens the file for reading; answers True when it can only be read.
    virtual bool Open(const std::string& name) = 0;
    // Open where Exists would answer True, with readOnly what Open answers;
    // otherwise False, nothing open. One call where a look and an open
    // were two.
    virtual bool OpenIfExists(const std::string& name, bool& readOnly) {
        if (!Exists(name))
            return false;
        readOnly = Open(name);
        return true;
    }
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Bytes of the open file from offset; fewer at its end.
    virtual int64_t Read(void* buffer, int64_t count, int64_t offset) = 0;
    virtual int64_t Size() = 0;
    // The size of the open file as the last look at it found (its open, or
    // StateOf finding that the name leads to it): the file is never written
    // in place, so right after that look it is the file's size without
    // asking again. Size() where the look found none.
    virtual int64_t LookedSize() { return Size(); }
    // What became of the file under name since it was opened: Replaced when
    // the name now leads to another file; Unchanged when it leads to the
    // open file and nothing wrote that file since (where this form can
    // tell); Unknown otherwise.
    enum class TState { Unknown, Unchanged, Replaced };
    virtual TState StateOf(const std::string& name) = 0;
    // The whole of another file; False when there is none.
    virtual bool ReadWhole(const std::string& name, std::vector<uint8_t>& bytes) = 0;
    // Makes the bytes the whole file under name. With create, the name must
    // not exist yet: answers False when another writer made it meanwhile,
    // which is then left as it is. Otherwise the previous file is kept under
    // backup (when given). Raises 600 on failure, leaving name as it was.
    virtual bool Write(const std::string& name, const std::string& backup,
                       const std::vector<uint8_t>& bytes, bool create) = 0;
    // Deletes the file, keeping it under backup (when given).
    virtual void Delete(const std::string& name, const std::string& backup) = 0;
};

// The access fitting the file manager (not owned).
std::unique_ptr<TVODConfigFileAccess> NewConfigFileAccess(TVODFileManager& fileManager);
