// The top ten: fortuinv.sco beside the program, one 440-byte record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/byte_image.h"

// Places 1 to 10: a counted name of up to 35 characters at 36 x (place - 1), a
// 32-bit signed score at 360 + 4 x (place - 1); 40 bytes at 400 carried unchanged.
struct ScoreRecord : ByteImage<ScoreRecord, 440> {};

inline constexpr int kPlaces = 10;
inline constexpr std::size_t kScoreNameMax = 35;

std::string ScoreName(const ScoreRecord& r, int place);
void SetScoreName(ScoreRecord& r, int place, std::string_view name);
std::int32_t ScoreValue(const ScoreRecord& r, int place);
void SetScoreValue(ScoreRecord& r, int place, std::int32_t score);

// The in-memory table (all zero at program start).
extern ScoreRecord scoreRecord;

void LoadScoreFile(std::string_view path);
void SaveScoreFile(std::string_view path);
void InsertScore(std::string_view name, std::int32_t points);
void ShowTopTen();

// The stop path's part: read the file, enter the result and write it back, holding
// an exclusive lock on the file throughout so that nodes stopping together both
// keep their result.
void EnterResultInTopTen(std::string_view path, std::string_view name, std::int32_t points);
