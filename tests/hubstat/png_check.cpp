// png_check.cpp - PNG chunks, inflate (stored, fixed and dynamic blocks)
// and the scanline filters.
#include "tests/hubstat/png_check.h"

#include <cstdlib>

namespace png_check {
namespace {

// Turns a PNG file held in a string into one RGB number per pixel. decode walks the chunks, joins
// the IDAT data, has inflate unpack it and then undoes the row filters from top to bottom. inflate
// reads through one Bits object shared with Huffman::decode and codes, so each call must take
// exactly its own bits or all later ones are misread. Reading past the end yields zeros and sets
// over, which the callers test before they trust a result.
struct Bits {
    const std::string& in;
    size_t pos = 0;
    uint32_t buf = 0;
    int count = 0;
    bool over = false;

    int bit() {
        if (count == 0) {
            if (pos >= in.size()) {
                over = true;
                return 0;
            }
            buf = static_cast<unsigned char>(in[pos++]);
            count = 8;
        }
        const int b = buf & 1;
        buf >>= 1;
        --count;
        return b;
    }
    // The first bit read becomes the lowest: from the byte 0xB4, bits(3) gives 4 and bits(2) then
    // gives 2. For n = 0 nothing is read and the result is 0.
    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(bit()) << i;
        return v;
    }
};

// Canonical Huffman code: counts per length and symbols in code order.
struct Huffman {
    std::vector<int> count, symbol;
    Huffman(const int* lengths, int n) : count(16, 0), symbol(n, 0) {
        for (int i = 0; i < n; ++i) ++count[lengths[i]];
        count[0] = 0;  // unused symbols have no code
        std::vector<int> offset(16, 0);
        // offset[len] is where the symbols of that length begin in symbol. Lengths {2, 1, 3, 3}
        // give offsets 0, 1 and 2 for lengths 1 to 3, and symbol becomes {1, 0, 2, 3}.
        for (int len = 2; len < 16; ++len) offset[len] = offset[len - 1] + count[len - 1];
        for (int i = 0; i < n; ++i)
            if (lengths[i]) symbol[offset[lengths[i]]++] = i;
    }
    // Code bits arrive highest first, unlike the numbers read by bits. first is the lowest code of
    // the current length and index the place of its symbol. With the lengths above, the bits 1, 1,
    // 1 pass lengths 1 and 2; at length 3, code is 7, first is 6 and index is 2, so symbol[3] = 3
    // is returned. The result is -1 when 15 bits match no code.
    int decode(Bits& b) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= b.bit();
            const int c = count[len];
            if (code - c < first) return symbol[index + (code - first)];
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        return -1;
    }
};

const int LBASE[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int LEXTRA[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int DBASE[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int DEXTRA[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool codes(Bits& b, std::string& out, const Huffman& lit, const Huffman& dist) {
    for (;;) {
        int sym = lit.decode(b);
        if (sym < 0 || b.over) return false;
        if (sym < 256) {
            out += static_cast<char>(sym);
        } else if (sym == 256) {
            return true;
        } else {
            sym -= 257;
            if (sym >= 29) return false;
            // Symbol 266 becomes index 9, with base 13 and one extra bit, so the length is 13 or
            // 14. The extra bits must be read before the distance code, as they stand first in the
            // stream.
            const int len = LBASE[sym] + static_cast<int>(b.bits(LEXTRA[sym]));
            const int d = dist.decode(b);
            if (d < 0 || d >= 30) return false;
            const size_t back = static_cast<size_t>(DBASE[d]) + b.bits(DEXTRA[d]);
            // A distance may not reach back before the first output byte.
            if (back > out.size()) return false;
            // Copies byte by byte because source and target may overlap: with back = 1 and len =
            // 5, an output ending in a gains five more.
            for (int i = 0; i < len; ++i) out += out[out.size() - back];
        }
    }
}

bool inflate(const std::string& in, std::string& out) {
    Bits b{in, 2};  // after the zlib header
    int last;
    do {
        last = b.bit();
        const uint32_t type = b.bits(2);
        if (type == 0) {
            // Stored data begins on a byte boundary, so the unused bits of the current byte are
            // dropped. pos already points to the next byte, as Bits loads one at a time.
            b.count = 0;
            if (b.pos + 4 > in.size()) return false;
            // The length is stored low byte first: 0x34 0x12 means 4660. The two bytes after it
            // hold its complement and are skipped.
            const size_t len = static_cast<unsigned char>(in[b.pos]) | static_cast<unsigned char>(in[b.pos + 1]) << 8;
            b.pos += 4;
            if (b.pos + len > in.size()) return false;
            out.append(in, b.pos, len);
            b.pos += len;
        } else if (type == 1) {
            int lengths[288 + 30];
            for (int i = 0; i < 144; ++i) lengths[i] = 8;
            for (int i = 144; i < 256; ++i) lengths[i] = 9;
            for (int i = 256; i < 280; ++i) lengths[i] = 7;
            for (int i = 280; i < 288; ++i) lengths[i] = 8;
            for (int i = 0; i < 30; ++i) lengths[288 + i] = 5;
            if (!codes(b, out, Huffman(lengths, 288), Huffman(lengths + 288, 30))) return false;
        } else if (type == 2) {
            // The three counts are read in this order, giving at most 288 + 32 = 320 lengths,
            // which is the size of the array below.
            const int nlen = static_cast<int>(b.bits(5)) + 257, ndist = static_cast<int>(b.bits(5)) + 1,
                      ncode = static_cast<int>(b.bits(4)) + 4;
            static const int ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            // Starts at zero because code lengths missing from the stream mean unused symbols.
            int lengths[320] = {0};
            for (int i = 0; i < ncode; ++i) lengths[ORDER[i]] = static_cast<int>(b.bits(3));
            // Built before the loop, which then overwrites the same array with the real lengths.
            const Huffman lencode(lengths, 19);
            int index = 0;
            while (index < nlen + ndist) {
                const int sym = lencode.decode(b);
                if (sym < 0 || b.over) return false;
                if (sym < 16) {
                    lengths[index++] = sym;
                    continue;
                }
                int len = 0, repeat;
                // 16 repeats the previous length 3 to 6 times, so it cannot come first. 17 and 18
                // write runs of 3 to 10 and 11 to 138 zeros.
                if (sym == 16) {
                    if (index == 0) return false;
                    len = lengths[index - 1];
                    repeat = 3 + static_cast<int>(b.bits(2));
                } else if (sym == 17) {
                    repeat = 3 + static_cast<int>(b.bits(3));
                } else {
                    repeat = 11 + static_cast<int>(b.bits(7));
                }
                // Both tables fill one array, so a run may cross from literal to distance lengths
                // but not pass the end.
                if (index + repeat > nlen + ndist) return false;
                while (repeat--) lengths[index++] = len;
            }
            if (!codes(b, out, Huffman(lengths, nlen), Huffman(lengths + nlen, ndist))) return false;
        } else {
            return false;
        }
        if (b.over) return false;
    } while (!last);
    return true;
}

uint32_t be32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For 10, 20 and 12 the
// estimate is 18, so the result is 20.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

Image failed(const char* why) {
    Image img;
    img.error = why;
    return img;
}

}  // namespace

Image decode(const std::string& png) {
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return failed("no PNG signature");
    Image img;
    int depth = 0, colour = 0, interlace = 0;
    std::string idat;
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t len = be32(png, at);
        const std::string type = png.substr(at + 4, 4);
        // A chunk has 12 bytes besides its data: length, type and checksum.
        if (at + 12 + len > png.size()) return failed("cut chunk");
        if (type == "IHDR") {
            img.width = be32(png, at + 8);
            img.height = be32(png, at + 12);
            depth = static_cast<unsigned char>(png[at + 16]);
            colour = static_cast<unsigned char>(png[at + 17]);
            interlace = static_cast<unsigned char>(png[at + 20]);
        } else if (type == "IDAT") {
            // The chunks carry one continuous stream that may be split at any byte, so it is
            // unpacked only after joining.
            idat += png.substr(at + 8, len);
        }
        at += 12 + len;
    }
    const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    // Without an IHDR chunk depth is still 0, so that case ends here too.
    if (depth != 8 || channels == 0 || interlace != 0) return failed("unsupported PNG form");
    std::string raw;
    if (!inflate(idat, raw)) return failed("bad deflate data");
    const size_t stride = static_cast<size_t>(img.width) * channels;
    // Each row has one filter byte in front, hence stride + 1.
    if (raw.size() < (stride + 1) * img.height) return failed("too little image data");
    // The first row has no row above it, so its filters see zeros.
    std::vector<unsigned char> prev(stride, 0), row(stride);
    img.pixels.reserve(static_cast<size_t>(img.width) * img.height);
    for (uint32_t y = 0; y < img.height; ++y) {
        const size_t base = y * (stride + 1);
        const int filter = static_cast<unsigned char>(raw[base]);
        for (size_t i = 0; i < stride; ++i) {
            const int x = static_cast<unsigned char>(raw[base + 1 + i]);
            // The same channel of the pixel to the left, already restored, so the bytes must be
            // handled in ascending order. The first pixel has no left neighbour and uses 0.
            const int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
            const int b = prev[i];
            const int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
            int v = x;
            if (filter == 1) v = x + a;
            else if (filter == 2) v = x + b;
            else if (filter == 3) v = x + (a + b) / 2;
            else if (filter == 4) v = x + paeth(a, b, c);
            else if (filter != 0) return failed("bad filter");
            // Sums wrap at 256: 200 + 100 is stored as 44.
            row[i] = static_cast<unsigned char>(v & 0xFF);
        }
        for (uint32_t x = 0; x < img.width; ++x) {
            const unsigned char* p = &row[x * channels];
            // Grey is copied to all three colours, so 0x80 becomes 0x808080. Alpha is left out.
            const uint32_t rgb = channels >= 3 ? (p[0] << 16 | p[1] << 8 | p[2]) : (p[0] << 16 | p[0] << 8 | p[0]);
            img.pixels.push_back(rgb);
        }
        // The next row's filters need the restored bytes, not the filtered ones.
        prev = row;
    }
    img.ok = true;
    return img;
}

}  // namespace png_check
