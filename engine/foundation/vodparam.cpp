/*
 * Moves parameters to and from streams and puts the parameter's name into value errors. The
 * definition goes ahead of the value, since loading applies type, length and scale before the base
 * class reads the value. Output values travel without definitions or markers, so the receiving
 * list's own modes and order decide which parameter each one lands in.
 */
#include "engine/foundation/vodparam.h"

#include "engine/foundation/vodcollate.h"
#include "engine/foundation/voderror.h"

namespace {

constexpr char kParameterKind[] = "parameter";

}  // namespace

bool TVODParamValue::IsOutput() const {
    return ParamMode == kParamModeOut || ParamMode == kParamModeInOut ||
           ParamMode == kParamModeResult;
}

// Without withValue a null pointer is passed on in place of the text, so the value stays out of
// the detail; the two methods below do the same.
void TVODParamValue::RaiseTruncationError(const std::string& text, bool withValue) const {
    RaiseValueError(kParameterKind, Name, TruncationDetail(withValue ? &text : nullptr));
}

void TVODParamValue::RaiseRangeError(const std::string& text, bool withValue) const {
    RaiseValueError(
        kParameterKind, Name,
        RangeDetail(withValue ? &text : nullptr, GetDataTypeDisplayName(DataType(), SubType())));
}

void TVODParamValue::RaiseConversionError(const std::string& text, bool withValue) const {
    RaiseValueError(kParameterKind, Name, ConversionDetail(withValue ? &text : nullptr));
}

void TVODParamValue::SaveToStream(TVODMemoryStream& stream) const {
    SaveWithDefinition(stream, true);
}

void TVODParamValue::LoadFromStream(TVODMemoryStream& stream) {
    LoadWithDefinition(stream, true);
}

void TVODParamValue::SaveWithDefinition(TVODMemoryStream& stream, bool withDefinition) const {
    if (withDefinition) {
        stream.WriteInteger(ParamMode);
        stream.WriteString(Name);
        stream.WriteInteger(DataType());
        stream.WriteInteger(SubType());
        stream.WriteInteger(GetLengthLimit());
        stream.WriteInteger(Scale());
        stream.WriteInteger(static_cast<int32_t>(Collation()));
    }
    // Called by its qualified name: a virtual call would reach this class's SaveToStream, which
    // calls back here without end.
    TVODContainedValue::SaveToStream(stream);
}

void TVODParamValue::LoadWithDefinition(TVODMemoryStream& stream, bool withDefinition) {
    if (withDefinition) {
        ParamMode = stream.ReadInteger();
        stream.ReadString(Name, false);
        int32_t dataType = stream.ReadInteger();
        int32_t subType = stream.ReadInteger();
        int32_t length = stream.ReadInteger();
        int32_t scale = stream.ReadInteger();
        uint32_t collation = static_cast<uint32_t>(stream.ReadInteger());
        // Tested before the setters run, so a bad length leaves the type and limits alone;
        // ParamMode and Name have already been replaced by then.
        if (length < 0)
            throw Exception("Invalid parameter definition in stream");
        // The setters apply the attribute rules, so a definition that names
        // an impossible combination is normalised rather than trusted.
        SetDataType(dataType);
        SetSubType(subType);
        SetLength(length);
        SetScale(scale);
        SetCollation(collation);
    }
    TVODContainedValue::LoadFromStream(stream);
}

// Each slot gets the same kind, so GetParam's cast succeeds on the values made here.
std::unique_ptr<TVODValue> TVODParamValues::CreateValue(int32_t index) {
    return std::make_unique<TVODParamValue>();
}

void TVODParamValues::RaiseParamNotFound(const std::string& name) const {
    RaiseVODError(voderr::NotFound, voderr::NotFoundMsg, {kParameterKind, name});
}

TVODParamValue* TVODParamValues::GetParam(int32_t index) const {
    return dynamic_cast<TVODParamValue*>(GetValue(index));
}

TVODParamValue* TVODParamValues::ParamValueByName(const std::string& name) const {
    for (int32_t i = 0; i < Count(); ++i) {
        TVODParamValue* param = GetParam(i);
        if (param != nullptr && TextEqualCI(param->Name, name))
            return param;
    }
    RaiseParamNotFound(name);
    throw Exception("A missing parameter was not reported");
}

void TVODParamValues::FreeOwnedParams() {
    if (IsOwning())
        FreeValues();
}

void TVODParamValues::SaveOutputValues(TVODMemoryStream& stream) const {
    for (int32_t i = 0; i < Count(); ++i) {
        TVODParamValue* param = GetParam(i);
        // For the modes In, InOut, Out only the second and third values are written, with nothing
        // to mark the gap.
        if (param != nullptr && param->IsOutput())
            param->SaveWithDefinition(stream, false);
    }
}

void TVODParamValues::LoadOutputValues(TVODMemoryStream& stream) {
    for (int32_t i = 0; i < Count(); ++i) {
        TVODParamValue* param = GetParam(i);
        // The mode tested is the one this list already holds; a parameter that is an output on one
        // side only would put the later reads out of step.
        if (param != nullptr && param->IsOutput())
            param->LoadWithDefinition(stream, false);
    }
}
