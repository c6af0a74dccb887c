// Files shared with the other nodes: UserDoes.n, UserOn.BBS, PageStat.RA.
#pragma once

#include <cstdint>
#include <string_view>

enum PageStatus : std::uint8_t { PagingHours = 1, PagingOff = 2, PagingOn = 3 };

void PostActivity(std::string_view text);
void RemoveActivity();
void RewriteUserOnEntry();
std::uint8_t ReadPageStatus();
void SetPageStatus(std::uint8_t value);
bool SysopPageable();
