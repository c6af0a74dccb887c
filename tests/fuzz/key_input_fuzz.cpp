// Arbitrary bytes from the caller's wire and from the sysop's terminal: the
// telnet decoder, the caller's key translation and the terminal's key decoder
// must never misbehave, and every key they yield must be well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/key_translation.h"
#include "platform/key_decoder.h"
#include "platform/link_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte splits the input: the caller's part, then the sysop's.
    if (size == 0) return 0;
    std::size_t split = data[0] % size;
    const std::uint8_t* wire = data + 1;
    std::size_t wireSize = split > 0 ? split - 1 : 0;

    platform::link_detail::TelnetDecoder telnet;
    CallerKeyTranslator translator;
    for (std::size_t i = 0; i < wireSize; ++i) {
        std::uint8_t b = 0;
        if (!platform::link_detail::TelnetDecodeByte(telnet, wire[i], &b)) continue;
        // A zero byte after a byte tells the translator its wait ran out.
        TranslatedKey key = (i % 7 == 6) ? TranslateSilence(translator)
                                         : TranslateCallerByte(translator, b);
        if (key.count > key.bytes.size()) std::abort();
    }
    TranslatedKey rest = TranslateSilence(translator);
    if (rest.count > rest.bytes.size() || CallerKeyWaitRule(translator) != CallerKeyWait::None)
        std::abort();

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
