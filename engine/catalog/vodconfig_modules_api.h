#pragma once
// The interface between the engine and its plug-in modules: shared
// libraries that export plain C functions under the names below. A module
// is built against this header alone.
//
// Every entry point answers a one-byte Boolean (non-zero = success). Texts
// are pointers to 8-bit (Windows-1252) characters with their length passed
// beside them where one is listed; names are zero-terminated. Lengths and
// sizes are 32-bit integers; a "var" argument is a pointer to a 32-bit
// integer the module reads and writes. Handle is the instance that
// OpenVODModule made; the module decides what it points to.
//
// Texts and blocks whose length the module decides come back in two calls:
// first with a null buffer, the module sets Length (or Size) to what it
// needs; then the engine passes a buffer of exactly that many bytes with
// the same Length. Nothing is zero-terminated on the way back. A length of
// 0 or less fetches nothing.
//
// Parameter blocks (CallVODRoutine, GetVODParams, SetVODParams) are the
// engine's parameter-list stream form; GetVODOutputParams answers its
// output-values form (engine/foundation/vodparam.h).

#include <cstdint>

extern "C" {

typedef uint8_t TVODModuleBool;
typedef void* TVODModuleHandle;

// Module kinds asked of ValidateVODModule.
enum : int32_t {
    VOD_MODULE_EXTERNAL_ROUTINES = 100,
    VOD_MODULE_TEXT_FILTER = 200,
    VOD_MODULE_WORD_GENERATOR = 300,
    VOD_MODULE_MIGRATOR = 400
};
// Character sets asked of ValidateVODModuleCharacterSet.
enum : int32_t { VOD_CHARSET_ANSI = 0, VOD_CHARSET_UNICODE = 1 };
// Kinds of the engine's callback.
enum : int32_t {
    // Data null: Value := the path's length. Data not null and Value at
    // least that length: the path's characters are copied to Data, no zero.
    VOD_CALLBACK_CONFIG_PATH = 1,
    VOD_CALLBACK_TEMP_PATH = 2,
    // Data points to the percentage done (int32); Value := 1 to go on, 0 to
    // stop.
    VOD_CALLBACK_PROGRESS = 3,
    // Data is a zero-terminated text.
    VOD_CALLBACK_STATUS_MESSAGE = 4,
    VOD_CALLBACK_LOG_MESSAGE = 5
};

// The engine's callback, handed to the module with an opaque module object
// that the module passes back with every call.
typedef TVODModuleBool (*TVODModuleCallback)(void* moduleObject, int32_t kind, void* data,
                                             int32_t* value);

// ---- every module -----------------------------------------------------------
typedef TVODModuleBool (*TValidateVODModule)(int32_t moduleKind);
typedef TVODModuleBool (*TValidateVODModuleCharacterSet)(int32_t characterSet);
typedef TVODModuleBool (*TSetVODModuleCallbackFunction)(void* moduleObject,
                                                        TVODModuleCallback callback);
typedef TVODModuleBool (*TOpenVODModule)(TVODModuleHandle* handle);
typedef TVODModuleBool (*TGetVODModuleErrorMsg)(TVODModuleHandle handle, char* buffer,
                                                int32_t* length);
typedef TVODModuleBool (*TCloseVODModule)(TVODModuleHandle handle);

// ---- external routines (kind 100) -------------------------------------------
typedef TVODModuleBool (*TCallVODRoutine)(TVODModuleHandle handle, const char* routineName,
                                          void* paramsBuffer, int32_t paramsSize);
typedef TVODModuleBool (*TGetVODOutputParams)(TVODModuleHandle handle, void* buffer, int32_t* size);

// ---- text filters (kind 200) ------------------------------------------------
typedef TVODModuleBool (*TCallVODTextFilter)(TVODModuleHandle handle, const char* filterType,
                                             const char* text, int32_t textLength);
typedef TVODModuleBool (*TGetVODOutputText)(TVODModuleHandle handle, char* buffer, int32_t* length);

// ---- word generators (kind 300) ---------------------------------------------
// Position counts from 1 and is advanced by the module; an empty word ends
// the text.
typedef TVODModuleBool (*TCallVODWordGenerator)(TVODModuleHandle handle, int32_t collation,
                                                const char* text, int32_t textLength,
                                                char* wordBuffer, int32_t wordBufferSize,
                                                int32_t* wordLength, int32_t* position,
                                                uint8_t allowWildcards);

// ---- migrators (kind 400) ---------------------------------------------------
// Name lists are comma texts; object names come as name=type items.
typedef TVODModuleBool (*TGetVODParams)(TVODModuleHandle handle, void* buffer, int32_t* size);
typedef TVODModuleBool (*TSetVODParams)(TVODModuleHandle handle, void* buffer, int32_t size);
// A text: object, table, view, function and procedure names.
typedef TVODModuleBool (*TGetVODText)(TVODModuleHandle handle, char* buffer, int32_t* length);
// A text about one named object: index and trigger names of a table, the
// CREATE statement of a table, view, function or procedure, the next
// INSERT statement of a table.
typedef TVODModuleBool (*TGetVODTextOf)(TVODModuleHandle handle, const char* name, char* buffer,
                                        int32_t* length);
// A text about two names: an object and its type, a table and its index or
// trigger.
typedef TVODModuleBool (*TGetVODTextOf2)(TVODModuleHandle handle, const char* name1,
                                         const char* name2, char* buffer, int32_t* length);
typedef TVODModuleBool (*TGetVODRowsToInsert)(TVODModuleHandle handle, const char* tableName,
                                              int32_t* rowCount);

}  // extern "C"
