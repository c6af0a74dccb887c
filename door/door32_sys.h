// DOOR32.SYS, the drop file of today's BBSes: eleven lines, more may follow.
//   1 comm type (0 local, 1 serial, 2 telnet/socket)   7 alias
//   2 comm or socket handle                             8 security level
//   3 baud                                              9 minutes left
//   4 BBS id (software name and version)               10 emulation (0 ASCII,
//   5 user record number                                  1 ANSI, 2 AVATAR, 3 RIP, 4 max)
//   6 real name                                        11 node number
// Each BBS that writes it has a type of its own (door/bbs_*.cpp); they share
// this reader and differ in what line 9 counts, how the socket speaks and what
// goes back.
#pragma once

#include <string>

#include "door/drop_file_lines.h"

// The BBS id (line 4) holds `name`, in any case.
bool Door32IdHas(std::string_view name);
// The DOOR32.SYS of this call, if that is the drop file found.
const DropFileLines* FoundDoor32();

enum class Door32TimeUnit { Minutes, Seconds };
// How the socket of comm type 2 speaks: bytes as the caller typed them (the BBS
// removed the telnet protocol), or the raw telnet stream.
enum class Door32Socket { Plain, Telnet };

// Fills the session from the found DOOR32.SYS and names the caller's link for
// COM1: comm type 2 with handle N is fd:N or telnet:N, comm type 0 with a speed
// is stdio (without one a local call), comm type 1 the serial line of TAVO_COM1.
// A handle that is no usable socket or tty ends the program with a message.
void TakeDoor32(Door32TimeUnit unit, Door32Socket socket);
