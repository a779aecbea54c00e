#include "CliArea.h"

#include "area/AreaFile.h"

#include <charconv>
#include <string>

namespace quorvane {

std::string DegreeText(double degrees) {
  // Fixed notation of the smallest double takes some 330 characters.
  char text[400];
  const auto end = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

Result<CliArea> ReadCliArea(const CliOptions& o) {
  if (o.AreaFile.empty()) return CliArea{o.Left, o.Right, o.Top, o.Bottom, nullptr};
  AreaFileOptions options;
  options.Layer = o.Layer;
  options.BufferMetres = o.Buffer.empty() ? 0 : std::stod(o.Buffer);
  Result<AreaShape> shape = ReadAreaFile(o.AreaFile, options);
  if (!shape) return shape.error();
  const AreaBox box = shape->Bounds();
  return CliArea{DegreeText(box.West), DegreeText(box.East), DegreeText(box.North), DegreeText(box.South),
                 std::make_shared<const AreaShape>(std::move(*shape))};
}

}  // namespace quorvane
