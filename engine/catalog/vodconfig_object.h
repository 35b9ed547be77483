#pragma once
// TVODConfigObject: the base of every object the engine knows by name, in
// the configuration (users, databases, modules, data types, ...) and in a
// database catalog (schemas, tables, columns, ...), and of their
// collections. It gives each object an ID, a name, a description and five
// flags, its place in a collection, the link to its root, a lazily built
// list of the objects that reference it (its dependents), the identifier
// rules, a byte stream form, and the hooks through which each kind renders
// its CREATE, ALTER and DROP text.
//
// Stream form (integers little-endian; a text is a 4-byte length followed
// by the characters). Every kind appends its own fields after these.
//
//   full form (the files)            brief form (structure checksums)
//   ID           int32               -
//   Name         text  (named only)  Name     text (named only)
//   Description  text  (named only)  -
//   Internal     byte 0/1            Internal byte 0/1
//   ReadOnly     byte 0/1            -
//
// Reading never fails on a short stream: what is missing reads as 0,
// False or empty.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

class TVODConfigObject;
class TVODConfigObjects;
class TVODConstraint;
class TVODMemoryStream;
class TVODSchema;
class TVODSelectedConfigObjects;
class TVODVirtualTable;

// Object versions are fixed-point decimals with four places (20500 = 2.05).
// Streams of a higher version than this are refused.
inline constexpr int64_t kVODMaxObjectVersion = 20500;
// Names of stored objects are at most this long (transient objects have no
// limit).
inline constexpr int32_t kVODMaxIdentifierLength = 40;

// The kinds of script text PrepareSQL keeps.
namespace vodsql {
inline constexpr int32_t Create = 0;
inline constexpr int32_t Alter = 1;
inline constexpr int32_t Drop = 2;
}  // namespace vodsql

// What the objects under a configuration or catalog root ask of it. The
// configuration root and each catalog root implement it; tests use fakes.
class TVODConfigRoot {
public:
    virtual ~TVODConfigRoot() = default;
    // The root as an object: its version, modified flag, name and type.
    virtual TVODConfigObject& GetRootObject() = 0;
    // Steps the root's next-ID counter by 1 (2,147,483,647 wraps to 1),
    // marks the root modified and answers the new ID.
    virtual int32_t NextObjectID() = 0;
    // An item that is no longer in the file is about to be taken out of its
    // collection and freed during a reload.
    virtual void ObjectRemoved(TVODConfigObject& object) = 0;
};

// A text that most objects of a kind leave empty (a description, an error
// message, a prepared script text): a catalog holds hundreds of objects,
// so an empty one takes a pointer instead of a whole string.
class TVODSparseText {
public:
    const std::string& Get() const { return text_ ? *text_ : Empty(); }
    operator const std::string&() const { return Get(); }
    bool IsEmpty() const { return !text_; }
    void Set(const std::string& value) {
        if (value.empty())
            text_.reset();
        else if (text_)
            *text_ = value;
        else
            text_ = std::make_unique<std::string>(value);
    }
    void Set(std::string&& value) {
        if (value.empty())
            text_.reset();
        else if (text_)
            *text_ = std::move(value);
        else
            text_ = std::make_unique<std::string>(std::move(value));
    }
    TVODSparseText& operator=(const std::string& value) {
        Set(value);
        return *this;
    }
    TVODSparseText& operator=(std::string&& value) {
        Set(std::move(value));
        return *this;
    }
    TVODSparseText& operator=(const TVODSparseText& other) {
        if (this != &other)
            Set(other.Get());
        return *this;
    }
    TVODSparseText() = default;
    TVODSparseText(const TVODSparseText& other) { Set(other.Get()); }
    void Clear() { text_.reset(); }
    // What the text takes beyond the pointer.
    int64_t ExtraMemorySize() const;

private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }

    std::unique_ptr<std::string> text_;  // null: empty
};

class TVODConfigObject {
public:
    explicit TVODConfigObject(TVODConfigRoot* root);
    virtual ~TVODConfigObject();
    TVODConfigObject(const TVODConfigObject&) = delete;
    TVODConfigObject& operator=(const TVODConfigObject&) = delete;

    // ---- errors ---------------------------------------------------------
    // Error 100 naming this object; line and column come from SQL text.
    [[noreturn]] void RaiseMetadataError(const std::string& message, int32_t line = 0,
                                         int32_t column = 0) const;
    // Error 406 for a rejected name.
    [[noreturn]] void RaiseInvalidIdentifier(const std::string& name) const;
    // Error 200: a system object cannot be changed.
    [[noreturn]] void RaiseSystemObjectError() const;
    // Error 201: this object is still referenced by dependent.
    [[noreturn]] void RaiseStillReferenced(const TVODConfigObject& dependent,
                                           const std::string& action) const;

    // ---- root and flags -------------------------------------------------
    virtual int64_t GetVersion() const;
    virtual bool IsModified() const;
    // Reaches the root only for an object in a parent that is neither
    // system, transient nor temporary.
    virtual void SetModified(bool value);
    virtual void SetInternal(bool value);
    virtual void SetReadOnly(bool value);
    // The System, Transient and Temporary flags pass on to every owned
    // child (ForEachOwnedChild).
    virtual void SetSystem(bool value);
    virtual void SetTransient(bool value);
    virtual void SetTemporary(bool value);
    // Sets on child (made fresh, so carrying none) whichever of the system,
    // transient and temporary flags this object has.
    void PassFlagsTo(TVODConfigObject& child) const;

    // ---- names ----------------------------------------------------------
    // The name used in messages and lookups; kinds that refer to another
    // object answer that object's name. Such kinds are not named (IsNamed):
    // the lookups of a list compare a named kind's Name() without a copy.
    virtual std::string GetName() const;
    // Unnamed objects (collections, roots, ...) neither stream nor check
    // their name and description.
    virtual bool IsNamed() const { return true; }
    virtual bool RequiresIdentifier() const { return true; }
    // Lower-case kind for messages.
    virtual std::string GetTypeName() const { return "object"; }
    virtual std::string GetParentName() const;
    virtual std::string GetParentTypeName() const;

    // ---- dependencies ---------------------------------------------------
    virtual void ResetReferences();
    virtual bool HasDependents() const;
    // True when one of the objects that reference this one is itself
    // referenced by this one.
    virtual bool HasCircularReference();
    // The objects that reference this one, made on first use.
    virtual TVODSelectedConfigObjects& GetDependents();
    // Calls RegisterIfReferencing with this object on every collection whose
    // items may reference it.
    virtual void FindDependents() {}
    virtual void NotifyRename(const std::string& newName) {}
    virtual void NotifyIDChange(int32_t newID) {}
    virtual void NotifyDrop() {}
    // The object that stands for this one in dependency checks.
    virtual TVODConfigObject* GetOwningObject() { return this; }
    // The object itself when it is a table or view (a schema), else
    // nullptr. The walks up an object's parents ask these at each level in
    // place of a cast: every copy of a column makes such a walk.
    virtual TVODVirtualTable* AsVirtualTable() { return nullptr; }
    virtual TVODSchema* AsSchema() { return nullptr; }
    virtual void RegisterIfReferencing(TVODConfigObject& object) {}
    virtual void UpdateReferenceID(TVODConfigObject& object, int32_t newID) {}
    virtual void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) {}
    virtual void RemoveReference(TVODConfigObject& object) {}
    virtual bool MatchesObject(TVODConfigObject* object);
    // Adds this object (unless internal) to a selection, its order cleared.
    virtual void SelectInto(TVODConfigObjects& list);

    // ---- script text ----------------------------------------------------
    // Prepares and keeps the text of kind vodsql::Create, Alter (turning
    // other into this object's definition) or Drop; GetAlterSQL answers it.
    virtual void PrepareSQL(int32_t kind, TVODConfigObject* other, char separator) {}

    // ---- identity, size, copies -----------------------------------------
    // Takes the next ID from the root when the object has none yet.
    virtual void AllocateID();
    virtual int64_t GetMemorySize() const;
    virtual int32_t GetObjectCount() const { return 1; }
    // Raises 406 for an empty name of a named object, a name that is no
    // identifier, or one longer than 40 characters of a stored object.
    virtual void CheckIdentifier(const std::string& name) const;
    virtual void ResetAllReferences() { ResetReferences(); }
    virtual void AssignNewID();
    // The object as a list, or null: what a dynamic_cast to the list class
    // answers, without walking the class tree (lists of different kinds,
    // a table's indexes and a cursor's, copy from each other).
    virtual const TVODConfigObjects* AsConfigObjects() const { return nullptr; }
    // The object as a constraint, or null, in the same way.
    virtual TVODConstraint* AsConstraint() { return nullptr; }
    virtual void Assign(const TVODConfigObject& source, bool copyCompiled);
    virtual bool IsEqual(const TVODConfigObject& other, bool compareIDs) const;
    // Same class and the same name (case-insensitive).
    virtual bool IsSameObject(const TVODConfigObject& other) const;

    // ---- streams --------------------------------------------------------
    virtual void SaveToStream(TVODMemoryStream& stream, bool brief) const;
    virtual void LoadFromStream(TVODMemoryStream& stream);

    // ---- checks and compiled forms --------------------------------------
    virtual void Validate();
    virtual void Compile() {}
    virtual void Uncompile() {}
    virtual void CheckNotSystem() const;
    virtual void BuildDependents();
    // Raises 201 naming the dependent with the lowest ID.
    virtual void CheckNotReferenced(const std::string& action);
    virtual void PropagateRename(const std::string& newName);
    virtual void PropagateDrop();
    virtual bool IsReferencedBy(TVODConfigObject& object);

    virtual std::string GetCreateSQL(bool includeReferences, bool referencesOnly) const {
        return {};
    }
    virtual std::string GetPostCreateSQL() const { return {}; }
    virtual std::string GetAlterSQL() const { return {}; }
    virtual std::string GetPreDropSQL() const { return {}; }
    virtual std::string GetDropSQL(bool includeReferences, bool referencesOnly) const { return {}; }

    // ---- plain setters --------------------------------------------------
    // Each marks the object modified when the value changes (names and
    // descriptions compare case-sensitively).
    void SetID(int32_t id);
    void SetName(const std::string& name);
    void SetDescription(const std::string& text);
    // The name the object's files carry (the name itself once loaded);
    // temporary tables get one unique to the process. No modified mark: it
    // is not stored.
    void SetStoredName(const std::string& name);
    // Error 100 when version is above what this engine reads.
    void CheckVersion(int64_t version) const;
    // CRC-32 of the brief stream form.
    uint32_t ComputeStructureChecksum() const;
    // The next int32 of the stream (an object ID); the position stays.
    static int32_t PeekStreamID(TVODMemoryStream& stream);
    // The name of the named object whose full stream form starts here; the
    // position stays.
    static std::string PeekStreamName(TVODMemoryStream& stream);

    // Collection bookkeeping; no side effects.
    void SetPosition(int32_t position) { position_ = position; }
    void SetParent(TVODConfigObject* parent) { parent_ = parent; }
    void SetLoaded(bool value) { loaded_ = value; }
    void SetRemoved(bool value) { removed_ = value; }
    void SetOrderNumber(int32_t value) { orderNumber_ = value; }

    TVODConfigRoot* Root() const { return root_; }
    int32_t Position() const { return position_; }
    bool IsLoaded() const { return loaded_; }
    bool IsRemoved() const { return removed_; }
    int32_t ID() const { return id_; }
    TVODConfigObject* Parent() const { return parent_; }
    const std::string& Name() const { return name_; }
    const std::string& StoredName() const { return storedNameIsName_ ? name_ : storedName_.Get(); }
    const std::string& Description() const { return description_.Get(); }
    bool IsInternal() const { return internal_; }
    bool IsReadOnly() const { return readOnly_; }
    bool IsSystem() const { return system_; }
    bool IsTransient() const { return transient_; }
    bool IsTemporary() const { return temporary_; }
    bool IsBusy() const { return busy_; }
    bool AreDependentsBuilt() const { return dependentsBuilt_; }
    int32_t OrderNumber() const { return orderNumber_; }

protected:
    // Raises code with the short pattern, or the long one (" in the %s %s")
    // when this object has a parent type name and parent name; head goes
    // before the parent values, tail after them.
    [[noreturn]] void RaiseWithParent(int32_t code, const char* shortPattern,
                                      const char* longPattern,
                                      std::initializer_list<std::string> head,
                                      std::initializer_list<std::string> tail) const;
    // The raw ID store of loaders and ID allocation (no modified mark).
    void StoreID(int32_t id) { id_ = id; }
    // Copies source's name and description into an object its list made
    // and has not added yet, without the modified mark SetName and
    // SetDescription make: the add allocates the object's ID, and an ID
    // taken marks the root wherever that mark would (a transient object
    // takes neither).
    void TakeNamesForAdd(const TVODConfigObject& source);
    // Points a reference at object (or none) and keeps the ID stored for it
    // in step; only a changed ID marks this object modified.
    template <class T>
    void SetReference(T*& cached, int32_t& storedID, T* object) {
        cached = object;
        const int32_t id = object ? object->ID() : 0;
        if (id == storedID)
            return;
        storedID = id;
        SetModified(true);
    }
    // Calls fn for each object this one owns whose flags follow its own
    // (none by default).
    virtual void ForEachOwnedChild(const std::function<void(TVODConfigObject&)>& fn) {}

private:
    // The stored name stops following the name before the name changes.
    void DetachStoredName() {
        if (!storedNameIsName_)
            return;
        storedNameIsName_ = false;
        storedName_ = name_;
    }

    TVODConfigRoot* root_;
    TVODConfigObject* parent_ = nullptr;
    std::unique_ptr<TVODSelectedConfigObjects> dependents_;
    std::string name_;
    TVODSparseText storedName_;  // empty, or name_ when storedNameIsName_
    TVODSparseText description_;
    int32_t position_ = -1;
    int32_t id_ = 0;
    int32_t orderNumber_ = 0;
    bool loaded_ = false;
    bool removed_ = false;
    bool internal_ = false;
    bool readOnly_ = false;
    bool system_ = false;
    bool transient_ = false;
    bool temporary_ = false;
    bool busy_ = false;
    bool dependentsBuilt_ = false;
    bool storedNameIsName_ = false;  // the stored name is name_ as loaded
};
