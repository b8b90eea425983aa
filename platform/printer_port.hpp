#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// A sheet as the spooler reports it, in hundredths of a millimetre: its size and the margins
// around the area the printer can print on. No media (an empty name) for a printer that takes
// the bytes as they come.
struct PaperMedia {
    std::array<char, 128> name{};
    int width = 0;
    int length = 0;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    [[nodiscard]] constexpr bool present() const { return name[0] != '\0'; }
};

// One option of the job, name=value, as lp -o takes it.
struct JobOption {
    const char* name = nullptr;
    std::array<char, 128> value{};
};

// The printer the listing goes to. readStatus is asked once before the first byte; a ready
// printer is then asked for its paper and the job is started with its options; every byte of
// the listing then goes through sendByte, and finishJob ends the output.
class PrinterPort {
public:
    // The printer's status byte; prints nothing. When the status comes from finding no
    // printer at all, problem() names the cause.
    [[nodiscard]] virtual std::uint16_t readStatus() = 0;

    // The paper the job will be printed on; no media where the printer has no driver.
    [[nodiscard]] virtual PaperMedia readPaper() = 0;

    // Starts the job, before the first byte, with the options it carries besides the user's
    // own for the printer, announcing its length: exactly length bytes follow through
    // sendByte, so that a job cut short on its way is the printer's error. A problem when the
    // printer refuses it, which then takes no byte.
    [[nodiscard]] virtual PortProblem startJob(std::span<const JobOption> options, std::size_t length) = 0;

    // Appends one byte, unchanged, to the job. The port may hold bytes back until their line
    // is complete (and, where the echo goes to no terminal, until its buffer is full); on a
    // terminal a row reaches the printer before the listing echoes it. Gives 0x90 while the
    // job is being sent and the I/O error bit once it has failed; finishJob tells the failure.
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
