// Bringing the door up: the load-time probe and initialisation, and the start-up sequence.
#pragma once

#include <string_view>

void EnvironmentProbe();
void DoorInit();
void DoorStartUp();
bool FileHereOrInEnvDir(std::string_view fileName, std::string_view envName);
// The caller's link as start-up opens it: only for a remote caller with a name.
void OpenCallerLink();
