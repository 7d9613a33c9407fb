/*
 * Derives the macroblock grid, coded plane sizes and blocks per macroblock from a picture's size
 * and chroma format.
 */
#include "video/core/macroblock_info.h"

namespace zentrova {

PictureGeometry make_picture_geometry(int horizontal_size, int vertical_size, int chroma_format,
                                      bool progressive_sequence) {
    PictureGeometry g;
    g.chroma_format = chroma_format;
    g.mb_width = (horizontal_size + 15) / 16;
    // Interlaced heights round up to 32 lines: 490 lines give 2 * 16 = 32 macroblock rows, 31 when
    // progressive.
    g.mb_height =
        progressive_sequence ? (vertical_size + 15) / 16 : 2 * ((vertical_size + 31) / 32);
    g.coded_width = 16 * g.mb_width;
    g.coded_height = 16 * g.mb_height;
    g.chroma_width = chroma_format == 3 ? g.coded_width : g.coded_width / 2;
    g.chroma_height = chroma_format == 1 ? g.coded_height / 2 : g.coded_height;
    g.block_count = chroma_format == 1 ? 6 : chroma_format == 2 ? 8 : 12;
    return g;
}

}  // namespace zentrova
