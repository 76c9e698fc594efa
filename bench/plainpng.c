/* The plain libpng program the whole-process benchmark compares the command-line tool with: what
 * any program that reads (and writes) the same PNG must do at least.
 *   plainpng read IN.png                     read the whole picture as 24-bit BGR
 *   plainpng copy IN.png OUT.png LEVEL FILTER   read it, then write it row by row (FILTER: none, sub, paeth) */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[2]))
        return 1;
    image.format = PNG_FORMAT_BGR;
    png_bytep pixels = malloc(PNG_IMAGE_SIZE(image));
    if (!pixels || !png_image_finish_read(&image, NULL, pixels, 0, NULL))
        return 1;
    if (strcmp(argv[1], "copy") == 0 && argc == 6) {
        FILE* out = fopen(argv[3], "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
        png_infop info = png_create_info_struct(png);
        if (!out || !png || !info || setjmp(png_jmpbuf(png)))
            return 1;
        png_init_io(png, out);
        png_set_compression_level(png, atoi(argv[4]));
        png_set_filter(png, 0, strcmp(argv[5], "sub") == 0 ? PNG_FILTER_SUB
                               : strcmp(argv[5], "paeth") == 0 ? PNG_FILTER_PAETH : PNG_FILTER_NONE);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_set_bgr(png);
        for (png_uint_32 y = 0; y < image.height; ++y)
            png_write_row(png, pixels + (size_t)y * PNG_IMAGE_ROW_STRIDE(image));
        png_write_end(png, NULL);
        png_destroy_write_struct(&png, &info);
        if (fclose(out) != 0)
            return 1;
    }
    free(pixels);
    return 0;
}
