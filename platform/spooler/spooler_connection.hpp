#pragma once

#include "spooler_address.hpp"

#include <array>
#include <ctime>

#include <cups/ipp.h>

// A connection to the spooler that libcups's client settings name (CUPS_SERVER, client.conf,
// CUPS_ENCRYPTION), on which every wait is bounded: a request is given up boundSeconds after
// its start in all, however slowly the spooler answers. The connect, the host name's look-up
// and the TLS upgrade included, is one such request.
//
//   open()                        once, before any request
//   ask(request, resource)        a request of the caller's own, or
//   Bound bound(connection)       around each libcups call that waits on the connection
//   timedOut(), cause(), refused()  after a request that failed
//
// A request cut at its bound leaves the connection shut down: timedOut() stays true and each
// later request on it ends at once. Once a password asked for within a request is answered,
// the request's bound starts again.
class SpoolerConnection {
public:
    static constexpr int boundSeconds = 10;

    // The bound of one request (or of one wait, such as one write of a document), for as
    // long as it lives; nothing else may wait while it does.
    class Bound {
    public:
        explicit Bound(SpoolerConnection& connection) : spooler(connection) { spooler.startRequest(); }
        Bound(const Bound&) = delete;
        Bound& operator=(const Bound&) = delete;
        ~Bound() { spooler.endRequest(); }

    private:
        SpoolerConnection& spooler;
    };

    SpoolerConnection() = default;
    SpoolerConnection(const SpoolerConnection&) = delete;
    SpoolerConnection& operator=(const SpoolerConnection&) = delete;
    ~SpoolerConnection();

    // Connects; false when the spooler can't be reached (cause() tells why).
    [[nodiscard]] bool open();

    [[nodiscard]] http_t* http() const { return connection; }

    // Sends the request (which it frees) to the resource within one bound. The answer, which
    // the caller frees, where it came in time and says the request was done; else nullptr,
    // and cause() tells why.
    [[nodiscard]] ipp_t* ask(ipp_t* request, const char* resource);

    // Stops the bound of the request under way while a person is asked (a password), and
    // starts it again, as from then, once the answer is typed.
    void pauseRequest();
    void restartRequest();

    // The bound of the last request passed.
    [[nodiscard]] bool timedOut() const;

    // The spooler as a diagnostic names it: host:port, or the path of its socket.
    [[nodiscard]] const char* server() const { return label.data(); }

    // What became of the last request that failed: the time-out, the connection's own error,
    // the spooler's refusal, else a connection the spooler closed.
    [[nodiscard]] const char* cause() const;

    // The last request that failed was answered with a refusal (its cause is the spooler's).
    [[nodiscard]] bool refused() const;

private:
    void startRequest();
    void endRequest();
    [[nodiscard]] bool answers();
    // What cause() reads, kept as a request ends (spooler_cause.cpp).
    void keepCauses();
    void keepRedirect();

    http_t* connection = nullptr;
    timespec deadline{};
    bool expired = false;
    bool alarmSet = false; // the alarm's handler is pushed
    bool paused = false;   // a person is asked within the request under way
    bool lookUpFailed = false;
    int connectError = 0;
    int hostDownError = 0; // what libcups's "host is down" stood for in the last request
    SpoolerAddresses addresses;
    std::array<char, 300> label{};
    std::array<char, 300> redirect{};   // "redirected to" the place the spooler named
    std::array<char, 100> httpAnswer{}; // the last request's status of HTTP's own, where it is one
};
