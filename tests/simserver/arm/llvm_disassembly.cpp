#include "llvm_disassembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "kelvo_test_support.h"

namespace kelvo::test {

std::vector<LlvmDecoded> DisassembleWithLlvm(bool thumb, const std::vector<std::string>& target,
                                             const std::vector<LlvmWord>& words) {
    // One line per word. In Thumb state llvm-mc skips one byte after an invalid encoding,
    // so each word is followed by halfwords 0x00B7: aligned they are one valid 16-bit
    // instruction each; one byte off they read 0xB700, which is invalid, and the skip puts
    // the stream back on a halfword boundary before the next word.
    std::string input;
    std::vector<uint32_t> starts;
    uint32_t offset = 0;
    char buf[8];
    for (const LlvmWord& s : words) {
        std::vector<uint8_t> bytes;
        const uint32_t w = s.word;
        if (!thumb)
            bytes = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        else if (s.is32)
            bytes = {uint8_t(w >> 16), uint8_t(w >> 24), uint8_t(w), uint8_t(w >> 8)};
        else
            bytes = {uint8_t(w), uint8_t(w >> 8)};
        if (thumb)
            for (int i = 0; i < 4; ++i)
                bytes.insert(bytes.end(), {0xB7, 0x00});
        starts.push_back(offset);
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(buf, sizeof buf, "0x%02x", bytes[i]);
            input += (i ? " " : "") + std::string(buf);
        }
        input += "\n";
        offset += uint32_t(bytes.size());
    }
    std::vector<std::string> argv = {KELVO_PEER_LLVM_MC, "--disassemble", "--show-inst", "--show-encoding"};
    argv.insert(argv.end(), target.begin(), target.end());
    const ToolResult r = RunTool(argv, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);

    // Warnings read "<stdin>:LINE:COL: warning: invalid instruction encoding"; soft failures
    // ("potentially undefined") still print the instruction.
    std::set<uint32_t> invalid, soft;
    std::istringstream err(r.err);
    std::string line;
    while (std::getline(err, line)) {
        unsigned ln = 0, col = 0;
        if (std::sscanf(line.c_str(), "<stdin>:%u:%u:", &ln, &col) != 2 || ln < 1 || ln > starts.size())
            continue;
        if (line.find("warning: invalid instruction encoding") != std::string::npos)
            invalid.insert(starts[ln - 1] + (col - 1) / 5);
        else if (line.find("potentially undefined") != std::string::npos)
            soft.insert(starts[ln - 1] + (col - 1) / 5);
    }
    struct Decoded {
        uint32_t length;
        std::string form, text;
    };
    std::vector<Decoded> decoded;
    for (size_t pos = r.out.find("encoding: ["); pos != std::string::npos; pos = r.out.find("encoding: [", pos)) {
        const size_t close = r.out.find(']', pos);
        const size_t inst = r.out.find("<MCInst #", close);
        if (close == std::string::npos || inst == std::string::npos)
            break;
        const uint32_t length = uint32_t(std::count(r.out.begin() + long(pos), r.out.begin() + long(close), ',') + 1);
        // The text: the line up to its "@ encoding" comment, blanks folded.
        const size_t lineStart = r.out.rfind('\n', pos) + 1;
        std::string text;
        for (size_t i = lineStart; i < pos; ++i) {
            const char c = r.out[i] == '\t' ? ' ' : r.out[i];
            if (c == '@')
                break;
            if (c != ' ' || (!text.empty() && text.back() != ' '))
                text += c;
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        size_t n = r.out.find(' ', inst + 9) + 1;
        size_t e = n;
        while (e < r.out.size() && (std::isalnum(static_cast<unsigned char>(r.out[e])) || r.out[e] == '_'))
            ++e;
        decoded.push_back({length, r.out.substr(n, e - n), text});
        pos = e;
    }
    // Walk the byte stream as llvm-mc did: a decoded instruction takes its length, an
    // invalid encoding skips one byte (Thumb) or one word (A32).
    std::map<uint32_t, LlvmDecoded> at;
    size_t next = 0;
    for (uint32_t cur = 0; cur < offset;) {
        if (invalid.count(cur)) {
            at[cur] = {};
            cur += thumb ? 1 : 4;
        } else if (next < decoded.size()) {
            at[cur] = {decoded[next].form, decoded[next].text, soft.count(cur) > 0};
            cur += decoded[next++].length;
        } else {
            ADD_FAILURE() << "llvm-mc output ends early at byte " << cur;
            break;
        }
    }
    std::vector<LlvmDecoded> out;
    for (uint32_t s : starts)
        out.push_back(at.count(s) ? at[s] : LlvmDecoded{"<misaligned>", "", false});
    return out;
}

}  // namespace kelvo::test
