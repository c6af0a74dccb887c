// The caller's character set, chosen once at start-up: code page 437 (as every
// RemoteAccess caller has it), UTF-8, or asked of the caller's terminal.
#pragma once

#include <string>

// The name the BBS gave with --charset; empty when it gave none. It wins over
// TAVO_CALLER_CHARSET.
extern std::string callerCharsetOption;

// Picks the charset for a remote ANSI or plain-text caller and sets it on the
// link, probing the terminal for "auto". AVATAR callers and local sessions keep
// code page 437. An unknown name is logged and means code page 437.
void ChooseCallerCharset();
