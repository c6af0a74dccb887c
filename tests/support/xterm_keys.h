// The bytes an xterm sends for the sysop's keys, as tests type them on the
// sysop's terminal or the watcher's.
#pragma once

inline constexpr char kUp[] = "\x1b[A";
inline constexpr char kDown[] = "\x1b[B";
inline constexpr char kF2[] = "\x1bOQ";
inline constexpr char kF9[] = "\x1b[20~";
inline constexpr char kF10[] = "\x1b[21~";
inline constexpr char kAltH[] = "\x1bh";
inline constexpr char kAltJ[] = "\x1bj";
inline constexpr char kAltL[] = "\x1bl";
inline constexpr char kAltQ[] = "\x1bq";
inline constexpr char kAltF1[] = "\x1b[1;3P";
inline constexpr char kAltF2[] = "\x1b[1;3Q";
inline constexpr char kAltF3[] = "\x1b[1;3R";
