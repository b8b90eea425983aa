#pragma once

#include "spooler_connection.hpp"

#include <array>

// The password libcups asks for, asked on the terminal for the request under way on the
// connection it is asked for, whose bound waits meanwhile. Calling sequence: listen before
// the first request; an AskedOn for each request on another connection; forgetOn that
// connection before it is closed; forget once the job is answered, and at the end. No
// terminal, an empty answer or the input's end give libcups no password, and its request
// fails as the spooler refuses it.
class SpoolerPassword {
public:
    // While it lives, a password is asked for a request on the connection given.
    class AskedOn {
    public:
        AskedOn(SpoolerPassword& password, SpoolerConnection& connection) : prompt(password), before(password.asking) {
            prompt.asking = &connection;
        }
        AskedOn(const AskedOn&) = delete;
        AskedOn& operator=(const AskedOn&) = delete;
        ~AskedOn() { prompt.asking = before; }

    private:
        SpoolerPassword& prompt;
        SpoolerConnection* before;
    };

    explicit SpoolerPassword(SpoolerConnection& first) : spooler(first), asking(&first) {}
    SpoolerPassword(const SpoolerPassword&) = delete;
    SpoolerPassword& operator=(const SpoolerPassword&) = delete;
    // Forgets it, and gives the terminal back.
    ~SpoolerPassword();

    // Makes this libcups's question for a password.
    void listen();

    // Clears the password's Basic encoding where libcups lets it be reached on the connection.
    static void forgetOn(http_t* connection);

    // Clears it on the first connection, and the answer typed.
    void forget();

private:
    static const char* onPassword(const char* prompt, http_t* connection, const char* method, const char* resource,
                                  void* password);

    SpoolerConnection& spooler;
    SpoolerConnection* asking;
    std::array<char, 256> answer{};
};
