/*
 * Turns the clock and stored MM-DD-YY dates into text for display. DateNow and TimeNow both read
 * the clock through dateTimeSource, so setting that one pointer moves both. FormatDate reads no
 * clock: it cuts its argument at fixed positions, checks the numbers and rearranges the
 * characters. DateNow's result has the layout FormatDate expects, so one can feed the other.
 */
#include "texts/dates.h"

#include <algorithm>

#include "records/session.h"
#include "texts/prompt_texts.h"
#include "util/text.h"

platform::DateTime (*dateTimeSource)() = platform::LocalNow;

namespace {

// Two digits with a leading zero; a clock part outside 0-99 keeps its last two.
std::string TwoDigits(int value) {
    if (value < 0) value = 0;
    return PadLeftWith(IntToText(value % 100), 2, '0');
}

// Positions are 1-based, as the stored form is described; parts past the end
// of a short text are empty.
std::string Part(std::string_view text, std::size_t position, std::size_t count) {
    // substr throws when its start lies past the end, so short texts must leave here.
    if (position - 1 >= text.size()) return {};
    return std::string(text.substr(position - 1, count));
}

std::uint8_t PartNumber(std::string_view text, std::size_t position) {
    return static_cast<std::uint8_t>(TextToNumber(Part(text, position, 2)));
}

}  // namespace

std::string DateNow() {
    platform::DateTime now = dateTimeSource();
    return TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + TwoDigits(now.year % 100);
}

std::string TimeNow(bool withSeconds, bool withHundredths) {
    platform::DateTime now = dateTimeSource();
    std::string text = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
    if (withSeconds) text += ':' + TwoDigits(now.second);
    // Independent of the seconds: hundredths alone give HH:MM.hh.
    if (withHundredths) text += '.' + TwoDigits(now.hundredths);
    return text;
}

std::string FormatDate(std::string_view storedDate, std::uint8_t format) {
    std::string_view date = storedDate.substr(0, std::min<std::size_t>(storedDate.size(), 8));
    std::uint8_t month = PartNumber(date, 1);
    std::uint8_t day = PartNumber(date, 4);
    std::uint8_t year = PartNumber(date, 7);
    // Only ranges are checked, so 02-31 passes. The month test also keeps the text number below
    // within 384 to 395.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year > 99) return "Invalid  ";

    if (format == 0) format = Get(session.exitInfo, exitinfo::userDateFormat);
    // Runs after the caller's setting is read, so a setting of 0 or above 4 also ends as format 4.
    if (format == 0 || format > 4) format = 4;

    // The parts are copied as stored, leading zeros and all.
    std::string mm = Part(date, 1, 2);
    std::string dd = Part(date, 4, 2);
    std::string yy = Part(date, 7, 2);
    switch (format) {
        case 1:
            return dd + "-" + mm + "-" + yy + " ";
        case 2:
            return mm + "-" + dd + "-" + yy + " ";
        case 3:
            return yy + "-" + mm + "-" + dd + " ";
        default:
            // The dashes come from the stored text: 03-15-95 gives "15-", text 386, then "-95".
            return CutTo(Part(date, 4, 3) +
                             PlainPromptText(static_cast<std::uint16_t>(383 + month)) +
                             Part(date, 6, 3),
                         kMaxText);
    }
}
