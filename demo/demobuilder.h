#pragma once
// Makes the demonstration database Demo in a program folder through the
// engine's components: the configuration (created by the engine with its
// administrator password setting, as the program's own session would
// create it), the database Demo with the tables of the schema script, and
// the rows of the fixed-seed generator.
//
// A build never leaves something that passes for a complete Demo: the
// tables are made and filled in a staging folder under the program folder
// with a configuration of their own; only when every row is committed are
// the database's files moved into the program folder, and the last step
// registers Demo in the program folder's configuration. An interrupted
// build leaves a configuration without Demo (or none), so the next start
// builds again.
//
// The functions use the process-wide engine instance with a session of
// their own ("DemoBuilder") that logs in as Administrator with the engine
// settings' administrator password; they need the sessions' local engine
// settings (switched on here while the engine is stopped) and leave no
// session of theirs connected.

#include <string>
#include <vector>

// The schema script (demo/schema.sql), compiled into the builder.
const char* DemoSchemaScript();
// The script's statements in order, comments and separators removed.
std::vector<std::string> DemoSchemaStatements();

// The name of the staging folder the builder works in, under the program
// folder.
inline constexpr char kDemoStagingFolder[] = "DemoBuild.partial/";

// Folders are system text (Windows-1252), as the program forms its own
// folder; a trailing "/" may be left out.

// True when folder holds a configuration that knows the database Demo.
// Like the program's start-up it points Demo at folder.
bool DemoPresent(const std::string& folder);

// Builds Demo in folder (made when missing). Raises Exception when the
// folder's configuration already knows Demo: its files are never replaced.
void BuildDemo(const std::string& folder);

// Builds Demo only when DemoPresent answers False; answers whether it
// built.
bool EnsureDemo(const std::string& folder);
