#include "engine/sql/vodexpr_compiled.h"

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"
#include "engine/foundation/vodtextconv.h"

namespace {

// Clears a flag when the scope ends, also by an exception.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFlagGuard() { flag_ = false; }

private:
    bool& flag_;
};

template <class Visit>
void WalkPostOrder(TVODExprToken* token, Visit& visit) {
    if (!token)
        return;
    WalkPostOrder(token->Left(), visit);
    WalkPostOrder(token->Right(), visit);
    for (int32_t i = 0; i < token->ItemCount(); ++i)
        WalkPostOrder(token->Item(i), visit);
    visit(*token);
}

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
    if (TreeOwned() && Tree()) {
        auto release = [this](TVODExprToken& token) { ReleaseToken(token); };
        WalkPostOrder(Tree(), release);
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

void TVODCompiledExpr::RenameReferences(uint8_t kind, const std::string& oldName,
                                        const std::string& newName) {
    Compile();
    int32_t delta = 0;
    auto rename = [&](TVODExprToken& token) {
        if (token.Kind != kind || !TextEqualCI(token.Name, oldName))
            return;
        token.Name = newName;
        std::string oldText = oldName;
        std::string newText = newName;
        if (!token.SchemaName.empty()) {
            oldText = token.SchemaName + "." + oldText;
            newText = token.SchemaName + "." + newText;
        }
        if (!token.DatabaseName.empty()) {
            oldText = token.DatabaseName + "." + oldText;
            newText = token.DatabaseName + "." + newText;
        }
        const int32_t position = token.TextOffset + delta;
        if (position < 1 || position > textLen_ + 1)
            return;  // a token without a place in the text (made by the validater)
        text_ = ReplaceTextAt(text_, oldText, position, newText);
        const int32_t change =
            static_cast<int32_t>(newText.size()) - static_cast<int32_t>(oldText.size());
        textLen_ = static_cast<int32_t>(text_.size());
        delta += change;
    };
    WalkPostOrder(Tree(), rename);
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
