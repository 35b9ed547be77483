#pragma once
// The vocabulary of the data-access layer: field types and kinds, dataset
// states, record fetch modes and results, bookmark flags, data events and
// the option sets of searching and filtering. Kept apart so that fields,
// datasets and links can share it without including each other.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/enumset.h"

// The types a field or a field definition can have.
enum class TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftTypedBinary,
    ftFixedChar,
    ftLargeint,
    ftGuid,
};
using enum TFieldType;

// Where a field's value comes from.
enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };
using enum TFieldKind;

enum class TDataSetState : uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};
using enum TDataSetState;

// What GetRecord is asked to fetch, and what it found.
enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
using enum TGetMode;
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
using enum TGetResult;

// Where a record buffer stands: on a record, before the first, after the
// last, or on a record being inserted.
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
using enum TBookmarkFlag;

// Notifications a dataset sends to its data sources and links.
enum class TDataEvent : uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deDisabledStateChange,
};
using enum TDataEvent;

// How a blob stream is opened.
enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
using enum TBlobStreamMode;

// Alignment of a field's text in controls.
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
using enum TAlignment;

// Option sets.
enum class TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using enum TLocateOption;
using TLocateOptions = TSet<TLocateOption>;
enum class TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using enum TFilterOption;
using TFilterOptions = TSet<TFilterOption>;
enum class TIndexOption : uint8_t {
    ixPrimary,
    ixUnique,
    ixDescending,
    ixCaseInsensitive,
    ixExpression,
};
using enum TIndexOption;
using TIndexOptions = TSet<TIndexOption>;
enum class TResyncModeItem : uint8_t { rmExact, rmCenter };
using enum TResyncModeItem;
using TResyncMode = TSet<TResyncModeItem>;

// What a data provider may do with a field: write it in updates, use it to
// find the record to update, treat it as part of the record's key, or keep
// it from the provider's clients.
enum class TProviderFlag : uint8_t { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using enum TProviderFlag;
using TProviderFlags = TSet<TProviderFlag>;

// What a failed operation's error handler decides.
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };
using enum TDataAction;
enum class TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
using enum TUpdateKind;
// What an update handler did with one cached update.
enum class TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
using enum TUpdateAction;

// A record buffer is raw memory laid out by the dataset that allocated it.
using TRecordBuffer = uint8_t*;
// A bookmark is a copy of the bookmark bytes of a record; empty means none.
using TBookmark = std::vector<uint8_t>;
