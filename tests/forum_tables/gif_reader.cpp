/*
 * Parses a whole GIF in memory and decodes the pixels of each frame, so damage anywhere in the
 * image data is noticed. ReadGif walks the blocks in file order through a Reader, whose position
 * moves forward with each byte, and hands the joined sub-blocks of a frame to DecodeLzw. The
 * helpers report a fault by throwing, and ReadGif turns that into an error text and an empty
 * result.
 */
#include "gif_reader.h"

#include <stdexcept>

namespace tolva::test {

namespace {

// Holds a reference, so the byte vector must outlive the reader.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    uint8_t Byte() {
        if (pos >= bytes.size()) throw std::runtime_error("truncated at byte " + std::to_string(pos));
        return bytes[pos++];
    }
    // Words are little endian: bytes 20 01 give 0x0120, which is 288. The low byte is read in its
    // own statement because the operands of | have no fixed order of evaluation.
    int Word() {
        int low = Byte();
        return low | (Byte() << 8);
    }
    // Joins length-prefixed blocks until a zero length: 02 A B 01 C 00 gives A B C. The closing
    // zero is consumed too, so the reader stands on the next block.
    std::vector<uint8_t> SubBlocks() {
        std::vector<uint8_t> data;
        for (uint8_t n = Byte(); n != 0; n = Byte())
            for (int i = 0; i < n; ++i) data.push_back(Byte());
        return data;
    }
};

// Turns LZW codes into colour indices. The table maps a code to its run of pixels and grows by one
// entry per code after the first one following a clear.
std::vector<uint8_t> DecodeLzw(const std::vector<uint8_t>& data, int minCodeSize, size_t pixelCount) {
    if (minCodeSize < 2 || minCodeSize > 8) throw std::runtime_error("bad LZW minimum code size");
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    std::vector<std::vector<uint8_t>> table;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < clear; ++i) table.push_back({static_cast<uint8_t>(i)});
        // Two empty entries hold the places of the clear and end codes, so new runs get the right
        // numbers. With a minimum size of 2, clear is 4, end is 5 and the first new run is 6.
        table.push_back({});
        table.push_back({});
    };
    reset();
    int size = minCodeSize + 1;
    size_t bit = 0;
    std::vector<uint8_t> out;
    std::vector<uint8_t> previous;
    bool havePrevious = false;
    for (;;) {
        // Checked before the bits are read, which keeps data[bit / 8] inside the vector.
        if (bit + size > data.size() * 8) throw std::runtime_error("LZW data ends without an end code");
        int code = 0;
        // Codes are packed from the lowest bit up and may cross byte borders, so they are gathered
        // bit by bit.
        for (int i = 0; i < size; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        if (code == clear) {
            reset();
            size = minCodeSize + 1;
            havePrevious = false;
            continue;
        }
        if (code == end) break;
        std::vector<uint8_t> entry;
        if (!havePrevious) {
            if (code >= clear) throw std::runtime_error("first code is not a colour");
            entry = table[code];
        } else {
            // A code equal to the table size names the run about to be added. It must be the
            // previous run plus its own first pixel: after 1 2 it stands for 1 2 1.
            if (static_cast<size_t>(code) < table.size()) entry = table[code];
            else if (static_cast<size_t>(code) == table.size()) { entry = previous; entry.push_back(previous[0]); }
            else throw std::runtime_error("LZW code beyond the table");
            // Codes have at most 12 bits, so the table stops at 4096 entries and stays as it is
            // until a clear code.
            if (table.size() < 4096) {
                std::vector<uint8_t> added = previous;
                added.push_back(entry[0]);
                table.push_back(added);
            }
        }
        out.insert(out.end(), entry.begin(), entry.end());
        previous = entry;
        havePrevious = true;
        // The width grows as soon as the next free code needs another bit. With a minimum size of
        // 2, codes start at 3 bits and the table at 6 entries; two additions make 8, and reading
        // goes on with 4 bits.
        if (table.size() == (size_t{1} << size) && size < 12) ++size;
    }
    if (out.size() != pixelCount) throw std::runtime_error("decoded " + std::to_string(out.size()) + " pixels, want " + std::to_string(pixelCount));
    return out;
}

}  // namespace

std::optional<GifImage> ReadGif(const std::vector<uint8_t>& bytes, std::string& error) {
    try {
        Reader r{bytes};
        std::string signature;
        for (int i = 0; i < 6; ++i) signature += static_cast<char>(r.Byte());
        if (signature != "GIF89a" && signature != "GIF87a") throw std::runtime_error("not a GIF header");
        GifImage gif;
        gif.width = r.Word();
        gif.height = r.Word();
        if (gif.width == 0 || gif.height == 0) throw std::runtime_error("empty logical screen");
        const uint8_t flags = r.Byte();
        r.Byte();
        r.Byte();
        size_t globalColours = 0;
        if (flags & 0x80) {
            // The low three bits give the table size as a power of two: 0 means 2 colours, 7 means
            // 256. Each colour takes three bytes, which are skipped.
            globalColours = size_t{2} << (flags & 7);
            for (size_t i = 0; i < globalColours * 3; ++i) r.Byte();
        }
        std::optional<int> transparent;
        for (;;) {
            const uint8_t block = r.Byte();
            if (block == 0x3B) break;
            if (block == 0x21) {
                const uint8_t label = r.Byte();
                std::vector<uint8_t> data = r.SubBlocks();
                if (label == 0xF9) {
                    if (data.size() != 4) throw std::runtime_error("bad graphic control extension");
                    // Bit 0 tells whether the index in the fourth byte counts. A later extension
                    // replaces the value of an earlier one.
                    transparent = (data[0] & 1) ? std::optional<int>(data[3]) : std::nullopt;
                }
                continue;
            }
            if (block != 0x2C) throw std::runtime_error("unknown block " + std::to_string(block));
            // Each declarator is evaluated completely before the next, so the four words are read
            // in file order.
            const int left = r.Word(), top = r.Word(), w = r.Word(), h = r.Word();
            const uint8_t imageFlags = r.Byte();
            if (left + w > gif.width || top + h > gif.height) throw std::runtime_error("frame outside the screen");
            size_t colours = globalColours;
            if (imageFlags & 0x80) {
                colours = size_t{2} << (imageFlags & 7);
                for (size_t i = 0; i < colours * 3; ++i) r.Byte();
            }
            if (colours == 0) throw std::runtime_error("no colour table");
            const int minCodeSize = r.Byte();
            std::vector<uint8_t> pixels = DecodeLzw(r.SubBlocks(), minCodeSize, static_cast<size_t>(w) * h);
            for (uint8_t p : pixels)
                if (p >= colours) throw std::runtime_error("colour index beyond the table");
            // Later frames are decoded and checked like the first, but their pixels are dropped.
            if (gif.frames++ == 0) {
                gif.paletteSize = colours;
                gif.transparentIndex = transparent;
                gif.firstFrame = std::move(pixels);
            }
        }
        if (gif.frames == 0) throw std::runtime_error("no image");
        if (r.pos != bytes.size()) throw std::runtime_error("bytes after the trailer");
        return gif;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace tolva::test
