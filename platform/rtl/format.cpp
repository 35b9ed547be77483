/*
 * Builds text from a format string and a list of tagged arguments. Formatter walks the string
 * once, copying literal bytes and parsing each specifier from left to right, then converting and
 * padding it. One argument cursor serves "*" widths, "*" precisions and values alike, so arguments
 * must come in the order the specifiers read them; left-over ones are ignored. Formatter holds
 * only references to its input, which suffices because it lives inside a single call.
 */
#include "platform/rtl/format.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

// The copy constructor comes through here too. A plain memberwise copy would leave string_
// pointing at the char_ of the source, which may be gone when the view is read.
FormatArg& FormatArg::operator=(const FormatArg& other) {
    kind_ = other.kind_;
    integer_ = other.integer_;
    wide_ = other.wide_;
    unsigned64_ = other.unsigned64_;
    float_ = other.float_;
    currency_ = other.currency_;
    char_ = other.char_;
    // A character argument refers to its own copy of the character.
    string_ = other.string_.data() == &other.char_ ? std::string_view(&char_, 1) : other.string_;
    return *this;
}

namespace {

class Formatter {
public:
    Formatter(std::string_view format, std::initializer_list<FormatArg> args,
              const TFormatSettings& fs)
        : format_(format), args_(args), fs_(fs) {}

    std::string Run() {
        std::string out;
        size_t i = 0;
        while (i < format_.size()) {
            const char c = format_[i];
            if (c != '%') {
                out += c;
                ++i;
                continue;
            }
            // Tested before Specifier, so "100%%" gives "100%" and takes no argument. A lone "%"
            // at the very end goes on to Specifier, which raises.
            if (i + 1 < format_.size() && format_[i + 1] == '%') {
                out += '%';
                i += 2;
                continue;
            }
            i = Specifier(i, out);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + std::string(format_) +
                            "' invalid or incompatible with argument");
    }

    const FormatArg& NextArg() {
        if (next_ >= args_.size())
            throw EConvertError("No argument for format '" + std::string(format_) + "'");
        return args_.begin()[next_++];
    }

    // Reads digits or "*"; -1 when neither is there.
    int ReadNumber(size_t& i) {
        if (i < format_.size() && format_[i] == '*') {
            ++i;
            const FormatArg& arg = NextArg();
            if (arg.GetKind() != FormatArg::Kind::Integer)
                Invalid();
            // A negative "*" counts as absent: no padding for a width, 0 for a precision.
            return arg.Integer() < 0 ? -1
                                     : static_cast<int>(std::min<int64_t>(arg.Integer(), 1 << 20));
        }
        if (i >= format_.size() || format_[i] < '0' || format_[i] > '9')
            return -1;
        int value = 0;
        while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
            // Once the value reaches 1048576 further digits are skipped, so it stays below
            // 10485760 and cannot overflow.
            if (value < (1 << 20))
                value = value * 10 + (format_[i] - '0');
            ++i;
        }
        return value;
    }

    size_t Specifier(size_t i, std::string& out) {
        ++i;  // past "%"
        bool left = false;
        if (i < format_.size() && format_[i] == '-') {
            left = true;
            ++i;
        }
        // Width is read first, then precision, then the value: "%*.*f" with 8, 2 and 3.14159 gives
        // 3.14 behind four spaces.
        const int width = ReadNumber(i);
        int precision = -1;
        if (i < format_.size() && format_[i] == '.') {
            ++i;
            precision = ReadNumber(i);
            // A point without digits means 0, not the type's default, so "%.f" writes no decimals.
            if (precision < 0)
                precision = 0;
        }
        if (i >= format_.size())
            Invalid();
        const char type = static_cast<char>(format_[i] | 0x20);
        ++i;
        std::string text = Convert(type, precision);
        if (width > 0 && static_cast<int>(text.size()) < width) {
            const size_t pad = static_cast<size_t>(width) - text.size();
            if (left)
                text.append(pad, ' ');
            else
                text.insert(0, pad, ' ');
        }
        out += text;
        return i;
    }

    std::string Convert(char type, int precision) {
        switch (type) {
            case 'd':
            case 'u':
            case 'x':
                return IntegerText(type, precision);
            case 'e':
                // Precision counts all digits of the mantissa and 3 is the least number of
                // exponent digits: 1234.5 under "%.3e" gives 1.23E+003.
                return FloatText(ffExponent, precision < 0 ? 15 : precision, 3);
            case 'f':
                // Here 18 limits the significant digits, and precision sets the decimals.
                return FloatText(ffFixed, 18, precision < 0 ? 2 : precision);
            case 'g':
                return FloatText(ffGeneral, precision < 0 ? 15 : precision, 0);
            case 'n':
                return FloatText(ffNumber, 18, precision < 0 ? 2 : precision);
            case 's': {
                const FormatArg& arg = NextArg();
                if (arg.GetKind() != FormatArg::Kind::String)
                    Invalid();
                std::string_view s = arg.String();
                if (precision >= 0 && static_cast<size_t>(precision) < s.size())
                    s = s.substr(0, precision);
                return std::string(s);
            }
            default:
                Invalid();
        }
    }

    std::string IntegerText(char type, int precision) {
        const FormatArg& arg = NextArg();
        if (arg.GetKind() != FormatArg::Kind::Integer)
            Invalid();
        const int64_t value = arg.Integer();
        std::string digits;
        bool negative = false;
        if (type == 'x') {
            digits = arg.IsWide() ? IntToHex(value, 0) : IntToHex(static_cast<int32_t>(value), 0);
        } else if (type == 'u' || arg.IsUnsigned64()) {
            // An int of -1 under "%u" gives 4294967295. A uint64_t comes this way even under "%d",
            // because its top bit would read as a sign in the int64_t that holds it.
            const uint64_t magnitude =
                arg.IsWide() ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
            digits = std::to_string(magnitude);
        } else {
            negative = value < 0;
            // Negating as unsigned avoids overflow for the lowest int64_t, which has no positive
            // counterpart.
            digits = std::to_string(negative ? 0 - static_cast<uint64_t>(value)
                                             : static_cast<uint64_t>(value));
        }
        // Zeros go in before the sign, which precision does not count: -42 under "%.5d" gives
        // -00042.
        if (precision > 0 && static_cast<int>(digits.size()) < precision)
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        return negative ? "-" + digits : digits;
    }

    // Integer arguments are refused, not converted: "%f" needs 5.0, and 5 raises.
    std::string FloatText(TFloatFormat format, int precision, int digits) {
        const FormatArg& arg = NextArg();
        if (arg.GetKind() == FormatArg::Kind::Float)
            return FloatToStrF(arg.Float(), format, precision, digits, fs_);
        if (arg.GetKind() == FormatArg::Kind::Currency) {
            if (format == ffGeneral || format == ffExponent) {
                // Digits beyond a double's are noise in these forms.
                return FloatToStrF(arg.CurrencyValue().ToDouble(), format, precision, digits, fs_);
            }
            // The fixed forms use the scaled integer itself, so large amounts lose nothing to a
            // double.
            return CurrToStrF(arg.CurrencyValue(), format, digits, fs_);
        }
        Invalid();
    }

    std::string_view format_;
    std::initializer_list<FormatArg> args_;
    const TFormatSettings& fs_;
    size_t next_ = 0;
};

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
    return Format(format, args, FormatSettings);
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& fs) {
    return Formatter(format, args, fs).Run();
}
