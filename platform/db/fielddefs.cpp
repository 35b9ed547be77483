/*
 * Keeps the lists of column and index definitions and creates fields from the former. Both lists
 * fill lazily: Update asks the dataset for its definitions only while they are marked stale, and
 * the dataset adds them through Add. Lookups by name ignore case, with IndexOf answering -1 and
 * Find raising instead. Field definitions are recycled between Clear and Add, while index
 * definitions are created anew.
 */
#include "platform/db/fielddefs.h"

#include "platform/db/dataset.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/fields.h"
#include "platform/rtl/textcase.h"

TField* TFieldDef::CreateField(TComponent* Owner, TDataSet* DataSet) const {
    TField* field = NewFieldOfType(DataType, Owner);
    if (field == nullptr) {
        DatabaseErrorFmt(dbmsg::FieldTypeUnknown, {Name}, DataSet);
    }
    field->SetFieldName(Name);
    field->SetSize(Size);
    field->SetRequired(Required);
    // Only a true flag is passed on, so a field class that starts out read-only stays so.
    if (ReadOnly) {
        field->SetReadOnly(true);
    }
    if (InternalCalcField) {
        field->SetFieldKind(fkInternalCalc);
    }
    // Binding comes last because SetDataSet checks the name for duplicates and announces the
    // field, which must by then be complete.
    field->SetDataSet(DataSet);
    return field;
}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int32_t Size,
                           bool Required) {
    if (spare_.empty()) {
        items_.push_back(std::make_unique<TFieldDef>(Name, DataType, Size, Required, Count() + 1));
    } else {
        // A recycled definition still carries its former column's values, so each member has to be
        // set again, including the two flags that Add takes no argument for. A pointer kept from
        // before a Clear may therefore come to describe another column.
        std::unique_ptr<TFieldDef> def = std::move(spare_.back());
        spare_.pop_back();
        def->Name = Name;
        def->DataType = DataType;
        def->Size = Size;
        def->Required = Required;
        def->FieldNo = Count() + 1;
        def->InternalCalcField = false;
        def->ReadOnly = false;
        items_.push_back(std::move(def));
    }
    // Adding by hand also marks the list as filled, so a later Update will not ask the dataset
    // until SetUpdated(false).
    updated_ = true;
    ++changes_;
    return items_.back().get();
}

void TFieldDefs::Clear() {
    // Kept in reverse, so that the next Adds take them in their old order.
    while (!items_.empty()) {
        // Items A, B, C are stored as C, B, A, and Add takes from the back, so A is reused first.
        spare_.push_back(std::move(items_.back()));
        items_.pop_back();
    }
    ++changes_;
}

int32_t TFieldDefs::IndexOf(const std::string& Name) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (AnsiSameText(items_[i]->Name, Name)) {
            return i;
        }
    }
    return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
    const int32_t i = IndexOf(Name);
    if (i < 0) {
        DatabaseErrorFmt(dbmsg::FieldNotFound, {Name}, dataSet_);
    }
    return items_[i].get();
}

void TFieldDefs::Assign(const TFieldDefs& Source) {
    if (&Source == this) {
        return;
    }
    items_.clear();
    for (const auto& def : Source.items_) {
        items_.push_back(std::make_unique<TFieldDef>(*def));
    }
    updated_ = Source.updated_;
    // The counter advances on its own instead of copying the source's, since it records changes to
    // this list.
    ++changes_;
}

void TFieldDefs::Update() {
    if (!updated_ && dataSet_ != nullptr) {
        dataSet_->InitFieldDefs();
        // Set only after the call, so if the dataset raises, the list stays stale and the next
        // Update tries again.
        updated_ = true;
    }
}

TIndexDef* TIndexDefs::Add(const std::string& Name, const std::string& Fields,
                           TIndexOptions Options) {
    TIndexDef* def = AddIndexDef();
    def->Name = Name;
    def->Fields = Fields;
    def->Options = Options;
    return def;
}

TIndexDef* TIndexDefs::AddIndexDef() {
    // Each definition is a separate object, so returned pointers survive growth of the list, until
    // Clear or Assign. Unlike TFieldDefs::Add, this leaves updated_ alone.
    items_.push_back(std::make_unique<TIndexDef>());
    return items_.back().get();
}

void TIndexDefs::Clear() {
    items_.clear();
}

int32_t TIndexDefs::IndexOf(const std::string& Name) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (AnsiSameText(items_[i]->Name, Name)) {
            return i;
        }
    }
    return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
    const int32_t i = IndexOf(Name);
    if (i < 0) {
        DatabaseErrorFmt(dbmsg::IndexNotFound, {Name}, dataSet_);
    }
    return items_[i].get();
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
    if (&Source == this) {
        return;
    }
    items_.clear();
    for (const auto& def : Source.items_) {
        items_.push_back(std::make_unique<TIndexDef>(*def));
    }
    updated_ = Source.updated_;
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const {
    auto usable = [&](const TIndexDef& def) {
        if (def.Options.Contains(ixDescending) || def.Options.Contains(ixExpression)) {
            return false;
        }
        return !CaseInsensitive || def.Options.Contains(ixCaseInsensitive);
    };
    // Exact matches are sought through the whole list first, so a longer index listed earlier
    // cannot win over one with just these fields.
    for (const auto& def : items_) {
        if (usable(*def) && AnsiSameText(def->Fields, Fields)) {
            return def.get();
        }
    }
    const size_t n = Fields.size();
    for (const auto& def : items_) {
        // The separator must follow the prefix directly: "Name" (n = 4) matches "Name;City" but
        // not "Names;City", where position 4 holds "s". The size test comes before the indexing it
        // protects.
        if (usable(*def) && n > 0 && def->Fields.size() > n && def->Fields[n] == ';' &&
            AnsiSameText(def->Fields.substr(0, n), Fields)) {
            return def.get();
        }
    }
    return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) const {
    TIndexDef* def = GetIndexForFields(Fields, false);
    if (def == nullptr) {
        DatabaseErrorFmt(dbmsg::NoIndexForFields, {Fields}, dataSet_);
    }
    return def;
}

void TIndexDefs::Update() {
    if (!updated_ && dataSet_ != nullptr) {
        dataSet_->UpdateIndexDefs();
        updated_ = true;
    }
}
