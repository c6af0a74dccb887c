#include "platform/terminal/key_decoder.h"

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// PC scan codes.
constexpr std::uint8_t kScanF1 = 59, kScanShiftF1 = 84, kScanCtrlF1 = 94, kScanAltF1 = 104;
constexpr std::uint8_t kScanShiftTab = 15;
constexpr std::uint8_t kScanCtrlAt = 3;  // what the PC gives for a NUL (Ctrl-@)

enum class Modifier { None, Shift, Alt, Ctrl, Other };

enum class EditKey { Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del };

struct EditKeyScans {
    std::uint8_t plain;
    std::uint8_t ctrl;  // 0: the PC keyboard has no Ctrl form
};

constexpr EditKeyScans kEditScans[] = {
    {72, 0},   {80, 0},   {77, 116}, {75, 115}, {71, 119},
    {79, 117}, {73, 132}, {81, 118}, {82, 0},   {83, 0},
};

void Emit(KeyDecoder& d, std::uint8_t ascii, std::uint8_t scan) {
    if (d.count == kKeyDecoderCapacity) return;
    d.keys[(d.first + d.count) % kKeyDecoderCapacity] = PcKey{ascii, scan};
    ++d.count;
}

void EmitEscKey(KeyDecoder& d) {
    Emit(d, kEsc, 0);
}

std::uint8_t AltLetterScan(std::uint8_t letter) {
    static constexpr std::uint8_t kScans[26] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
    };
    return kScans[(letter | 0x20) - 'a'];
}

bool IsLetter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// xterm's modifier parameter is 1 + (1 Shift, 2 Alt, 4 Ctrl); an ESC before the
// sequence is Alt as well.
Modifier ModifierOf(const KeyDecoder& d, int param) {
    if (d.alt) return param == 1 ? Modifier::Alt : Modifier::Other;
    switch (param) {
        case 1:
            return Modifier::None;
        case 2:
            return Modifier::Shift;
        case 3:
            return Modifier::Alt;
        case 5:
            return Modifier::Ctrl;
        default:
            return Modifier::Other;
    }
}

void EmitFunctionKey(KeyDecoder& d, int n, Modifier m) {  // n = 1..10
    std::uint8_t index = static_cast<std::uint8_t>(n - 1);
    switch (m) {
        case Modifier::None:
            Emit(d, 0, kScanF1 + index);
            break;
        case Modifier::Shift:
            Emit(d, 0, kScanShiftF1 + index);
            break;
        case Modifier::Ctrl:
            Emit(d, 0, kScanCtrlF1 + index);
            break;
        case Modifier::Alt:
            Emit(d, 0, kScanAltF1 + index);
            break;
        case Modifier::Other:
            break;
    }
}

// Shift leaves the grey keys as they are on the PC; Alt forms are not delivered.
void EmitEditKey(KeyDecoder& d, EditKey k, Modifier m) {
    const EditKeyScans& s = kEditScans[static_cast<int>(k)];
    if (m == Modifier::None || m == Modifier::Shift) Emit(d, 0, s.plain);
    if (m == Modifier::Ctrl && s.ctrl != 0) Emit(d, 0, s.ctrl);
}

// The modifier of a sequence "1;m" (or "m" alone in ESC O forms); plain without numbers.
int ModifierParam(const KeyDecoder& d) {
    if (d.paramCount >= 2) return d.params[1] == 0 ? 1 : d.params[1];
    return 1;
}

bool CursorFinal(std::uint8_t f, EditKey& k) {
    switch (f) {
        case 'A':
            k = EditKey::Up;
            return true;
        case 'B':
            k = EditKey::Down;
            return true;
        case 'C':
            k = EditKey::Right;
            return true;
        case 'D':
            k = EditKey::Left;
            return true;
        case 'H':
            k = EditKey::Home;
            return true;
        case 'F':
            k = EditKey::End;
            return true;
        default:
            return false;
    }
}

// ESC [ n ~ : VT220 editing keys (and rxvt's 7 and 8), F1-F5 as 11-15, F6-F10 as 17-21.
void DispatchTilde(KeyDecoder& d) {
    if (d.paramCount < 1) return;
    Modifier m = ModifierOf(d, ModifierParam(d));
    int n = d.params[0];
    switch (n) {
        case 1:
        case 7:
            EmitEditKey(d, EditKey::Home, m);
            return;
        case 2:
            EmitEditKey(d, EditKey::Ins, m);
            return;
        case 3:
            EmitEditKey(d, EditKey::Del, m);
            return;
        case 4:
        case 8:
            EmitEditKey(d, EditKey::End, m);
            return;
        case 5:
            EmitEditKey(d, EditKey::PgUp, m);
            return;
        case 6:
            EmitEditKey(d, EditKey::PgDn, m);
            return;
        default:
            break;
    }
    if (n >= 11 && n <= 15) EmitFunctionKey(d, n - 10, m);
    if (n >= 17 && n <= 21) EmitFunctionKey(d, n - 11, m);
}

// Finals shared by ESC [ and ESC O: cursor keys, Home, End and F1-F4 as P-S.
void DispatchLetterFinal(KeyDecoder& d, std::uint8_t final, Modifier m) {
    EditKey k;
    if (CursorFinal(final, k)) {
        EmitEditKey(d, k, m);
    } else if (final >= 'P' && final <= 'S') {
        EmitFunctionKey(d, final - 'P' + 1, m);
    }
}

void DispatchCsi(KeyDecoder& d, std::uint8_t final) {
    if (d.malformed) return;
    if (final == '~') {
        DispatchTilde(d);
    } else if (final == 'Z' && d.paramCount == 0 && !d.alt) {
        Emit(d, 0, kScanShiftTab);
    } else if (d.paramCount == 0 || (d.params[0] <= 1 && d.paramCount <= 2)) {
        DispatchLetterFinal(d, final, ModifierOf(d, ModifierParam(d)));
    }
}

void DispatchSs3(KeyDecoder& d, std::uint8_t final) {
    if (d.malformed || d.paramCount > 2) return;
    // Older xterms put the modifier alone after ESC O ("ESC O 3 P").
    int mod = d.paramCount == 1 ? (d.params[0] == 0 ? 1 : d.params[0]) : ModifierParam(d);
    DispatchLetterFinal(d, final, ModifierOf(d, mod));
}

void StartSequence(KeyDecoder& d, KeyDecoderState s, bool alt) {
    d.state = s;
    d.alt = alt;
    d.sawParameter = false;
    d.malformed = false;
    d.paramCount = 0;
    d.params[0] = d.params[1] = 0;
}

// Collects one byte of a parameter string; false when it is the final byte.
bool CollectParameter(KeyDecoder& d, std::uint8_t b) {
    if (b >= '0' && b <= '9') {
        d.sawParameter = true;
        if (d.paramCount == 0) d.paramCount = 1;
        if (d.paramCount <= 2) {
            int& p = d.params[d.paramCount - 1];
            p = p > 999 ? 9999 : p * 10 + (b - '0');
        }
        return true;
    }
    if (b == ';') {
        d.sawParameter = true;
        d.paramCount = (d.paramCount == 0 ? 1 : d.paramCount) + 1;
        if (d.paramCount > 2) d.malformed = true;
        return true;
    }
    if (b >= 0x20 && b <= 0x3F) {  // private markers, ':' and intermediates: not a key
        d.sawParameter = true;
        d.malformed = true;
        return true;
    }
    return false;
}

void OnGround(KeyDecoder& d, std::uint8_t b);

// A byte that cannot belong to a sequence ends it: the sequence is dropped and the
// byte counts on its own.
bool AbandonsSequence(KeyDecoder& d, std::uint8_t b) {
    if (b >= 0x20 && b <= 0x7E) return false;
    d.state = KeyDecoderState::Ground;
    OnGround(d, b);
    return true;
}

void OnGround(KeyDecoder& d, std::uint8_t b) {
    switch (b) {
        case kEsc:
            d.state = KeyDecoderState::Escape;
            return;
        case 0x7F:
            Emit(d, 8, 0);
            return;  // the terminal's Backspace key
        case 0x00:
            Emit(d, 0, kScanCtrlAt);
            return;
        default:
            Emit(d, b, 0);
            return;
    }
}

void OnEscape(KeyDecoder& d, std::uint8_t b) {
    if (b == '[') {
        StartSequence(d, KeyDecoderState::Csi, false);
    } else if (b == 'O') {
        StartSequence(d, KeyDecoderState::Ss3, false);
    } else if (b == kEsc) {
        d.state = KeyDecoderState::EscapeEscape;
    } else if (IsLetter(b)) {
        Emit(d, 0, AltLetterScan(b));
        d.state = KeyDecoderState::Ground;
    } else {  // ESC then some other key, typed quickly
        EmitEscKey(d);
        d.state = KeyDecoderState::Ground;
        OnGround(d, b);
    }
}

void OnEscapeEscape(KeyDecoder& d, std::uint8_t b) {
    if (b == '[') {
        StartSequence(d, KeyDecoderState::Csi, true);
    } else if (b == 'O') {
        StartSequence(d, KeyDecoderState::Ss3, true);
    } else if (b == kEsc) {
        EmitEscKey(d);  // the first of three ESCs stood alone
    } else {
        EmitEscKey(d);
        d.state = KeyDecoderState::Escape;
        OnEscape(d, b);
    }
}

void OnCsi(KeyDecoder& d, std::uint8_t b) {
    if (AbandonsSequence(d, b)) return;
    if (b == '[' && !d.sawParameter) {  // Linux console F1-F5: ESC [ [ A-E
        d.state = KeyDecoderState::LinuxFn;
        return;
    }
    if (CollectParameter(d, b)) return;
    d.state = KeyDecoderState::Ground;
    DispatchCsi(d, b);
}

void OnSs3(KeyDecoder& d, std::uint8_t b) {
    if (AbandonsSequence(d, b)) return;
    if (CollectParameter(d, b)) return;
    d.state = KeyDecoderState::Ground;
    DispatchSs3(d, b);
}

void OnLinuxFn(KeyDecoder& d, std::uint8_t b) {
    if (AbandonsSequence(d, b)) return;
    d.state = KeyDecoderState::Ground;
    if (b >= 'A' && b <= 'E')
        EmitFunctionKey(d, b - 'A' + 1, d.alt ? Modifier::Alt : Modifier::None);
}

}  // namespace

void KeyDecoderFeed(KeyDecoder& d, std::uint8_t byte) {
    switch (d.state) {
        case KeyDecoderState::Ground:
            OnGround(d, byte);
            break;
        case KeyDecoderState::Escape:
            OnEscape(d, byte);
            break;
        case KeyDecoderState::EscapeEscape:
            OnEscapeEscape(d, byte);
            break;
        case KeyDecoderState::Csi:
            OnCsi(d, byte);
            break;
        case KeyDecoderState::Ss3:
            OnSs3(d, byte);
            break;
        case KeyDecoderState::LinuxFn:
            OnLinuxFn(d, byte);
            break;
    }
}

void KeyDecoderTimeout(KeyDecoder& d) {
    switch (d.state) {
        case KeyDecoderState::Ground:
            break;
        case KeyDecoderState::Escape:
            EmitEscKey(d);
            break;
        case KeyDecoderState::EscapeEscape:
            EmitEscKey(d);
            EmitEscKey(d);
            break;
        case KeyDecoderState::Ss3:
            // ESC O with nothing after it was Alt-O, the sysop's hot key.
            if (!d.sawParameter) {
                if (d.alt) EmitEscKey(d);
                Emit(d, 0, AltLetterScan('O'));
            }
            break;
        case KeyDecoderState::Csi:
        case KeyDecoderState::LinuxFn:
            break;  // an unfinished sequence names no key
    }
    d.state = KeyDecoderState::Ground;
}

bool KeyDecoderInSequence(const KeyDecoder& d) {
    return d.state != KeyDecoderState::Ground;
}

bool KeyDecoderHasKey(const KeyDecoder& d) {
    return d.count > 0;
}

std::size_t KeyDecoderRoom(const KeyDecoder& d) {
    return kKeyDecoderCapacity - d.count;
}

bool KeyDecoderTake(KeyDecoder& d, PcKey& key) {
    if (d.count == 0) return false;
    key = d.keys[d.first];
    d.first = (d.first + 1) % kKeyDecoderCapacity;
    --d.count;
    return true;
}

}  // namespace platform
