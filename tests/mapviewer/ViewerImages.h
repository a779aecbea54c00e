#pragma once
#include <QImage>
#include <string>


// A real JPEG picture, different for every tile, so that a tile drawn in the wrong place
// or scaled shows in its pixels.
std::string JpegTile(int x, int y, int zoom);
// The bytes as the viewer decodes them, as RGB32.
QImage Decoded(const std::string& bytes);
// How many pixels differ (both images compared as RGB32); -1 when the sizes differ.
long long DifferentPixels(const QImage& a, const QImage& b);
// The blank picture laid beside the built programs.
std::string BlankBytes();

