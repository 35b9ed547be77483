#pragma once
// Named parameters of statements, procedures, functions, scripts and
// modules. A TVODParamValue is a contained value with a name and a mode;
// its declared length limits what is assigned to it and its errors name the
// parameter. TVODParamValues is the owning list with lookup by name and the
// transfer of output values; TVODReferencedParamValues the same list
// without ownership.
//
// Stream form of a parameter with its definition (all integers 4 bytes,
// little-endian); without the definition only the value's form is written:
//   offset  size  field
//   0       4     ParamMode (1 In, 2 Out, 3 InOut, 4 Result)
//   4       4     length of the name, n
//   8       n     the name's characters
//   8+n     4     data type
//   12+n    4     subtype
//   16+n    4     length limit (the declared length)
//   20+n    4     scale
//   24+n    4     collation
//   28+n    ...   the value's stream form (vodvalue.h)
// The output-values form is the form without definition of each parameter
// whose mode is 2, 3 or 4, in list order, with no count: both sides must
// hold the same parameter list.

#include <cstdint>
#include <string>

#include "engine/foundation/vodvalue.h"
#include "engine/foundation/vodvalues.h"

inline constexpr int32_t kParamModeIn = 1;
inline constexpr int32_t kParamModeOut = 2;
inline constexpr int32_t kParamModeInOut = 3;
inline constexpr int32_t kParamModeResult = 4;

class TVODParamValue : public TVODContainedValue {
public:
    int32_t ParamMode = kParamModeIn;
    std::string Name;

    bool EnforcesLength() const override { return true; }
    // Modes 2, 3 and 4 carry values back to the caller.
    bool IsOutput() const;

    [[noreturn]] void RaiseTruncationError(const std::string& text, bool withValue) const override;
    [[noreturn]] void RaiseRangeError(const std::string& text, bool withValue) const override;
    [[noreturn]] void RaiseConversionError(const std::string& text, bool withValue) const override;

    void SaveToStream(TVODMemoryStream& stream) const override;
    void LoadFromStream(TVODMemoryStream& stream) override;
    virtual void SaveWithDefinition(TVODMemoryStream& stream, bool withDefinition) const;
    virtual void LoadWithDefinition(TVODMemoryStream& stream, bool withDefinition);
};

class TVODParamValues : public TVODValues {
public:
    std::unique_ptr<TVODValue> CreateValue(int32_t index) override;
    [[noreturn]] virtual void RaiseParamNotFound(const std::string& name) const;
    virtual void SaveOutputValues(TVODMemoryStream& stream) const;
    virtual void LoadOutputValues(TVODMemoryStream& stream);

    // The parameter in a slot (none for an empty slot or another kind of
    // value).
    TVODParamValue* GetParam(int32_t index) const;
    // The first parameter named name, letter case ignored; error 401 when
    // there is none.
    TVODParamValue* ParamValueByName(const std::string& name) const;
    // Frees all parameters when the list owns them (before a refill).
    void FreeOwnedParams();
};

class TVODReferencedParamValues : public TVODParamValues {
public:
    bool OwnsValues() const override { return false; }
};
