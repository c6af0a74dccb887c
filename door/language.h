// The caller's RemoteAccess language and its .RAL text file.
#pragma once

void LoadLanguage();
void CloseLanguage();

// Looks up language n (1-based) in LANGUAGE.RA into the session's languageEntry;
// true when the record exists and its .RAL file can be opened.
bool FindLanguageEntry(unsigned n);

// The pause after each fallback message, platform::DelayMs unless a test replaces it.
extern void (*languageWait)(unsigned ms);
