/*
 * Registers the popup menu class, whose methods are all inline.
 */
#include "controls/localmenu.h"

#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TLocalPopupMenu)
