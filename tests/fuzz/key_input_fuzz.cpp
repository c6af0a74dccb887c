// Arbitrary bytes from the caller's wire and from the sysop's terminal: the
// telnet decoder, the caller's UTF-8 decoding (when the first byte is odd) with
// the cursor-report filter, the caller's key translation and the terminal's key
// decoder must never misbehave, and every key they yield must be well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/key_translation.h"
#include "platform/link/caller_charset.h"
#include "platform/link/cursor_reports.h"
#include "platform/link/link_backend.h"
#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte splits the input: the caller's part, then the sysop's.
    if (size == 0) return 0;
    std::size_t split = data[0] % size;
    const std::uint8_t* wire = data + 1;
    std::size_t wireSize = split > 0 ? split - 1 : 0;

    const bool utf8 = (data[0] & 1) != 0;
    platform::link_detail::TelnetDecoder telnet;
    platform::Utf8Decoder utf8Decoder;
    platform::CursorReportFilter reports;
    CallerKeyTranslator translator;
    std::uint8_t keys[platform::kReportHeldMax];
    auto translate = [&](std::size_t n, std::size_t i) {
        for (std::size_t k = 0; k < n; ++k) {
            // Every seventh byte the translator is told its wait ran out.
            TranslatedKey key = (i % 7 == 6) ? TranslateSilence(translator)
                                             : TranslateCallerByte(translator, keys[k]);
            if (key.count > key.bytes.size()) std::abort();
        }
    };
    for (std::size_t i = 0; i < wireSize; ++i) {
        std::uint8_t b = 0;
        if (!platform::link_detail::TelnetDecodeByte(telnet, wire[i], &b)) continue;
        if (utf8) {
            std::uint8_t in = b;
            if (!platform::DecodeUtf8(utf8Decoder, in, &b)) continue;
            // A control or ASCII key comes only as itself; a character never
            // becomes one.
            if (b < 0x80 && b != in) std::abort();
            if (in < 0x80 && utf8Decoder.state != platform::DecoderState::Ground) std::abort();
        }
        std::optional<platform::CursorReport> report;
        std::size_t n = platform::FilterCursorReport(reports, b, keys, &report);
        if (n > platform::kReportHeldMax || reports.heldCount > platform::kReportHeldMax)
            std::abort();
        if (report && (report->row < 0 || report->column < 0)) std::abort();
        translate(n, i);
        // Now and then the hold runs out.
        if (i % 11 == 10) translate(platform::ReleaseHeld(reports, keys), i);
    }
    translate(platform::ReleaseHeld(reports, keys), 0);
    TranslatedKey rest = TranslateSilence(translator);
    if (rest.count > rest.bytes.size() || CallerKeyWaitRule(translator) != CallerKeyWait::None)
        std::abort();

    // The same bytes as the door's output to a UTF-8 caller: each one at most
    // three bytes on the wire, and every text byte back as itself.
    platform::Utf8Encoder encoder;
    platform::Utf8Decoder check;
    for (std::size_t i = 0; i < wireSize; ++i) {
        bool text = encoder.state == platform::EncoderState::Text && wire[i] >= 0x80;
        std::uint8_t out[platform::kMaxEncodedBytes];
        std::size_t n = platform::EncodeUtf8(encoder, wire[i], out);
        if (n == 0 || n > platform::kMaxEncodedBytes) std::abort();
        if (!text) continue;
        std::uint8_t back = 0;
        bool done = false;
        for (std::size_t k = 0; k < n; ++k) done = platform::DecodeUtf8(check, out[k], &back);
        if (!done || back != wire[i]) std::abort();
    }

    platform::KeyDecoder decoder;
    for (std::size_t i = split; i < size; ++i) {
        if (data[i] == 0xFF) {
            platform::KeyDecoderTimeout(decoder);
            continue;
        }
        platform::KeyDecoderFeed(decoder, data[i]);
        platform::PcKey key;
        while (platform::KeyDecoderTake(decoder, key)) {
            if (key.ascii == 0 && key.scan == 0) std::abort();  // an empty key is never delivered
        }
    }
    platform::KeyDecoderTimeout(decoder);
    if (platform::KeyDecoderInSequence(decoder)) std::abort();
    return 0;
}
