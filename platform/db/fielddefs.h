#pragma once
// Field definitions (what columns a dataset has, before any field object
// exists) and index definitions (which indexes it offers). A dataset fills
// its definitions from its own storage; fields are created from them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/dbtypes.h"
#include "platform/rtl/component.h"

class TDataSet;
class TField;

class TFieldDef {
public:
    TFieldDef(std::string Name, TFieldType DataType, int32_t Size, bool Required, int32_t FieldNo)
        : Name(std::move(Name)),
          DataType(DataType),
          Size(Size),
          Required(Required),
          FieldNo(FieldNo) {}

    std::string Name;
    TFieldType DataType;
    int32_t Size;
    bool Required;
    // 1-based position of the column in the dataset's records.
    int32_t FieldNo;
    // Computed by the dataset itself; its field is an internal-calculation field.
    bool InternalCalcField = false;
    bool ReadOnly = false;

    // A new field of the class that fits DataType, owned by Owner, named
    // after the definition and bound to DataSet.
    TField* CreateField(TComponent* Owner, TDataSet* DataSet) const;
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDataSet* DataSet) : dataSet_(DataSet) {}

    // Adds a definition; FieldNo is the next position.
    TFieldDef* Add(const std::string& Name, TFieldType DataType, int32_t Size = 0,
                   bool Required = false);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TFieldDef* Items(int32_t Index) const { return items_.at(Index).get(); }
    // Position of the definition named Name (case-insensitive), -1 when none.
    int32_t IndexOf(const std::string& Name) const;
    // The definition named Name, or raises "Field 'Name' not found".
    TFieldDef* Find(const std::string& Name) const;
    void Assign(const TFieldDefs& Source);

    // Definitions are stale until the dataset fills them; Update asks it to.
    bool Updated() const { return updated_; }
    void SetUpdated(bool Value) { updated_ = Value; }
    void Update();
    // Counts the changes of the list (Add, Clear, Assign): a dataset that
    // bound its fields knows whether the definitions moved since.
    uint32_t Changes() const { return changes_; }

private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TFieldDef>> items_;
    // Definitions a Clear let go of, kept for the next Adds: a dataset
    // fills its definitions anew at each open, mostly with the same
    // columns, and so makes no new objects or names.
    std::vector<std::unique_ptr<TFieldDef>> spare_;
    bool updated_ = false;
    uint32_t changes_ = 0;
};

class TIndexDef {
public:
    std::string Name;
    // Field names separated by ";".
    std::string Fields;
    TIndexOptions Options;
    std::string DescFields;
    std::string CaseInsFields;
};

class TIndexDefs {
public:
    explicit TIndexDefs(TDataSet* DataSet) : dataSet_(DataSet) {}

    TIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
    TIndexDef* AddIndexDef();
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TIndexDef* Items(int32_t Index) const { return items_.at(Index).get(); }
    int32_t IndexOf(const std::string& Name) const;
    // The index named Name, or raises "Index 'Name' not found".
    TIndexDef* Find(const std::string& Name) const;
    void Assign(const TIndexDefs& Source);

    // The index whose fields are Fields, or failing that the first whose
    // fields begin with Fields; descending and expression indexes never
    // match, and with CaseInsensitive only case-insensitive ones do. None
    // found answers nullptr.
    TIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const;
    // The same, raising "No index for fields 'Fields'" when none is found.
    TIndexDef* FindIndexForFields(const std::string& Fields) const;

    bool Updated() const { return updated_; }
    void SetUpdated(bool Value) { updated_ = Value; }
    void Update();

private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TIndexDef>> items_;
    bool updated_ = false;
};
