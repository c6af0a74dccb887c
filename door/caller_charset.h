// The caller's character set, chosen once at start-up: code page 437 (as every
// RemoteAccess caller has it), UTF-8, or asked of the caller's terminal.
#pragma once

// Picks the charset for a remote ANSI or plain-text caller and sets it on the
// link, probing the terminal for "auto". The BBS's --charset wins over
// TAVO_CALLER_CHARSET. AVATAR callers and local sessions keep
// code page 437. An unknown name is logged and means code page 437.
void ChooseCallerCharset();
