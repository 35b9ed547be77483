#pragma once
// The text transfer settings live with the cursor base, which declares the
// import and export operations.

#include "engine/catalog/vodtextfileoptions.h"
