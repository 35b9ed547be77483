// Index answering of filter conditions: the estimate a filter expression
// gives the optimiser for each condition, and the scans of a filter's index
// navigator that fill a row bitmap without reading rows.
//
// Scans walk in index order. A key's Compare answers in index order, so on
// a descending index "below the value" lies at the index's end; the walks
// below turn a condition on values into index order once and then move from
// the end of the index that lies inside the condition, stopping at the first
// key outside it. NULL keys are the lowest values: first in an ascending
// index, last in a descending one.

#include "engine/exec/vodfilterindex.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/catalog/vodconfig_indexes.h"
#include "engine/eval/vodeval_values.h"
#include "engine/exec/vodexprfilter.h"
#include "engine/exec/vodnavigators.h"
#include "engine/foundation/vodenv.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodlike.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtype.h"
#include "engine/sql/vodexpr_codes.h"

namespace {

bool IsAnsiCollation(uint32_t collation) {
    ClearCollationFlags(collation);
    return collation == 0;
}

const TVODValue* ValueOf(const TVODExprToken* token) {
    return token ? token->Value.get() : nullptr;
}

// The value a key is filled from: an inner join's whole-number outer column
// is looked up in its row once, not by the null test and again by each read
// of the copy, for every row of the tables before it.
const TVODValue* KeySourceOf(const TVODExprToken* token) {
    const TVODValue* value = ValueOf(token);
    return value ? &TVODColumnReferenceValue::ReadSource(*value) : nullptr;
}

bool IsNullValue(const TVODExprToken* token) {
    const TVODValue* value = ValueOf(token);
    return !value || value->IsNull();
}

// The text a LIKE compares for a key: a fixed CHAR's pad blanks are not
// part of its value, and with StandardNull off a NULL takes part as "".
std::string KeyText(const TVODIndexKey& key, const TVODExprToken& column) {
    const TVODValue& value = *key.GetValue(0);
    if (value.IsNull())
        return std::string();
    std::string text = value.GetAsString();
    if (column.DataType == kDataTypeChar && column.SubType == kSubTypeFixed)
        text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool IsNullKey(const TVODIndexKey& key) {
    return key.GetValue(0)->IsNull();
}

// An integer of the key column's own type is copied into the key as it is:
// only a conversion can change a value on its way in. An inner join fills
// its key so once per row of the tables before it.
bool KeyTakesValueExactly(const TVODValue& target, const TVODValue& value) {
    const int32_t type = target.DataType();
    return type == value.DataType() &&
           (type == kDataTypeSmallInt || type == kDataTypeInteger || type == kDataTypeBigInt);
}

// Fills a key of one column that the fill before left in use from value,
// not NULL, when it is a whole number of the column's own type: nothing
// else to clear first, nothing converted. False, the key untouched,
// otherwise. An inner join fills its key so for every row of the tables
// before it.
bool FillOneColumnKey(TVODContainedIndexKeyValues& key, const TVODValue& value) {
    if (key.Count() != 1 || key.Layout().ColumnCount() != 1)
        return false;
    TVODValue& target = *key.GetValue(0);
    if (!KeyTakesValueExactly(target, value))
        return false;
    key.SetRowID(0);
    target.Assign(value);
    return true;
}

// Fills key with the value of token, or with each item of a row value;
// False when a value does not survive the trip into the key unchanged.
bool FillKey(TVODContainedIndexKeyValues& key, const TVODExprToken& token) {
    const bool rowValue = token.Kind == etkRowValue;
    const int32_t count = rowValue ? token.ItemCount() : 1;
    if (!rowValue) {
        const TVODValue* value = KeySourceOf(&token);
        if (value && !value->IsNull() && FillOneColumnKey(key, *value))
            return true;
    }
    key.SetAllNull();
    key.UseColumns(count);
    if (key.Count() != count)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const TVODValue* value = KeySourceOf(rowValue ? token.Item(i) : &token);
        TVODValue& target = *key.GetValue(i);
        if (!value || value->IsNull()) {
            target.SetNull(true);
            continue;
        }
        try {
            target.Assign(*value);
        } catch (const EVODException&) {
            // A value out of the key column's range cannot be a key: the
            // caller leaves the condition to the row test.
            return false;
        }
        if (target.IsNull())
            return false;
        if (!KeyTakesValueExactly(target, *value) && target.Compare(*value, 0, false, 0) != 0)
            return false;
    }
    return true;
}

void FillKeyText(TVODContainedIndexKeyValues& key, const std::string& text) {
    key.SetAllNull();
    key.UseColumns(1);
    key.GetValue(0)->SetAsString(text);
}

// What a walk does with one key.
enum class TStep { Add, Skip, Stop };

}  // namespace

// ---- shared helpers ---------------------------------------------------------------------

bool IsTextSearchCode(uint8_t code) {
    return code == exoContains || code == exoContainsAny || code == exoNotContains ||
           code == exoNotContainsAny;
}

bool IsInvertedTextSearchCode(uint8_t code) {
    return code == exoNotContains || code == exoNotContainsAny;
}

bool IsAnyWordTextSearchCode(uint8_t code) {
    return code == exoContainsAny || code == exoNotContainsAny;
}

const TVODExprToken* ConditionColumn(const TVODExprToken& token) {
    if (token.Kind == etkBinaryOp)
        return token.Left();
    if (token.Kind == etkExtendedOp)
        return token.Item(0);
    return nullptr;
}

char LikeEscape(const TVODExprToken& token) {
    const TVODExprToken* escape = token.Item(2);
    if (IsNullValue(escape))
        return 0;
    const std::string text = escape->Value->GetAsString();
    return text.empty() ? 0 : text[0];
}

bool LikePrefix(const TVODExprToken& token, std::string& prefix, int32_t& length) {
    const TVODExprToken* column = token.Item(0);
    const TVODExprToken* pattern = token.Item(1);
    if (!column || IsNullValue(pattern) || !IsAnsiCollation(column->Collation))
        return false;
    prefix = pattern->Value->GetAsString();
    const char escape = LikeEscape(token);
    if (prefix.find('_') != std::string::npos || !IsPrefixPattern(prefix, '%', escape))
        return false;
    length = StripPatternSuffix(prefix, '%', escape);
    return true;
}

std::unique_ptr<TVODWordList> SearchWords(const TVODIndex& index, const TVODExprToken& token) {
    const TVODExprToken* text = token.Item(1);
    if (IsNullValue(text))
        return std::make_unique<TVODWordList>(
            index.Columns().Count() > 0 ? index.Columns().GetIndexColumn(0)->Collation() : 0);
    return index.BuildWordList(text->Value->GetAsString(), true);
}

bool WordsArePrefixes(const TVODWordList& words, uint32_t collation) {
    return !words.HasInnerWildcard() &&
           (!words.HasTrailingWildcard() || IsAnsiCollation(collation));
}

std::string WordSearchText(const std::string& word, int32_t& partialLength) {
    std::string text = word;
    const bool trailing = !text.empty() && text.back() == '*';
    const int32_t length = StripPatternSuffix(text, '*', '\0');
    partialLength = trailing ? length : 0;
    return text;
}

// ---- TVODFilterIndexNavigator ---------------------------------------------------------------

TVODFilterIndexNavigator::TVODFilterIndexNavigator(TVODLocalFilter& filter, int32_t indexNo)
    : TVODIndexNavigator(&filter.Cursor().GetIndexManager(), indexNo),
      filter_(filter),
      standardNull_(filter.Cursor().GetStandardNullBehavior()),
      searchKey_(std::make_unique<TVODContainedIndexKeyValues>(&Manager().Layout(indexNo))) {}

TVODFilterIndexNavigator::~TVODFilterIndexNavigator() = default;

bool TVODFilterIndexNavigator::SetSearchKey(const TVODExprToken& token) {
    return FillKey(*searchKey_, token);
}

const TVODIndexKey& TVODFilterIndexNavigator::LeafEdgeKey(TVODIndexPage* page, bool last) {
    if (!leafEdge_)
        leafEdge_ = std::make_unique<TVODIndexKey>(page);
    else
        leafEdge_->SetPage(page);
    if (last)
        leafEdge_->Last();
    else
        leafEdge_->First();
    return *leafEdge_;
}

namespace {

// A walk's bound: the search values read once for all the keys the walk
// compares with them (the first key gives the index's layout).
class TWalkBound {
public:
    explicit TWalkBound(const TVODValues& values) : values_(values) {}
    int Compare(const TVODIndexKey& k, int32_t partial, bool noCase) {
        return k.ComparePrepared(values_, Prepared(k.Layout()), partial, noCase);
    }
    // The values prepared for the keys of layout, or null where they are
    // compared through the values.
    const TVODPreparedKey* Prepared(const TVODIndexLayout& layout) {
        if (!prepareTried_) {
            prepareTried_ = true;
            if (layout.Comparator().Prepare(values_, prepared_))
                fast_ = &prepared_;
        }
        return fast_;
    }

private:
    const TVODValues& values_;
    TVODPreparedKey prepared_;
    const TVODPreparedKey* fast_ = nullptr;
    bool prepareTried_ = false;
};

// The scans of one condition over one navigator, in index order.
class TConditionWalk {
public:
    TConditionWalk(TVODFilterIndexNavigator& navigator, TVODSparseBitmap& bitmap, bool& retry)
        : nav_(navigator), bitmap_(bitmap), retry_(retry) {}

    // From the current key on (forward) or back, while visit does not stop.
    // With oneRun, the keys visit adds lie next to each other in index
    // order: when the leaf's last key (its first, walking back) is added
    // too, every key up to it is, and the rest of the leaf goes in without a
    // comparison or a step per key.
    // With firstAdded, the current key is known to be added: its visit is
    // not asked.
    template <class Visit>
    void From(bool forward, Visit visit, bool oneRun = false, bool firstAdded = false) {
        bool leafTried = false;
        bool addedOnLeaf = false;
        for (bool more = nav_.HasCurrentKey(); more && !retry_;) {
            const TVODIndexKey& key = nav_.CurrentKey();
            const TStep step = std::exchange(firstAdded, false) ? TStep::Add : visit(key);
            if (step == TStep::Stop)
                return;
            // The leaf's far end is asked about once per leaf, on the second
            // key added there (from the walk's first key, and from the key
            // each later leaf is entered at): a run of one key, as the look-up
            // of an inner join's key mostly is, ends without the question.
            if (forward ? key.IsFirstItem() : key.IsLastItem()) {
                leafTried = false;
                addedOnLeaf = false;
            }
            if (step == TStep::Add && oneRun && !leafTried && addedOnLeaf) {
                leafTried = true;
                if (visit(LeafEdge(key, forward)) == TStep::Add) {
                    // The leaves after it whose last key is added too go in
                    // whole, without a step per key or a copy of each leaf.
                    if (forward) {
                        nav_.AddLeafRowsToBitmap(bitmap_);
                        more = nav_.NextPastWholeLeaves(
                            bitmap_,
                            [&](const TVODIndexKey& last) { return visit(last) == TStep::Add; },
                            retry_);
                    } else {
                        nav_.AddLeafStartRowsToBitmap(bitmap_);
                        more = nav_.Prior(retry_);
                    }
                    continue;
                }
            }
            if (step == TStep::Add) {
                if (forward)
                    nav_.AddEntryRowsToBitmap(bitmap_);
                else
                    nav_.AddPriorRowsToBitmap(bitmap_);
                addedOnLeaf = true;
            }
            more = forward ? nav_.Next(retry_) : nav_.Prior(retry_);
        }
    }
    template <class Visit>
    void FromStart(Visit visit, bool oneRun = false) {
        if (nav_.First(retry_) && !retry_)
            From(true, visit, oneRun);
    }
    template <class Visit>
    void FromEnd(Visit visit, bool oneRun = false) {
        if (nav_.Last(retry_) && !retry_)
            From(false, visit, oneRun);
    }
    // From the first key not below key (partial length, case rule) on. A
    // whole key is found from the leaf the last walk ended on when it lies
    // there: an inner join's look-ups often come in index order. A bound of
    // key itself lends that search its prepared values (the leaf's layout
    // is the index's, which the walk's keys share). With equalOnly, visit
    // adds the keys equal to key and stops at the first other: the search's
    // own comparison of the key found answers its first visit.
    // With settle, the search is FindOrSettle's: a walk that settle ends on
    // the leaf the search lands on is done there.
    template <class Visit>
    void FromFound(const TVODValues& key, int32_t partial, bool noCase, Visit visit,
                   bool oneRun = false, TWalkBound* keyBound = nullptr, bool equalOnly = false,
                   const std::function<bool(TVODIndexKey&)>* settle = nullptr) {
        bool settled = false;
        int found;
        if (settle) {
            found = nav_.FindOrSettle(key, partial, retry_, noCase, *settle, settled);
        } else {
            const TVODPreparedKey* prepared = keyBound && nav_.HasCurrentKey()
                                                  ? keyBound->Prepared(nav_.CurrentKey().Layout())
                                                  : nullptr;
            found = partial == 0 ? nav_.FindOnward(key, retry_, noCase, prepared)
                                 : nav_.Find(key, partial, retry_, noCase);
        }
        if (retry_ || settled || found < 0 || !nav_.HasCurrentKey() || nav_.AtEOF ||
            (equalOnly && found > 0))
            return;
        From(true, visit, oneRun, equalOnly);
    }

    // Equal, Before and After are called, not inlined: each holds a bound
    // of several hundred bytes, and inlined into a scan's many call sites
    // they made its frame reach over two fresh pages of stack.

    // Keys equal to key: one run from the first of them. With once, the
    // walk is the only look-up its navigator makes and reads each leaf once
    // (a user filter's): the run is added from the cached leaf the search
    // lands on, and from the leaves after it while it goes on, without the
    // navigator's copy of a leaf, which only a later look-up from the same
    // leaf would use.
    [[gnu::noinline]] void Equal(const TVODValues& key, int32_t partial, bool noCase,
                                 bool once = false) {
        TWalkBound bound(key);
        if (partial == 0 && nav_.IsWholePrimaryKey(key) &&
            (EqualOnPinnedLeaf(key, noCase, bound) || retry_))
            return;
        // One pointer captured: the call's function object keeps it in
        // place, without an allocation per look-up. Only a walk made once
        // builds it: an inner join's look-up per outer row does not.
        TEqualRun run{*this, bound, partial, noCase};
        std::function<bool(TVODIndexKey&)> settle;
        if (once)
            settle = [r = &run](TVODIndexKey& found) {
                return r->Walk.SettleEqualRun(found, r->Bound, r->Partial, r->NoCase);
            };
        FromFound(
            key, partial, noCase,
            [&](const TVODIndexKey& k) {
                return bound.Compare(k, partial, noCase) == 0 ? TStep::Add : TStep::Stop;
            },
            true, &bound, true, once ? &settle : nullptr);
    }
    // Keys before key in index order (with it when inclusive), from the
    // index's start; NULL keys skipped when skipNulls. The NULL keys lie at
    // one end of the index, so the keys added are one run.
    [[gnu::noinline]] void Before(const TVODValues& key, int32_t partial, bool noCase,
                                  bool inclusive, bool skipNulls) {
        TWalkBound bound(key);
        FromStart(
            [&](const TVODIndexKey& k) {
                if (skipNulls && IsNullKey(k))
                    return TStep::Skip;
                const int c = bound.Compare(k, partial, noCase);
                return c < 0 || (inclusive && c == 0) ? TStep::Add : TStep::Stop;
            },
            true);
    }
    // Keys after key in index order, from the index's end.
    [[gnu::noinline]] void After(const TVODValues& key, int32_t partial, bool noCase,
                                 bool inclusive, bool skipNulls) {
        TWalkBound bound(key);
        FromEnd(
            [&](const TVODIndexKey& k) {
                if (skipNulls && IsNullKey(k))
                    return TStep::Skip;
                const int c = bound.Compare(k, partial, noCase);
                return c > 0 || (inclusive && c == 0) ? TStep::Add : TStep::Stop;
            },
            true);
    }
    // Keys whose first column is NULL (or is not), walked from their end.
    void Nulls(bool wanted) {
        const bool descending = nav_.SearchKey().IsDescending(0);
        auto visit = [&](const TVODIndexKey& k) {
            return IsNullKey(k) == wanted ? TStep::Add : TStep::Stop;
        };
        // NULL keys lie at the start of an ascending index.
        if (wanted != descending)
            FromStart(visit, true);
        else
            FromEnd(visit, true);
    }
    void All() {
        FromStart([](const TVODIndexKey&) { return TStep::Add; }, true);
    }

private:
    // A whole primary key: its entry is read on the leaf the descent pins,
    // without the navigator's copy of that leaf, and the walk ends there
    // when the next key of the same leaf differs. False where that does not
    // settle the keys equal to key (the entry ends the leaf, the next entry
    // is equal too, or the navigator cannot look): the walk then runs, and
    // adds the rows set here again.
    bool EqualOnPinnedLeaf(const TVODValues& key, bool noCase, TWalkBound& bound) {
        // One pointer captured: the call's function object keeps it in
        // place, without an allocation per look-up.
        struct TLook {
            TWalkBound& Bound;
            TVODSparseBitmap& Bitmap;
            bool NoCase;
        } look{bound, bitmap_, noCase};
        return nav_.LookAtWholeKey(key, noCase, retry_, [l = &look](TVODIndexKey& found) {
            if (l->Bound.Compare(found, 0, l->NoCase) != 0)
                return true;
            found.AddEntryRowsToBitmap(l->Bitmap);
            return found.Next() && l->Bound.Compare(found, 0, l->NoCase) != 0;
        });
    }

    // An equal run's search values for FindOrSettle's settle.
    struct TEqualRun {
        TConditionWalk& Walk;
        TWalkBound& Bound;
        int32_t Partial;
        bool NoCase;
    };

    // The keys equal to the bound from found on, from the leaf the search
    // landed on: their rows added, always True. A run that goes on past
    // that leaf (a prefix's, mostly) is followed from leaf to leaf within
    // the search's call, each pinned while it is read, so the walk makes
    // no copy of a leaf; a read that asks for a retry leaves retry_ set.
    bool SettleEqualRun(TVODIndexKey& found, TWalkBound& bound, int32_t partial, bool noCase) {
        if (bound.Compare(found, partial, noCase) != 0)
            return true;
        // One pointer captured: the call's function object keeps it in
        // place, without an allocation.
        TEqualKey equal{bound, partial, noCase};
        nav_.AddRunFrom(
            found, bitmap_,
            [e = &equal](const TVODIndexKey& k) {
                return e->Bound.Compare(k, e->Partial, e->NoCase) == 0;
            },
            retry_);
        return true;
    }
    struct TEqualKey {
        TWalkBound& Bound;
        int32_t Partial;
        bool NoCase;
    };

    // The last item of the leaf that holds key (its first, backward).
    const TVODIndexKey& LeafEdge(const TVODIndexKey& key, bool forward) {
        return nav_.LeafEdgeKey(key.Page(), forward);
    }

    TVODFilterIndexNavigator& nav_;
    TVODSparseBitmap& bitmap_;
    bool& retry_;
};

// Runs scan until no read asked for a retry, the bitmap cleared first each
// time.
template <class Scan>
void UntilSettled(TVODSparseBitmap& bitmap, Scan scan) {
    for (bool retry = true; retry;) {
        retry = false;
        bitmap.ClearAll();
        scan(retry);
    }
}

}  // namespace

bool TVODFilterIndexNavigator::CanAnswer(const TVODExprToken& token) {
    const TVODExprToken* column = ConditionColumn(token);
    if (!column)
        return false;
    const bool rowValue = column->Kind == etkRowValue;
    // Several key columns of mixed directions are not in value order.
    bool oneDirection = true;
    for (int32_t i = 1; rowValue && i < column->ItemCount(); ++i)
        oneDirection = oneDirection && searchKey_->IsDescending(i) == searchKey_->IsDescending(0);
    // The search key serves as scratch: every scan and estimate fills it
    // before use.
    TVODContainedIndexKeyValues& scratch = *searchKey_;
    // A value that fits the key; NULL follows the NULL rule of the row test:
    // with StandardNull on it gives no rows, which the scans know.
    keyOfValue_ = false;
    auto fits = [&](const TVODExprToken* value, bool nullAllowed) {
        if (!value)
            return false;
        if (IsNullValue(value))
            return standardNull_ || nullAllowed;
        return FillKey(scratch, *value);
    };
    if (token.Kind == etkBinaryOp) {
        if (token.Code != eopEqual && !oneDirection)
            return false;
        // Under a locale collation the keys that share a prefix need not
        // stand together.
        if (token.PartialLength > 0 && !IsAnsiCollation(column->Collation))
            return false;
        // With StandardNull off only "= NULL" has a walk: the NULL keys.
        // The search key filled from a value that is not NULL lets the scan
        // that follows skip its own look at the value.
        const TVODExprToken* value = token.Right();
        if (!value)
            return false;
        // A single value is read from its source once, for the NULL test
        // and the fill both: an inner join asks so for every row of the
        // tables before it.
        const TVODValue* source = rowValue ? nullptr : KeySourceOf(value);
        if (rowValue ? IsNullValue(value) : !source || source->IsNull())
            return standardNull_ || (token.Code == eopEqual && !rowValue);
        keyOfValue_ = (source && FillOneColumnKey(scratch, *source)) || FillKey(scratch, *value);
        return keyOfValue_;
    }
    switch (token.Code) {
        case exoBetween:
        case exoNotBetween:
            return oneDirection && fits(token.Item(1), false) && fits(token.Item(2), false);
        case exoIn:
        case exoNotIn:
            for (int32_t i = 1; i < token.ItemCount(); ++i)
                if (!fits(token.Item(i), !rowValue))
                    return false;
            return token.ItemCount() > 1;
        case exoIsNull:
        case exoIsNotNull:
            return !rowValue;
        case exoLike:
        case exoNotLike:
            return !rowValue;
        default:
            return IsTextSearchCode(token.Code);
    }
}

// ---- estimates ------------------------------------------------------------------------------

int64_t TVODFilterIndexNavigator::SequenceEnd(bool& retry) {
    // Sequence numbers count leaf slots by the average leaf, so on uneven
    // leaves they may run past the key count; the end is then one past the
    // last key's number, and "N - High" stays the count of keys above.
    const int64_t count = GetRowCount();
    if (!Last(retry) || retry || !HasCurrentKey())
        return count;
    TVODContainedIndexKeyValues last(&Manager().Layout(IndexNo()));
    last.Assign(CurrentKey());
    const int64_t end = GetLowKeySequenceNo(last, 0, retry, false) + 1;
    return std::max(count, end);
}

int64_t TVODFilterIndexNavigator::EstimateConditionKeys(const TVODExprToken& token) {
    const TVODExprToken* column = ConditionColumn(token);
    const bool noCase = column && column->IsCaseInsensitive();
    const bool descending = searchKey_->IsDescending(0);
    int64_t estimate = 0;
    for (bool retry = true; retry;) {
        retry = false;
        // The key count costs two descents of its own, so only the
        // conditions that count keys from an end of the index ask for it.
        auto n = [&] {
            bool again = false;
            const int64_t end = SequenceEnd(again);
            retry = retry || again;
            return end;
        };
        auto low = [&](int32_t partial) {
            return GetLowKeySequenceNo(*searchKey_, partial, retry, noCase);
        };
        auto high = [&](int32_t partial) {
            return GetHighKeySequenceNo(*searchKey_, partial, retry, noCase);
        };
        auto nullKey = [&] {
            searchKey_->SetAllNull();
            searchKey_->UseColumns(1);
        };
        const int32_t partial = token.PartialLength;
        if (token.Kind == etkBinaryOp) {
            if (standardNull_ && IsNullValue(token.Right()))
                return 0;
            SetSearchKey(*token.Right());
            const int64_t l = low(partial);
            const int64_t h = high(partial);
            switch (token.Code) {
                case eopEqual:
                    estimate = h - l;
                    break;
                case eopGreaterOrEqual:
                    estimate = descending ? h : n() - l;
                    break;
                case eopGreater:
                    estimate = descending ? l : n() - h;
                    break;
                case eopLessOrEqual:
                    estimate = descending ? n() - l : h;
                    break;
                case eopLess:
                    estimate = descending ? n() - h : l;
                    break;
                default:  // "<>"
                    estimate = l + (n() - h);
                    break;
            }
        } else {
            switch (token.Code) {
                case exoBetween:
                case exoNotBetween: {
                    if (standardNull_ && (IsNullValue(token.Item(1)) || IsNullValue(token.Item(2))))
                        return 0;
                    // In index order the lower end comes first.
                    SetSearchKey(*token.Item(descending ? 2 : 1));
                    const int64_t l = low(0);
                    SetSearchKey(*token.Item(descending ? 1 : 2));
                    const int64_t h = high(0);
                    estimate = token.Code == exoBetween ? h - l : l + (n() - h);
                    break;
                }
                case exoIn:
                    estimate = 0;
                    for (int32_t i = 1; i < token.ItemCount() && !retry; ++i) {
                        if (IsNullValue(token.Item(i)))
                            continue;
                        SetSearchKey(*token.Item(i));
                        const int64_t l = low(partial);
                        estimate += high(partial) - l;
                    }
                    break;
                case exoIsNull:
                case exoIsNotNull: {
                    nullKey();
                    const int64_t l = low(0);
                    const int64_t h = high(0);
                    estimate = token.Code == exoIsNull ? h - l : l + (n() - h);
                    break;
                }
                case exoLike:
                case exoNotLike: {
                    std::string prefix;
                    int32_t length = 0;
                    if (!LikePrefix(token, prefix, length)) {
                        if (token.Code == exoNotLike || IsNullValue(token.Item(1))) {
                            estimate = 0;
                            break;
                        }
                        nullKey();
                        const int64_t l = low(0);
                        estimate = l + (n() - high(0));
                        break;
                    }
                    FillKeyText(*searchKey_, prefix);
                    const int64_t l = low(length);
                    const int64_t h = high(length);
                    estimate = token.Code == exoLike ? h - l : l + (n() - h);
                    break;
                }
                default:
                    estimate = n();
                    break;
            }
        }
    }
    return estimate < 0 ? Manager().AverageLeafKeys() : estimate;
}

int64_t TVODFilterIndexNavigator::EstimateWordKeys(const TVODExprToken& token,
                                                   const TVODWordList& words) {
    const TVODExprToken* column = ConditionColumn(token);
    const bool noCase = column && column->IsCaseInsensitive();
    int64_t estimate = 0;
    for (bool retry = true; retry;) {
        retry = false;
        estimate = 0;
        for (int32_t i = 0; i < words.Count() && !retry; ++i) {
            int32_t partial = 0;
            FillKeyText(*searchKey_, WordSearchText(words.Items(i).Text, partial));
            const int64_t l = GetLowKeySequenceNo(*searchKey_, partial, retry, noCase);
            estimate += GetHighKeySequenceNo(*searchKey_, partial, retry, noCase) - l;
        }
    }
    return estimate < 0 ? Manager().AverageLeafKeys() : estimate;
}

// ---- scans ----------------------------------------------------------------------------------

void TVODFilterIndexNavigator::ScanForCondition(TVODSparseBitmap& bitmap,
                                                const TVODExprToken& token, bool keyHeld) {
    const TVODExprToken* column = ConditionColumn(token);
    const bool noCase = column && column->IsCaseInsensitive();
    const bool descending = searchKey_->IsDescending(0);
    const bool skipNulls = standardNull_;
    const int32_t partial = token.PartialLength;
    // The upper bound of a BETWEEN only: the key values cost an allocation
    // that an inner join's scan, repeated for every outer row, would pay.
    std::optional<TVODContainedIndexKeyValues> upperKey;
    // A user filter's walks read each leaf once (passing reads), and its
    // look-up of one value is the only one the navigator makes: no leaf
    // copy is kept for a next look-up, as an inner join's would be.
    const bool once = Manager().PassingReads();
    // A key CanAnswer filled from the value tells it is not NULL.
    keyHeld = keyHeld && keyOfValue_;
    const bool nullValue = token.Kind == etkBinaryOp && !keyHeld && IsNullValue(token.Right());
    UntilSettled(bitmap, [&](bool& retry) {
        TConditionWalk walk(*this, bitmap, retry);
        if (token.Kind == etkBinaryOp) {
            if (nullValue) {
                // The row test: no row with StandardNull on; with it off a
                // NULL equals only NULL.
                if (!standardNull_ && token.Code == eopEqual)
                    walk.Nulls(true);
                return;
            }
            // A scan started again fills the key itself.
            if (!std::exchange(keyHeld, false))
                SetSearchKey(*token.Right());
            const TVODValues& key = *searchKey_;
            uint8_t code = token.Code;
            // Below the value in value order is after it in a descending index.
            if (descending) {
                if (code == eopLess)
                    code = eopGreater;
                else if (code == eopLessOrEqual)
                    code = eopGreaterOrEqual;
                else if (code == eopGreater)
                    code = eopLess;
                else if (code == eopGreaterOrEqual)
                    code = eopLessOrEqual;
            }
            switch (code) {
                case eopEqual:
                    walk.Equal(key, partial, noCase, once);
                    break;
                case eopLess:
                case eopLessOrEqual:
                    walk.Before(key, partial, noCase, code == eopLessOrEqual, skipNulls);
                    break;
                case eopGreater:
                case eopGreaterOrEqual:
                    walk.After(key, partial, noCase, code == eopGreaterOrEqual, skipNulls);
                    break;
                default:  // "<>"
                    walk.Before(key, partial, noCase, false, skipNulls);
                    walk.After(key, partial, noCase, false, skipNulls);
                    break;
            }
            return;
        }
        switch (token.Code) {
            case exoBetween:
            case exoNotBetween: {
                if (IsNullValue(token.Item(1)) || IsNullValue(token.Item(2)))
                    return;
                // The bounds in index order.
                SetSearchKey(*token.Item(descending ? 2 : 1));
                if (!upperKey)
                    upperKey.emplace(&Manager().Layout(IndexNo()));
                TVODContainedIndexKeyValues& upper = *upperKey;
                FillKey(upper, *token.Item(descending ? 1 : 2));
                const TVODValues& lower = *searchKey_;
                if (token.Code == exoBetween) {
                    TWalkBound bound(upper);
                    walk.FromFound(
                        lower, 0, noCase,
                        [&](const TVODIndexKey& k) {
                            if (skipNulls && IsNullKey(k))
                                return TStep::Skip;
                            return bound.Compare(k, 0, noCase) <= 0 ? TStep::Add : TStep::Stop;
                        },
                        true);
                } else {
                    walk.Before(lower, 0, noCase, false, skipNulls);
                    walk.After(upper, 0, noCase, false, skipNulls);
                }
                return;
            }
            case exoIn:
                for (int32_t i = 1; i < token.ItemCount() && !retry; ++i) {
                    if (IsNullValue(token.Item(i))) {
                        if (!standardNull_)
                            walk.Nulls(true);
                        continue;
                    }
                    SetSearchKey(*token.Item(i));
                    walk.Equal(*searchKey_, partial, noCase);
                }
                return;
            case exoIsNull:
            case exoIsNotNull:
                walk.Nulls(token.Code == exoIsNull);
                return;
            case exoLike:
            case exoNotLike: {
                std::string prefix;
                int32_t length = 0;
                if (!LikePrefix(token, prefix, length))
                    return;
                if (length == 0) {
                    // '%' alone: every value matches, NULL too as "" when
                    // StandardNull is off.
                    if (token.Code == exoLike) {
                        if (standardNull_)
                            walk.Nulls(false);
                        else
                            walk.All();
                    }
                    return;
                }
                FillKeyText(*searchKey_, prefix);
                if (token.Code == exoLike) {
                    walk.Equal(*searchKey_, length, noCase, once);
                } else {
                    walk.Before(*searchKey_, length, noCase, false, skipNulls);
                    walk.After(*searchKey_, length, noCase, false, skipNulls);
                }
                return;
            }
            default:
                return;
        }
    });
}

void TVODFilterIndexNavigator::ScanForRange(TVODSparseBitmap& bitmap, const TVODValues& start,
                                            const TVODValues& end) {
    // A bound without values leaves its side open: from the first key, or
    // to the last.
    const bool toLast = end.Count() == 0;
    TWalkBound bound(end);
    auto visit = [&](const TVODIndexKey& k) {
        return toLast || bound.Compare(k, 0, false) <= 0 ? TStep::Add : TStep::Stop;
    };
    UntilSettled(bitmap, [&](bool& retry) {
        TConditionWalk walk(*this, bitmap, retry);
        if (start.Count() == 0)
            walk.FromStart(visit, true);
        else
            walk.FromFound(start, 0, false, visit, true);
    });
}

namespace {

// Combines the rows of each word: every word for CONTAINS and DOES NOT
// CONTAIN, any word for the ANY forms.
using TWordRows = std::vector<std::unique_ptr<TVODSparseBitmap>>;

void CombineWordRows(TVODSparseBitmap& bitmap, TWordRows& perWord, bool anyWord) {
    bitmap.ClearAll();
    for (size_t i = 0; i < perWord.size(); ++i) {
        if (i == 0)
            bitmap.Assign(*perWord[0]);
        else if (anyWord)
            bitmap.Union(*perWord[i]);
        else
            bitmap.Intersect(*perWord[i]);
    }
}

TWordRows WordBitmaps(int32_t count, int32_t size) {
    TWordRows bitmaps;
    for (int32_t i = 0; i < count; ++i) {
        bitmaps.push_back(std::make_unique<TVODSparseBitmap>(true, false));
        bitmaps.back()->Size = size;
    }
    return bitmaps;
}

}  // namespace

void TVODFilterIndexNavigator::ScanForWords(TVODSparseBitmap& bitmap, const TVODExprToken& token,
                                            const TVODWordList& words) {
    const TVODExprToken* column = ConditionColumn(token);
    const bool noCase = column && column->IsCaseInsensitive();
    TWordRows perWord = WordBitmaps(words.Count(), bitmap.Size);
    for (int32_t i = 0; i < words.Count(); ++i) {
        int32_t partial = 0;
        const std::string text = WordSearchText(words.Items(i).Text, partial);
        UntilSettled(*perWord[i], [&](bool& retry) {
            // A word that is only '*' is looked up as the empty word, as the
            // row test does: no key is.
            if (text.empty())
                return;
            TConditionWalk walk(*this, *perWord[i], retry);
            FillKeyText(*searchKey_, text);
            walk.Equal(*searchKey_, partial, noCase);
        });
    }
    CombineWordRows(bitmap, perWord, IsAnyWordTextSearchCode(token.Code));
}

void TVODFilterIndexNavigator::ScanWordKeys(TVODSparseBitmap& bitmap, const TVODExprToken& token,
                                            const TVODWordList& words) {
    const uint32_t collation = searchKey_->GetCollation(0);
    TWordRows perWord = WordBitmaps(words.Count(), bitmap.Size);
    // Without an inner '*' the row test looks words up as whole words or
    // prefixes, so a word that is only '*' matches none; with one, every
    // word is a pattern.
    std::vector<bool> noWord(static_cast<size_t>(words.Count()));
    for (int32_t i = 0; i < words.Count() && !words.HasInnerWildcard(); ++i) {
        int32_t partial = 0;
        noWord[i] = WordSearchText(words.Items(i).Text, partial).empty();
    }
    std::vector<bool> matches(static_cast<size_t>(words.Count()));
    for (bool retry = true; retry;) {
        retry = false;
        for (auto& rows : perWord)
            rows->ClearAll();
        // The items of one word follow each other: each key's text is
        // matched once, not once per row.
        std::string last;
        bool matched = false;
        for (bool more = First(retry); more && !retry && HasCurrentKey(); more = Next(retry)) {
            const TVODIndexKey& key = CurrentKey();
            if (IsNullKey(key))
                continue;
            const std::string text = key.GetValue(0)->GetAsString();
            if (!matched || text != last) {
                last = text;
                matched = true;
                for (int32_t i = 0; i < words.Count(); ++i)
                    matches[i] =
                        !noWord[i] &&
                        MatchLikePattern(collation, text, words.Items(i).Text, '*', '\0', '\0');
            }
            const int32_t rowNo = key.GetRowPointer();
            if (rowNo < 1 || rowNo > bitmap.Size)
                continue;
            for (int32_t i = 0; i < words.Count(); ++i)
                if (matches[i])
                    perWord[i]->SetBit(rowNo);
        }
    }
    CombineWordRows(bitmap, perWord, IsAnyWordTextSearchCode(token.Code));
}

void TVODFilterIndexNavigator::ScanKeysForCondition(TVODSparseBitmap& bitmap, int32_t mode,
                                                    const TVODExprToken& token) {
    if (token.Kind == etkFunction && (token.Code == efnMin || token.Code == efnMax)) {
        ScanIndexMinMax(*this, bitmap, mode, token.Code == efnMin);
        return;
    }
    const TVODExprToken* column = ConditionColumn(token);
    if (!column)
        return;
    const bool noCase = column->IsCaseInsensitive();
    if (token.Code == exoLike || token.Code == exoNotLike) {
        UntilSettled(bitmap, [&](bool& retry) {
            if (standardNull_ && IsNullValue(token.Item(1)))
                return;
            const std::string pattern =
                IsNullValue(token.Item(1)) ? std::string() : token.Item(1)->Value->GetAsString();
            const char escape = LikeEscape(token);
            const bool wanted = token.Code == exoLike;
            TConditionWalk walk(*this, bitmap, retry);
            walk.FromStart([&](const TVODIndexKey& k) {
                if (standardNull_ && IsNullKey(k))
                    return TStep::Skip;
                const bool match = MatchLikePattern(column->Collation, KeyText(k, *column), pattern,
                                                    '%', '_', escape);
                return match == wanted ? TStep::Add : TStep::Skip;
            });
        });
        return;
    }
    if (token.Code != exoNotIn)
        return;
    // NOT IN: keys unequal to every item that is not NULL; no item, no row.
    std::vector<std::unique_ptr<TVODContainedIndexKeyValues>> items;
    for (int32_t i = 1; i < token.ItemCount(); ++i) {
        if (IsNullValue(token.Item(i)))
            continue;
        items.push_back(
            std::make_unique<TVODContainedIndexKeyValues>(&Manager().Layout(IndexNo())));
        FillKey(*items.back(), *token.Item(i));
    }
    UntilSettled(bitmap, [&](bool& retry) {
        if (items.empty())
            return;
        TConditionWalk walk(*this, bitmap, retry);
        walk.FromStart([&](const TVODIndexKey& k) {
            if (standardNull_ && IsNullKey(k))
                return TStep::Skip;
            for (const auto& item : items)
                if (k.Compare(*item, token.PartialLength, noCase) == 0)
                    return TStep::Skip;
            return TStep::Add;
        });
    });
}

void TVODFilterIndexNavigator::ScanAllRows(TVODSparseBitmap& bitmap) {
    ScanAllIndexRows(*this, bitmap);
}

// ---- the estimate of one condition ----------------------------------------------------------

namespace {

// The SQL text of a column side, for the plan's index hint.
std::string ColumnText(const TVODExprToken& column) {
    if (column.Kind != etkRowValue)
        return column.Name;
    std::string text;
    for (int32_t i = 0; i < column.ItemCount(); ++i)
        if (const TVODExprToken* item = column.Item(i))
            text += (text.empty() ? "" : ",") + item->Name;
    return text;
}

bool IsQuery(const TVODExprToken* token) {
    return token && token->Kind == etkQuery;
}

}  // namespace

void TVODFilterExpr::EstimateIndexScan(TVODExprToken& token, bool withCosts) {
    TVODExprFilter& filter = Filter();
    TVODLocalExprEvaluator& evaluator = filter.Evaluator();
    TVODContextSwap swap(evaluator, &filter.Context());
    filter.Context().RowSource = nullptr;
    token.ScanPrefix = 0;
    if (!token.ContainsColumnReference()) {
        evaluator.Evaluate(&token);
        const TVODExprToken* parent = token.Parent;
        const bool isFalse = token.Value && !token.Value->IsNull() && !token.Value->GetAsBoolean();
        if (parent && parent->Kind == etkBinaryOp && parent->Code == eopAnd && isFalse) {
            token.ScanKind = 0;
            token.ScanName.clear();
            token.ScanColumns.clear();
            token.ScanIndex = -1;
            if (withCosts) {
                token.ScanRows = 0;
                token.ScanCost = 0;
            }
        }
        return;
    }
    const TVODExprToken* column = ConditionColumn(token);
    if (!column || !column->IsColumnOrColumnRow())
        return;
    const bool comparison = IsComparisonToken(token);
    if (!comparison && token.Kind != etkExtendedOp)
        return;
    // A sub-query on the value side is left to the row test.
    if ((comparison && IsQuery(token.Right())) || (!comparison && IsQuery(token.Item(1))))
        return;
    const bool textSearch = !comparison && IsTextSearchCode(token.Code);
    const int32_t indexNo =
        textSearch ? filter.FindTextIndexForColumn(*column) : filter.FindIndexForColumn(*column);
    if (indexNo < 0) {
        token.ScanColumns = ColumnText(*column);
        return;
    }
    // The values decide whether the index can answer at all (a value that
    // is no key of the column's type cannot be looked up).
    if (comparison) {
        evaluator.Evaluate(token.Right());
    } else {
        for (int32_t i = 1; i < token.ItemCount(); ++i)
            if (token.Item(i))
                evaluator.Evaluate(token.Item(i));
    }
    TVODFilterIndexNavigator& navigator = *filter.GetIndexNavigator(indexNo);
    if (!navigator.CanAnswer(token))
        return;
    const TVODIndex& index = *filter.Cursor().GetFilterIndexes().GetIndex(indexNo);
    token.ScanKind = 2;
    token.ScanIndex = indexNo;
    // Assembled in place: the name's buffer holds it without a temporary.
    token.ScanName = filter.Cursor().GetFilterTableName();
    token.ScanName.append(1, '.').append(index.Name());
    token.ScanColumns.clear();
    int64_t keys = 0;
    if (textSearch) {
        std::unique_ptr<TVODWordList> words = SearchWords(index, token);
        token.ScanPrefix = WordsArePrefixes(*words, column->Collation) ? 1 : 0;
        if (withCosts)
            keys = token.ScanPrefix ? navigator.EstimateWordKeys(token, *words)
                                    : navigator.GetRowCount();
    } else if (token.Code == exoLike || token.Code == exoNotLike) {
        std::string prefix;
        int32_t length = 0;
        const bool hasPrefix = !comparison && LikePrefix(token, prefix, length);
        token.ScanPrefix = hasPrefix ? 1 : 0;
        token.PartialLength = hasPrefix ? length : 0;
        if (withCosts)
            keys = hasPrefix ? navigator.EstimateConditionKeys(token) : navigator.GetRowCount();
    } else if (withCosts) {
        keys = !comparison && token.Code == exoNotIn ? navigator.GetRowCount()
                                                     : navigator.EstimateConditionKeys(token);
    }
    if (!withCosts)
        return;
    token.ScanRows = static_cast<int32_t>(std::min<int64_t>(keys, INT32_MAX));
    token.ScanCost = navigator.EstimateScanBytes(keys);
    if (textSearch && IsInvertedTextSearchCode(token.Code))
        token.ScanCost += static_cast<int64_t>(GetRowSize()) * keys;
}
