#pragma once
// A file system that passes every call on to the real one and keeps, in
// the order they happened, the changes a power loss may undo: writes (with
// their bytes), truncations, syncs, creations, removals and folder syncs.
// The power-loss tests replay a prefix of them, keeping of each file only
// what its last sync made durable, and of each folder only the entries its
// last folder sync did.

#include <map>
#include <string>
#include <vector>

#include "platform/os/osfile.h"

class TPowerLossFileSystem : public TOSFileSystem {
public:
    struct TChange {
        enum Kind { Write, Truncate, Sync, Commit, Create, Remove, SyncFolder } kind;
        std::string path;
        int64_t offset = 0;  // or the new size
        std::string bytes;
    };
    std::vector<TChange> changes;

    void MarkCommit() { changes.push_back({TChange::Commit, "", 0, ""}); }

    int Open(const std::string& path, const TOSOpenRequest& request, int& error) override {
        int fd = inner_.Open(path, request, error);
        if (fd >= 0) {
            paths_[fd] = path;
            if (request.Create)
                changes.push_back({TChange::Create, path, 0, ""});
        }
        return fd;
    }
    int Close(int fd) override {
        paths_.erase(fd);
        return inner_.Close(fd);
    }
    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset, int& error) override {
        return inner_.ReadAt(fd, buffer, count, offset, error);
    }
    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset,
                    int& error) override {
        changes.push_back({TChange::Write, paths_[fd], offset,
                           std::string(static_cast<const char*>(buffer), count)});
        return inner_.WriteAt(fd, buffer, count, offset, error);
    }
    int64_t Size(int fd, int& error) override { return inner_.Size(fd, error); }
    int Truncate(int fd, int64_t size) override {
        changes.push_back({TChange::Truncate, paths_[fd], size, ""});
        return inner_.Truncate(fd, size);
    }
    int Sync(int fd) override {
        changes.push_back({TChange::Sync, paths_[fd], 0, ""});
        return inner_.Sync(fd);
    }
    int LockRange(int fd, int64_t offset, int64_t length) override {
        return inner_.LockRange(fd, offset, length);
    }
    int UnlockRange(int fd, int64_t offset, int64_t length) override {
        return inner_.UnlockRange(fd, offset, length);
    }
    int HandleInfo(int fd, TOSFileInfo& info) override { return inner_.HandleInfo(fd, info); }
    int PathInfo(const std::string& path, TOSFileInfo& info) override {
        return inner_.PathInfo(path, info);
    }
    int Rename(const std::string& oldPath, const std::string& newPath) override {
        // Creations are synced before the rename: the file's history moves
        // with its name.
        for (TChange& c : changes)
            if (c.path == oldPath)
                c.path = newPath;
        return inner_.Rename(oldPath, newPath);
    }
    int Remove(const std::string& path) override {
        changes.push_back({TChange::Remove, path, 0, ""});
        return inner_.Remove(path);
    }
    int SyncDirectory(const std::string& path) override {
        changes.push_back({TChange::SyncFolder, path, 0, ""});
        return inner_.SyncDirectory(path);
    }
    int MakeDirectory(const std::string& path) override { return inner_.MakeDirectory(path); }
    int RemoveDirectory(const std::string& path) override { return inner_.RemoveDirectory(path); }
    int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
        return inner_.ListDirectory(path, names);
    }

private:
    TOSFileSystem& inner_ = PosixFileSystem();
    std::map<int, std::string> paths_;
};
