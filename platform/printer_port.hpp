#pragma once

#include <cstdint>

// The bits of the printer status byte that the print run tests, and the two it reports
// for a ready printer.
namespace PrinterStatus {
inline constexpr std::uint16_t timeOut = 0x01;
inline constexpr std::uint16_t ioError = 0x08;
inline constexpr std::uint16_t selected = 0x10;
inline constexpr std::uint16_t outOfPaper = 0x20;
inline constexpr std::uint16_t notBusy = 0x80;
} // namespace PrinterStatus

// What the port could not do, for a diagnostic "program: object: reason"; empty when none.
struct PortProblem {
    const char* object = nullptr;
    const char* reason = nullptr;

    [[nodiscard]] constexpr bool present() const { return reason != nullptr; }
};

// The printer the listing goes to. readStatus is asked once before the first byte; every
// byte of the listing then goes through sendByte, and finishJob ends the output.
class PrinterPort {
public:
    // The printer's status byte; prints nothing. When the status comes from finding no
    // printer at all, problem() names the cause.
    [[nodiscard]] virtual std::uint16_t readStatus() = 0;

    // Hands one byte to the printer unchanged and gives the status after the send.
    virtual std::uint16_t sendByte(std::uint8_t byte) = 0;

    // Ends the output; a problem when the printer did not take every byte sent.
    [[nodiscard]] virtual PortProblem finishJob() = 0;

    // Why the last readStatus found no printer; empty when it found one.
    [[nodiscard]] virtual PortProblem problem() const = 0;

protected:
    PrinterPort() = default;
    PrinterPort(const PrinterPort&) = default;
    PrinterPort& operator=(const PrinterPort&) = default;
    ~PrinterPort() = default;
};
