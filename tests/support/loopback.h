// A telnet caller's side of a loopback connection, for the serve-door tests.
#pragma once

#include <string>

namespace loopback {

// A TCP port on 127.0.0.1 that nothing listens on just now.
int FreePort();
// Connects to 127.0.0.1:port, trying for five seconds while the server starts.
int Connect(int port);
// Reads until the text has come, the peer has closed, or the time is up;
// true when the text has come.
bool ReadUntil(int s, std::string& got, const std::string& text, int ms);
// Reads until the peer closes or the time is up; true when it closed.
bool ReadToEnd(int s, std::string& got, int ms);

}  // namespace loopback
