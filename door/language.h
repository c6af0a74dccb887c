// The caller's RemoteAccess language and its .RAL text file.
#pragma once

void LoadLanguage();
void CloseLanguage();
