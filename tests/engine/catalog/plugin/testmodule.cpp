// A plug-in module for the catalog tests. One source builds several
// libraries; compile definitions leave entry points out or narrow what the
// module accepts:
//   TEST_MODULE_KINDS          bit set of accepted kinds (1 = 100, 2 = 200,
//                              4 = 300, 8 = 400); all by default
//   TEST_MODULE_CHARSET        the one character set accepted (0 default)
//   TEST_MODULE_NO_CHARSET     no ValidateVODModuleCharacterSet
//   TEST_MODULE_NO_CALLBACK    no SetVODModuleCallbackFunction
//   TEST_MODULE_NO_VALIDATE    no ValidateVODModule
//   TEST_MODULE_NO_OBJECT_NAMES  no GetVODObjectNames
//   TEST_MODULE_MIGRATOR_SQL   the migrator answers valid SQL: the tables
//                              Customer (5 rows) and Orders (12 rows), each
//                              with one index
// The "TestModule..." exports let a test steer and watch the module: make
// a named entry point answer failure with a message, set the block the
// parameter fetches answer, read back the last block received, and call
// the engine's callback.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/catalog/vodconfig_modules_api.h"

#ifndef TEST_MODULE_KINDS
// 15 is 1 + 2 + 4 + 8, the four bits ValidateVODModule tests.
#define TEST_MODULE_KINDS 15
#endif
#ifndef TEST_MODULE_CHARSET
#define TEST_MODULE_CHARSET 0
#endif

// C linkage keeps the names unmangled so that a lookup by name finds them, and default visibility
// exports them even when the library is built with hidden symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The state behind one module handle. A call leaves its text here, and a later pair of calls, one
// for the length and one for the bytes, fetches it.
struct TInstance {
    std::string error;
    std::string output;
    // Rows handed out per table.
    std::map<std::string, int32_t> inserted;
};

// One entry point at a time can be set to fail. The name is compared exactly, and an empty one
// matches no entry point.
std::string failEntry;
std::string failMessage;
// These globals belong to the library, not to an instance: each open handle sees the same block
// and writes to the same last input.
std::vector<char> outputBlock;
std::vector<char> lastInput;
// Handed back unchanged as the first argument whenever the callback is invoked.
void* callbackObject = nullptr;
TVODModuleCallback callback = nullptr;
int32_t openCount = 0;
int32_t closeCount = 0;
bool nullHandles = false;
// The instance used when handles are null.
TInstance sharedInstance;

// Maps a null handle to the shared instance, so entry points work the same whether or not
// OpenVODModule gave out a real one.
TInstance* InstanceOf(TVODModuleHandle handle) {
    return handle ? static_cast<TInstance*>(handle) : &sharedInstance;
}

// True when the test asked this entry point to fail; the instance keeps
// the message for GetVODModuleErrorMsg.
bool Fails(const char* entry, TVODModuleHandle handle) {
    if (failEntry != entry)
        return false;
    // Stored on the instance of the failing call, so the message must be asked for with the same
    // handle.
    InstanceOf(handle)->error = failMessage;
    return true;
}

// Answers text through the two-call protocol.
TVODModuleBool AnswerText(const std::string& text, char* buffer, int32_t* length) {
    // A null buffer asks for the length; the second call passes a buffer and that length back.
    // "Customer,Orders" reports 15, then 15 bytes are copied with no terminating zero. The text
    // must be the same in both calls, because the copy trusts the length the caller passes.
    if (!buffer) {
        *length = static_cast<int32_t>(text.size());
        return 1;
    }
    std::memcpy(buffer, text.data(), static_cast<size_t>(*length));
    return 1;
}

// The same two calls as AnswerText, for the raw block a test has set with
// TestModuleSetOutputBlock.
TVODModuleBool AnswerBlock(void* buffer, int32_t* size) {
    if (!buffer) {
        *size = static_cast<int32_t>(outputBlock.size());
        return 1;
    }
    std::memcpy(buffer, outputBlock.data(), static_cast<size_t>(*size));
    return 1;
}

}  // namespace

// ---- steering -------------------------------------------------------------

EXPORT void TestModuleReset() {
    // The globals live as long as the library stays loaded, so what one test set would reach the
    // next without this. A callback registered earlier is forgotten too. Instances still open are
    // not freed, only no longer counted: open, reset, close leaves the count at -1.
    failEntry.clear();
    failMessage.clear();
    outputBlock.clear();
    lastInput.clear();
    callbackObject = nullptr;
    callback = nullptr;
    openCount = closeCount = 0;
    nullHandles = false;
    sharedInstance = TInstance();
}

// Both strings are copied, so the caller's may go away. A second call replaces the first entry
// point instead of adding one.
EXPORT void TestModuleFail(const char* entry, const char* message) {
    failEntry = entry;
    failMessage = message;
}

// Affects later OpenVODModule calls only; handles already given out keep their own instances.
EXPORT void TestModuleSetNullHandles(int32_t on) {
    nullHandles = on != 0;
}

EXPORT void TestModuleSetOutputBlock(const void* data, int32_t size) {
    outputBlock.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
}

// Returns the full length whatever the size passed, so a caller can ask with a null buffer first
// and then allocate. A size above that length would read past the stored block.
EXPORT int32_t TestModuleLastInput(void* buffer, int32_t size) {
    if (buffer)
        std::memcpy(buffer, lastInput.data(), static_cast<size_t>(size));
    return static_cast<int32_t>(lastInput.size());
}

// Null handles count as well, since opening and closing are tallied without looking at the handle.
EXPORT int32_t TestModuleOpenCount() {
    return openCount - closeCount;
}

EXPORT int32_t TestModuleInvokeCallback(int32_t kind, void* data, int32_t* value) {
    if (!callback)
        return -1;
    // The callback's own result is passed through, so the test sees what the engine answered as
    // well as any change to value.
    return callback(callbackObject, kind, data, value);
}

// ---- every module ---------------------------------------------------------

#ifndef TEST_MODULE_NO_VALIDATE
EXPORT TVODModuleBool ValidateVODModule(int32_t kind) {
    // A kind outside the four gets bit 0 and is refused under any mask. With TEST_MODULE_KINDS at
    // 5, kind 300 maps to 4 and is accepted, while 200 maps to 2 and is refused.
    int32_t bit = kind == 100 ? 1 : kind == 200 ? 2 : kind == 300 ? 4 : kind == 400 ? 8 : 0;
    return (TEST_MODULE_KINDS & bit) != 0;
}
#endif

#ifndef TEST_MODULE_NO_CHARSET
EXPORT TVODModuleBool ValidateVODModuleCharacterSet(int32_t characterSet) {
    return characterSet == TEST_MODULE_CHARSET;
}
#endif

#ifndef TEST_MODULE_NO_CALLBACK
EXPORT TVODModuleBool SetVODModuleCallbackFunction(void* moduleObject,
                                                   TVODModuleCallback function) {
    // There is no handle here to keep a message on, so failEntry is compared directly and the
    // failure carries no text. The earlier callback stays in place.
    if (failEntry == "SetVODModuleCallbackFunction")
        return 0;
    callbackObject = moduleObject;
    callback = function;
    return 1;
}
#endif

EXPORT TVODModuleBool OpenVODModule(TVODModuleHandle* handle) {
    // No instance exists yet, so this too fails without storing a message, and the open is not
    // counted.
    if (failEntry == "OpenVODModule")
        return 0;
    ++openCount;
    *handle = nullHandles ? nullptr : new TInstance;
    return 1;
}

EXPORT TVODModuleBool GetVODModuleErrorMsg(TVODModuleHandle handle, char* buffer, int32_t* length) {
    // Reading the message does not clear it; it stays until another failure on the same instance
    // overwrites it.
    return AnswerText(InstanceOf(handle)->error, buffer, length);
}

EXPORT TVODModuleBool CloseVODModule(TVODModuleHandle handle) {
    // Counted and freed even when the answer will be failure, so a test of a failing close still
    // sees the open count return to zero.
    ++closeCount;
    if (handle)
        delete static_cast<TInstance*>(handle);
    return failEntry == "CloseVODModule" ? 0 : 1;
}

// ---- external routines ----------------------------------------------------

EXPORT TVODModuleBool CallVODRoutine(TVODModuleHandle handle, const char* routineName, void* params,
                                     int32_t size) {
    if (Fails("CallVODRoutine", handle))
        return 0;
    // Copied because the block belongs to the caller. A call made to fail returns before this and
    // leaves the previous input in place.
    lastInput.assign(static_cast<char*>(params), static_cast<char*>(params) + size);
    return 1;
}

EXPORT TVODModuleBool GetVODOutputParams(TVODModuleHandle handle, void* buffer, int32_t* size) {
    // Checked on both the size call and the fetch, so a failure set between the two also takes
    // effect.
    if (Fails("GetVODOutputParams", handle))
        return 0;
    return AnswerBlock(buffer, size);
}

// ---- text filters: "<type>:" and the text in upper case ----------------------

EXPORT TVODModuleBool CallVODTextFilter(TVODModuleHandle handle, const char* filterType,
                                        const char* text, int32_t length) {
    if (Fails("CallVODTextFilter", handle))
        return 0;
    // Type "html" with text "ab1" gives "html:AB1". Only the bytes a to z change, by 32 ('a' 97 to
    // 'A' 65); the loop goes by length, so the text needs no terminating zero.
    std::string out = std::string(filterType) + ":";
    for (int32_t i = 0; i < length; ++i)
        out += (text[i] >= 'a' && text[i] <= 'z') ? static_cast<char>(text[i] - 32) : text[i];
    InstanceOf(handle)->output = out;
    return 1;
}

EXPORT TVODModuleBool GetVODOutputText(TVODModuleHandle handle, char* buffer, int32_t* length) {
    return AnswerText(InstanceOf(handle)->output, buffer, length);
}

// ---- word generators: words between blanks; "*" kept only with wildcards ---

EXPORT TVODModuleBool CallVODWordGenerator(TVODModuleHandle handle, int32_t collation,
                                           const char* text, int32_t length, char* word,
                                           int32_t wordSize, int32_t* wordLength, int32_t* position,
                                           uint8_t allowWildcards) {
    if (Fails("CallVODWordGenerator", handle))
        return 0;
    // Positions count from 1 and the caller passes the updated one back. For "ab  cd" from
    // position 1 the word is "ab" and the position becomes 3; the next call skips the blanks,
    // gives "cd" and moves to 7; the one after gives length 0, the end of the text.
    int32_t i = *position - 1;
    while (i < length && text[i] == ' ')
        ++i;
    int32_t n = 0;
    for (; i < length && text[i] != ' '; ++i) {
        // The asterisk is dropped without ending the word: "a*b" becomes "ab".
        if (text[i] == '*' && !allowWildcards)
            continue;
        // Characters beyond wordSize are passed over, not kept for the next call: with a size of
        // 3, "abcd" yields "abc" and the scan goes on after the blank.
        if (n < wordSize)
            word[n++] = text[i];
    }
    *wordLength = n;
    *position = i + 1;
    return 1;
}

// ---- migrators --------------------------------------------------------------

EXPORT TVODModuleBool GetVODParams(TVODModuleHandle handle, void* buffer, int32_t* size) {
    if (Fails("GetVODParams", handle))
        return 0;
    return AnswerBlock(buffer, size);
}

EXPORT TVODModuleBool SetVODParams(TVODModuleHandle handle, void* buffer, int32_t size) {
    if (Fails("SetVODParams", handle))
        return 0;
    // Shares lastInput with CallVODRoutine, so TestModuleLastInput reports whichever of the two
    // came last.
    lastInput.assign(static_cast<char*>(buffer), static_cast<char*>(buffer) + size);
    return 1;
}

#ifdef TEST_MODULE_MIGRATOR_SQL
namespace {

// Names are matched with exact case. The columns here must stay in step with
// GetVODCreateIndexStatement and GetVODInsertStatement, whose SQL relies on them.
std::string TableSQL(const std::string& table) {
    if (table == "Customer")
        return "CREATE TABLE \"Customer\" (ID INTEGER NOT NULL, Name VARCHAR(30), "
               "PRIMARY KEY (ID))";
    if (table == "Orders")
        return "CREATE TABLE \"Orders\" (ID INTEGER NOT NULL, CustomerID INTEGER, "
               "Amount DECIMAL(10,2))";
    return std::string();
}

std::string IndexOf(const std::string& table) {
    return table == "Customer" ? "Customer_Name" : table == "Orders" ? "Orders_Customer" : "";
}

// Serves both as the announced row count and as the limit in GetVODInsertStatement, which keeps
// the two in agreement.
int32_t RowsOf(const std::string& table) {
    return table == "Customer" ? 5 : table == "Orders" ? 12 : 0;
}

}  // namespace

EXPORT TVODModuleBool GetVODObjectNames(TVODModuleHandle handle, char* buffer, int32_t* length) {
    if (Fails("GetVODObjectNames", handle))
        return 0;
    // Pairs of name and type, separated by commas.
    return AnswerText("Customer=TABLE,Orders=TABLE", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateObjectStatement(TVODModuleHandle handle, const char* name,
                                                  const char* type, char* buffer, int32_t* length) {
    // The type is not looked at, since GetVODObjectNames lists tables only.
    return AnswerText(TableSQL(name), buffer, length);
}

EXPORT TVODModuleBool GetVODTableNames(TVODModuleHandle handle, char* buffer, int32_t* length) {
    return AnswerText("Customer,Orders", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateTableStatement(TVODModuleHandle handle, const char* table,
                                                 char* buffer, int32_t* length) {
    return AnswerText(TableSQL(table), buffer, length);
}

EXPORT TVODModuleBool GetVODIndexNames(TVODModuleHandle handle, const char* table, char* buffer,
                                       int32_t* length) {
    return AnswerText(IndexOf(table), buffer, length);
}

EXPORT TVODModuleBool GetVODCreateIndexStatement(TVODModuleHandle handle, const char* table,
                                                 const char* index, char* buffer, int32_t* length) {
    // Each index is on a column TableSQL declares: Name for Customer, CustomerID for Orders.
    const std::string column = std::string(table) == "Customer" ? "Name" : "CustomerID";
    return AnswerText(
        std::string("CREATE INDEX \"") + index + "\" ON \"" + table + "\" (" + column + ")", buffer,
        length);
}

EXPORT TVODModuleBool GetVODRowsToInsert(TVODModuleHandle handle, const char* table,
                                         int32_t* count) {
    *count = RowsOf(table);
    return 1;
}

// Row n of Customer is (n, 'Customer n'); row n of Orders is (n, n mod 5
// + 1, n * 2.5).
EXPORT TVODModuleBool GetVODInsertStatement(TVODModuleHandle handle, const char* table,
                                            char* buffer, int32_t* length) {
    TInstance* instance = InstanceOf(handle);
    // Only the length call moves to the next row; the fetch then returns the text already built.
    // Advancing on both would skip every second row and could change the text after its length was
    // told.
    if (!buffer) {
        const std::string name = table;
        // Starts at 0 on first use and is kept per table and instance, so a newly opened handle
        // begins again at row 1. With null handles the count lives in the shared instance until
        // TestModuleReset.
        int32_t& done = instance->inserted[name];
        instance->output.clear();
        // Once all rows are handed out the output stays empty and the length is 0, which marks the
        // end.
        if (done < RowsOf(name)) {
            const int32_t n = ++done;
            const std::string id = std::to_string(n);
            // For Orders with n = 3 this gives (3, 4, 7.5): 3 mod 5 + 1 is 4, 3 * 5 / 2 is 7 in
            // whole numbers, and the odd n adds ".5". Working in integers keeps the text exact,
            // with one decimal.
            instance->output =
                name == "Customer"
                    ? "INSERT INTO \"Customer\" VALUES (" + id + ", 'Customer " + id + "')"
                    : "INSERT INTO \"Orders\" VALUES (" + id + ", " + std::to_string(n % 5 + 1) +
                          ", " + std::to_string(n * 5 / 2) + (n % 2 ? ".5" : ".0") + ")";
        }
    }
    return AnswerText(instance->output, buffer, length);
}

// No triggers, views, functions or procedures.
EXPORT TVODModuleBool GetVODTriggerNames(TVODModuleHandle, const char*, char* buffer,
                                         int32_t* length) {
    // A length of 0 is the whole answer. Fails is not asked here, so naming this entry point in
    // TestModuleFail has no effect.
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateTriggerStatement(TVODModuleHandle, const char*, const char*,
                                                   char* buffer, int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODViewNames(TVODModuleHandle, char* buffer, int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateViewStatement(TVODModuleHandle, const char*, char* buffer,
                                                int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODFunctionNames(TVODModuleHandle, char* buffer, int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateFunctionStatement(TVODModuleHandle, const char*, char* buffer,
                                                    int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODProcedureNames(TVODModuleHandle, char* buffer, int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateProcedureStatement(TVODModuleHandle, const char*, char* buffer,
                                                     int32_t* length) {
    return AnswerText("", buffer, length);
}

#else
#ifndef TEST_MODULE_NO_OBJECT_NAMES
EXPORT TVODModuleBool GetVODObjectNames(TVODModuleHandle handle, char* buffer, int32_t* length) {
    if (Fails("GetVODObjectNames", handle))
        return 0;
    // Unlike the SQL build, this list includes a view, so callers meet more than one object type.
    return AnswerText("Customer=TABLE,Orders=TABLE,Totals=VIEW", buffer, length);
}
#endif

EXPORT TVODModuleBool GetVODCreateObjectStatement(TVODModuleHandle handle, const char* name,
                                                  const char* type, char* buffer, int32_t* length) {
    // Echoes its arguments, so a test can see what was passed: type VIEW and name Totals give
    // CREATE VIEW "Totals". The result has no body and is not meant to run.
    return AnswerText(std::string("CREATE ") + type + " \"" + name + "\"", buffer, length);
}

EXPORT TVODModuleBool GetVODTableNames(TVODModuleHandle handle, char* buffer, int32_t* length) {
    return AnswerText("Customer,Orders", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateTableStatement(TVODModuleHandle handle, const char* table,
                                                 char* buffer, int32_t* length) {
    return AnswerText(std::string("CREATE TABLE \"") + table + "\"", buffer, length);
}

EXPORT TVODModuleBool GetVODIndexNames(TVODModuleHandle handle, const char* table, char* buffer,
                                       int32_t* length) {
    if (Fails("GetVODIndexNames", handle))
        return 0;
    // The names are derived from the table, so Customer gives "Customer_PK,Customer_Name" and any
    // other table gets two of its own.
    return AnswerText(std::string(table) + "_PK," + table + "_Name", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateIndexStatement(TVODModuleHandle handle, const char* table,
                                                 const char* index, char* buffer, int32_t* length) {
    return AnswerText(std::string("CREATE INDEX \"") + index + "\" ON \"" + table + "\"", buffer,
                      length);
}

EXPORT TVODModuleBool GetVODTriggerNames(TVODModuleHandle handle, const char* table, char* buffer,
                                         int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateTriggerStatement(TVODModuleHandle handle, const char* table,
                                                   const char* trigger, char* buffer,
                                                   int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODViewNames(TVODModuleHandle handle, char* buffer, int32_t* length) {
    // The same view that GetVODObjectNames lists.
    return AnswerText("Totals", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateViewStatement(TVODModuleHandle handle, const char* view,
                                                char* buffer, int32_t* length) {
    return AnswerText(std::string("CREATE VIEW \"") + view + "\"", buffer, length);
}

EXPORT TVODModuleBool GetVODFunctionNames(TVODModuleHandle handle, char* buffer, int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateFunctionStatement(TVODModuleHandle handle, const char* name,
                                                    char* buffer, int32_t* length) {
    return AnswerText("", buffer, length);
}

EXPORT TVODModuleBool GetVODProcedureNames(TVODModuleHandle handle, char* buffer, int32_t* length) {
    // This procedure appears only here; GetVODObjectNames does not list it.
    return AnswerText("Recalc", buffer, length);
}

EXPORT TVODModuleBool GetVODCreateProcedureStatement(TVODModuleHandle handle, const char* name,
                                                     char* buffer, int32_t* length) {
    return AnswerText(std::string("CREATE PROCEDURE \"") + name + "\"", buffer, length);
}

// Customer has two rows, every other table none.
EXPORT TVODModuleBool GetVODRowsToInsert(TVODModuleHandle handle, const char* table,
                                         int32_t* count) {
    *count = std::string(table) == "Customer" ? 2 : 0;
    return 1;
}

// Customer's second statement is empty: the copy ends there.
EXPORT TVODModuleBool GetVODInsertStatement(TVODModuleHandle handle, const char* table,
                                            char* buffer, int32_t* length) {
    TInstance* instance = InstanceOf(handle);
    // The output itself is the state: a length call fills it when empty and clears it when filled,
    // and the fetch leaves it alone. The first length call thus announces a statement, the second
    // 0, and a third would start over. The toggle belongs to the instance and is not kept per
    // table.
    if (!buffer)
        instance->output = instance->output.empty()
                               ? std::string("INSERT INTO \"") + table + "\" VALUES (1)"
                               : std::string();
    return AnswerText(instance->output, buffer, length);
}
#endif  // TEST_MODULE_MIGRATOR_SQL
