#include "spooler_password.hpp"

#include "platform/terminal/hidden_answer.hpp"

#include <algorithm>
#include <cstring>

#include <cups/cups.h>

SpoolerPassword::~SpoolerPassword() {
    forget();
    // Each request gives the terminal back at its end; this is the last way out.
    endHiddenAnswers();
}

void SpoolerPassword::listen() { cupsSetPasswordCB2(onPassword, this); }

// The request's bound starts again once the password is answered.
const char* SpoolerPassword::onPassword(const char* prompt, http_t* /*connection*/, const char* /*method*/,
                                        const char* /*resource*/, void* password) {
    auto* self = static_cast<SpoolerPassword*>(password);
    self->asking->pauseRequest();
    const bool given = askHidden(prompt, self->answer);
    self->asking->restartRequest();
    return given ? self->answer.data() : nullptr;
}

// Cleared before libcups frees the connection: its authorization string (httpGetAuthString
// gives its storage) and the value of the last request's Authorization field, which the
// field's storage keeps after the request (httpClearFields leaves it); a filler of the same
// length overwrites that one. libcups's own copy of user:password has no call that reaches it.
void SpoolerPassword::forgetOn(http_t* connection) {
    char* kept = connection != nullptr ? httpGetAuthString(connection) : nullptr;
    if (kept == nullptr) {
        return;
    }
    std::array<char, HTTP_MAX_VALUE> filler{};
    const std::size_t length = std::min(std::strlen(kept), filler.size() - 1);
    std::memset(filler.data(), 'x', length);
    httpSetField(connection, HTTP_FIELD_AUTHORIZATION, filler.data());
    ::explicit_bzero(kept, std::strlen(kept));
    httpSetAuthString(connection, nullptr, nullptr);
    httpClearFields(connection);
}

void SpoolerPassword::forget() {
    forgetOn(spooler.http());
    ::explicit_bzero(answer.data(), answer.size());
}
