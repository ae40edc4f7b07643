#pragma once
// Reads a GIF file far enough to prove a browser can show it: the header,
// the colour table, the extensions and every image's LZW data decoded.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolva::test {

struct GifImage {
    int width = 0;                      // logical screen
    int height = 0;
    int frames = 0;
    size_t paletteSize = 0;
    std::optional<int> transparentIndex;  // of the first frame
    std::vector<uint8_t> firstFrame;      // colour indices, row by row
};

// Returns the image, or sets error to what is wrong with the bytes.
std::optional<GifImage> ReadGif(const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tolva::test
