/*
 * Publishes the delimiter settings as properties and copies them between objects; the values are
 * only stored here, never interpreted.
 */
#include "controls/sgcommons.h"

#include "platform/rtl/properties.h"

VOD_IMPLEMENT_CLASS(TkwmSGDelimiters,
                    Publish::Char("RecordMark", &TkwmSGDelimiters::RecordMark,
                                  &TkwmSGDelimiters::SetRecordMark),
                    Publish::Char("CRLFAlias", &TkwmSGDelimiters::CRLFAlias,
                                  &TkwmSGDelimiters::SetCRLFAlias),
                    Publish::String("FieldNameStart", &TkwmSGDelimiters::FieldNameStart,
                                    &TkwmSGDelimiters::SetFieldNameStart),
                    Publish::String("FieldNameEnd", &TkwmSGDelimiters::FieldNameEnd,
                                    &TkwmSGDelimiters::SetFieldNameEnd))

void TkwmSGDelimiters::Assign(const TPersistent* source) {
    auto other = dynamic_cast<const TkwmSGDelimiters*>(source);
    // Null or an object of another class is left to the base class, and no field is changed here.
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Fields are copied directly, since the setters do nothing beyond storing.
    recordMark_ = other->recordMark_;
    crlfAlias_ = other->crlfAlias_;
    fieldNameStart_ = other->fieldNameStart_;
    fieldNameEnd_ = other->fieldNameEnd_;
}
