#pragma once
// The class registry: classes registered by name so that stored settings
// can name them. Names are matched without regard to letter case.
// Registering a class registers its ancestors below TPersistent as well;
// registering a class twice does nothing, and a different class under a
// name already taken raises EInvalidOperation "A class named <name> already
// exists".

#include <initializer_list>
#include <string_view>

#include "platform/rtl/object.h"

void RegisterClass(const TClassInfo& cls);
void RegisterClasses(std::initializer_list<const TClassInfo*> classes);
void UnRegisterClass(const TClassInfo& cls);
void UnRegisterClasses(std::initializer_list<const TClassInfo*> classes);

// The registered class of that name, or nullptr.
TClass GetClass(std::string_view name);
// The registered class of that name; raises EClassNotFound
// "Class <name> not found" when there is none.
TClass FindClass(std::string_view name);
