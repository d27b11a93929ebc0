// Plain words for the failures the main job can meet: a URL-loading or
// HTTP error as "what answered what", and why a TCP server cannot be
// reached. For the one line the user reads.
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Foundation/Error.h"

// "nothing answers at 127.0.0.1:9 (Couldn't connect to server)",
// "127.0.0.1:4000 answered HTTP 401: Wrong e-mail address or password.",
// "the chat API at 127.0.0.1:9 does not answer (...)" where the failing
// URL's path names one of the services of the API front end.
// `server` names the server when the error does not (an HTTP status).
std::string FailureTextForError(const plat::Error& error, const std::string& server = "");

// Which service of the API front end a URL path belongs to ("the chat
// API", "the call API", "the social API", "the sign-in's user-info
// service"); empty for any other path.
std::string FailureTextServiceOfPath(const std::string& path);

// What a public result code of the model says of a request to `server`
// ("the chat API at 127.0.0.1:4000"), in words: "... did not answer in
// time", "... refused the account's token", ...
std::string FailureTextForResultCode(int32_t code, const std::string& server);

// Why a TCP connection to host:port cannot be made now ("Connection
// refused"), tried for at most `timeoutMillis`; empty when it can.
std::string FailureTextForTcpConnect(const std::string& host, int port, int timeoutMillis = 2000);

// The readable text of an HTML or plain answer: an error paragraph when it
// has one, else its text with the tags taken out, cut to a line.
std::string FailureTextOfAnswer(const std::string& body);
