#pragma once
// TVODModuleBackedObject: the common part of the configuration objects
// that work through a module (text filters, word generators, migrators).
// Each stores the name of its module, finds the module by that name, opens
// one instance of it on first use and holds it until closed or freed; it
// depends on its module, so renaming the module renames the reference.
//
// Stream form, after the base form (the brief form likewise): the fields of
// the kind of object (SaveFieldsBeforeModule), then
//   ModuleName  text (4-byte length and the characters)

#include <cstdint>
#include <string>

#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_object.h"

class TVODModuleBackedObject : public TVODConfigObject {
public:
    // kind: the module kind the object loads its module for.
    TVODModuleBackedObject(TVODConfigRoot* root, int32_t kind);
    // Closes the object first; a failure to close is not raised from here.
    ~TVODModuleBackedObject() override;

    void ResetReferences() override;
    // The module name is copied from, and compared with, an object of the
    // same kind only.
    void Assign(const TVODConfigObject& source, bool copyCompiled) override;
    bool IsEqual(const TVODConfigObject& other, bool compareIDs) const override;
    void SaveToStream(TVODMemoryStream& stream, bool brief) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    void RegisterIfReferencing(TVODConfigObject& object) override;
    void UpdateReferenceName(TVODConfigObject& object, const std::string& newName) override;
    int64_t GetMemorySize() const override;

    // Error 401 when the root has no module of the stored name.
    TVODModule* GetModule() const { return link_.GetModule(); }
    void SetModule(TVODModule* module) { link_.SetModule(module); }
    // Loads the module for the object's kind and opens an instance, unless
    // open.
    void Open() { link_.Open(); }
    // Closes the instance and unloads the module (also when closing fails).
    void Close() { link_.Close(); }

    const std::string& ModuleName() const { return link_.ModuleName(); }
    bool IsOpen() const { return link_.IsOpen(); }
    TVODModuleHandle Instance() const { return link_.Instance(); }

protected:
    // Opens unless open; answers the module the instance runs on.
    TVODModule& OpenModule() { return link_.Open(); }
    // "\r\nMODULE <name>" for CREATE statements; error 401 without module.
    std::string ModuleClause() const;
    // Fields a kind of object streams between the base form and the module
    // name (none by default).
    virtual void SaveFieldsBeforeModule(TVODMemoryStream& stream) const {}
    virtual void LoadFieldsBeforeModule(TVODMemoryStream& stream) {}

private:
    TVODModuleLink link_;
};
