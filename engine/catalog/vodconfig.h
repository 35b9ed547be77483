#pragma once
// The configuration and catalog object model: the object base, its
// collections, selections and differences, lockable objects, data types
// and collations, modules and the objects that use them (text filters,
// word generators, migrators), and the layout interface of their
// information tables.

#include "engine/catalog/vodconfig_collection.h"
#include "engine/catalog/vodconfig_lockable.h"
#include "engine/catalog/vodconfig_migrators.h"
#include "engine/catalog/vodconfig_modules.h"
#include "engine/catalog/vodconfig_object.h"
#include "engine/catalog/vodconfig_selection.h"
#include "engine/catalog/vodconfig_systable.h"
#include "engine/catalog/vodconfig_textfilters.h"
