#pragma once
// The demonstration database of this test program: built once, on first
// use, in a scratch folder, and read through the generator's engine
// catalog on session "S1" and database "DB" (the program's names). The
// login password hash is made cheap for the tests.

#include <memory>
#include <string>
#include <vector>

#include "querygen/brixcore.h"

class TVODSession;

namespace demotest {

// The program folder holding the built Demo (with trailing "/").
const std::string& DemoFolder();

// The generator's engine catalog on Demo.
TbrixCatalog& DemoCatalog();

// Runs sql (lines separated by "\n") on Demo.
TbrixQueryResult RunSQL(const std::string& sql);

// The first column of every row of sql's result.
std::vector<std::string> Column(const std::string& sql);

// A session named name on the configuration in folder that logs in as
// Administrator; not connected yet.
std::unique_ptr<TVODSession> NewSession(const std::string& name, const std::string& folder);

// Makes the password hash cheap and the sessions use their own settings;
// call before building or connecting anything else.
void PrepareEngine();

}  // namespace demotest
