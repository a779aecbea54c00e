/*
 * Gives a command its area: the four --area texts as typed with no shape, or a shape read from
 * --area-file with its bounding box as the texts.
 */
#include "CliArea.h"

#include "area/AreaFile.h"
#include "project/NewProjects.h"

#include <string>

namespace quorvane {

std::string DegreeText(double degrees) { return EdgeText(degrees); }

Result<CliArea> ReadCliArea(const CliOptions& o) {
  if (o.AreaFile.empty()) return CliArea{o.Left, o.Right, o.Top, o.Bottom, nullptr};
  AreaFileOptions options;
  options.Layer = o.Layer;
  // ParseCliArgs has already checked the buffer as whole metres, and empty means none.
  options.BufferMetres = o.Buffer.empty() ? 0 : std::stod(o.Buffer);
  Result<AreaShape> shape = ReadAreaFile(o.AreaFile, options);
  if (!shape) return shape.error();
  // The shape's box as the planner writes any area given as a value.
  const JobArea value = JobArea::OfShape(std::make_shared<const AreaShape>(std::move(*shape)), 0, 0);
  const JobFields f = FieldsOf(value, "", "", "");
  return CliArea{f.Left, f.Right, f.Top, f.Bottom, value.Shape};
}

}  // namespace quorvane
