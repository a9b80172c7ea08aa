// The failures of the display and conversion helpers on records.
#pragma once

#include <QString>

#include <stdexcept>

namespace gl {

class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// A binding case without a label ("Unknown binding: Binding.highs()").
class UnknownBindingError : public ConversionError {
public:
    using ConversionError::ConversionError;
};

// A binding case that carries no EqBindingOption.
class UnsupportedBindingError : public ConversionError {
public:
    using ConversionError::ConversionError;
};

// A text that is not a hexadecimal colour.
class HexFormatError : public ConversionError {
public:
    using ConversionError::ConversionError;
};

} // namespace gl
