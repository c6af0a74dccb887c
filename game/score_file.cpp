#include "game/score_file.h"

#include <chrono>
#include <iostream>

#include "console/key_input.h"
#include "door/bbs_log.h"
#include "door/exit.h"
#include "game/boxes.h"
#include "game/screen_text.h"
#include "platform/files.h"
#include "texts/control_codes.h"
#include "util/text.h"

ScoreRecord scoreRecord;

namespace {
constexpr std::size_t NameOffset(int place) {
    return 36 * static_cast<std::size_t>(place - 1);
}
constexpr std::size_t ScoreOffset(int place) {
    return 360 + 4 * static_cast<std::size_t>(place - 1);
}
// Each node's stop path holds the lock only for a read and a write, so even
// fifty nodes stopping together are through in well under a second; only a
// file that something holds for good comes to this limit.
constexpr auto kTurnLimit = std::chrono::seconds(60);

void SaveWholeRecord(std::string_view path) {
    bool inPlace = false;
    int err = platform::ReplaceFile(path, scoreRecord.bytes.data(), ScoreRecord::kSize, &inPlace);
    // A table of another size with no room beside it stays as it was.
    if (err == platform::kDosDiskFull) return ReportKeptWhole(path);
    if (err != platform::kDosOk) TAVO_RUNTIME_ERROR(err);
    if (inPlace) LogWrittenInPlace(path);
}
}  // namespace

std::string ScoreName(const ScoreRecord& r, int place) {
    return GetTextAt(r, NameOffset(place), kScoreNameMax);
}
void SetScoreName(ScoreRecord& r, int place, std::string_view name) {
    SetTextAt(r, NameOffset(place), kScoreNameMax, name);
}
std::int32_t ScoreValue(const ScoreRecord& r, int place) {
    return static_cast<std::int32_t>(LoadU32(&r.bytes[ScoreOffset(place)]));
}
void SetScoreValue(ScoreRecord& r, int place, std::int32_t score) {
    StoreU32(&r.bytes[ScoreOffset(place)], static_cast<std::uint32_t>(score));
}

void LoadScoreFile(std::string_view path) {
    platform::DosFile f;
    int err = platform::OpenFile(f, path, platform::Access::ReadWrite, platform::Share::Compat);
    if (err == platform::kDosFileNotFound) {
        // Written whole or not at all: a half-made file would stop every later read.
        // Made only while the name is still free: another node may have saved its
        // table there a moment ago.
        err = platform::CreateNewFile(path, scoreRecord.bytes.data(), ScoreRecord::kSize);
        if (err != platform::kDosOk) TAVO_RUNTIME_ERROR(err);
    } else if (err != platform::kDosOk) {
        // A file that is there but cannot be opened (read-only, another owner's, a
        // FIFO or a device) is not recreated: the rename would succeed where
        // truncating it fails under DOS, and the top ten would be lost.
        TAVO_RUNTIME_ERROR(err);
    } else {
        platform::CloseFile(f);
    }
    err = platform::OpenFile(f, path, platform::Access::ReadWrite, platform::Share::Compat);
    if (err != platform::kDosOk) TAVO_RUNTIME_ERROR(err);
    ScoreRecord read = scoreRecord;
    std::size_t got = 0;
    err = platform::ReadBlock(f, read.bytes.data(), ScoreRecord::kSize, &got);
    platform::CloseFile(f);
    if (err != platform::kDosOk) TAVO_RUNTIME_ERROR(err);
    if (got != ScoreRecord::kSize) TAVO_RUNTIME_ERROR(platform::kDosDiskRead);
    scoreRecord = read;
}

void SaveScoreFile(std::string_view path) {
    // A new file renamed over the old one: a crash or a full disk leaves the old scores.
    SaveWholeRecord(path);
}

void InsertScore(std::string_view name, std::int32_t points) {
    ScoreRecord work = scoreRecord;
    auto S = [&](int place) { return ScoreValue(work, place); };
    auto moveDownFrom = [&](int place) {  // places place..9 move one down; place 10 drops out
        for (int p = kPlaces; p > place; --p) {
            SetScoreName(work, p, ScoreName(work, p - 1));
            SetScoreValue(work, p, ScoreValue(work, p - 1));
        }
    };
    int target = 0;
    if (S(9) >= points && points >= S(10)) {
        target = 10;
    } else {
        for (int k = 9; k >= 2 && target == 0; --k)
            if (S(k - 1) >= points && points >= S(k)) target = k;
        if (target == 0 && points >= S(1)) target = 1;
    }
    if (target == 0) return;
    if (target < kPlaces) moveDownFrom(target);
    SetScoreName(work, target, name);
    SetScoreValue(work, target, points);
    scoreRecord = work;
}

void ShowTopTen() {
    for (int place = 1; place <= kPlaces; ++place)
        SetScoreName(scoreRecord, place, PadRight(ScoreName(scoreRecord, place), 20));
    DrawSingleBox(45, 6, 33, 15);
    WriteAt(50, 7, " Fortuinvenster       score");
    WriteAt(50, 9, "Naam                  Score");
    WriteAt(47, 10, std::string(31, '\xC4'));
    for (int place = 1; place <= kPlaces; ++place) {
        // Names come from the shared file: shown as the characters they hold.
        WriteAt(48, 10 + place, LiteralText(ScoreName(scoreRecord, place)));
        std::cout << ("     " + std::to_string(ScoreValue(scoreRecord, place)));
    }
    BackgroundThenColour(kBlack, kBlinkingLightGrey);
    WriteAt(55, 22, "Druk op een toets");
    GetKey();
    WriteAt(55, 22, std::string(17, ' '));
}

void EnterResultInTopTen(std::string_view path, std::string_view name, std::int32_t points) {
    // The file is saved by a rename, so a node that was waiting for the lock may
    // find it holds the old file: it tries again on the one the name now stands
    // for, as often as it takes. Without the lock nothing is saved.
    const auto limit = std::chrono::steady_clock::now() + kTurnLimit;
    platform::DosFile lock;
    for (;;) {
        int err =
            platform::OpenFile(lock, path, platform::Access::ReadWrite, platform::Share::Compat);
        if (err == platform::kDosFileNotFound) {
            LoadScoreFile(path);  // creates the missing file, so there is something to lock
            continue;
        }
        if (err != platform::kDosOk) TAVO_RUNTIME_ERROR(err);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limit - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            !platform::LockExclusiveWaiting(lock, static_cast<unsigned>(left.count()))) {
            TAVO_RUNTIME_ERROR(platform::kDosSharingViolation);
        }
        if (platform::StillSameFile(lock, path)) break;
        platform::CloseFile(lock);
    }
    LoadScoreFile(path);
    InsertScore(name, points);
    SaveScoreFile(path);
    platform::CloseFile(lock);
}
