#pragma once
// Test support for local sessions: an engine, sessions over the in-memory
// configuration (private to each session unless asked otherwise) or over a
// scratch folder (the storage tests' ScratchFolder), and readers of the log
// and of the configuration file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/voddigest.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/session/vodlocalsessionmgr.h"
#include "tests/engine/storage/storage_test_util.h"

namespace sessiontest {

// The built-in administrator's password of a new configuration.
inline constexpr char kAdminPassword[] = "QRVLantern";

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Deciphers whole 8-byte blocks in place, one CBC run from a zero vector.
inline void Decipher(std::vector<uint8_t>& bytes, size_t from, size_t count,
                     const TVODDigest& key) {
    TVODBlowfish cipher;
    cipher.SetKey(key.Digest().data(), 16, nullptr);
    for (size_t offset = from; offset + 8 <= from + count; offset += 8)
        cipher.DecryptCBC(bytes.data(), static_cast<int32_t>(offset));
}

inline int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<int32_t>(uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
                                uint32_t{bytes[offset + 2]} << 16 |
                                uint32_t{bytes[offset + 3]} << 24);
}

inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EVODException& e) {
        return IntToText(e.ErrorCode()) + " " + e.ErrorMsg();
    } catch (const std::exception& e) {
        return std::string("other ") + e.what();
    }
    return "no error";
}

inline std::vector<TVODLogEvent> LogEvents(TVODLocalSessionManager& session) {
    std::vector<TVODLogEvent> events;
    TVODLogManager& log = *session.LogManager();
    log.BeginRead();
    TVODLogEvent event;
    if (log.ReadFirstEvent(event)) {
        do
            events.push_back(event);
        while (log.ReadNextEvent(event));
    }
    log.EndRead();
    return events;
}

class SessionTest : public ::testing::Test {
protected:
    // Every session copies the engine's settings: password hashes at the
    // lowest cost keep the tests fast.
    SessionTest() {
        engine.Settings().SetPasswordHashOpsLimit(kVODMinPasswordHashOpsLimit);
        engine.Settings().SetPasswordHashMemLimit(kVODMinPasswordHashMemLimit);
    }

    // A session over an in-memory configuration, private to it unless
    // shared is set; not open yet.
    TVODLocalSessionManager& NewSession(bool shared = false) {
        sessions.push_back(std::make_unique<TVODLocalSessionManager>(&engine, true));
        TVODLocalSessionManager& session = *sessions.back();
        session.Settings->SetConfigMemory(true);
        session.Settings->SetConfigFlag(!shared);
        return session;
    }

    TVODLocalSessionManager& OpenSession(const std::string& name, bool shared = false) {
        TVODLocalSessionManager& session = NewSession(shared);
        session.OpenSession("HOST:42", name, "Session " + name);
        return session;
    }

    TVODLocalSessionManager& AdminSession(const std::string& name = "S1") {
        TVODLocalSessionManager& session = OpenSession(name);
        session.Login("Administrator", kAdminPassword);
        return session;
    }

    // Adds a user with a password under a configuration update.
    static TVODUser& AddUser(TVODLocalSessionManager& session, const std::string& name,
                             const std::string& password) {
        TVODConfig& config = *session.Config();
        session.ConfigManager()->BeginUpdate();
        std::unique_ptr<TVODConfigObject> made = config.Users().NewItem();
        auto* user = static_cast<TVODUser*>(made.get());
        user->SetName(name);
        user->SetPassword(password);
        user->SetLockSlot(config.GetFreeUserSlot());
        config.Users().Add(user);
        made.release();
        session.ConfigManager()->EndUpdate();
        return *user;
    }

    TVODEngineManager engine;
    std::vector<std::unique_ptr<TVODLocalSessionManager>> sessions;
};

}  // namespace sessiontest
