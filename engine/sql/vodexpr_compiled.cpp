#include "engine/sql/vodexpr_compiled.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"
#include "engine/sql/vodexpr_keywords.h"
#include "platform/rtl/textcase.h"

namespace {

// Clears a flag when the scope ends, also by an exception.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFlagGuard() { flag_ = false; }

private:
    bool& flag_;
};

// The first table of the FROM list of the nearest enclosing query.
const TVODExprToken* FirstFromTable(const TVODExprToken& token) {
    const TVODExprToken* query = token.FindEnclosingQuery();
    if (!query)
        return nullptr;
    const TVODExprToken* from = query->Item(eqiFrom);
    return from ? from->Item(0) : nullptr;
}

}  // namespace

TVODCompiledExpr::~TVODCompiledExpr() {
    // Hooks of subclasses are gone by now; the base frees what it owns.
    TVODExpr::FreeTree();
}

void TVODCompiledExpr::SetText(const std::string& text) {
    if (text == text_)
        return;
    text_ = text;
    textLen_ = static_cast<int32_t>(text_.size());
    TextChanged();
}

void TVODCompiledExpr::SetCompiled(bool value) {
    if (compiling_)
        return;
    TFlagGuard guard(compiling_);
    if (value == compiled_)
        return;
    FreeTree();
    if (value) {
        PVODExprToken tree = Parse();
        if (tree) {
            // The parsed tree is kept as it is: it is the holder's own.
            PutTree(tree.release(), true);
            try {
                Validate();
                AfterCompile();
            } catch (...) {
                FreeTree();
                throw;
            }
        }
    } else {
        AfterUncompile();
    }
    compiled_ = value;
}

void TVODCompiledExpr::RaiseError(const std::string& message, int32_t line, int32_t column) {
    if (ErrorLine != 0)
        line = ErrorLine;
    if (ErrorColumn != 0)
        column = ErrorColumn;
    std::string description;
    GetDescription(description);
    throw EVODException::CreateAtPosition(
        voderr::Compile,
        ComposeMessage(voderr::CompileMsg,
                       {description, IntToText(line), IntToText(column), message}),
        line, column);
}

void TVODCompiledExpr::SetTree(TVODExprToken* token) {
    TVODExpr::SetTree(token);
    if (token) {
        text_ = token->Parent ? token->Parent->Text : std::string();
        textLen_ = static_cast<int32_t>(text_.size());
        compiled_ = true;
    } else {
        text_.clear();
        textLen_ = 0;
        compiled_ = false;
    }
}

int64_t TVODCompiledExpr::GetMemorySize() const {
    return TVODExpr::GetMemorySize() + TextMemorySize(text_);
}

void TVODCompiledExpr::FreeTree() {
    if (TreeOwned() && Tree() && MayReleaseTokens()) {
        auto release = [this](TVODExprToken& token) { ReleaseToken(token); };
        ForEachExprTokenChildrenFirst(Tree(), release);
    }
    TVODExpr::FreeTree();
}

void TVODCompiledExpr::Assign(const TVODExpr& source, bool withTree) {
    TVODExpr::Assign(source, withTree);
    if (const auto* compiled = dynamic_cast<const TVODCompiledExpr*>(&source)) {
        compiled_ = withTree ? compiled->compiled_ : false;
        text_ = compiled->text_;
        textLen_ = compiled->textLen_;
    }
}

bool TVODCompiledExpr::Equal(const TVODExpr& other) const {
    if (ExprTokenTreesEqual(Tree(), other.Tree()))
        return true;
    const auto* compiled = dynamic_cast<const TVODCompiledExpr*>(&other);
    if (compiled && (!compiled_ || !compiled->compiled_))
        return TextEqualCI(TrimTrailingText(text_, "\r\n"),
                           TrimTrailingText(compiled->text_, "\r\n"));
    return false;
}

void TVODCompiledExpr::SaveToStream(TVODMemoryStream& stream) const {
    stream.WriteString(text_, 0, false);
}

void TVODCompiledExpr::LoadFromStream(TVODMemoryStream& stream) {
    std::string text;
    stream.ReadString(text, false);
    if (text == text_)
        return;
    text_ = text;
    textLen_ = static_cast<int32_t>(text_.size());
    Uncompile();
}

namespace {

bool IsNameChar(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return std::isalnum(byte) || ch == '_' || byte >= 0x80;
}

// One name part at position (0-based) of text: a quoted name with its
// doubled quotes, or a run of name characters. Answers the part's end and
// its name, or false when no name stands there.
bool ScanNamePart(const std::string& text, size_t position, size_t& end, std::string& name) {
    name.clear();
    if (position >= text.size())
        return false;
    if (text[position] == '"') {
        for (size_t at = position + 1; at < text.size(); ++at) {
            if (text[at] != '"') {
                name += text[at];
                continue;
            }
            if (at + 1 < text.size() && text[at + 1] == '"') {
                name += '"';
                ++at;
                continue;
            }
            end = at + 1;
            return !name.empty();
        }
        return false;
    }
    end = position;
    while (end < text.size() && IsNameChar(text[end]))
        ++end;
    name = text.substr(position, end - position);
    return end > position;
}

// The span of the last part of the (qualified) name written at position:
// "db"."schema".name with blanks around the dots. False when the text there
// is no name or its last part is not oldName.
bool FindNameSpan(const std::string& text, size_t position, const std::string& oldName,
                  size_t& first, size_t& last) {
    size_t end = 0;
    std::string name;
    if (!ScanNamePart(text, position, end, name))
        return false;
    first = position;
    last = end;
    for (;;) {
        size_t at = end;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at >= text.size() || text[at] != '.')
            break;
        ++at;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        std::string part;
        size_t partEnd = 0;
        if (!ScanNamePart(text, at, partEnd, part))
            break;
        first = at;
        last = partEnd;
        name = part;
        end = partEnd;
    }
    return TextEqualCI(name, oldName);
}

// The span of the qualifier written at position, the first part of a
// name followed (past blanks) by a dot. False when it is not oldName.
bool FindQualifierSpan(const std::string& text, size_t position, const std::string& oldName,
                       size_t& first, size_t& last) {
    std::string name;
    if (!ScanNamePart(text, position, last, name) || !TextEqualCI(name, oldName))
        return false;
    size_t at = last;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    first = position;
    return at < text.size() && text[at] == '.';
}

}  // namespace

bool IsPlainSQLName(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char ch : name)
        if (!IsNameChar(ch))
            return false;
    for (const char* word : ReservedWords)
        if (TextEqualCI(name, word))
            return false;
    return true;
}

std::string QuoteSQLName(const std::string& name) {
    std::string quoted = "\"";
    for (char ch : name) {
        if (ch == '"')
            quoted += '"';
        quoted += ch;
    }
    return quoted + "\"";
}

void TVODCompiledExpr::RenameReferences(uint8_t kind, const std::string& oldName,
                                        const std::string& newName) {
    Compile();
    // The places that name the object, each offset once, edited from the
    // end so that earlier offsets stay valid. The name is the last part of
    // the dotted name written there, or for a column's table qualifier
    // (marked true) the first.
    std::map<int32_t, bool> offsets;
    std::set<const TVODExprToken*> renamed;
    auto inText = [&](const TVODExprToken& token) {
        // A token the validater made has no place in the text.
        return token.TextOffset >= 1 && token.TextOffset <= textLen_;
    };
    ForEachExprToken(Tree(), [&](TVODExprToken& token) {
        if (token.Kind != kind || !TextEqualCI(token.Name, oldName))
            return;
        token.Name = newName;
        renamed.insert(&token);
        if (inText(token))
            offsets.emplace(token.TextOffset, false);
    });
    std::set<const TVODExprToken*> qualified;
    if (kind == etkTableRef) {
        // A column qualified by a renamed table's name (not by an alias)
        // names the table too; its qualifier is written where it starts.
        ForEachExprToken(Tree(), [&](TVODExprToken& token) {
            const TVODExprToken* table = token.Reference;
            if (token.Kind != etkColumnRef || !renamed.count(table) ||
                !TextEqualCI(token.SchemaName, oldName) || TextEqualCI(table->Alias, oldName))
                return;
            token.SchemaName = newName;
            qualified.insert(&token);
            if (inText(token))
                offsets.emplace(token.TextOffset, true);
        });
    }
    if (kind == etkColumnRef || !qualified.empty()) {
        // A column written in ORDER BY, GROUP BY or HAVING became a
        // reference to the select item of the same column: its place in
        // the text names the column (and its qualifier) too.
        const std::set<const TVODExprToken*>& columns = kind == etkColumnRef ? renamed : qualified;
        ForEachExprToken(Tree(), [&](TVODExprToken& token) {
            const TVODExprToken* item = token.Kind == etkOrderItem ? token.Reference : nullptr;
            if (item && item->Kind == etkSelectItem && columns.count(item->Item(0)) &&
                inText(token))
                offsets.emplace(token.TextOffset, kind != etkColumnRef);
        });
    }
    if (kind == etkColumnRef)
        RenameDerivedItemNames(renamed, oldName, newName);
    const std::string original = text_;
    std::string edited = text_;
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
        size_t first = 0;
        size_t last = 0;
        // Only a span the text itself confirms to spell the old name.
        const size_t position = static_cast<size_t>(it->first - 1);
        if (!(it->second ? FindQualifierSpan(edited, position, oldName, first, last)
                         : FindNameSpan(edited, position, oldName, first, last)))
            continue;
        const bool quoted = edited[first] == '"';
        const std::string written =
            quoted || !IsPlainSQLName(newName) ? QuoteSQLName(newName) : newName;
        edited.replace(first, last - first, written);
    }
    if (edited == original)
        return;
    text_ = edited;
    textLen_ = static_cast<int32_t>(text_.size());
    // The edited text must still read: otherwise it is put back.
    try {
        PVODExprToken check = Parse();
    } catch (...) {
        text_ = original;
        textLen_ = static_cast<int32_t>(text_.size());
        throw;
    }
}

void TVODCompiledExpr::RenameDerivedItemNames(const std::set<const TVODExprToken*>& renamed,
                                              const std::string& oldName,
                                              const std::string& newName) {
    // The names the text writes as select-item aliases keep their items
    // named as written.
    std::set<std::string> written;
    if (PVODExprToken parsed = Parse())
        ForEachExprToken(parsed.get(), [&](TVODExprToken& token) {
            if (token.Kind == etkSelectItem && !token.Alias.empty())
                written.insert(AnsiUpperCase(token.Alias));
        });
    // A select item named after a renamed column (the column's name, or it
    // with a number that made it unique) takes the new name, as a new
    // compile names it; so do the references to it (ORDER BY, GROUP BY).
    std::vector<TVODExprToken*> items;
    ForEachExprToken(Tree(), [&](TVODExprToken& token) {
        if (token.Kind != etkSelectItem || !token.Item(0) || !renamed.count(token.Item(0)) ||
            written.count(AnsiUpperCase(token.Alias)))
            return;
        const std::string& alias = token.Alias;
        if (alias.size() < oldName.size() || !TextEqualCI(alias.substr(0, oldName.size()), oldName))
            return;
        const std::string suffix = alias.substr(oldName.size());
        if (!std::all_of(suffix.begin(), suffix.end(),
                         [](char ch) { return ch >= '0' && ch <= '9'; }))
            return;
        items.push_back(&token);
    });
    for (TVODExprToken* item : items) {
        const TVODExprToken* list = item->Parent;
        auto taken = [&](const std::string& name) {
            for (int32_t i = 0; list && i < list->ItemCount(); ++i)
                if (list->Item(i) && list->Item(i) != item &&
                    TextEqualCI(list->Item(i)->Alias, name))
                    return true;
            return false;
        };
        std::string name = newName;
        for (int32_t counter = 1; taken(name); ++counter)
            name = newName + IntToText(counter);
        item->Alias = name;
    }
    if (items.empty())
        return;
    ForEachExprToken(Tree(), [&](TVODExprToken& token) {
        if (token.Kind == etkOrderItem && token.Reference && token.Reference->Kind == etkSelectItem)
            token.Name = token.Reference->Alias;
    });
}

void TVODCompiledExpr::GetDefaultDatabaseName(const TVODExprToken& token, std::string& name) {
    name.clear();
    if (token.Kind != etkColumnRef)
        return;
    if (const TVODExprToken* table = FirstFromTable(token))
        name = table->DatabaseName;
}

void TVODCompiledExpr::GetDefaultSchemaName(const TVODExprToken& token, std::string& name) {
    const TVODExprToken* table = FirstFromTable(token);
    name = table ? table->SchemaName : std::string();
}

void TVODCompiledExpr::GetDefaultTableName(const TVODExprToken& token, std::string& name) {
    const TVODExprToken* table = FirstFromTable(token);
    name = table ? table->Name : std::string();
}

void TVODCompiledExpr::EstimateIndexScan(TVODExprToken& token, bool withCosts) {
    token.ScanKind = 0;
    token.ScanRows = 0;
    token.ScanCost = 0;
    token.ScanName.clear();
    token.ScanColumns.clear();
}
