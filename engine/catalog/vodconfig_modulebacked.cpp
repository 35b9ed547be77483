/*
 * Gives objects that work through a module their common storage, comparison, streaming and
 * renaming. The module itself is handled by link_, which keeps the stored name and the open
 * instance, and the methods here run the base class's step first and then add the module name.
 */
#include "engine/catalog/vodconfig_modulebacked.h"

#include <typeinfo>

#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_sqltext.h"
#include "engine/foundation/vodcollate.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodstring.h"

TVODModuleBackedObject::TVODModuleBackedObject(TVODConfigRoot* root, int32_t kind)
    : TVODConfigObject(root), link_(*this, kind) {}

TVODModuleBackedObject::~TVODModuleBackedObject() {
    // The object goes whatever the module answers.
    try {
        // Closing has to happen here, while the link and the base part still exist. An exception
        // leaving a destructor would end the program.
        Close();
    } catch (...) {
    }
}

void TVODModuleBackedObject::ResetReferences() {
    TVODConfigObject::ResetReferences();
    link_.ResetModule();
}

void TVODModuleBackedObject::Assign(const TVODConfigObject& source, bool copyCompiled) {
    TVODConfigObject::Assign(source, copyCompiled);
    // The exact type match is what makes the cast below valid.
    if (typeid(source) == typeid(*this))
        link_.StoreModuleName(static_cast<const TVODModuleBackedObject&>(source).ModuleName());
}

bool TVODModuleBackedObject::IsEqual(const TVODConfigObject& other, bool compareIDs) const {
    if (!TVODConfigObject::IsEqual(other, compareIDs))
        return false;
    return typeid(other) != typeid(*this) ||
           TextEqualCI(ModuleName(),
                       static_cast<const TVODModuleBackedObject&>(other).ModuleName());
}

void TVODModuleBackedObject::SaveToStream(TVODMemoryStream& stream, bool brief) const {
    TVODConfigObject::SaveToStream(stream, brief);
    // LoadFromStream must read in this same order, as the stream carries no field marks.
    SaveFieldsBeforeModule(stream);
    stream.WriteString(ModuleName());
}

void TVODModuleBackedObject::LoadFromStream(TVODMemoryStream& stream) {
    TVODConfigObject::LoadFromStream(stream);
    LoadFieldsBeforeModule(stream);
    std::string moduleName;
    stream.ReadString(moduleName, false);
    link_.StoreModuleName(moduleName);
}

void TVODModuleBackedObject::RegisterIfReferencing(TVODConfigObject& object) {
    if (link_.Names(object))
        object.GetDependents().Add(this);
}

void TVODModuleBackedObject::UpdateReferenceName(TVODConfigObject& object,
                                                 const std::string& newName) {
    // Matches by the object's present name, so this must run before the module itself takes
    // newName.
    if (!link_.Names(object))
        return;
    link_.StoreModuleName(newName);
    SetModified(true);
}

int64_t TVODModuleBackedObject::GetMemorySize() const {
    return TVODConfigObject::GetMemorySize() + TextMemorySize(ModuleName());
}

std::string TVODModuleBackedObject::ModuleClause() const {
    return "\r\nMODULE " + ConfigSQLName(GetModule()->Name());
}
