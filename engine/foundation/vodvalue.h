#pragma once
// TVODValue is the engine's one representation of a typed SQL value: a
// column of a row, a parameter, an index key column, an expression result or
// a variable. Where its data lives is up to the subclass (its own memory
// stream, a row buffer, an index page, another value); the subclass supplies
// the raw accessors, and this class builds on them the null state,
// assignment and comparison between any two types, the stream form, the
// bridge to dataset record buffers and the typed conversions.
//
// Stream form (SaveToStream / LoadFromStream), little-endian:
//   offset  size  field
//   0       1     null flag: 1 when NULL, else 0
//   1       ...   nothing for NULL or Unknown, otherwise the data:
//                 character and byte strings  4-byte length, the characters
//                 BLOB and CLOB               4-byte size, the contents
//                 Boolean                     1 byte, 0 or 1
//                 SmallInt                    2 bytes
//                 Integer, Date, Time, year-month interval   4 bytes
//                 BigInt, Timestamp, day-time interval       8 bytes
//                 Float                       8-byte double
//                 Decimal                     8-byte count of ten-thousandths
// The form carries neither the type nor the length: the reader must already
// have the same type.
//
// Every failure of a conversion is EVODException 1011, raised through the
// three Raise...Error operations that subclasses may re-word.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/vodcommon.h"
#include "engine/foundation/voddecimaldigits.h"
#include "engine/foundation/vodstream.h"
#include "engine/foundation/vodtype.h"

// platform/rtl/variant.h; only the value's Variant bridge needs its body.
class Variant;

class TVODValue {
public:
    TVODValue() = default;
    virtual ~TVODValue() = default;
    TVODValue(const TVODValue&) = delete;
    TVODValue& operator=(const TVODValue&) = delete;

    // Raise error 1011. With withValue the message names this value's own
    // current text and puts text into the detail; without it, text is the
    // identification.
    [[noreturn]] virtual void RaiseTruncationError(const std::string& text, bool withValue) const;
    [[noreturn]] virtual void RaiseRangeError(const std::string& text, bool withValue) const;
    [[noreturn]] virtual void RaiseConversionError(const std::string& text, bool withValue) const;

    // The base class stores the attributes as given; values that own their
    // storage normalise them.
    virtual void SetDataType(int32_t dataType) { dataType_ = dataType; }
    virtual void SetSubType(int32_t subType) { subType_ = subType; }
    virtual void SetScale(int32_t scale) { scale_ = scale; }
    virtual void SetCollation(uint32_t collation) { collation_ = collation; }
    int32_t DataType() const { return dataType_; }
    int32_t SubType() const { return subType_; }
    int32_t Scale() const { return scale_; }
    uint32_t Collation() const { return collation_; }

    // The raw accessors. Strings and byte strings read and write their
    // characters or bytes, large objects their stream; each scalar accessor
    // serves every type of its width (GetRawInteger: Integer, Date, Time and
    // year-month intervals; GetRawBigInt: BigInt, Timestamp, day-time).
    virtual bool IsNull() const = 0;
    virtual void SetRawNull(bool flag) = 0;
    virtual int32_t GetDataSize() const = 0;
    virtual void SetDataSize(int32_t size) = 0;
    virtual int32_t GetLength() const = 0;
    virtual void SetLength(int32_t length) = 0;
    virtual TVODMemoryStream* GetRawBlob() const = 0;
    virtual void GetRawString(std::string& text) const = 0;
    // The characters in place and their count, without a copy; never null.
    virtual const char* GetRawStringBuffer(int32_t& length) const = 0;
    virtual void GetRawBytes(TVODBytes& bytes) const = 0;
    virtual const uint8_t* GetRawBytesBuffer(int32_t& length) const = 0;
    virtual bool GetRawBoolean() const = 0;
    virtual int16_t GetRawSmallInt() const = 0;
    virtual int32_t GetRawInteger() const = 0;
    virtual int64_t GetRawBigInt() const = 0;
    virtual int64_t GetRawDecimal() const = 0;
    virtual double GetRawFloat() const = 0;
    virtual void SetRawString(const std::string& text) = 0;
    virtual void SetRawBytes(const TVODBytes& bytes) = 0;
    // Sizes the large object to size and copies size bytes from the source's
    // position, or only sizes it when there is no source.
    virtual void SetRawBlob(TVODStream* source, int64_t size) = 0;
    virtual void SetRawBoolean(bool value) = 0;
    virtual void SetRawSmallInt(int16_t value) = 0;
    virtual void SetRawInteger(int32_t value) = 0;
    virtual void SetRawBigInt(int64_t value) = 0;
    virtual void SetRawDecimal(int64_t value) = 0;
    virtual void SetRawFloat(double value) = 0;

    virtual int64_t GetMemorySize() const;
    // Writes the empty value of the type (empty text or bytes, False, 0)
    // without touching the null flag.
    virtual void ClearData();
    // Copies the null state and the data, converting between types.
    virtual void Assign(const TVODValue& source);
    // -1, 0 or 1; NULL sorts first. Text compares under collation, limited
    // to length leading characters when length is above 0.
    virtual int Compare(const TVODValue& other, int32_t length, bool caseInsensitive,
                        uint32_t collation) const;
    virtual void SaveToStream(TVODMemoryStream& stream) const;
    virtual void LoadFromStream(TVODMemoryStream& stream);

    // Becoming NULL clears the data first.
    void SetNull(bool flag);

    // The digits of a Float written as a decimal number in SQL text, held
    // beside its double so that it meets a Decimal exactly; null for every
    // other value.
    virtual const TVODDecimalDigits* WrittenDigits() const { return nullptr; }

    // Dataset record buffers (see platform/rtl/recordbuffer.h). Answers
    // whether the value is not NULL and, when it is not and a buffer is
    // given, writes the value in the engine's or the dataset's form. Large
    // objects are never written to record buffers.
    bool CopyToRecordBuffer(void* buffer, bool datasetFormat) const;
    // No buffer makes the value NULL; otherwise reads the same forms.
    void CopyFromRecordBuffer(const void* buffer, bool datasetFormat);

    // Typed getters. A getter reads the data whatever the null flag says.
    std::string GetAsString() const;
    TVODBytes GetAsBytes() const;
    TVODMemoryStream* GetAsBlob() const;
    bool GetAsBoolean() const;
    int16_t GetAsSmallInt() const;
    int32_t GetAsInteger() const;
    int64_t GetAsBigInt() const;
    int64_t GetAsDecimal() const;
    double GetAsFloat() const;
    int32_t GetAsDate() const;
    int32_t GetAsTime() const;
    int64_t GetAsTimestamp() const;
    double GetAsDateTime() const;
    int32_t GetAsIntervalYearMonth() const;
    int64_t GetAsIntervalDayTime() const;
    int32_t GetAsIntervalYearMonthOf(int32_t subType) const;
    int64_t GetAsIntervalDayTimeOf(int32_t subType) const;
    // The single field of a one-field interval (months or years; days,
    // hours, minutes, seconds or milliseconds).
    int32_t GetYearMonthIntervalNumber() const;
    int64_t GetDayTimeIntervalNumber() const;
    // NULL gives the Null variant; text a string, bytes a byte array,
    // numbers their own kinds, Decimal a currency, dates and times a
    // date-time, intervals their counts.
    Variant GetAsVariant() const;

    // Typed setters: each clears the null flag, then stores the value
    // converted into this value's own type.
    void SetAsString(const std::string& text);
    void SetAsBytes(const TVODBytes& bytes);
    void SetAsBoolean(bool value);
    void SetAsSmallInt(int16_t value);
    void SetAsInteger(int32_t value);
    void SetAsBigInt(int64_t value);
    void SetAsDecimal(int64_t value);
    void SetAsFloat(double value);
    void SetAsDate(int32_t date);
    void SetAsTime(int32_t time);
    void SetAsTimestamp(int64_t timestamp);
    void SetAsDateTime(double dateTime);
    void SetAsIntervalYearMonth(int32_t months);
    void SetAsIntervalDayTime(int64_t ms);
    void SetAsIntervalYearMonthOf(int32_t months, int32_t subType);
    void SetAsIntervalDayTimeOf(int32_t subType, int64_t ms);
    void SetYearMonthIntervalNumber(int32_t number);
    void SetDayTimeIntervalNumber(int64_t number);
    // Empty and Null set NULL; other kinds go through the matching setter.
    void SetAsVariant(const Variant& value);

    // Assignment from and comparison with a value of another type.
    void AssignConverted(const TVODValue& source);
    int CompareConverted(const TVODValue& other, int32_t length, bool caseInsensitive,
                         uint32_t collation) const;

    bool IsTextType() const;
    // A byte string of subtype 130 whose declared length is exactly size.
    bool IsFixedBytesOf(int32_t size) const;

protected:
    // The value's own text for a message; empty when it has none.
    std::string TextForMessage() const;
    // Composes error 1011 from a kind word ("value", "parameter", "column"),
    // an identification and a detail.
    [[noreturn]] void RaiseValueError(const std::string& kind, const std::string& identification,
                                      const std::string& detail) const;
    // The details of the three errors, shared by every kind of value.
    static std::string TruncationDetail(const std::string* value);
    static std::string RangeDetail(const std::string* value, const std::string& typeName);
    static std::string ConversionDetail(const std::string* value);

private:
    // Milliseconds of the single field of a day-time subtype; 0 for a
    // compound or invalid subtype.
    static int64_t DayTimeUnit(int32_t subType);
    // A float truncated toward zero when it is finite and within min..max.
    static bool FloatToWhole(double value, int64_t min, int64_t max, int64_t& result);
    // The value as a whole number for the integer getters, range-checked.
    int64_t WholeNumber(int64_t min, int64_t max) const;
    // A Decimal rounded half away from zero to this value's scale.
    int64_t RoundToScale(int64_t value) const;
    // Non-virtual entries to the raise operations: they call the virtual
    // operation and never return, even if an override does.
    [[noreturn]] void RaiseConversion(const std::string& text, bool withValue) const;
    [[noreturn]] void RaiseRange(const std::string& text, bool withValue) const;
    [[noreturn]] void RaiseOwnConversionError() const;
    [[noreturn]] void RaiseOwnRangeError() const;
    int64_t CheckedDecimalFromInt(int64_t value, const std::string& text, bool incoming) const;
    int64_t CheckedDecimalFromFloat(double value, const std::string& text, bool incoming) const;
    // value scaled to a Decimal's ten-thousandths into result; False when
    // it does not fit.
    static bool DecimalFromFloat(double value, int64_t& result);
    void StoreBytesImage(const void* image, int32_t size);
    // Stores a native image into a fixed-length byte string of exactly size
    // bytes; any other byte value refuses text as the incoming value.
    void StoreFixedBytesImage(const void* image, int32_t size, const std::string& text);
    // The first bytes of a fixed-length byte string as a T; a value that is
    // not a byte string of exactly sizeof(T) bytes is refused.
    template <class T>
    T BytesImageAs() const;
    void SetAsNumberInterval(int64_t number, const std::string& text);
    void CopyBlobFrom(const TVODValue& source);

    int32_t dataType_ = kDataTypeUnknown;
    int32_t subType_ = 0;
    int32_t scale_ = 0;
    uint32_t collation_ = 0;
    // Texts and bytes reused by comparisons and conversions to avoid
    // allocations; made on first use, so that a value that never converts
    // (most numbers, most result values) stays small.
    struct TScratch {
        std::string Text1;
        std::string Text2;
        TVODBytes Bytes1;
        TVODBytes Bytes2;
    };
    TScratch& Scratch() const;
    mutable std::unique_ptr<TScratch> scratch_;
};

// A value that owns its data: the null flag, the declared length and the
// data in a memory stream of its own.
//
// Data stream layout by type:
//   fixed character or byte string (130, 140)  exactly Length characters
//   variable character or byte string (0)      4-byte length, characters
//   BLOB or CLOB                               the whole stream
//   scalars                                    their raw form at offset 0
class TVODContainedValue : public TVODValue {
public:
    TVODContainedValue();
    ~TVODContainedValue() override;

    // True for values whose declared length limits what is stored in them
    // (parameters, casts, variables, key copies); read once, on first use.
    virtual bool EnforcesLength() const { return false; }

    void SetDataType(int32_t dataType) override;
    void SetSubType(int32_t subType) override;
    void SetScale(int32_t scale) override;
    void SetCollation(uint32_t collation) override;

    // When set, a variable string longer than the declared length raises
    // the truncation error instead of being cut.
    bool TruncationErrors = true;
    bool LengthEnforced() const;
    // The declared length when the length is enforced, else 0.
    int32_t GetLengthLimit() const;

    bool IsNull() const override { return nullFlag_; }
    void SetRawNull(bool flag) override { nullFlag_ = flag; }
    int32_t GetDataSize() const override;
    void SetDataSize(int32_t size) override;
    int32_t GetLength() const override;
    void SetLength(int32_t length) override;
    TVODMemoryStream* GetRawBlob() const override { return &data_; }
    void GetRawString(std::string& text) const override;
    const char* GetRawStringBuffer(int32_t& length) const override;
    void GetRawBytes(TVODBytes& bytes) const override;
    const uint8_t* GetRawBytesBuffer(int32_t& length) const override;
    bool GetRawBoolean() const override;
    int16_t GetRawSmallInt() const override;
    int32_t GetRawInteger() const override;
    int64_t GetRawBigInt() const override;
    int64_t GetRawDecimal() const override;
    double GetRawFloat() const override;
    void SetRawString(const std::string& text) override;
    void SetRawBytes(const TVODBytes& bytes) override;
    void SetRawBlob(TVODStream* source, int64_t size) override;
    void SetRawBoolean(bool value) override;
    void SetRawSmallInt(int16_t value) override;
    void SetRawInteger(int32_t value) override;
    void SetRawBigInt(int64_t value) override;
    void SetRawDecimal(int64_t value) override;
    void SetRawFloat(double value) override;
    int64_t GetMemorySize() const override;

private:
    bool IsFixedString() const;
    bool IsVariableString() const;
    bool IsLargeObject() const;
    // Resizes the storage after an attribute change moved length or size.
    void ApplyAttributeChange(int32_t oldLength, int32_t length, int32_t oldSize, int32_t size);
    // The characters or bytes of a string or large object, in place.
    const uint8_t* DataBuffer(int32_t& length) const;

    bool nullFlag_ = true;
    mutable int8_t lengthEnforced_ = -1;  // -1 until EnforcesLength was read
    int32_t length_ = 0;
    // Mutable: reading a raw value moves the stream's position.
    mutable TVODMemoryStream data_;
};

// A Float constant of SQL text written with a point and no exponent ("0.1",
// "922337203685477.5807"). It holds the nearest double like any Float and
// keeps the digits as written, which a double cannot hold beyond 15 to 17 of
// them: assigned, cast or compared to a Decimal it counts exactly. Any other
// write of its data drops the digits.
class TVODWrittenNumberValue : public TVODContainedValue {
public:
    // The value of the constant's text, a Float type being set; keeps the
    // digits when the text is decimal digits.
    void SetAsWrittenNumber(const std::string& text);
    // The negative of source, keeping its written digits when it has them.
    void SetAsNegatedNumber(const TVODValue& source);

    const TVODDecimalDigits* WrittenDigits() const override;
    void SetRawNull(bool flag) override;
    void SetRawFloat(double value) override;

private:
    TVODDecimalDigits digits_;
    bool written_ = false;
};

// A value that owns nothing: the null flag and every raw accessor are passed
// on to the value that GetReferencedValue names. Its own attributes are set
// by its owner to match the referenced value.
class TVODReferenceValue : public TVODValue {
public:
    virtual TVODValue* GetReferencedValue() const = 0;

    bool IsNull() const override { return Target().IsNull(); }
    void SetRawNull(bool flag) override { Target().SetRawNull(flag); }
    int32_t GetDataSize() const override { return Target().GetDataSize(); }
    void SetDataSize(int32_t size) override { Target().SetDataSize(size); }
    int32_t GetLength() const override { return Target().GetLength(); }
    void SetLength(int32_t length) override { Target().SetLength(length); }
    TVODMemoryStream* GetRawBlob() const override { return Target().GetRawBlob(); }
    void GetRawString(std::string& text) const override { Target().GetRawString(text); }
    const char* GetRawStringBuffer(int32_t& length) const override {
        return Target().GetRawStringBuffer(length);
    }
    void GetRawBytes(TVODBytes& bytes) const override { Target().GetRawBytes(bytes); }
    const uint8_t* GetRawBytesBuffer(int32_t& length) const override {
        return Target().GetRawBytesBuffer(length);
    }
    bool GetRawBoolean() const override { return Target().GetRawBoolean(); }
    int16_t GetRawSmallInt() const override { return Target().GetRawSmallInt(); }
    int32_t GetRawInteger() const override { return Target().GetRawInteger(); }
    int64_t GetRawBigInt() const override { return Target().GetRawBigInt(); }
    int64_t GetRawDecimal() const override { return Target().GetRawDecimal(); }
    double GetRawFloat() const override { return Target().GetRawFloat(); }
    void SetRawString(const std::string& text) override { Target().SetRawString(text); }
    void SetRawBytes(const TVODBytes& bytes) override { Target().SetRawBytes(bytes); }
    void SetRawBlob(TVODStream* source, int64_t size) override {
        Target().SetRawBlob(source, size);
    }
    void SetRawBoolean(bool value) override { Target().SetRawBoolean(value); }
    void SetRawSmallInt(int16_t value) override { Target().SetRawSmallInt(value); }
    void SetRawInteger(int32_t value) override { Target().SetRawInteger(value); }
    void SetRawBigInt(int64_t value) override { Target().SetRawBigInt(value); }
    void SetRawDecimal(int64_t value) override { Target().SetRawDecimal(value); }
    void SetRawFloat(double value) override { Target().SetRawFloat(value); }

private:
    // The referenced value; a reference without a target raises Exception.
    TVODValue& Target() const;
};
