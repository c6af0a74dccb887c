// The sysop's hot keys and the door's timed wait.
#pragma once

#include <cstdint>

void InstallDefaultHotKeys();
void QuitToBbs();
void PagingOptions();
void ChangeSecurity();
void SendLineNoise();
void HangUp();
void SysopShell();
void LockOutCaller();
void ToggleSysopNext();
void AddMinute();
void TakeMinute();
void RunSysopFunctionKey(int n);
void AdjustTime(std::int16_t minutes);
