// .RAL language files built byte by byte for the prompt-text tests, and a
// fixture that opens one as the session's language file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "records/session.h"
#include "util/byte_image.h"

namespace raltest {

struct Entry {
    std::uint8_t colour;
    std::string bytes;  // the text with its terminator, as stored
};

// The stored form of an offset: the smallest S with S - S / 256 == offset.
inline std::uint16_t EncodeOffset(std::uint32_t offset) {
    std::uint32_t s = offset;
    while (s - (s >> 8) < offset) ++s;
    return static_cast<std::uint16_t>(s);
}

inline void PutWord(std::string& file, std::size_t at, std::uint16_t value) {
    if (file.size() < at + 2) file.resize(at + 2, '\0');
    std::uint8_t b[2];
    StoreU16(b, value);
    file[at] = static_cast<char>(b[0]);
    file[at + 1] = static_cast<char>(b[1]);
}

// Count, index of encoded starts, then each entry's colour byte and bytes.
inline std::string Build(const std::vector<Entry>& entries) {
    std::string file;
    PutWord(file, 0, static_cast<std::uint16_t>(entries.size()));
    file.resize(2 + 2 * entries.size(), '\0');
    for (std::size_t k = 0; k < entries.size(); ++k) {
        PutWord(file, 2 * (k + 1), EncodeOffset(static_cast<std::uint32_t>(file.size())));
        file += static_cast<char>(entries[k].colour);
        file += entries[k].bytes;
    }
    return file;
}

class LanguageFileTest : public ::testing::Test {
   protected:
    void SetUp() override {
        savedFile_ = session.languageFile;
        savedCount_ = session.languageTextCount;
        session.languageFile = platform::DosFile{};
        session.languageTextCount = 0;
    }
    void TearDown() override {
        if (platform::IsOpen(session.languageFile)) platform::CloseFile(session.languageFile);
        session.languageFile = savedFile_;
        session.languageTextCount = savedCount_;
        if (!path_.empty()) std::remove(path_.c_str());
    }

    // Writes the bytes to a scratch file and opens it as the language file, with
    // the count read from its first word as the loader does.
    void Use(const std::string& bytes) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';  // parameterized test names
        }
        path_ = ::testing::TempDir() + "ral_" + name + ".ral";
        {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        if (platform::IsOpen(session.languageFile)) platform::CloseFile(session.languageFile);
        ASSERT_EQ(platform::OpenFile(session.languageFile, path_, platform::Access::Read,
                                     platform::Share::DenyWrite),
                  platform::kDosOk);
        session.languageTextCount =
            bytes.size() >= 2 ? LoadU16(reinterpret_cast<const std::uint8_t*>(bytes.data())) : 0;
    }
    void Use(const std::vector<Entry>& entries) { Use(Build(entries)); }

    std::string path_;
    platform::DosFile savedFile_;
    std::uint16_t savedCount_ = 0;
};

}  // namespace raltest
